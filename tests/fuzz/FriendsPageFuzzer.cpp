// SPDX-License-Identifier: GPL-3.0-or-later

#include "GroupsFriendsParser.h"
#include "NumberText.h"
#include "PageLines.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    brelisko::TextList ids;
    brelisko::TextList names;
    try {
        brelisko::ParseFriendsPage(brelisko::SplitPageLines(page), ids, names);
    } catch (const brelisko::InvalidNumberError&) {
        if (!ids.empty() || !names.empty())
            std::abort();
        return 0;
    }
    std::size_t taken = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        taken += names[i].size() + ids[i].size();
    // Whatever count a page states, its friends stay within a small multiple
    // of the page (joined with CR LF, the page is at most 2 * size + 2 bytes).
    const std::size_t joined = 2 * size + 2;
    if (names.size() != ids.size() || names.size() > joined + 1 || taken > 2 * joined)
        std::abort();
    return 0;
}
