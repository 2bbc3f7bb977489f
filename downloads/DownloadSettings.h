// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The download list's settings: section "downloads" of settings.ini.
// ResumeOnStart 1 resumes the downloads the list kept from the last run as
// soon as the program starts; 0, the default, leaves them paused. MaxActive
// is how many downloads transfer at once, the others waiting in the queue:
// 1 to 20, and any other value keeps the default. SkipSaved 0 fetches a
// track again even when the record of saved tracks says the user has it.
// WriteTags 0 leaves every saved file as the storage served it; 1, the
// default, gives it the row's performer and title (TrackTags.h).
// MaxSpeedKiB is the most KiB a second all downloads receive together, 0
// (the default) for no limit: 0 to 1048576 (1 GiB a second), and any other
// value keeps the default. FileName is the template of the saved files'
// names (TaskFileName.h), in UTF-8 as an editor writes it; a template the
// program refuses keeps the default, with a line on stderr saying why.

#include "TaskFileName.h"

#include <filesystem>

namespace brelisko {

struct DownloadSettings {
    static constexpr int kDefaultMaxActive = 3;
    static constexpr int kMinMaxActive = 1;
    static constexpr int kMaxMaxActive = 20;
    static constexpr int kMaxMaxSpeedKiB = 1024 * 1024;

    bool ResumeOnStart = false;
    int MaxActive = kDefaultMaxActive;
    bool SkipSaved = true;
    bool WriteTags = true;
    int MaxSpeedKiB = 0;
    FileNameTemplate FileNames;
};

DownloadSettings LoadDownloadSettings(const std::filesystem::path& settingsFile);

} // namespace brelisko
