// SPDX-License-Identifier: GPL-3.0-or-later

#include "RequestLog.h"

#include "Windows1251.h"

#include <nlohmann/json.hpp>

namespace brelisko::demosite {

// Keeps requests as received under one mutex and converts them to UTF-8 only when they are read
// back, so adding an entry costs no conversion.
void RequestLog::Add(LoggedRequest request)
{
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(request));
}

void RequestLog::Clear()
{
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

std::string RequestLog::Json(std::size_t from) const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const std::lock_guard lock(mutex_);
    // A `from` at or past the end gives an empty array, so a reader can pass the number of entries
    // it has already seen.
    for (std::size_t i = from; i < entries_.size(); ++i) {
        const LoggedRequest& entry = entries_[i];
        nlohmann::ordered_json headers = nlohmann::ordered_json::array();
        // Each header becomes a two-element array, not an object member, which keeps repeated
        // names and their order.
        for (const auto& [name, value] : entry.headers)
            headers.push_back({Windows1251ToUtf8(name), Windows1251ToUtf8(value)});
        list.push_back({
            {"method", entry.method},
            {"host", Windows1251ToUtf8(entry.host)},
            {"path", Windows1251ToUtf8(entry.path)},
            {"query", Windows1251ToUtf8(entry.query)},
            {"headers", headers},
            {"body", Windows1251ToUtf8(entry.body)},
        });
    }
    return list.dump();
}

} // namespace brelisko::demosite
