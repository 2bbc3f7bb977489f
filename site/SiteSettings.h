// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Where the site is: its main host, its login host and the domain of its
// audio storage hosts. Read from section "site" of settings.ini; a missing
// key keeps the site's own public host name.
//
// A host value is a host name with an optional ":port"; one that begins with
// "https://" is reached over TLS with certificate checks, any other over
// plain HTTP.
//
// The limits keep a host that stops answering, or answers without end, from
// holding a request forever: ConnectTimeout bounds the connect, StallTimeout
// the time a request may go without receiving a byte, RequestTimeout the
// whole request, redirects included (whole seconds from 1 to 86400), and
// MaxPageMiB the size of a page (1 to 1024 MiB). Any other value keeps the
// default.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brelisko {

struct SiteSettings {
    // A day: beyond it a limit stops meaning anything, and libcurl refuses
    // values past INT_MAX milliseconds.
    static constexpr long long kMaxSeconds = 24 * 60 * 60;
    static constexpr long long kMaxPageMiB = 1024;

    std::string MainHost = "vkontakte.ru";
    std::string LoginHost = "login.vk.com";
    std::string AudioStorageDomain = "vkontakte.ru";
    std::chrono::seconds ConnectTimeout{30};
    std::chrono::seconds StallTimeout{60};
    std::chrono::seconds RequestTimeout{120};
    std::size_t MaxPageMiB = 16;
};

// $XDG_CONFIG_HOME/brelisko/settings.ini, or ~/.config/brelisko/settings.ini.
std::filesystem::path SettingsFilePath();

SiteSettings LoadSiteSettings(const std::filesystem::path& settingsFile);

// The URL of `path` ("/login.php") on a host setting.
std::string HostUrl(std::string_view host, std::string_view path);

// Whether `host` is a host name (letters, digits and "-" in parts joined
// by ".") with an optional ":port" from 1 to 65535, and nothing else: what
// the audio storage domain must be, as the storage hosts' names end in it.
bool IsHostName(std::string_view host);
// Whether `host` is a host setting the site can be reached at: a host name
// as above, or "http://" or "https://" and one, without a path.
bool IsHostSetting(std::string_view host);

} // namespace brelisko
