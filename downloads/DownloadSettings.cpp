// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadSettings.h"

#include "IniFile.h"

namespace brelisko {

DownloadSettings LoadDownloadSettings(const std::filesystem::path& settingsFile)
{
    const IniFile ini = IniFile::Load(settingsFile);
    DownloadSettings settings;
    settings.ResumeOnStart = ini.Value("downloads", "ResumeOnStart") == "1";
    settings.SkipSaved = ini.Value("downloads", "SkipSaved") != "0";
    settings.WriteTags = ini.Value("downloads", "WriteTags") != "0";
    if (const auto maxActive = ini.WholeNumber(
            "downloads", "MaxActive", DownloadSettings::kMinMaxActive, DownloadSettings::kMaxMaxActive))
        settings.MaxActive = static_cast<int>(*maxActive);
    if (const auto maxSpeed
        = ini.WholeNumber("downloads", "MaxSpeedKiB", 0, DownloadSettings::kMaxMaxSpeedKiB))
        settings.MaxSpeedKiB = static_cast<int>(*maxSpeed);
    return settings;
}

} // namespace brelisko
