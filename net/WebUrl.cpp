// SPDX-License-Identifier: GPL-3.0-or-later

#include "WebUrl.h"

#include <memory>

namespace brelisko {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Strings from curl_url_get belong to the caller and must be released with curl_free, not delete.
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

// Returns an owned copy of one part of the URL, or null when libcurl reports that part missing or
// fails.
CurlText Part(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return nullptr;
    return CurlText(text);
}

// libcurl gives the scheme in lower case.
bool WebScheme(CURLU* url)
{
    const CurlText scheme = Part(url, CURLUPART_SCHEME);
    const CurlText host = Part(url, CURLUPART_HOST);
    if (!scheme || !host || *host == '\0')
        return false;
    const std::string_view name(scheme.get());
    return name == "http" || name == "https";
}

} // namespace

bool IsWebUrl(std::string_view url)
{
    // Without CURLU_GUESS_SCHEME a URL must name its scheme: a bare path is
    // refused rather than taken for a host.
    const Url parsed(curl_url());
    const std::string text(url);
    // libcurl reads the text as a C string and would stop at an embedded NUL, so the rest of the
    // URL would go unchecked. CURLU_NON_SUPPORT_SCHEME lets schemes unknown to libcurl parse,
    // which leaves the decision to WebScheme.
    return parsed && text.find('\0') == std::string::npos
        && curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        && WebScheme(parsed.get());
}

void RequireWebUrl(const std::string& url)
{
    if (!IsWebUrl(url))
        throw UnsupportedUrl("Not an http or https link: \"" + url + "\"");
}

std::optional<std::string> ResolveLocation(const std::string& base, const std::string& location)
{
    const Url url(curl_url());
    // The order matters: setting a URL on a handle that already holds one resolves it against that
    // one, so "d" on a base with path /b/c gives /b/d. The scheme is checked last, on the result,
    // because an absolute location replaces the base's scheme.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK
        || !WebScheme(url.get()))
        return std::nullopt;
    const CurlText resolved = Part(url.get(), CURLUPART_URL);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

void LimitToWeb(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own list in libcurl; the option above leaves it at its default.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

} // namespace brelisko
