// SPDX-License-Identifier: GPL-3.0-or-later

#include "GroupsFriendsParser.h"
#include "PageLines.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Runs any bytes through the line splitter and the groups parser, and aborts unless both lists end
// equally long, so that one index fits both.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    brelisko::TextList names;
    brelisko::TextList ids;
    brelisko::ParseGroupsPage(brelisko::SplitPageLines(page), names, ids);
    if (names.size() != ids.size())
        std::abort();
    return 0;
}
