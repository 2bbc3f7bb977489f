/*
 * Turns INI text into a flat list of section, key and value entries and answers lookups from it.
 * Load hands the bytes of a file to Parse, which walks the lines once, remembers the section last
 * opened and stamps it on each entry it adds. Value scans that list from the front, so of
 * duplicate keys the first one in the text wins.
 */
#include "IniFile.h"

#include "PageLines.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace brelisko {
namespace {

std::string_view Trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

IniFile IniFile::Load(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str());
}

IniFile IniFile::Parse(std::string_view text)
{
    IniFile ini;
    std::string section;
    for (const std::string& rawLine : SplitPageLines(text)) {
        const std::string_view line = Trim(rawLine);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Without a "]" the rest of the line is the name; "[ Net ] x" closes at 6 and gives
            // "Net".
            const std::size_t close = line.find(']');
            section
                = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
            continue;
        }
        // Only the first "=" splits, so "url=a=b" gives key "url" and value "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        ini.entries_.push_back(
            {section, std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1)))});
    }
    return ini;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const
{
    for (const Entry& entry : entries_) {
        if (SameName(entry.section, section) && SameName(entry.key, key))
            return entry.value;
    }
    return std::nullopt;
}

} // namespace brelisko
