// SPDX-License-Identifier: GPL-3.0-or-later

// The cookie store on whatever an answer's headers say. The first line is the
// URL that answered; the rest are its header lines, read as the site
// connection reads them, and every Set-Cookie and Set-Cookie2 value goes to
// the store. A host may only set cookies for itself or for a domain of
// several labels it lies inside, and what the store then sends is a header
// value libcurl can send as it is.

#include "HttpAnswerHead.h"
#include "SiteCookies.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr std::time_t kNow = 1700000000;

[[noreturn]] void Fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// A tab is only a blank; any other control character could end the header.
bool HasControl(std::string_view text)
{
    return std::any_of(
        text.begin(), text.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool IsAddress(std::string_view host)
{
    return host.starts_with('[') || std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return c == '.' || (c >= '0' && c <= '9');
    });
}

// A domain a host may set cookies for: its own name, or a wider one of at
// least two labels (names under localhost are all this machine).
void CheckDomain(const brelisko::UrlParts& target, const brelisko::Cookie& cookie)
{
    if (!brelisko::DomainMatches(target.host, cookie.domain))
        Fail("a cookie for a domain the host is not inside", cookie.domain);
    if (cookie.domain == target.host)
        return;
    if (IsAddress(target.host))
        Fail("an address set a cookie for another name", cookie.domain);
    const std::size_t dot = cookie.domain.find('.');
    if ((dot == std::string::npos || dot == 0 || dot + 1 == cookie.domain.size())
        && cookie.domain != "localhost")
        Fail("a cookie for a whole top-level domain", cookie.domain);
}

void CheckSent(std::string_view header)
{
    if (header.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        Fail("a line end or NUL in the Cookie header", header);
    while (!header.empty()) {
        const std::size_t end = std::min(header.find("; "), header.size());
        const std::string_view pair = header.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0
            || pair.substr(0, equals).find(';') != std::string_view::npos)
            Fail("a malformed pair in the Cookie header", pair);
        header.remove_prefix(std::min(end + 2, header.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::size_t urlEnd = std::min(rest.find('\n'), rest.size());
    const std::string url(rest.substr(0, urlEnd));
    rest.remove_prefix(std::min(urlEnd + 1, rest.size()));

    brelisko::HttpAnswerHead head;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size() - 1);
        head.Read(rest.substr(0, end + 1));
        rest.remove_prefix(end + 1);
    }
    brelisko::SiteCookies cookies;
    for (const std::string& value : head.Cookies())
        cookies.Store(url, value, kNow);

    const brelisko::UrlParts target = brelisko::SplitUrl(url);
    for (const brelisko::Cookie& cookie : cookies.All()) {
        CheckDomain(target, cookie);
        if (cookie.name.empty() || cookie.name.find_first_of(";=") != std::string::npos
            || HasControl(cookie.name) || HasControl(cookie.value)
            || cookie.value.find(';') != std::string::npos)
            Fail("a cookie that cannot be sent back", cookie.name + "=" + cookie.value);
    }

    // What goes back to the host itself, to its parent and to a stranger:
    // only cookies of a domain the receiving host lies inside.
    const std::string parent = target.host.substr(std::min(target.host.find('.') + 1, target.host.size()));
    for (const std::string& to : {url, "https://" + target.host + "/", "http://" + parent + "/x/y",
             std::string("http://stranger.example/")}) {
        const std::string header = cookies.HeaderFor(to, kNow);
        CheckSent(header);
        const std::string host = brelisko::SplitUrl(to).host;
        if (!header.empty()
            && std::none_of(cookies.All().begin(), cookies.All().end(),
                [&](const auto& cookie) { return brelisko::DomainMatches(host, cookie.domain); }))
            Fail("cookies went to a host outside their domains", header);
    }
    return 0;
}
