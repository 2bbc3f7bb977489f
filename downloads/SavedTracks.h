// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The record of saved tracks: every download that ended "done", with the
// track's URL, performer and title and the file's path, size and time of
// change, so that a batch run again finds what the user already has and
// does not fetch it twice. A record counts only while its file is there as
// it was saved: one gone or changed is dropped when a lookup meets it.
//
// Kept beside the download list ($XDG_STATE_HOME/brelisko/saved.list), one
// line a track in the download list's line format (TabFields.h). A saved
// track is appended as one line: a record of a hundred thousand tracks is
// not written whole for each. It is written whole (ReplaceFile, TaskFile.h)
// only to leave out the lines that describe nothing any more, once they
// outnumber the rest, or after damage. Damage costs the damaged lines and
// one line on stderr, never the rest of the record and never a crash; no
// call of this class throws for the file's sake. Read at the first lookup
// or addition. Owned by the task list; UI thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brelisko {

struct SavedTrack {
    std::string url;
    // As the track's row showed them (Windows-1251).
    std::string performer;
    std::string title;
    // The file's absolute path, as the file system names it (a path of a
    // hundred thousand records is kept as its bytes, not taken apart).
    std::string file;
    std::int64_t size = 0;
    // The file's time of change, in nanoseconds since the epoch.
    std::int64_t modified = 0;
    // The length the storage host served, which the file's size is not
    // once a tag has been written into it.
    std::int64_t served = 0;
};

class SavedTracks {
public:
    // An empty path keeps the record in memory only.
    explicit SavedTracks(std::filesystem::path file = {});

    // $XDG_STATE_HOME/brelisko/saved.list, or
    // ~/.local/state/brelisko/saved.list.
    static std::filesystem::path DefaultPath();

    // A track saved from this URL whose file is there as it was saved.
    std::optional<SavedTrack> FindByUrl(const std::string& url);
    // A track of this performer and title whose saved file is there as it
    // was saved, `size` bytes long: the same track where its link changed.
    std::optional<SavedTrack> FindByTrack(
        const std::string& performer, const std::string& title, std::int64_t size);
    // Records `file`, just saved from `url` or found to be what `url` serves,
    // as the file system describes it now. An earlier record of the same
    // file and URL is replaced; one file may be known by several links. A
    // file that cannot be read is not recorded. `served` is the length the
    // host served, when it is not the file's size (-1).
    void Add(const std::string& url, const std::string& performer, const std::string& title,
        const std::filesystem::path& file, std::int64_t served = -1);
    // Records that describe a file (read or added, not yet dropped).
    std::size_t Count();

private:
    using Index = std::unordered_multimap<std::size_t, std::size_t>;
    void Load();
    // Adds a record in memory; true when it replaced one of the same file
    // and URL.
    bool Keep(SavedTrack track);
    void Drop(std::size_t at);
    bool Unchanged(const SavedTrack& track) const;
    // The first of the records whose file is as it was saved; those met
    // before it, whose files have gone or changed, are dropped.
    std::optional<SavedTrack> FirstUnchanged(const std::vector<std::size_t>& candidates);
    void Append(const SavedTrack& track);
    void CompactWhenWorthIt();
    void Compact();

    std::filesystem::path file_;
    bool loaded_ = false;
    // Records in the order they were written; a dropped one is left empty
    // (no file), so that the indexes below stay valid.
    std::deque<SavedTrack> records_;
    std::size_t dead_ = 0;
    // Record positions by the hash of their URL, of their performer and
    // title, and of their file.
    Index byUrl_;
    Index byTrack_;
    Index byFile_;
};

} // namespace brelisko
