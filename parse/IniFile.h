// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A settings file of the usual INI form: "[section]" lines open sections,
// "key=value" lines follow; lines may end in CR LF or LF. Section and key
// names compare without regard to case, as the system's profile functions
// did; values are bytes as written. Sections and keys keep their order.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

class IniFile {
public:
    // A missing file reads as empty.
    static IniFile Load(const std::filesystem::path& path);
    static IniFile Parse(std::string_view text);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The key's value when it is a whole number from `least` to `most`,
    // digits alone; none otherwise.
    std::optional<long long> WholeNumber(
        std::string_view section, std::string_view key, long long least, long long most) const;
    std::vector<std::string> Sections() const;

    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

    std::string Text() const;
    // Writes the whole file anew, through a temporary file renamed over it,
    // so a failure never leaves half a file; a missing folder is created.
    // Throws std::runtime_error
    // "Unable to write to <path>" when it cannot.
    void Save(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries_;
};

} // namespace brelisko
