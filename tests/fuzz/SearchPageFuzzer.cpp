// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioPageParser.h"
#include "PageLines.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Parses arbitrary bytes as a search page and aborts on a URL of the wrong form; a page that
// yields none passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    brelisko::AudioList list;
    brelisko::ParseSearchPage(brelisko::SplitPageLines(page), list, "localhost:8080");
    for (const std::string& url : list.Urls) {
        if (!url.starts_with("http://cs") || !url.ends_with(".mp3"))
            std::abort();
    }
    return 0;
}
