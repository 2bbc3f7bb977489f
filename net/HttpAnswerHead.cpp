// SPDX-License-Identifier: GPL-3.0-or-later

#include "HttpAnswerHead.h"

#include <algorithm>
#include <charconv>

namespace brelisko {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Works on ASCII letters alone, whatever the locale; other bytes pass through unchanged.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The characters a header name may hold (a token).
bool IsTokenChar(char c)
{
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    const auto byte = static_cast<unsigned char>(c);
    return byte > 32 && byte < 127 && kSeparators.find(c) == std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text)
{
    // If a character that is no blank exists, the search from the end finds one too, so the length
    // below cannot wrap. Text of blanks alone gives an empty view.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::int64_t> Digits(std::string_view text)
{
    // The digit check comes first because from_chars would accept a leading minus: "-5" must give
    // nothing, not a negative length.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large: 9223372036854775808 is one past the 63-bit range,
    // from_chars reports an error and the value counts as absent.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> ContentRange::Length() const
{
    if (!first || !last)
        return std::nullopt;
    return *last - *first + 1;
}

std::optional<int> ParseStatusLine(std::string_view line)
{
    if (!line.starts_with("HTTP/"))
        return std::nullopt;
    const std::size_t space = line.find(' ');
    // The version starts at offset 5, right after "HTTP/"; a space at that very place means there
    // is no version at all.
    if (space == std::string_view::npos || space == 5)
        return std::nullopt;
    const std::string_view version = line.substr(5, space - 5);
    if (!std::all_of(version.begin(), version.end(), [](char c) { return IsDigit(c) || c == '.'; }))
        return std::nullopt;
    const std::string_view rest = line.substr(space + 1);
    // The reason phrase may be missing, so "HTTP/2 200" gives 200, while a fourth character other
    // than a space, as in "2000", refuses the line. With a leading 0 refused too, no parsed status
    // is below 100, which leaves 0 free for Read to mean unreadable.
    if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, IsDigit) || rest[0] == '0'
        || (rest.size() > 3 && rest[3] != ' '))
        return std::nullopt;
    return (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
}

std::optional<std::int64_t> ParseContentLength(std::string_view value)
{
    return Digits(TrimBlanks(value));
}

std::optional<ContentRange> ParseContentRange(std::string_view value)
{
    value = TrimBlanks(value);
    const std::size_t space = value.find(' ');
    if (space == std::string_view::npos || !EqualsNoCase(value.substr(0, space), "bytes"))
        return std::nullopt;
    value.remove_prefix(space + 1);
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view span = value.substr(0, slash);
    const std::string_view totalText = value.substr(slash + 1);
    ContentRange range;
    if (totalText != "*") {
        range.total = Digits(totalText);
        if (!range.total)
            return std::nullopt;
    }
    if (span == "*")
        return range.total ? std::optional(range) : std::nullopt;
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    range.first = Digits(span.substr(0, dash));
    range.last = Digits(span.substr(dash + 1));
    // Positions count from 0, so the last byte of 500 is 499: "0-499/500" passes and "0-500/500"
    // does not. A blank within the span fails too, since Digits does not trim.
    if (!range.first || !range.last || *range.first > *range.last
        || (range.total && *range.last >= *range.total))
        return std::nullopt;
    return range;
}

void HttpAnswerHead::Read(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        *this = HttpAnswerHead();
        status_ = ParseStatusLine(line).value_or(0);
        statusLine_ = line;
        return;
    }
    if (line.empty()) {
        // This flag does not stop the reading: a header line that comes later is still taken, and
        // only the next status line clears it.
        complete_ = true;
        return;
    }
    // A header's name runs up to its colon, with no blank before it; a
    // folded continuation line or anything else is no header of ours.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0
        || !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), IsTokenChar))
        return;
    Header(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
}

void HttpAnswerHead::Header(std::string_view name, std::string_view value)
{
    if (EqualsNoCase(name, "content-length")) {
        const std::optional<std::int64_t> length = ParseContentLength(value);
        // The conflict has to be remembered. After 100 and then 200 the stored length is empty, so
        // without the flag a third header saying 100 would be accepted. An unreadable value counts
        // as a conflict as well; the same length given twice does not.
        lengthConflict_ = lengthConflict_ || !length || (contentLength_ && contentLength_ != length);
        contentLength_ = lengthConflict_ ? std::nullopt : length;
    } else if (EqualsNoCase(name, "content-range")) {
        // The latest header wins, even when it is unreadable: it then clears a range read before.
        range_ = ParseContentRange(value);
    } else if (EqualsNoCase(name, "location")) {
        location_ = value;
    } else if (EqualsNoCase(name, "set-cookie") || EqualsNoCase(name, "set-cookie2")) {
        cookies_.emplace_back(value);
    }
}

} // namespace brelisko
