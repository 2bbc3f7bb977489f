// SPDX-License-Identifier: GPL-3.0-or-later

#include "PlayerSettings.h"

#include "IniFile.h"

#include <charconv>

namespace brelisko {
namespace {

constexpr long long kMaxReconnectSeconds = 60 * 60;

} // namespace

StreamOptions LoadPlayerSettings(const std::filesystem::path& settingsFile)
{
    StreamOptions options;
    const std::optional<std::string> text = IniFile::Load(settingsFile).Value("player", "ReconnectLimit");
    long long seconds = 0;
    if (text) {
        const char* end = text->data() + text->size();
        const auto [stop, error] = std::from_chars(text->data(), end, seconds);
        if (error == std::errc() && stop == end && seconds >= 1 && seconds <= kMaxReconnectSeconds)
            options.reconnectLimit = std::chrono::seconds(seconds);
    }
    return options;
}

} // namespace brelisko
