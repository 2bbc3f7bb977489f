// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsKeys.h"

#include "DownloadSettings.h"
#include "IniFile.h"
#include "PlayerSettings.h"
#include "SiteSettings.h"
#include "TaskFileName.h"
#include "Windows1251.h"

#include <array>
#include <stdexcept>

namespace brelisko {
namespace {

using Kind = SettingKind;

constexpr long long kMaxSeconds = SiteSettings::kMaxSeconds;

// Entries are filled by position: bounds left out are 0, and a switch counts as on unless "0" if
// its last field is left out. ResumeOnStart sets that field to false, so it alone needs an exact
// "1". A Number entry needs both bounds, or only 0 would pass.
const std::array kKeys{
    SettingKey{"site", "MainHost", Kind::Host, "vkontakte.ru"},
    SettingKey{"site", "LoginHost", Kind::Host, "login.vk.com"},
    SettingKey{"site", "AudioStorageDomain", Kind::HostName, "vkontakte.ru"},
    SettingKey{"downloads", "ResumeOnStart", Kind::Switch, "0", 0, 1, false},
    SettingKey{"downloads", "MaxActive", Kind::Number, "3", DownloadSettings::kMinMaxActive,
        DownloadSettings::kMaxMaxActive},
    SettingKey{"downloads", "SkipSaved", Kind::Switch, "1", 0, 1},
    SettingKey{"downloads", "WriteTags", Kind::Switch, "1", 0, 1},
    SettingKey{"downloads", "FileName", Kind::FileName, FileNameTemplate::kDefault},
    SettingKey{"player", "ReconnectLimit", Kind::Number, "30", 1, kMaxReconnectSeconds},
    SettingKey{"player", "PlayOn", Kind::Switch, "1", 0, 1},
    SettingKey{"site", "ConnectTimeout", Kind::Number, "30", 1, kMaxSeconds},
    SettingKey{"site", "StallTimeout", Kind::Number, "60", 1, kMaxSeconds},
    SettingKey{"site", "RequestTimeout", Kind::Number, "120", 1, kMaxSeconds},
    SettingKey{"site", "MaxPageMiB", Kind::Number, "16", 1, SiteSettings::kMaxPageMiB},
    SettingKey{"downloads", "MaxSpeedKiB", Kind::Number, "0", 0, DownloadSettings::kMaxMaxSpeedKiB},
};

} // namespace

// The span views a constant with static storage, so pointers to its entries stay valid for the
// whole run.
std::span<const SettingKey> SettingKeys()
{
    return kKeys;
}

// Matches the name alone, case included, and returns the first hit; a second entry of the same
// name in another section would never be found.
const SettingKey& FindSettingKey(std::string_view key)
{
    for (const SettingKey& known : kKeys) {
        if (known.key == key)
            return known;
    }
    throw std::logic_error("no setting " + std::string(key));
}

std::string SettingProblem(const SettingKey& key, std::string_view value)
{
    switch (key.kind) {
    case Kind::Host:
        return IsHostSetting(value)
            ? ""
            : Utf8ToWindows1251("Нужно имя хоста с необязательным :порт или адрес http:// либо https://");
    case Kind::HostName:
        return IsHostName(value) ? "" : Utf8ToWindows1251("Нужно имя хоста с необязательным :порт");
    case Kind::Number:
    case Kind::Switch:
        // A switch goes through the same range check with bounds 0 and 1, so "2" is refused with a
        // message naming 0 and 1.
        if (IniFile::ParseWholeNumber(value, key.least, key.most))
            return "";
        return Utf8ToWindows1251("Нужно целое число от ") + std::to_string(key.least)
            + Utf8ToWindows1251(" до ") + std::to_string(key.most);
    case Kind::FileName:
        try {
            // The temporary is built only for its constructor's check; the text is converted from
            // UTF-8 first.
            FileNameTemplate(Utf8ToWindows1251(value));
            return "";
        } catch (const FileNameTemplateError& error) {
            return error.what();
        }
    }
    // Each kind above returns by itself; a new kind without a case would end here and have every
    // value accepted.
    return "";
}

// The value is returned unchecked, so it may be one that SettingProblem refuses.
std::string SettingValue(const IniFile& file, const SettingKey& key)
{
    return file.Value(key.section, key.key).value_or(std::string(key.fallback));
}

bool SwitchIsOn(const SettingKey& key, std::string_view value)
{
    // The two readings differ for odd values: "2" is on for SkipSaved but off for ResumeOnStart.
    return key.onUnlessZero ? value != "0" : value == "1";
}

void SaveSettings(
    const std::filesystem::path& file, const std::vector<std::pair<const SettingKey*, std::string>>& changes)
{
    // All changes are checked before the file is loaded, so one bad value leaves the others
    // unwritten too. The key pointers must not be null.
    for (const auto& [key, value] : changes) {
        if (const std::string problem = SettingProblem(*key, value); !problem.empty())
            throw std::invalid_argument(std::string(key->key) + ": " + problem);
    }
    IniFile ini = IniFile::Load(file);
    for (const auto& [key, value] : changes)
        ini.SetValue(key->section, key->key, value);
    ini.Save(file);
}

} // namespace brelisko
