// SPDX-License-Identifier: GPL-3.0-or-later

#include "IniFile.h"

#include "Windows1251.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelisko {
namespace {

// Reads settings text into a list of lines, looks keys up in it, edits it and writes it back.
// Parse cuts the text, stores each line with its own end, and marks it as header, entry or
// neither, along with the section it falls in. Find searches that list for Value, WholeNumber and
// SetValue, while SetValue and the Remove methods change it. Text joins the lines with their ends,
// so an untouched list gives back what Parse took in, up to a NUL. Edits stay in memory until Save
// writes out what Text returns.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    // The sizes come first because std::equal reads as many characters of b as a has; the casts
    // keep negative char values away from std::tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Writes all of `text` to `descriptor`, flushed to the disk; false with
// errno set when it cannot.
bool WriteAll(int descriptor, std::string_view text)
{
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(descriptor, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return ::fsync(descriptor) == 0;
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
    // A NUL ends the text, as it ends a page.
    text = text.substr(0, text.find('\0'));
    while (!text.empty()) {
        Line line;
        const std::size_t stop = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view raw = text.substr(0, stop);
        // CR LF counts as one end, a lone CR or LF as another. When the text runs out first,
        // substr yields an empty end, which marks a last line without a break.
        line.end = text.substr(stop, text.substr(stop).starts_with("\r\n") ? 2 : 1);
        text.remove_prefix(std::min(text.size(), stop + line.end.size()));
        line.text = std::string(raw);
        const std::string_view trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed.front() == '[') {
            // Without a closing bracket the rest of the line is the name: "[Main" and "[ Main ] x"
            // both open Main. The bracket is tested before the "=", so "[a=b]" is no entry.
            const std::size_t close = trimmed.find(']');
            section = std::string(
                Trim(trimmed.substr(1, close == std::string_view::npos ? trimmed.npos : close - 1)));
            line.header = true;
        } else if (const std::size_t equals = raw.find('='); !trimmed.empty() && trimmed.front() != ';'
                   && trimmed.front() != '#' && equals != std::string_view::npos) {
            line.entry = true;
            line.key = std::string(Trim(raw.substr(0, equals)));
            // For "  Key =  5 " the "=" is at 6 and valueStart moves from 7 to 9, so the value is
            // "5" and SetValue keeps the nine characters before it.
            line.valueStart = equals + 1;
            while (line.valueStart < raw.size() && IsBlank(raw[line.valueStart]))
                ++line.valueStart;
            line.value = std::string(Trim(raw.substr(line.valueStart)));
        }
        // Set after the header branch, so a header carries its own name and the comments below it
        // carry it too; RemoveSection relies on this.
        line.section = section;
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

std::optional<long long> IniFile::ParseWholeNumber(std::string_view text, long long least, long long most)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12x" fails on stop, while "+5", "
    // 5" and a number too large for long long fail on error.
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most)
        return std::nullopt;
    return value;
}

const IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) const
{
    // The first match wins, so later duplicates of a key stay in the file unread. The pointer
    // returned holds only until lines_ changes.
    for (const Line& line : lines_) {
        if (line.entry && SameName(line.section, section) && SameName(line.key, key))
            return &line;
    }
    return nullptr;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const
{
    if (const Line* line = Find(section, key))
        return line->value;
    return std::nullopt;
}

std::optional<long long> IniFile::WholeNumber(
    std::string_view section, std::string_view key, long long least, long long most) const
{
    const Line* line = Find(section, key);
    if (line == nullptr)
        return std::nullopt;
    return ParseWholeNumber(line->value, least, most);
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> sections;
    for (const Line& line : lines_) {
        if (line.entry && std::none_of(sections.begin(), sections.end(), [&](const std::string& known) {
                return SameName(known, line.section);
            }))
            sections.push_back(line.section);
    }
    return sections;
}

std::string IniFile::LineEnd() const
{
    for (const Line& line : lines_) {
        if (!line.end.empty())
            return line.end;
    }
    return "\n";
}

void IniFile::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (const Line* found = Find(section, key)) {
        Line& line = lines_[static_cast<std::size_t>(found - lines_.data())];
        line.text = line.text.substr(0, line.valueStart) + std::string(value);
        line.value = value;
        return;
    }
    const std::string end = LineEnd();
    Line entry{.text = std::string(key) + "=" + std::string(value),
        .end = end,
        .entry = true,
        .section = std::string(section),
        .key = std::string(key),
        .value = std::string(value),
        .valueStart = key.size() + 1};
    // After the section's last key, or its first header when it has none.
    auto place = std::find_if(lines_.rbegin(), lines_.rend(),
        [&](const Line& line) { return line.entry && SameName(line.section, section); });
    // A line put between two takes the end of the line before it (the
    // file's last line may have none): a lone CR before a line that is an
    // LF alone would read as one CR LF, and that line would be lost.
    if (place != lines_.rend()) {
        place->end = place->end.empty() ? end : place->end;
        entry.end = place->end;
        // base() of a reverse iterator is the position just after the line it names, so the key
        // lands right below. The ends are set first because the insertion invalidates place.
        lines_.insert(place.base(), std::move(entry));
        return;
    }
    auto header = std::find_if(lines_.begin(), lines_.end(),
        [&](const Line& line) { return line.header && SameName(line.section, section); });
    if (header != lines_.end()) {
        header->end = header->end.empty() ? end : header->end;
        entry.end = header->end;
        lines_.insert(header + 1, std::move(entry));
        return;
    }
    // Without an end here the new header would run on from the last line, as in "x=1[New]".
    if (!lines_.empty() && lines_.back().end.empty())
        lines_.back().end = end;
    lines_.push_back(Line{.text = "[" + std::string(section) + "]",
        .end = end,
        .header = true,
        .section = std::string(section)});
    lines_.push_back(std::move(entry));
}

