#pragma once

// Where the site is: its main host, its login host and the domain of its
// audio storage hosts. Read from section "site" of settings.ini; a missing
// key keeps the site's own public host name.
//
// A host value is a host name with an optional ":port"; one that begins with
// "https://" is reached over TLS with certificate checks, any other over
// plain HTTP.

#include <filesystem>
#include <string>
#include <string_view>

namespace brelisko {

struct SiteSettings {
    std::string MainHost = "vkontakte.ru";
    std::string LoginHost = "login.vk.com";
    std::string AudioStorageDomain = "vkontakte.ru";
};

// $XDG_CONFIG_HOME/brelisko/settings.ini, or ~/.config/brelisko/settings.ini.
std::filesystem::path SettingsFilePath();

SiteSettings LoadSiteSettings(const std::filesystem::path& settingsFile);

// The URL of `path` ("/login.php") on a host setting.
std::string HostUrl(std::string_view host, std::string_view path);

} // namespace brelisko
