// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadSettings.h"

#include "IniFile.h"
#include "Windows1251.h"

#include <iostream>

namespace brelisko {

// Reads each setting over the struct's defaults and lets each fall back on its own, so one bad
// value leaves the others in force.
DownloadSettings LoadDownloadSettings(const std::filesystem::path& settingsFile)
{
    const IniFile ini = IniFile::Load(settingsFile);
    DownloadSettings settings;
    // A missing key equals neither string, so this test gives false and the two below give true; a
    // value such as "yes" reads the same way.
    settings.ResumeOnStart = ini.Value("downloads", "ResumeOnStart") == "1";
    settings.SkipSaved = ini.Value("downloads", "SkipSaved") != "0";
    settings.WriteTags = ini.Value("downloads", "WriteTags") != "0";
    if (const auto maxActive = ini.WholeNumber(
            "downloads", "MaxActive", DownloadSettings::kMinMaxActive, DownloadSettings::kMaxMaxActive))
        settings.MaxActive = static_cast<int>(*maxActive);
    if (const auto maxSpeed
        = ini.WholeNumber("downloads", "MaxSpeedKiB", 0, DownloadSettings::kMaxMaxSpeedKiB))
        settings.MaxSpeedKiB = static_cast<int>(*maxSpeed);
    if (const auto fileName = ini.Value("downloads", "FileName")) {
        try {
            // The assignment happens only once the template is built, so a throw leaves the
            // default in FileNames.
            settings.FileNames = FileNameTemplate(Utf8ToWindows1251(*fileName));
        } catch (const FileNameTemplateError& error) {
            // The error text is Windows-1251, like the template, hence the conversion back.
            std::cerr << "brelisko: " << Windows1251ToUtf8(error.what()) << "; the default, \""
                      << FileNameTemplate::kDefault << "\", is used\n";
        }
    }
    return settings;
}

} // namespace brelisko
