// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioPageParser.h"
#include "PageLines.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Parses arbitrary bytes as an owner page and aborts when performers and titles differ in number
// or URLs outnumber the lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // With no first byte, size - 1 below would wrap to a huge length.
    if (size == 0)
        return 0;
    // The first byte picks the kind: group, user or anything else.
    const int kind = data[0] % 3 + 1;
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
    const brelisko::TextList lines = brelisko::SplitPageLines(page);
    brelisko::AudioList list;
    // Unless the parser drops this entry, it counts toward the URL limit checked below.
    list.Urls.push_back("left from an earlier page");
    brelisko::ParseOwnerAudioPage(lines, kind, list);
    if (list.Performers.size() != list.Titles.size() || list.Urls.size() > lines.size())
        std::abort();
    return 0;
}
