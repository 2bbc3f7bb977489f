// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a served file at the tagging step, as served and after the
// room for the tag. Tagging either refuses the file with TrackTagError and
// leaves it byte for byte as it was, or tags it: an ID3v2.4 tag that reads
// the row's performer and title, then the served audio byte for byte (what
// came after the served ID3v2 tag and before an ID3v1 or APE tag). Nothing
// of an attempt stays beside the file. Giving the room back leaves the
// served bytes alone, and a file without the room is refused unchanged.

#include "FuzzFolder.h"
#include "TrackTags.h"
#include "Windows1251.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The size of the ID3v2 tag at the start of `bytes` with its header and
// footer; 0 for none.
std::size_t Id3v2Size(std::string_view bytes)
{
    if (bytes.size() < 10 || !bytes.starts_with("ID3"))
        return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80)
            return 0;
        size = size << 7 | byte;
    }
    return 10 + size + ((static_cast<unsigned char>(bytes[5]) & 0x10) != 0 ? 10 : 0);
}

// What followed the audio in the served file: an ID3v1 tag, an APE tag, or
// both.
bool IsTagAtEnd(std::string_view served, std::size_t cut)
{
    std::string_view end = served.substr(served.size() - cut);
    if (end.size() >= 128 && served.substr(served.size() - 128).starts_with("TAG"))
        end.remove_suffix(128);
    return end.empty() || (end.size() >= 32 && end.substr(end.size() - 32).starts_with("APETAGEX"));
}

const std::string& Performer()
{
    static const std::string performer = brelisko::Utf8ToWindows1251("  Кино ");
    return performer;
}

const std::string& Title()
{
    static const std::string title = brelisko::Utf8ToWindows1251("Группа крови");
    return title;
}

void CheckAlone(const std::filesystem::path& file)
{
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path() != file)
            Fail("an attempt to tag left a file beside the download");
    }
}

void CheckTagged(const std::filesystem::path& file, std::string_view served)
{
    const std::string tagged = brelisko::fuzz::ReadBytes(file);
    const std::size_t tagSize = Id3v2Size(tagged);
    if (tagSize == 0 || tagSize > tagged.size() || tagged[3] != 4)
        Fail("a tagged file starts with no ID3v2.4 tag");
    const std::string_view audio = std::string_view(tagged).substr(tagSize);
    const std::size_t start = Id3v2Size(served);
    if (start + audio.size() > served.size() || served.substr(start, audio.size()) != audio)
        Fail("a tagged file's audio is not the served audio");
    if (!IsTagAtEnd(served, served.size() - start - audio.size()))
        Fail("tagging cut off served bytes that were no tag");
    TagLib::MPEG::File read(file.c_str(), false);
    TagLib::ID3v2::Tag* tag = read.ID3v2Tag();
    if (tag == nullptr || tag->artist().to8Bit(true) != "Кино" || tag->title().to8Bit(true) != "Группа крови")
        Fail("a tagged file reads another performer or title");
}

void Tag(const std::filesystem::path& file, std::string_view served, std::int64_t room)
{
    const std::string before = (room > 0 ? brelisko::TagRoom(room) : std::string()) + std::string(served);
    brelisko::fuzz::WriteBytes(file, before);
    try {
        brelisko::TagSavedTrack(file, Performer(), Title(), room);
    } catch (const brelisko::TrackTagError&) {
        if (brelisko::fuzz::ReadBytes(file) != before)
            Fail("a file tagging refused was changed");
        CheckAlone(file);
        return;
    }
    CheckAlone(file);
    CheckTagged(file, served);
}

void GiveBack(const std::filesystem::path& file, std::string_view served)
{
    brelisko::fuzz::WriteBytes(file, brelisko::TagRoom(brelisko::kTagRoom) + std::string(served));
    brelisko::GiveBackTagRoom(file, brelisko::kTagRoom);
    if (brelisko::fuzz::ReadBytes(file) != served)
        Fail("a file given back its room is not as served");
    CheckAlone(file);
    // Served bytes alone hold no room to give back.
    brelisko::fuzz::WriteBytes(file, served);
    try {
        brelisko::GiveBackTagRoom(file, brelisko::kTagRoom);
    } catch (const brelisko::TrackTagError&) {
    }
    if (brelisko::fuzz::ReadBytes(file) != served
        && !served.starts_with(brelisko::TagRoom(brelisko::kTagRoom)))
        Fail("a file without room lost its start");
    CheckAlone(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view served(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = brelisko::fuzz::FuzzFolder() / "track.mp3";
    Tag(file, served, 0);
    Tag(file, served, brelisko::kTagRoom);
    GiveBack(file, served);
    return 0;
}
