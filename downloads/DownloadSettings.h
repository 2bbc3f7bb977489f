// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The download list's settings: section "downloads" of settings.ini.
// ResumeOnStart 1 resumes the downloads the list kept from the last run as
// soon as the program starts; 0, the default, leaves them paused.

#include <filesystem>

namespace brelisko {

struct DownloadSettings {
    bool ResumeOnStart = false;
};

DownloadSettings LoadDownloadSettings(const std::filesystem::path& settingsFile);

} // namespace brelisko
