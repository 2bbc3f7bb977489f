// SPDX-License-Identifier: GPL-3.0-or-later

#include "LiteralEntityDecoder.h"

#include "Windows1251.h"

#include <cctype>
#include <string_view>

namespace brelisko::testing {
namespace {

// Decodes entities in two stages. The named ones go first, in table order, each pass working on
// the whole result of the one before; numeric references follow, taken from the left until no "&#"
// remains. Both stages replace through ReplaceAll, ignoring case for names and matching numbers
// exactly.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ReplaceAll(
    const std::string& text, std::string_view pattern, std::string_view by, bool ignoreCase)
{
    const std::string haystack = ignoreCase ? Lower(text) : text;
    const std::string needle = ignoreCase ? Lower(pattern) : std::string(pattern);
    std::string out;
    std::size_t from = 0;
    // Lower keeps the length, so positions found in haystack also fit text. The search resumes
    // behind the match, so inserted text is not searched again in this pass. The pattern must not
    // be empty, or from would never advance.
    for (std::size_t at; (at = haystack.find(needle, from)) != std::string::npos;) {
        out += text.substr(from, at - from);
        out += by;
        from = at + needle.size();
    }
    out += text.substr(from);
    return out;
}

bool AllDigits(std::string_view piece)
{
    if (piece.empty())
        return false;
    for (const char c : piece) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

char CharacterOf(const std::string& digits)
{
    unsigned long long value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Stopping here keeps a long run of digits from overflowing: 1114112 is one past the limit
        // and gives '?'.
        if (value > 0x10FFFF)
            return '?';
    }
    return Windows1251FromCodePoint(static_cast<char32_t>(value));
}

} // namespace

std::string DecodeHtmlEntitiesLiterally(std::string text)
{
    const std::pair<std::string_view, std::string_view> named[] = {
        {"<br>", "\r\n"},
        {"<br />", "\r\n"},
        {"&nbsp;", " "},
        {"&quot;", "\""},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;", "&"},
        {"&copy;", "\xA9"},
        {"&reg;", "\xAE"},
        {"&laquo;", "\xAB"},
        {"&raquo;", "\xBB"},
    };
    for (const auto& [pattern, by] : named)
        text = ReplaceAll(text, pattern, by, true);

    for (std::size_t first; (first = text.find("&#")) != std::string::npos;) {
        const std::string after = text.substr(first + 2);
        const std::size_t semicolon = after.find(';');
        const std::string piece = semicolon == std::string::npos ? "" : after.substr(0, semicolon);
        // Either branch shortens the text, so the loop ends. Without digits and a semicolon only
        // the two characters go: "&#x41;" leaves "x41;".
        if (AllDigits(piece))
            text = ReplaceAll(text, "&#" + piece + ";", std::string(1, CharacterOf(piece)), false);
        else
            text.erase(first, 2);
    }
    return text;
}

} // namespace brelisko::testing
