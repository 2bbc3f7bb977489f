// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A command line from a fuzz input: its words are the bytes between NULs,
// as a program's arguments come; an empty input has none.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko::fuzz {

inline std::vector<std::string> WordsAtNul(std::string_view bytes)
{
    std::vector<std::string> words;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\0'), bytes.size());
        words.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return words;
}

} // namespace brelisko::fuzz
