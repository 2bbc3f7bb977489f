// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Every request the demo site answered, in order, for tests to read back:
// method, host, path, raw query, headers and body. Shared by the server's
// worker threads.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brelisko::demosite {

struct LoggedRequest {
    std::string method;
    std::string host;
    std::string path; // as requested, fault prefix included
    std::string query; // raw, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // bytes as received
};

class RequestLog {
public:
    void Add(LoggedRequest request);
    void Clear();
    // JSON array of the entries from `from` on; texts converted from
    // Windows-1251 to UTF-8.
    std::string Json(std::size_t from = 0) const;

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> entries_;
};

} // namespace brelisko::demosite
