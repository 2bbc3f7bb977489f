// SPDX-License-Identifier: GPL-3.0-or-later

// The state file reader on any bytes: it takes a state or refuses it with
// TaskStateError, nothing else, and what it takes the writer writes back so
// that it reads the same. A state written over any old file, as a resume
// writes over what it found, reads back as written, and keeps the old
// file's other sections, in their order.

#include "FuzzFolder.h"
#include "IniFile.h"
#include "TaskStateFile.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool IsStateSection(const std::string& section)
{
    std::string upper;
    for (const char c : section)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "GLOBAL" || upper.starts_with("PART_");
}

// A state of three parts, the last one past the resource.
brelisko::TaskState Written()
{
    brelisko::TaskState state;
    state.URL = "http://cs1.localhost:8080/files/tone-03s-128k.mp3";
    state.ContentLength = 48900;
    state.PartCount = 3;
    state.FileId = "2049:1311";
    state.FileSize = 30000;
    state.FileModified = 1765772912123456789;
    state.Parts = {{0, 16299, 16300, state.URL}, {16300, 32599, 100, state.URL},
        {32600, 48900, 0, "http://cs2.localhost:8080/files/tone-03s-128k.mp3"}};
    return state;
}

void CheckWrittenOver(const std::string& old)
{
    static const brelisko::TaskState written = Written();
    const std::string text = brelisko::TaskStateText(written, old);
    if (brelisko::ParseTaskState(text) != written)
        Fail("a state written over an old file reads otherwise");
    std::vector<std::string> kept;
    for (const std::string& section : brelisko::IniFile::Parse(old).Sections()) {
        if (!IsStateSection(section))
            kept.push_back(section);
    }
    std::vector<std::string> sections = brelisko::IniFile::Parse(text).Sections();
    if (sections.size() != kept.size() + 1 + written.Parts.size()
        || !std::equal(kept.begin(), kept.end(), sections.begin()))
        Fail("a state written over an old file lost or moved its other sections");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckWrittenOver(text);
    brelisko::TaskState state;
    try {
        state = brelisko::ParseTaskState(text);
    } catch (const brelisko::TaskStateError&) {
        return 0;
    }
    brelisko::CheckTaskState(state);
    if (brelisko::ParseTaskState(brelisko::TaskStateText(state, text)) != state)
        Fail("a state written back reads otherwise");
    // The same through the file, as the downloader keeps it.
    const std::filesystem::path file = brelisko::fuzz::FuzzFolder() / "track.mp3.stat";
    brelisko::fuzz::WriteBytes(file, text);
    if (brelisko::LoadTaskState(file) != state)
        Fail("a state loaded from its file reads otherwise");
    brelisko::SaveTaskState(file, state);
    if (brelisko::LoadTaskState(file) != state)
        Fail("a state saved over its file reads otherwise");
    return 0;
}
