// SPDX-License-Identifier: GPL-3.0-or-later

// settings.ini from any bytes. The file reads, and comes back out byte for
// byte up to a NUL (where its text ends); setting a key the program keeps
// changes that key's line alone, or adds one line, and every other key
// reads as before; the form the state files are written in reads back the
// same. The settings each part of the program takes from the file stay
// within their bounds whatever the file holds.

#include "DownloadSettings.h"
#include "FuzzFolder.h"
#include "IniFile.h"
#include "PlayerSettings.h"
#include "SiteSettings.h"
#include "TaskFileName.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Key {
    std::string_view section;
    std::string_view key;
};

// The keys the program reads and the settings window writes.
constexpr Key kKeys[] = {
    {"site", "MainHost"},
    {"site", "LoginHost"},
    {"site", "AudioStorageDomain"},
    {"site", "ConnectTimeout"},
    {"site", "StallTimeout"},
    {"site", "RequestTimeout"},
    {"site", "MaxPageMiB"},
    {"downloads", "ResumeOnStart"},
    {"downloads", "MaxActive"},
    {"downloads", "SkipSaved"},
    {"downloads", "WriteTags"},
    {"downloads", "MaxSpeedKiB"},
    {"downloads", "FileName"},
    {"player", "ReconnectLimit"},
    {"player", "PlayOn"},
    {"login", "email"},
};

// The file's lines without their ends: a line ends at CR LF, LF or CR.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n"), text.size());
        lines.push_back(text.substr(0, stop));
        text.remove_prefix(std::min(text.size(), stop + (text.substr(stop).starts_with("\r\n") ? 2 : 1)));
    }
    return lines;
}

// `after` is `before` with the key's line changed when it had one, or with
// one line added, or the section's header and one line added, when not.
bool OneLineChanged(std::string_view before, std::string_view after, bool had, std::string_view section)
{
    const std::vector<std::string_view> old = Lines(before);
    const std::vector<std::string_view> now = Lines(after);
    std::size_t front = 0;
    while (front < old.size() && front < now.size() && old[front] == now[front])
        ++front;
    std::size_t back = 0;
    while (back < std::min(old.size(), now.size()) - front
        && old[old.size() - 1 - back] == now[now.size() - 1 - back])
        ++back;
    const std::size_t oldMiddle = old.size() - front - back;
    const std::size_t newMiddle = now.size() - front - back;
    if (had)
        return now.size() == old.size() && oldMiddle <= 1;
    return (oldMiddle == 0 && newMiddle == 1)
        || (oldMiddle == 0 && newMiddle == 2 && now[front] == "[" + std::string(section) + "]");
}

void CheckSetting(const brelisko::IniFile& ini, const std::string& text, const Key& changed)
{
    brelisko::IniFile copy = ini;
    const std::string value = "fuzz value";
    copy.SetValue(changed.section, changed.key, value);
    const std::string written = copy.Text();
    const bool had = ini.Value(changed.section, changed.key).has_value();
    if (!OneLineChanged(text, written, had, changed.section))
        Fail("setting a key changed more than its line");
    const brelisko::IniFile read = brelisko::IniFile::Parse(written);
    if (read.Value(changed.section, changed.key) != value)
        Fail("a key set reads otherwise");
    for (const Key& other : kKeys) {
        if (&other != &changed && read.Value(other.section, other.key) != ini.Value(other.section, other.key))
            Fail("setting a key changed another");
    }
}

void CheckLoaded(const std::filesystem::path& file)
{
    const brelisko::DownloadSettings downloads = brelisko::LoadDownloadSettings(file);
    if (downloads.MaxActive < brelisko::DownloadSettings::kMinMaxActive
        || downloads.MaxActive > brelisko::DownloadSettings::kMaxMaxActive || downloads.MaxSpeedKiB < 0
        || downloads.MaxSpeedKiB > brelisko::DownloadSettings::kMaxMaxSpeedKiB)
        Fail("a download setting out of its bounds");
    // Whatever template was taken places a track's file as single path
    // parts under the download folder.
    const brelisko::TaskPlace place
        = downloads.FileNames.Place({.performer = "../..", .title = "a/b", .duration = "3:01"});
    std::vector<std::string> parts = place.folders;
    parts.push_back(place.name);
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos
            || part.find('\0') != std::string::npos)
            Fail("a file name template places a file outside the download folder");
    }
    const brelisko::SiteSettings site = brelisko::LoadSiteSettings(file);
    for (const std::chrono::seconds limit : {site.ConnectTimeout, site.StallTimeout, site.RequestTimeout}) {
        if (limit.count() < 1 || limit.count() > brelisko::SiteSettings::kMaxSeconds)
            Fail("a site time limit out of its bounds");
    }
    if (site.MaxPageMiB < 1 || site.MaxPageMiB > brelisko::SiteSettings::kMaxPageMiB)
        Fail("a page size limit out of its bounds");
    const brelisko::StreamOptions player = brelisko::LoadPlayerSettings(file);
    if (player.reconnectLimit < std::chrono::seconds(1)
        || player.reconnectLimit > std::chrono::seconds(brelisko::kMaxReconnectSeconds))
        Fail("a reconnect limit out of its bounds");
    brelisko::LoadPlayOn(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A template the program refuses says so in a line of std::cerr.
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));
    const brelisko::IniFile ini = brelisko::IniFile::Parse(bytes);
    if (ini.Text() != text)
        Fail("a file read and written back without a change differs");

    // One key an input, picked by its bytes: every key a run of the fuzzer,
    // at a fraction of the time.
    std::size_t pick = size;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i)
        pick += data[i];
    CheckSetting(ini, text, kKeys[pick % std::size(kKeys)]);

    const std::string keys = ini.KeysText();
    if (brelisko::IniFile::Parse(keys).KeysText() != keys)
        Fail("the keys alone read back otherwise");

    const std::filesystem::path file = brelisko::fuzz::FuzzFolder() / "settings.ini";
    brelisko::fuzz::WriteBytes(file, bytes);
    if (brelisko::IniFile::Load(file).Text() != text)
        Fail("a file loaded differs from its bytes");
    CheckLoaded(file);
    return 0;
}
