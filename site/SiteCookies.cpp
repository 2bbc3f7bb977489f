// SPDX-License-Identifier: GPL-3.0-or-later

#include "SiteCookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brelisko {
namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string Unquote(std::string_view value)
{
    value = Trim(value);
    // Only blanks outside the quotes were trimmed; those inside are part of the value. Two
    // characters are needed so that a lone quote is not taken for a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// One header value may set several cookies, separated by commas (RFC 2109,
// RFC 2965); a Netscape expiry date holds a comma of its own. A comma starts
// a new cookie only when a "name=" follows it.
std::vector<std::string_view> SplitCookies(std::string_view header)
{
    std::vector<std::string_view> cookies;
    std::size_t start = 0;
    for (std::size_t comma = header.find(','); comma != std::string_view::npos;
         comma = header.find(',', comma + 1)) {
        const std::string_view rest = Trim(header.substr(comma + 1));
        const std::size_t equals = rest.find('=');
        const std::size_t stop = rest.find_first_of(";, \t");
        // In "a=1; expires=Wed, 09 Nov, b=2" the first comma is followed by "09 Nov", where a
        // blank at 2 comes before the next "=", so the comma stays in the date; after the second
        // comma the "=" comes first and "b=2" becomes a cookie of its own.
        if (equals != std::string_view::npos && equals > 0
            && (stop == std::string_view::npos || stop > equals)) {
            cookies.push_back(header.substr(start, comma - start));
            start = comma + 1;
        }
    }
    // The tail after the last split; a header without a splitting comma comes back whole, even an
    // empty one, so there is at least one piece.
    cookies.push_back(header.substr(start));
    return cookies;
}

// A control character would end the Cookie header early or smuggle another
// header line into the request; a tab is only a blank.
bool HasControl(std::string_view text)
{
    return std::any_of(
        text.begin(), text.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool IsAddress(std::string_view host)
{
    return host.starts_with('[')
        || std::all_of(host.begin(), host.end(), [](unsigned char c) { return c == '.' || std::isdigit(c); });
}

// A host sets cookies for its own name, or for a wider domain of at least
// two labels it lies inside: never for a whole top-level domain ("com",
// "ru"), and an address only for itself. Names under "localhost" are all
// this machine, so that one is a domain of its own.
bool MaySet(std::string_view host, std::string_view domain)
{
    if (!DomainMatches(host, domain))
        return false;
    // Both names are in lower case here. This test comes before the label count so that a
    // single-label host may still set cookies for itself.
    if (domain == host)
        return true;
    if (IsAddress(host))
        return false;
    const std::size_t dot = domain.find('.');
    return domain == "localhost" || (dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size());
}

// Keeps the last slash: "/a/b.php" gives "/a/" and "/login.php" gives "/". Store uses it for the
// default path and HeaderFor for the request's side of the path test.
std::string DirectoryOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
}

} // namespace

UrlParts SplitUrl(std::string_view url)
{
    UrlParts parts;
    const std::size_t schemeEnd = url.find("://");
    std::string_view rest = url;
    if (schemeEnd != std::string_view::npos) {
        parts.scheme = Lower(url.substr(0, schemeEnd));
        rest = url.substr(schemeEnd + 3);
    }
    // The authority ends here, so an "@" or ":" in the path or query is not taken for part of it.
    const std::size_t pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    parts.host = Lower(authority.substr(
        0, authority.rfind(':') == std::string_view::npos ? authority.npos : authority.rfind(':')));
    std::string_view path = pathStart == std::string_view::npos ? "/" : rest.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    parts.path = path.empty() ? "/" : std::string(path);
    return parts;
}

bool DomainMatches(std::string_view host, std::string_view domain)
{
    if (domain.empty())
        return false;
    const std::string h = Lower(host);
    const std::string d = Lower(domain);
    // The character before the suffix must be a dot: for "notexample.com" and "example.com" it is
    // at 14 - 11 - 1 = 2, a "t", so they do not match. The size test keeps that index in range.
    return h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.');
}

void SiteCookies::Store(std::string_view url, std::string_view headerValue, std::time_t now)
{
    const UrlParts target = SplitUrl(url);
    for (const std::string_view text : SplitCookies(headerValue)) {
        std::vector<std::string_view> parts;
        // Runs up to and including start == size, so an empty text still gives one part and
        // parts.front() is valid.
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t semicolon = std::min(text.find(';', start), text.size());
            parts.push_back(Trim(text.substr(start, semicolon - start)));
            start = semicolon + 1;
        }
        const std::size_t equals = parts.front().find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;

        Cookie cookie;
        cookie.name = std::string(Trim(parts.front().substr(0, equals)));
        cookie.value = Unquote(parts.front().substr(equals + 1));
        cookie.domain = target.host;
        cookie.path = DirectoryOf(target.path);
        bool deleteNow = false;
        bool haveMaxAge = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::size_t attributeEquals = parts[i].find('=');
            const std::string name = Lower(Trim(parts[i].substr(0, attributeEquals)));
            const std::string value = attributeEquals == std::string_view::npos
                ? ""
                : Unquote(parts[i].substr(attributeEquals + 1));
            if (name == "domain" && !value.empty()) {
                cookie.domain = Lower(value.front() == '.' ? std::string_view(value).substr(1) : value);
            } else if (name == "path" && !value.empty()) {
                cookie.path = value;
            } else if (name == "secure") {
                cookie.secure = true;
            } else if (name == "max-age") {
                long long seconds = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
                // The whole value must be a number: "3600x" is ignored and leaves Expires in
                // force.
                if (error == std::errc() && end == value.data() + value.size()) {
                    // Max-Age wins over Expires in either order: it overwrites an earlier one, and
                    // this flag bars a later one.
                    haveMaxAge = true;
                    deleteNow = seconds <= 0;
                    cookie.expires = now + static_cast<std::time_t>(std::max(seconds, 0LL));
                }
            } else if (name == "expires" && !haveMaxAge) {
                const std::time_t when = curl_getdate(value.c_str(), nullptr);
                if (when != -1) {
                    cookie.expires = when;
                    deleteNow = when <= now;
                }
            } else if (name == "discard") {
                cookie.expires.reset();
            }
        }
        // An answer may not set cookies for a domain its host is not part
        // of: that would let any host plant or overwrite the site's session.
        if (!MaySet(target.host, cookie.domain) || HasControl(cookie.name) || HasControl(cookie.value))
            continue;

        // Name, domain and path identify a cookie, and the store holds at most one for each such
        // set. The old one goes even when deleteNow is set, which is how a site deletes a cookie;
        // a replacement moves to the end of the list.
        const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& stored) {
            return stored.name == cookie.name && stored.domain == cookie.domain && stored.path == cookie.path;
        });
        if (same != cookies_.end())
            cookies_.erase(same);
        if (!deleteNow)
            cookies_.push_back(std::move(cookie));
    }
}

std::string SiteCookies::HeaderFor(std::string_view url, std::time_t now)
{
    // The bound matches Store, where an expiry equal to now already counts as past; cookies
    // without an expiry stay.
    std::erase_if(cookies_, [now](const Cookie& cookie) { return cookie.expires && *cookie.expires <= now; });
    const UrlParts target = SplitUrl(url);
    const std::string directory = DirectoryOf(target.path);
    std::string header;
    for (const Cookie& cookie : cookies_) {
        // A cookie with an empty value stays in the store but is not sent. For "/a/b.php" the
        // directory is "/a/", so cookies with path "/" or "/a/" go along and one with "/c/" does
        // not.
        if (cookie.value.empty() || !DomainMatches(target.host, cookie.domain)
            || !directory.starts_with(cookie.path))
            continue;
        if (cookie.secure && target.scheme != "https")
            continue;
        if (!header.empty())
            header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

} // namespace brelisko
