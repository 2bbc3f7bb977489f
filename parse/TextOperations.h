// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The five marker operations every page parser is written in. Each takes a
// text s and a literal marker m, compared exactly; the first m is the first
// occurrence of m in s. Each operation has a fixed answer for a missing
// marker, and the parsers rely on those answers, so they are part of the
// contract, not error handling.
//
// All results are views into s: the caller keeps s alive.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace brelisko {

// 1-based position of the first m in s; 0 when m does not occur. An empty
// marker never occurs.
inline std::size_t Pos(std::string_view m, std::string_view s)
{
    if (m.empty())
        return 0;
    const std::size_t at = s.find(m);
    return at == std::string_view::npos ? 0 : at + 1;
}

inline bool Contains(std::string_view s, std::string_view m)
{
    return Pos(m, s) != 0;
}

// The text that begins `skip` characters after the start of the first m.
// Without m: s from its skip-th character (the first skip - 1 dropped).
// A start past the end gives the empty text. skip is at least 1.
inline std::string_view TextAfter(std::string_view s, std::string_view m, std::size_t skip)
{
    const std::size_t start = Pos(m, s) + skip - 1;
    return start >= s.size() ? std::string_view() : s.substr(start);
}

// The text right after the first m; without m, s from its character
// number length(m).
inline std::string_view TextAfter(std::string_view s, std::string_view m)
{
    return TextAfter(s, m, m.size());
}

// s from the first m (included) to its end; all of s without m.
inline std::string_view TextFrom(std::string_view s, std::string_view m)
{
    const std::size_t at = Pos(m, s);
    return at == 0 ? s : s.substr(at - 1);
}

// s without the first m and everything after it; all of s without m.
inline std::string_view CutAt(std::string_view s, std::string_view m)
{
    const std::size_t at = Pos(m, s);
    return at == 0 ? s : s.substr(0, at - 1);
}

// The characters before the first m; the empty text without m.
inline std::string_view TextBefore(std::string_view s, std::string_view m)
{
    const std::size_t at = Pos(m, s);
    return at == 0 ? std::string_view() : s.substr(0, at - 1);
}

// s without everything up to and including the first m. Without m, the
// first length(m) - 1 characters go: nothing for a one-character marker.
inline std::string_view DropThrough(std::string_view s, std::string_view m)
{
    const std::size_t at = Pos(m, s);
    const std::size_t drop = at == 0 ? (m.empty() ? 0 : m.size() - 1) : at - 1 + m.size();
    return s.substr(std::min(drop, s.size()));
}

} // namespace brelisko
