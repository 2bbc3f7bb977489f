// SPDX-License-Identifier: GPL-3.0-or-later

#include "SiteSettings.h"

#include "IniFile.h"

#include <cstdlib>

namespace brelisko {
namespace {

// A day: beyond it a limit stops meaning anything, and libcurl refuses
// values past INT_MAX milliseconds.
constexpr long long kMaxSeconds = 24 * 60 * 60;
constexpr long long kMaxPageMiB = 1024;

std::chrono::seconds Seconds(const IniFile& ini, std::string_view key, std::chrono::seconds fallback)
{
    return std::chrono::seconds(ini.WholeNumber("site", key, 1, kMaxSeconds).value_or(fallback.count()));
}

} // namespace

std::filesystem::path SettingsFilePath()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
        return std::filesystem::path(config) / "brelisko" / "settings.ini";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "brelisko" / "settings.ini";
}

SiteSettings LoadSiteSettings(const std::filesystem::path& settingsFile)
{
    const IniFile ini = IniFile::Load(settingsFile);
    SiteSettings settings;
    settings.MainHost = ini.Value("site", "MainHost").value_or(settings.MainHost);
    settings.LoginHost = ini.Value("site", "LoginHost").value_or(settings.LoginHost);
    settings.AudioStorageDomain
        = ini.Value("site", "AudioStorageDomain").value_or(settings.AudioStorageDomain);
    settings.ConnectTimeout = Seconds(ini, "ConnectTimeout", settings.ConnectTimeout);
    settings.StallTimeout = Seconds(ini, "StallTimeout", settings.StallTimeout);
    settings.RequestTimeout = Seconds(ini, "RequestTimeout", settings.RequestTimeout);
    settings.MaxPageMiB
        = static_cast<std::size_t>(ini.WholeNumber("site", "MaxPageMiB", 1, kMaxPageMiB)
                                       .value_or(static_cast<long long>(settings.MaxPageMiB)));
    return settings;
}

std::string HostUrl(std::string_view host, std::string_view path)
{
    std::string url = host.starts_with("https://") || host.starts_with("http://") ? "" : "http://";
    url += host;
    url += path;
    return url;
}

} // namespace brelisko
