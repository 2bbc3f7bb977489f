// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Only http and https leave the program. A URL comes from a page, a list
// file or a setting, and a page on a plain-HTTP site can be altered on its
// way: a gopher, dict or file URL among its rows would otherwise let it
// talk to a port of this machine or read a local file, a FIFO or a device.
// Every request the program makes is held to these two schemes, redirects
// included. Plain functions; any thread.

#include <curl/curl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brelisko {

// A URL the program will not open. Its text names the URL (Windows-1251,
// as the page gave it).
class UnsupportedUrl : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An absolute http or https URL with a host.
bool IsWebUrl(std::string_view url);

// Throws UnsupportedUrl unless IsWebUrl(url).
void RequireWebUrl(const std::string& url);

// A redirect's Location resolved against the URL that answered it; nothing
// when it cannot be resolved or leads to another scheme.
std::optional<std::string> ResolveLocation(const std::string& base, const std::string& location);

// Holds a libcurl handle's requests, and the redirects libcurl follows for
// it, to http and https.
void LimitToWeb(CURL* curl);

} // namespace brelisko
