// SPDX-License-Identifier: GPL-3.0-or-later

#include "PlayerSettings.h"

#include "IniFile.h"

namespace brelisko {

// Both functions load the settings file anew on each call, and a number that WholeNumber does not
// yield leaves the default in force: StreamOptions' own limit, or playing on.
StreamOptions LoadPlayerSettings(const std::filesystem::path& settingsFile)
{
    StreamOptions options;
    if (const auto seconds
        = IniFile::Load(settingsFile).WholeNumber("player", "ReconnectLimit", 1, kMaxReconnectSeconds))
        options.reconnectLimit = std::chrono::seconds(*seconds);
    return options;
}

bool LoadPlayOn(const std::filesystem::path& settingsFile)
{
    return IniFile::Load(settingsFile).WholeNumber("player", "PlayOn", 0, 1).value_or(1) == 1;
}

} // namespace brelisko
