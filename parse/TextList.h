// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A list of texts: page lines, and the parallel lists the parsers fill.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelisko {

using TextList = std::vector<std::string>;

// Entry `index` of a list that may be shorter than the caller expects: past
// its end is an error "List index out of bounds (N)", not undefined.
// Row numbers of the windows come as signed numbers, -1 for "none".
inline const std::string& ListItem(const TextList& list, std::int64_t index)
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= list.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return list[static_cast<std::size_t>(index)];
}

} // namespace brelisko
