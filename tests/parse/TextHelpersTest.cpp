// SPDX-License-Identifier: GPL-3.0-or-later

// The marker operations, IsDigits, the code page and the splitting of pages
// into lines.

#include "HtmlEntities.h"
#include "PageLines.h"
#include "TextList.h"
#include "TextOperations.h"
#include "Windows1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <functional>

namespace brelisko {
namespace {

// One row of the marker table. The std::function lets plain functions and lambdas that fix a skip
// share it, and operation goes into the failure message.
struct MarkerCase {
    const char* operation;
    std::function<std::string_view(std::string_view, std::string_view)> apply;
    std::string_view s;
    std::string_view m;
    std::string_view expected;
};

TEST(TextOperations, GiveTheStatedTextWithAndWithoutTheMarker)
{
    // A two-argument std::function cannot fill in the optional skip of TextAfter, so the lambdas
    // fix each form of the call.
    const auto after = [](std::string_view s, std::string_view m) { return TextAfter(s, m); };
    const auto afterSkip2 = [](std::string_view s, std::string_view m) { return TextAfter(s, m, 2); };
    // A missing marker counts as position 0, and the marker length or the skip is still added. The
    // 8-character marker thus starts the result at character 8 of "1234567890", giving "890", and
    // skip 2 starts "abc" at "bc". CutAt and TextBefore differ just there: one keeps the whole
    // text, the other gives none.
    const MarkerCase cases[] = {
        {"text after", after, "key=value", "=", "value"},
        {"text after, first of two", after, "a=b=c", "=", "b=c"},
        {"text after, marker at the end", after, "abc=", "=", ""},
        {"text after, missing one-character marker keeps all", after, "abc", "=", "abc"},
        {"text after, missing 8-character marker drops 7", after, "1234567890", "<small>(", "890"},
        {"text after, missing marker longer than s", after, "abc", "<small>(", ""},
        {"text after, empty s", after, "", "=", ""},
        {"text after with skip 2", afterSkip2, "x:[[1,2", ":[[", "[1,2"},
        {"text after with skip 2, missing", afterSkip2, "abc", ":[[", "bc"},
        {"text from", TextFrom, "see [q]=x", "[q]=", "[q]=x"},
        {"text from, missing keeps all", TextFrom, "abc", "(", "abc"},
        {"cut at", CutAt, "3:41</div>tail", "</div>", "3:41"},
        {"cut at, first of two", CutAt, "a,b,c", ",", "a"},
        {"cut at, missing keeps all", CutAt, "abc", ",", "abc"},
        {"text before", TextBefore, "777,'f'", ",", "777"},
        {"text before, missing gives empty", TextBefore, "777", ",", ""},
        {"drop through", DropThrough, "a],b],c", "],", "b],c"},
        {"drop through, missing one-character marker drops nothing", DropThrough, "abc", ",", "abc"},
        {"drop through, missing two-character marker drops one", DropThrough, "abc", "],", "bc"},
        {"drop through, missing marker on empty s", DropThrough, "", "],", ""},
        {"markers compare case", TextBefore, "ABC", "b", ""},
    };
    for (const MarkerCase& c : cases)
        EXPECT_EQ(c.apply(c.s, c.m), c.expected) << c.operation << " of '" << c.s << "' and '" << c.m << "'";
}

TEST(TextOperations, PosCountsFromOneAndNeverMatchesAnEmptyMarker)
{
    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(Pos("b", "abc"), 2u);
    EXPECT_EQ(Pos("x", "abc"), 0u);
    // string_view::find would find an empty marker at the very start. Pos has to report it as
    // missing instead.
    EXPECT_EQ(Pos("", "abc"), 0u);
    EXPECT_EQ(Pos("a", ""), 0u);
}

TEST(IsDigits, HoldsOnlyForAsciiDigitsWithAtLeastOne)
{
    // The last text is a byte above 127, negative where char is signed, and must not pass as a
    // digit.
    const std::pair<std::string_view, bool> cases[] = {
        {"0", true},
        {"039", true},
        {"1234567890123", true},
        {"", false},
        {"+5", false},
        {" 5", false},
        {"5 ", false},
        {"x41", false},
        {"\xB3", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsDigits(text), expected) << "'" << text << "'";
}

// Converts through iconv to get a reference independent of the tested tables. The marker text
// returned on failure stands for a byte without a character.
std::string IconvToUtf8(std::string_view windows1251)
{
    iconv_t converter = iconv_open("UTF-8", "CP1251");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string in(windows1251);
    // A character takes at most four bytes in UTF-8, so the output cannot run out of room.
    std::string out(in.size() * 4, '\0');
    // iconv moves both pointers and lowers both counts as it works, hence the writable copy of the
    // input and the separate variables.
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        return "<no character>";
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Windows1251, AgreesWithTheSystemCodePageForEveryByte)
{
    // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::string expected = IconvToUtf8(one);
        // A byte without a character decodes to U+FFFD. There is no way back from that, so the
        // round trip is checked for the other bytes.
        if (expected == "<no character>") {
            EXPECT_EQ(Windows1251ToUtf8(one), "\uFFFD") << "byte " << byte;
            continue;
        }
        EXPECT_EQ(Windows1251ToUtf8(one), expected) << "byte " << byte;
        EXPECT_EQ(Utf8ToWindows1251(expected), one) << "byte " << byte;
    }
}

TEST(Windows1251, LiteralsBecomeCodePageBytesAtCompileTime)
{
    // The static_assert proves that the conversion happens while compiling. The text takes 11
    // bytes in UTF-8 and 6 in the code page, one for each character.
    constexpr std::string_view marker = w1251<"это Вы">;
    static_assert(marker.size() == 6);
    EXPECT_EQ(marker, "\xFD\xF2\xEE \xC2\xFB");
    EXPECT_EQ(w1251<"с ">, "\xF1 ");
    EXPECT_EQ(Windows1251ToUtf8(w1251<"Кб/с">), "Кб/с");
}

TEST(Windows1251, CharactersTheCodePageLacksBecomeQuestionMarks)
{
    // Both characters take three bytes in UTF-8, yet each gives a single question mark.
    EXPECT_EQ(Utf8ToWindows1251("日本"), "??");
    // The literal is split because b is a hex digit and would otherwise become part of the \xFF
    // escape.
    EXPECT_EQ(Utf8ToWindows1251("a\xFF"
                                "b"),
        "a?b");
    EXPECT_EQ(Windows1251FromCodePoint(0x2014), '\x97');
    EXPECT_EQ(Windows1251FromCodePoint(0x98), '?');
    EXPECT_EQ(Windows1251FromCodePoint(0x110000), '?');
}

TEST(Windows1251, LowerCaseOfCyrillicAndLatinLetters)
{
    // Upper and lower case lie at different distances in this code page: 32 for most Russian
    // letters, 16 for Ё and Ї, 1 for Ў.
    EXPECT_EQ(LowerWindows1251(w1251<"ЁЛКИ Палки ABC ЇЎҐ 123 ©">), w1251<"ёлки палки abc їўґ 123 ©">);
}

TEST(Windows1251, TheSearchLowersOnlyLatinAndRussianLetters)
{
    EXPECT_EQ(LowerRussianAndLatin(w1251<"ЁЛКИ Палки ABC ЇЎҐІ 123 ©">), w1251<"ёлки палки abc ЇЎҐІ 123 ©">);
    // These are the edges of the ranges: the first and last Russian letters, and the signs next to
    // A, Z and a, which must stay.
    EXPECT_EQ(LowerRussianAndLatin(w1251<"АЯZ@[`">), w1251<"аяz@[`">);
}

TEST(ListItem, ReportsAnIndexOutsideTheList)
{
    const TextList list = {"a", "b"};
    EXPECT_EQ(ListItem(list, 1), "b");
    // Index 2 is the first past the end. The -1 must appear as -1 in the message, not as a huge
    // unsigned number.
    for (const std::int64_t index : {std::int64_t{2}, std::int64_t{-1}}) {
        try {
            ListItem(list, index);
            ADD_FAILURE() << index;
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

TEST(SplitPageLines, BreaksAtCrLfOrCrLfAndStopsAtNul)
{
    using std::string_literals::operator""s;
    // A break ends a line and does not open another, so "one\n" is one line. CR LF counts once,
    // but LF CR counts twice. The last body needs the s suffix, as a plain literal would already
    // end at its NUL.
    const std::pair<std::string, TextList> cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"\n", {""}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\r\n", {"a", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"ab\0cd\ne"s, {"ab"}},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(SplitPageLines(body), expected) << "body of " << body.size() << " bytes";
}

TEST(JoinPageLines, EndsEveryLineWithCrLf)
{
    // The last line gets its break too, so SplitPageLines would give back the same three lines.
    EXPECT_EQ(JoinPageLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinPageLines({}), "");
}

} // namespace
} // namespace brelisko
