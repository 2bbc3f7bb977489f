// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The blocking HTTP client of the site connection, on libcurl's easy
// interface. Every request carries the fixed request headers and the
// cookies of SiteCookies that belong to it; the client follows redirects
// itself, the way the site has always been read:
//  - an answer whose status is in the 300s (304 excepted), or any answer
//    with a Location header, is a redirect;
//  - the next request keeps the method and, for a post, the form body;
//  - the cookies of every answer are stored before the next request;
//  - at most 15 requests a call; when the 15th answer is still a redirect
//    the call gives an empty text without an error.
// Answers outside 200..299 that are not redirects raise HttpError with the
// answer's status line; a network failure raises NetworkError with
// libcurl's text, a connect or a stall past its limit included, and a call
// that outlasts its overall limit or an answer larger than the page limit
// raise NetworkError with a text of ours. A call that is cancelled raises
// RequestCancelled.
//
// Owned by SiteConnection and called from the UI thread. A request runs
// through the client's RequestRunner, which may carry it out on another
// thread while the caller waits, and may cancel it: the client, its cookies
// and its headers are then used by that thread alone until the call
// returns.

#include "FormFields.h"
#include "SiteCookies.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace brelisko {

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user gave up the request; nothing of its answer was used.
class RequestCancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One call of the client, as its runner carries it out: it ends within about
// a second once a stop is requested through the token, with
// RequestCancelled.
using SiteRequest = std::function<void(std::stop_token)>;

// Carries out `request` to its end and passes on whatever it throws. The
// default runs it in place, with a token that is never stopped.
using RequestRunner = std::function<void(const SiteRequest& request)>;

struct RequestLimits {
    std::chrono::seconds connect{30};
    // How long a request may receive nothing before it fails.
    std::chrono::seconds stall{60};
    // How long one call may take, redirects included.
    std::chrono::seconds total{120};
    // The largest body of one answer.
    std::size_t maxPage = 16u << 20;
};

struct RequestHeaders {
    std::string UserAgent;
    std::string Referer;
    std::string ContentType;
    std::string AcceptLanguage;
    std::string Accept;
};

class SiteClient {
public:
    SiteClient();
    ~SiteClient();
    SiteClient(const SiteClient&) = delete;
    SiteClient& operator=(const SiteClient&) = delete;

    // Kept and sent with every later request until changed.
    void SetRequestHeaders(const RequestHeaders& headers) { headers_ = headers; }
    const RequestHeaders& Headers() const { return headers_; }
    void SetLimits(const RequestLimits& limits) { limits_ = limits; }
    void SetRunner(RequestRunner runner) { runner_ = std::move(runner); }

    // The body of the final answer, byte for byte.
    std::string Get(const std::string& url);
    std::string Post(const std::string& url, const FormFields& fields);

    SiteCookies& Cookies() { return cookies_; }

    static constexpr int kMaxRequests = 15;

private:
    struct Answer;
    struct Watch;
    std::string Run(const std::string& method, const std::string& url, const std::string& body);
    std::string Request(
        const std::string& method, std::string url, const std::string& body, const std::stop_token& stop);
    Answer Perform(const std::string& method, const std::string& url, const std::string& body, Watch& watch);
    static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* answer);

    struct CurlDeleter {
        void operator()(void* curl) const;
    };
    std::unique_ptr<void, CurlDeleter> curl_;
    RequestHeaders headers_;
    RequestLimits limits_;
    RequestRunner runner_;
    SiteCookies cookies_;
};

} // namespace brelisko
