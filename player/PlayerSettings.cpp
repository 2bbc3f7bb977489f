// SPDX-License-Identifier: GPL-3.0-or-later

#include "PlayerSettings.h"

#include "IniFile.h"

namespace brelisko {

StreamOptions LoadPlayerSettings(const std::filesystem::path& settingsFile)
{
    StreamOptions options;
    if (const auto seconds
        = IniFile::Load(settingsFile).WholeNumber("player", "ReconnectLimit", 1, kMaxReconnectSeconds))
        options.reconnectLimit = std::chrono::seconds(*seconds);
    return options;
}

} // namespace brelisko
