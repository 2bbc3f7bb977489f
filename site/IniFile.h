#pragma once

// A settings file of the usual INI form: "[section]" lines open sections,
// "key=value" lines follow. Section and key names compare without regard to
// case, as the system's profile functions did; values are bytes as written.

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

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries_;
};

} // namespace brelisko
