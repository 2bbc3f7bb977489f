// SPDX-License-Identifier: GPL-3.0-or-later

#include "IniFile.h"

#include "PageLines.h"
#include "Windows1251.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
            const std::size_t close = line.find(']');
            section
                = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
            continue;
        }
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

std::optional<long long> IniFile::WholeNumber(
    std::string_view section, std::string_view key, long long least, long long most) const
{
    const std::optional<std::string> text = Value(section, key);
    if (!text)
        return std::nullopt;
    long long value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || value < least || value > most)
        return std::nullopt;
    return value;
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> sections;
    for (const Entry& entry : entries_) {
        if (std::none_of(sections.begin(), sections.end(),
                [&](const std::string& known) { return SameName(known, entry.section); }))
            sections.push_back(entry.section);
    }
    return sections;
}

void IniFile::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    for (Entry& entry : entries_) {
        if (SameName(entry.section, section) && SameName(entry.key, key)) {
            entry.value = value;
            return;
        }
    }
    // A new key goes after the last key of its section, a new section last.
    auto last = std::find_if(entries_.rbegin(), entries_.rend(),
        [&](const Entry& entry) { return SameName(entry.section, section); });
    Entry entry{std::string(section), std::string(key), std::string(value)};
    if (last == entries_.rend())
        entries_.push_back(std::move(entry));
    else
        entries_.insert(last.base(), std::move(entry));
}

void IniFile::RemoveKey(std::string_view section, std::string_view key)
{
    std::erase_if(entries_,
        [&](const Entry& entry) { return SameName(entry.section, section) && SameName(entry.key, key); });
}

void IniFile::RemoveSection(std::string_view section)
{
    std::erase_if(entries_, [&](const Entry& entry) { return SameName(entry.section, section); });
}

std::string IniFile::Text() const
{
    std::string text;
    const std::string* current = nullptr;
    for (const Entry& entry : entries_) {
        if (current == nullptr || !SameName(*current, entry.section)) {
            text += "[" + entry.section + "]\n";
            current = &entry.section;
        }
        text += entry.key + "=" + entry.value + "\n";
    }
    return text;
}

void IniFile::Save(const std::filesystem::path& path) const
{
    // File names are UTF-8 on disk; the error's text is Windows-1251 like
    // every other text of the program.
    const std::string unableToWrite = "Unable to write to " + Utf8ToWindows1251(path.string());
    const std::filesystem::path partial = path.string() + ".new";
    const std::string text = Text();
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out)
            throw std::runtime_error(unableToWrite);
    }
    std::filesystem::rename(partial, path, error);
    if (error)
        throw std::runtime_error(unableToWrite);
}

} // namespace brelisko