void IniFile::RemoveKey(std::string_view section, std::string_view key)
{
    // Duplicates go too; otherwise Find would turn up the next one.
    std::erase_if(lines_, [&](const Line& line) {
        return line.entry && SameName(line.section, section) && SameName(line.key, key);
    });
}

void IniFile::RemoveSection(std::string_view section)
{
    // The lines before the file's first header belong to no section.
    bool opened = false;
    // An empty name would also match the lines before the first header, whose section is empty;
    // the flag keeps them. It turns true on the header itself, so that line can go.
    std::erase_if(lines_, [&](const Line& line) {
        opened = opened || line.header;
        return opened && SameName(line.section, section);
    });
}

std::string IniFile::Text() const
{
    std::string text;
    for (const Line& line : lines_)
        text += line.text + line.end;
    return text;
}

std::string IniFile::KeysText() const
{
    std::string text;
    const std::string* current = nullptr;
    for (const Line& line : lines_) {
        if (!line.entry)
            continue;
        if (current == nullptr || !SameName(*current, line.section)) {
            text += "[" + line.section + "]\n";
            current = &line.section;
        }
        text += line.key + "=" + line.value + "\n";
    }
    return text;
}

void IniFile::Save(const std::filesystem::path& path) const
{
    // File names are UTF-8 on disk; the error's text is Windows-1251 like
    // every other text of the program.
    const auto fail
        = [&path] { throw std::runtime_error("Unable to write to " + Utf8ToWindows1251(path.string())); };
    const std::string text = Text();
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    std::string temporary = path.string() + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        fail();
    struct stat existing { };
    // mkostemp creates the file for its owner alone, so an existing file's permission bits are
    // copied before the rename; a failed fchmod stops the save.
    const bool kept = ::stat(path.c_str(), &existing) != 0
        || ::fchmod(descriptor, existing.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0;
    const bool written = kept && WriteAll(descriptor, text);
    // close runs first and in every case, so the descriptor is not leaked; rename is reached only
    // when the text was written, flushed and closed without error.
    if (::close(descriptor) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail();
    }
}

} // namespace brelisko
