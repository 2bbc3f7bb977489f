// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskFileName.h"

#include "Windows1251.h"

#include <algorithm>

namespace brelisko {
namespace {

std::string Sanitised(std::string_view text)
{
    std::string name(text);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    return name;
}

} // namespace

std::string TaskFileName(std::string_view performer, std::string_view title, int copy)
{
    std::string stem = Sanitised(performer) + " - " + Sanitised(title);
    const std::string ending = (copy > 1 ? " (" + std::to_string(copy) + ")" : std::string()) + ".mp3";
    const std::size_t budget = kMaxFileNameBytes - kLongestSuffix.size() - ending.size();
    // Every Windows-1251 character is one byte here and one to three on
    // disk: the longest prefix whose UTF-8 form fits, cut between characters.
    std::size_t bytes = 0;
    std::size_t keep = 0;
    for (; keep < stem.size(); ++keep) {
        const std::size_t size = Windows1251ToUtf8(std::string_view(stem).substr(keep, 1)).size();
        if (bytes + size > budget)
            break;
        bytes += size;
    }
    stem.resize(keep);
    return stem + ending;
}

} // namespace brelisko
