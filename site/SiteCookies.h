// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The cookie store of the site connection. Takes the cookies of every
// answer's Set-Cookie and Set-Cookie2 headers (Netscape, RFC 2109 and RFC
// 2965 forms) and gives each request the ones that belong to it.
//
// A cookie belongs to a host that equals its domain or ends with "." and the
// domain; an answer may only set cookies for a domain its own host belongs
// to. Owned by the connection; used on the UI thread only.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // lower case, without a leading "."
    std::string path;
    std::optional<std::time_t> expires; // none: until the program ends
    bool secure = false;
};

class SiteCookies {
public:
    // Stores what one Set-Cookie or Set-Cookie2 header value sets, for an
    // answer to `url`.
    void Store(std::string_view url, std::string_view headerValue, std::time_t now = std::time(nullptr));

    // The Cookie header value for a request to `url` ("" when none belongs),
    // after dropping the expired ones.
    std::string HeaderFor(std::string_view url, std::time_t now = std::time(nullptr));

    const std::vector<Cookie>& All() const { return cookies_; }

private:
    std::vector<Cookie> cookies_;
};

// Scheme, host (lower case, without port) and path of an absolute URL.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path; // "/" when the URL has none; without the query
};
UrlParts SplitUrl(std::string_view url);

// Whether `host` equals `domain` or ends with "." + domain.
bool DomainMatches(std::string_view host, std::string_view domain);

} // namespace brelisko
