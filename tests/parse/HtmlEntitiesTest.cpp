// SPDX-License-Identifier: GPL-3.0-or-later

#include "HtmlEntities.h"
#include "LiteralEntityDecoder.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <random>

namespace brelisko {
namespace {

struct DecodeCase {
    std::string_view text;
    std::string_view expected;
};

TEST(DecodeHtmlEntities, NamedEntitiesAndLineBreaks)
{
    const DecodeCase cases[] = {
        {"Rock &AMP; Roll", "Rock & Roll"},
        {"a<BR>b", "a\r\nb"},
        {"a<br />b<Br />", "a\r\nb\r\n"},
        {"x&nbsp;y", "x y"},
        {"&quot;Hi&quot; &lt;b&gt;", "\"Hi\" <b>"},
        {"&copy; &reg; &laquo;&raquo;", w1251<"© ® «»">},
        {"&amp;lt;", "&lt;"},
        {"&amp;copy;", w1251<"©">},
        {"&amp;#39;", "'"},
        {"Tom &amp;amp; Jerry", "Tom &amp; Jerry"},
        {"&unknown; & plain", "&unknown; & plain"},
        {"", ""},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(DecodeHtmlEntities(c.text), c.expected) << "decoding '" << c.text << "'";
}

TEST(DecodeHtmlEntities, DecimalReferences)
{
    const DecodeCase cases[] = {
        {"It&#39;s", "It's"},
        {"&#039;", "'"},
        {"A&#65;&#65;", "AAA"},
        {"&#x41;", "x41;"},
        {"&#;", ";"},
        {"&#65", "65"},
        {"&#", ""},
        {"&#65 &#66;", "65 B"},
        // Above 127: the code page's character, "?" where it has none.
        {"&#1040;&#1103;", w1251<"Ая">},
        {"&#8212;&#171;&#8470;", w1251<"—«№">},
        {"&#128;&#152;&#12354;", "???"},
        {"&#99999999999999999999;", "?"},
        {"&#00000000000000000065;", "A"},
        // A reference that decodes to "&" or "#" forms a new one with its
        // neighbours, which the loop then decodes in turn.
        {"&#38;#65;", "A"},
        {"&&#35;65;", "A"},
        // Every occurrence of a reference goes at once, so the reference
        // between them already sees "2" where the second one stood.
        {"&#50;&#1&#50;;", "2\f"},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(DecodeHtmlEntities(c.text), c.expected) << "decoding '" << c.text << "'";
}

TEST(DecodeHtmlEntities, ReferenceZeroKeepsItsNulCharacter)
{
    EXPECT_EQ(DecodeHtmlEntities("a&#0;b"), std::string("a\0b", 3));
}

// The linear decoder must give what the replace-everything loop gives on any
// text, however the references interlock. Short texts over a small alphabet
// reach the interlocking cases far more often than real pages do.
TEST(DecodeHtmlEntities, MatchesTheLiteralLoopOnRandomTexts)
{
    std::mt19937 random(20261214);
    const std::string_view alphabet = "&&&##;;;0123456789x";
    const std::string_view references[] = {"&#35;", "&#38;", "&#59;", "&#48;", "&#53;", "&#038;", "&AMP;"};
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const std::size_t length = random() % 28;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        if (random() % 2 == 0)
            text.insert(random() % (text.size() + 1), references[random() % std::size(references)]);
        ASSERT_EQ(DecodeHtmlEntities(text), testing::DecodeHtmlEntitiesLiterally(text))
            << "decoding '" << text << "'";
    }
}

TEST(DecodeHtmlEntities, DecodesManyDistinctReferencesOfALongText)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const int codePoint = 0x410 + i % 64;
        text += "&#" + std::to_string(codePoint) + ";&#" + std::to_string(40000 + i) + ";";
        expected += Windows1251FromCodePoint(static_cast<char32_t>(codePoint));
        expected += '?';
    }
    EXPECT_EQ(DecodeHtmlEntities(text), expected);
}

} // namespace
} // namespace brelisko
