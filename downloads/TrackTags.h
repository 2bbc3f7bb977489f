// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The tags of a saved track. The files of the site's storage carry no tag,
// or an ID3v1 or ID3v2.3 tag whose "Latin-1" text is really Windows-1251,
// which players show as gibberish; the row the user ticked holds the right
// performer and title. A file that ended "done" gets an ID3v2.4 tag in
// UTF-8 with the row's performer (TPE1) and title (TIT2); the other frames
// of its own ID3v2 tag (album, year, track number, genre, a picture) stay,
// their Latin-1 text read as Windows-1251 and written as UTF-8; an ID3v1 or
// APE tag goes. The MPEG audio, from the first byte after the old ID3v2 tag
// to the last before the ID3v1 or APE tag, is copied byte for byte.
//
// A download that is to be tagged is written after room for the tag: an
// empty ID3v2.4 tag of kTagRoom bytes (TagRoom) comes first, the served
// bytes after it. When the tag, the file's own tag in its place, fits in the
// room with that own tag's bytes, it is written over them in place with one
// write, and the audio is not moved at all. Otherwise (no room, a tag too
// large) the tagged file is written beside the download as
// "<name>.tag.XXXXXX" and renamed over the download. Either way, at any
// moment the download is either as served or tagged whole (TrackTags.cpp
// says why neither is synced first).
// Plain functions of their arguments; any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brelisko {

// A tag that could not be written: the file is left as it was, and nothing
// of the attempt stays beside it. Its text is UTF-8 and names the path as
// the file system does.
class TrackTagError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where tagging has got to, for a test that stops the process there.
enum class TagStep {
    CopyOpened, // the temporary file exists, empty
    CopyWritten, // the tagged copy is whole and closed, not renamed yet
    Renamed, // the tagged copy is the download
};

// The suffix of the temporary file, no longer than the longest the file
// name rule leaves room for (TaskFileName.h).
inline constexpr std::string_view kTagCopySuffix = ".tag.XXXXXX";

// The room a download to be tagged keeps before its served bytes: a tag
// of a performer, a title and the mended text frames of the file's own tag
// fits in it, a cover does not (it was in the file's own tag already).
inline constexpr std::int64_t kTagRoom = 4096;

// What fills that room until the tag is written: an ID3v2.4 tag of `size`
// bytes (at least 10) that holds nothing but padding, which every reader
// of tags passes over.
std::string TagRoom(std::int64_t size);

// Tags `file`, whose served bytes start `roomBefore` bytes into it after
// TagRoom(roomBefore) (0: the file is as served), with the row's
// `performer` and `title` (Windows-1251; surrounding spaces are left out).
// Throws TrackTagError when the served bytes are not an MPEG audio file
// whose audio starts right after its ID3v2 tag (or at its start), or when
// the copy cannot be written (a full disk), leaving the file untouched.
// `onStep`, when given, is called at each step of a copy.
void TagSavedTrack(const std::filesystem::path& file, const std::string& performer, const std::string& title,
    std::int64_t roomBefore = 0, const std::function<void(TagStep)>& onStep = {});

// Gives back the room before the served bytes of a file not to be tagged:
// the file becomes byte for byte as served. The room goes at once where the
// file system can cut a file's start (ext4, XFS), otherwise through a copy
// renamed over the file. Throws TrackTagError when neither can be done
// (a full disk), leaving the file as it was.
void GiveBackTagRoom(const std::filesystem::path& file, std::int64_t roomBefore);

} // namespace brelisko
