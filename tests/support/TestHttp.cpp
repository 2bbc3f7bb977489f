// SPDX-License-Identifier: GPL-3.0-or-later

#include "TestHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace brelisko::testing {
namespace {

// Makes one blocking request on a fresh libcurl handle and gathers the outcome in an HttpAnswer.
// While the transfer runs, libcurl passes body pieces to OnBody and header lines to OnHeader,
// which fill the same answer; status, redirect count and final URL are read afterwards. OnHeader
// stores names in lower case and the lookups compare exactly, so callers must ask in lower case.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A body may arrive in several pieces, so each is appended. Returning a different size than was
// given would make libcurl abort the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* answer)
{
    static_cast<HttpAnswer*>(answer)->body.append(data, size * count);
    return size * count;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* answer = static_cast<HttpAnswer*>(target);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.starts_with("HTTP/")) {
        answer->headers.clear(); // a new answer after a redirect
    } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(
            name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // Only leading spaces go: "Location:  /a" gives "/a". For a blank value the search finds
        // npos, and erase then empties it.
        value.erase(0, value.find_first_not_of(' '));
        answer->headers.emplace_back(name, value);
    }
    return size * count;
}

} // namespace

// Gives the first match. An absent header and an empty one both read as ""; HasHeader tells them
// apart.
std::string HttpAnswer::Header(const std::string& lowerName) const
{
    for (const auto& [name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

bool HttpAnswer::HasHeader(const std::string& lowerName) const
{
    return std::any_of(
        headers.begin(), headers.end(), [&](const auto& header) { return header.first == lowerName; });
}

// Keeps repeated headers, such as Set-Cookie, in the order they arrived.
std::vector<std::string> HttpAnswer::Headers(const std::string& lowerName) const
{
    std::vector<std::string> values;
    for (const auto& [name, value] : headers) {
        if (name == lowerName)
            values.push_back(value);
    }
    return values;
}

HttpAnswer Http(const HttpCall& call)
{
    HttpAnswer answer;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& header : call.headers)
        headers.reset(curl_slist_append(headers.release(), header.c_str()));

    curl_easy_setopt(curl.get(), CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, call.timeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    if (call.method == "POST") {
        // libcurl does not copy these bytes, so call.body must live until the transfer ends. The
        // explicit size lets a body contain zero bytes.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, call.body.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    } else if (call.method == "HEAD") {
        // Tells libcurl not to wait for a body, which a HEAD answer lacks even when it states a
        // length.
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    } else if (call.method != "GET") {
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, call.method.c_str());
    }
    if (call.followRedirects) {
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 20L);
        if (call.keepMethodOnRedirect)
            curl_easy_setopt(curl.get(), CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }
    if (!call.cookieJar.empty()) {
        // The first option loads the file and turns cookies on. The second writes it back at
        // handle cleanup, when this function returns, so the next call finds the new cookies.
        curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, call.cookieJar.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_COOKIEJAR, call.cookieJar.c_str());
    }

    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK)
        answer.error = curl_easy_strerror(result);
    // Also read after a failure: a timeout in the middle of a body can leave status 200 together
    // with an error text.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_COUNT, &answer.redirects);
    char* effective = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective);
    // The string belongs to the handle, so it is copied before cleanup.
    if (effective != nullptr)
        answer.effectiveUrl = effective;
    return answer;
}

} // namespace brelisko::testing
