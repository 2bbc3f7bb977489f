// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskStateFile.h"

#include "IniFile.h"
#include "TaskFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace brelisko {
namespace {

// Every state the program ever wrote names its parts "PART_<n>". The name
// is matched without regard to case, as IniFile matches every section name:
// a rule of its own would let "[part_0]" and "[PART_0]" be one section to
// IniFile and two to this file.
bool IsPartSection(std::string_view section)
{
    return section.size() >= 5
        && std::equal(section.begin(), section.begin() + 5, "PART_",
            [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

// A missing key takes `fallback`, as in every state read so far; a value
// that is no whole number is damage.
std::int64_t NumberOr(
    const IniFile& state, std::string_view section, std::string_view key, std::int64_t fallback)
{
    const std::optional<std::string> text = state.Value(section, key);
    if (!text)
        return fallback;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || text->empty())
        throw TaskStateError(
            std::string(section) + " " + std::string(key) + " is no number: \"" + *text + "\"");
    return value;
}

std::string PartName(std::size_t index)
{
    return "PART_" + std::to_string(index);
}

} // namespace

std::string TaskStateText(const TaskState& state, std::string_view old)
{
    IniFile ini = IniFile::Parse(old);
    // Parts of an earlier state with more parts would otherwise stay.
    for (const std::string& section : ini.Sections()) {
        if (IsPartSection(section))
            ini.RemoveSection(section);
    }
    ini.RemoveSection("GLOBAL");
    ini.SetValue("GLOBAL", "Url", state.URL);
    ini.SetValue("GLOBAL", "ContentLength", std::to_string(state.ContentLength));
    ini.SetValue("GLOBAL", "PartCount", std::to_string(state.PartCount));
    if (state.FileId) {
        ini.SetValue("GLOBAL", "FileSize", std::to_string(state.FileSize));
        ini.SetValue("GLOBAL", "FileModified", std::to_string(state.FileModified));
        ini.SetValue("GLOBAL", "FileId", *state.FileId);
    }
    for (std::size_t index = 0; index < state.Parts.size(); ++index) {
        const TaskStatePart& part = state.Parts[index];
        const std::string section = PartName(index);
        // A header of the old file's without keys, which Sections() does not
        // name, would otherwise place the part among the kept sections.
        ini.RemoveSection(section);
        ini.SetValue(section, "StartOffset", std::to_string(part.StartOffset));
        ini.SetValue(section, "EndOffset", std::to_string(part.EndOffset));
        ini.SetValue(section, "DataCount", std::to_string(part.DataCount));
        ini.SetValue(section, "URL", part.URL);
    }
    return ini.KeysText();
}

void SaveTaskState(const std::filesystem::path& file, const TaskState& state)
{
    std::string old;
    if (std::ifstream in{file, std::ios::binary}) {
        std::ostringstream text;
        text << in.rdbuf();
        old = text.str();
    }
    ReplaceFile(file, TaskStateText(state, old));
    // Earlier versions wrote the state through "<state>.new", which a full
    // disk left behind empty.
    std::error_code ignored;
    const std::filesystem::path partial = file.string() + ".new";
    if (std::filesystem::is_regular_file(partial, ignored))
        std::filesystem::remove(partial, ignored);
}

std::optional<TaskState> LoadTaskState(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code error;
        if (!std::filesystem::exists(file, error) && !error)
            return std::nullopt;
        throw TaskStateError("cannot read it");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseTaskState(text.str());
}

TaskState ParseTaskState(std::string_view text)
{
    const IniFile ini = IniFile::Parse(text);
    TaskState state;
    state.URL = ini.Value("GLOBAL", "Url").value_or("");
    state.ContentLength = NumberOr(ini, "GLOBAL", "ContentLength", 0);
    // The parts are counted before any is made: the count bounds the work.
    state.PartCount = NumberOr(ini, "GLOBAL", "PartCount", 1);
    if (state.PartCount < 1 || state.PartCount > kMaxTaskStateParts)
        throw TaskStateError("a part count of " + std::to_string(state.PartCount));
    if ((state.FileId = ini.Value("GLOBAL", "FileId"))) {
        // A figure that is missing matches no file.
        state.FileSize = NumberOr(ini, "GLOBAL", "FileSize", -1);
        state.FileModified = NumberOr(ini, "GLOBAL", "FileModified", -1);
    }

    std::vector<std::optional<TaskStatePart>> parts(static_cast<std::size_t>(state.PartCount));
    for (const std::string& section : ini.Sections()) {
        // Other sections, and parts past the count, are not the state's.
        if (section.size() <= 5 || section.size() > 13 || !IsPartSection(section))
            continue;
        std::int64_t index = -1;
        const auto [end, error] = std::from_chars(section.data() + 5, section.data() + section.size(), index);
        if (error != std::errc() || end != section.data() + section.size() || index < 0
            || index >= state.PartCount)
            continue;
        parts[static_cast<std::size_t>(index)]
            = TaskStatePart{NumberOr(ini, section, "StartOffset", 0), NumberOr(ini, section, "EndOffset", 0),
                NumberOr(ini, section, "DataCount", 0), ini.Value(section, "URL").value_or("")};
    }
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (!parts[index])
            throw TaskStateError(PartName(index) + " is missing");
        state.Parts.push_back(std::move(*parts[index]));
    }
    CheckTaskState(state);
    return state;
}

void CheckTaskState(const TaskState& state)
{
    if (state.ContentLength <= 0)
        throw TaskStateError("no length");
    if (state.PartCount < 1 || state.PartCount > kMaxTaskStateParts)
        throw TaskStateError("a part count of " + std::to_string(state.PartCount));
    if (state.Parts.size() != static_cast<std::size_t>(state.PartCount))
        throw TaskStateError(
            std::to_string(state.Parts.size()) + " parts of " + std::to_string(state.PartCount));
    // Ranges that overlap would count some bytes twice and leave others
    // unfetched, and a download would be "done" over bytes nobody wrote: the
    // parts must cover the resource once, in their order, as the split made
    // them.
    std::int64_t next = 0; // the first byte no part before covers
    for (std::size_t index = 0; index < state.Parts.size(); ++index) {
        const TaskStatePart& part = state.Parts[index];
        const std::string name = PartName(index);
        if (part.URL.empty())
            throw TaskStateError(name + " names no URL");
        if (part.StartOffset != next || part.StartOffset >= state.ContentLength
            || part.EndOffset < part.StartOffset)
            throw TaskStateError(name + " is not the range after the one before");
        const std::int64_t last = std::min(part.EndOffset, state.ContentLength - 1);
        if (part.DataCount < 0 || part.DataCount > last - part.StartOffset + 1)
            throw TaskStateError(name + " counts bytes outside its range");
        next = last + 1;
    }
    if (next != state.ContentLength)
        throw TaskStateError("the parts end before the resource does");
}

} // namespace brelisko
