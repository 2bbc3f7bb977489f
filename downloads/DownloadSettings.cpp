// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadSettings.h"

#include "IniFile.h"

namespace brelisko {

DownloadSettings LoadDownloadSettings(const std::filesystem::path& settingsFile)
{
    DownloadSettings settings;
    settings.ResumeOnStart = IniFile::Load(settingsFile).Value("downloads", "ResumeOnStart") == "1";
    return settings;
}

} // namespace brelisko
