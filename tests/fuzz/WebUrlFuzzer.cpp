// SPDX-License-Identifier: GPL-3.0-or-later

// A redirect's Location resolved against the URL that answered it, both
// from any bytes: the first line is the base, the rest the Location. What
// it gives is an http or https URL that libcurl can send as it is, and
// resolving it against itself gives it again.

#include "WebUrl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool WebPrefix(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\n'), input.size());
    const std::string base(input.substr(0, split));
    const std::string location(input.substr(std::min(split + 1, input.size())));

    const std::optional<std::string> resolved = brelisko::ResolveLocation(base, location);
    if (!resolved)
        return 0;
    if (!brelisko::IsWebUrl(*resolved) || !WebPrefix(*resolved))
        Fail("a redirect to something other than http or https", *resolved);
    if (resolved->find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos)
        Fail("a blank, line end or NUL in a resolved URL", *resolved);
    if (brelisko::ResolveLocation(*resolved, *resolved) != resolved)
        Fail("a resolved URL resolves otherwise against itself", *resolved);
    return 0;
}
