// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The preview player's settings: section "player" of settings.ini.
// ReconnectLimit is how long a stream whose connection broke keeps trying
// to reconnect without receiving anything, in whole seconds from 1 to 3600;
// any other value keeps the default, 30. PlayOn says whether the end of a
// previewed track plays the next row of the result list: 1 (the default)
// or 0; any other value keeps the default.

#include "UrlStream.h"

#include <filesystem>

namespace brelisko {

inline constexpr long long kMaxReconnectSeconds = 60 * 60;

StreamOptions LoadPlayerSettings(const std::filesystem::path& settingsFile);
bool LoadPlayOn(const std::filesystem::path& settingsFile);

} // namespace brelisko
