// SPDX-License-Identifier: GPL-3.0-or-later

#include "PageLines.h"

#include <algorithm>
#include <cstring>

namespace brelisko {

// Cuts a page into lines in two passes, one to count the breaks and one to copy the lines, and
// joins such a list again with uniform CR LF ends.
TextList SplitPageLines(std::string_view body)
{
    if (const void* nul = std::memchr(body.data(), '\0', body.size()))
        body = body.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - body.data()));

    // Counting first spares the list its regrowth, which on a large page
    // costs more than the count.
    std::size_t lineCount = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A CR counts only when no LF follows, so CR LF is counted once, at its LF. "a\r\nb" gives
        // 1, and the reserve adds one for the unfinished last line.
        if (body[i] == '\n' || (body[i] == '\r' && (i + 1 == body.size() || body[i + 1] != '\n')))
            ++lineCount;
    }
    TextList lines;
    lines.reserve(lineCount + 1);

    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    const char* const end = body.data() + body.size();
    for (const char* start = body.data(); start != end;) {
        const char* stop = std::find_if(start, end, isBreak);
        lines.emplace_back(start, stop);
        if (stop == end)
            break;
        if (*stop == '\r' && stop + 1 != end && stop[1] == '\n')
            ++stop;
        // After a final break start equals end and the loop stops, so "a\n" gives one line, but
        // "a\n\n" gives two.
        start = stop + 1;
    }
    return lines;
}

std::string JoinPageLines(const TextList& lines)
{
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace brelisko
