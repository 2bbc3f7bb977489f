// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A settings file of the usual INI form: "[section]" lines open sections,
// "key=value" lines follow; lines may end in CR LF or LF. Section and key
// names compare without regard to case, as the system's profile functions
// did; values are bytes as written. Sections and keys keep their order.
//
// The file is kept line by line as it was read: comments (";" or "#"),
// blank lines, lines it does not understand, the spacing around a key and
// the lines' ends come back out of Text() as they went in. Only a line
// whose value is set anew is written again; a new key goes after the last
// key of its section, with the line end of the line before it, a new
// section last, with the line end the file already uses.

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

    // `text` as a whole number from `least` to `most`, digits alone (a
    // leading "-" for a negative one); none otherwise.
    static std::optional<long long> ParseWholeNumber(std::string_view text, long long least, long long most);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The key's value read by ParseWholeNumber; none when it is missing.
    std::optional<long long> WholeNumber(
        std::string_view section, std::string_view key, long long least, long long most) const;
    // The sections that hold keys, in the order of their first key.
    std::vector<std::string> Sections() const;

    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    // The section's lines, its headers and comments included.
    void RemoveSection(std::string_view section);

    std::string Text() const;
    // The sections and their keys alone, each "key=value" on a line ending
    // in LF, without comments or spacing: the form of the files only the
    // program writes.
    std::string KeysText() const;
    // Writes the whole file anew through a temporary file of a unique name
    // in the same folder, flushed to the disk and then renamed over it, so
    // that a failure or a crash never leaves half a file and two writers
    // never share one temporary file; a missing folder is created. A file
    // that exists keeps its permissions; a new one is readable by its owner
    // alone. Throws std::runtime_error "Unable to write to <path>" when it
    // cannot, leaving the file as it was.
    void Save(const std::filesystem::path& path) const;

private:
    struct Line {
        std::string text; // without its end
        std::string end; // "\r\n", "\n", "\r", or "" for a last line without one
        bool header = false;
        bool entry = false;
        // The section a header opens or an entry belongs to.
        std::string section;
        std::string key;
        std::string value;
        // Where the value starts in `text`: what comes before is kept when
        // the value is set anew.
        std::size_t valueStart = 0;
    };

    const Line* Find(std::string_view section, std::string_view key) const;
    std::string LineEnd() const;

    std::vector<Line> lines_;
};

} // namespace brelisko
