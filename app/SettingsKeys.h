// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The keys of settings.ini a user may change in the settings window: where
// each lives, what it holds, what a missing key stands for, and the check
// the program itself makes when it reads the key, so that the window
// refuses exactly what the program would not take. Values are as the file
// holds them: Windows-1251 bytes, the file name template UTF-8. Plain
// values and functions; any thread.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelisko {

class IniFile;

enum class SettingKind {
    // A site host: a host name with an optional ":port", or an http(s) URL of one.
    Host,
    // A host name with an optional ":port" alone.
    HostName,
    // A whole number from `least` to `most`.
    Number,
    // 0 or 1.
    Switch,
    // The saved files' name template (TaskFileName.h), UTF-8.
    FileName,
};

struct SettingKey {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
    // What a missing key stands for, as the file would hold it.
    std::string_view fallback;
    long long least = 0;
    long long most = 0;
    // A switch that is on unless it is "0"; otherwise it is on only when "1".
    bool onUnlessZero = true;
};

// Every key the window shows, in its order.
std::span<const SettingKey> SettingKeys();
// The key of that name (no two sections share one); throws
// std::logic_error for one that is not there.
const SettingKey& FindSettingKey(std::string_view key);

// Why the program would not take `value` for `key` (Windows-1251); empty
// when it would.
std::string SettingProblem(const SettingKey& key, std::string_view value);

// What the file gives for `key`: its value, or the fallback when it lacks one.
std::string SettingValue(const IniFile& file, const SettingKey& key);
bool SwitchIsOn(const SettingKey& key, std::string_view value);

// Sets each changed key's value in the file as it is on disk now, every
// other line kept as it is, and writes the file anew (IniFile::Save). Throws
// std::invalid_argument naming the first value the program would not take,
// before anything is written.
void SaveSettings(
    const std::filesystem::path& file, const std::vector<std::pair<const SettingKey*, std::string>>& changes);

} // namespace brelisko
