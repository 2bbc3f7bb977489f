// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A plain libcurl client for tests that check what crosses the socket. It
// never follows redirects unless asked, and can keep cookies across calls.

#include <string>
#include <utility>
#include <vector>

namespace brelisko::testing {

struct HttpCall {
    std::string url;
    std::string method = "GET";
    std::string body; // sent as a form post when method is POST
    std::vector<std::string> headers; // "Name: value"
    bool followRedirects = false;
    bool keepMethodOnRedirect = false; // re-post on 301/302/303
    std::string cookieJar; // a file that keeps cookies across calls; empty: none
    long timeoutMs = 60000; // for the whole call
};

struct HttpAnswer {
    long status = 0; // 0: no answer (see error)
    std::vector<std::pair<std::string, std::string>> headers; // of the last answer, names in lower case
    std::string body;
    std::string error; // libcurl's text when the transfer failed
    std::string effectiveUrl;
    long redirects = 0;

    std::string Header(const std::string& lowerName) const;
    bool HasHeader(const std::string& lowerName) const;
    std::vector<std::string> Headers(const std::string& lowerName) const;
};

HttpAnswer Http(const HttpCall& call);

} // namespace brelisko::testing
