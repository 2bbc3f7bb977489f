#include "SiteSettings.h"

#include "IniFile.h"

#include <cstdlib>

namespace brelisko {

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
