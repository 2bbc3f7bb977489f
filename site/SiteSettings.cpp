// SPDX-License-Identifier: GPL-3.0-or-later

#include "SiteSettings.h"

#include "IniFile.h"
#include "WebUrl.h"

#include <algorithm>
#include <cctype>

#include <cstdlib>

namespace brelisko {
namespace {

// WholeNumber yields nothing unless the key holds a whole number from 1 to kMaxSeconds, and then
// the fallback stands: ConnectTimeout=0 leaves 30 seconds.
std::chrono::seconds Seconds(const IniFile& ini, std::string_view key, std::chrono::seconds fallback)
{
    return std::chrono::seconds(
        ini.WholeNumber("site", key, 1, SiteSettings::kMaxSeconds).value_or(fallback.count()));
}

} // namespace

std::filesystem::path SettingsFilePath()
{
    // An empty variable counts as unset; taken as it is, it would give the relative path
    // brelisko/settings.ini.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
        return std::filesystem::path(config) / "brelisko" / "settings.ini";
    const char* home = std::getenv("HOME");
    // Without HOME the path is relative to the current directory: ./.config/brelisko/settings.ini.
    return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "brelisko" / "settings.ini";
}

SiteSettings LoadSiteSettings(const std::filesystem::path& settingsFile)
{
    const IniFile ini = IniFile::Load(settingsFile);
    SiteSettings settings;
    // Each fallback is the value the new SiteSettings already holds, so the defaults are written
    // in the header alone.
    settings.MainHost = ini.Value("site", "MainHost").value_or(settings.MainHost);
    settings.LoginHost = ini.Value("site", "LoginHost").value_or(settings.LoginHost);
    settings.AudioStorageDomain
        = ini.Value("site", "AudioStorageDomain").value_or(settings.AudioStorageDomain);
    settings.ConnectTimeout = Seconds(ini, "ConnectTimeout", settings.ConnectTimeout);
    settings.StallTimeout = Seconds(ini, "StallTimeout", settings.StallTimeout);
    settings.RequestTimeout = Seconds(ini, "RequestTimeout", settings.RequestTimeout);
    settings.MaxPageMiB
        = static_cast<std::size_t>(ini.WholeNumber("site", "MaxPageMiB", 1, SiteSettings::kMaxPageMiB)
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

bool IsHostName(std::string_view host)
{
    // Splits at the last colon: "example.org:8080" leaves the host "example.org", while port 0 or
    // 65536 refuses the whole value.
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (!IniFile::ParseWholeNumber(port, 1, 65535))
            return false;
        host = host.substr(0, colon);
    }
    if (host.empty() || host.size() > 253)
        return false;
    // The loop also runs with start equal to the size, so that a trailing dot is caught: for "a."
    // the second pass starts at 2 and finds an empty label.
    for (std::size_t start = 0; start <= host.size();) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-'
            || !std::all_of(label.begin(), label.end(),
                [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }))
            return false;
        start = dot + 1;
    }
    return IsWebUrl(HostUrl(host, "/"));
}

bool IsHostSetting(std::string_view host)
{
    for (const std::string_view scheme : {"https://", "http://"}) {
        if (host.starts_with(scheme))
            return IsHostName(host.substr(scheme.size()));
    }
    return IsHostName(host);
}

} // namespace brelisko
