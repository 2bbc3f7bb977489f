// SPDX-License-Identifier: GPL-3.0-or-later

// The linear decoder against the literal replace-everything loop.

#include "HtmlEntities.h"
#include "LiteralEntityDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = brelisko::DecodeHtmlEntities(text);
    // The literal loop is quadratic; short texts are where the references
    // interlock anyway.
    if (size <= 4096 && decoded != brelisko::testing::DecodeHtmlEntitiesLiterally(text)) {
        std::fprintf(stderr, "decoder disagrees with the literal loop\n");
        std::abort();
    }
    return 0;
}
