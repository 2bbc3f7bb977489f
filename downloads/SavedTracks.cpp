// SPDX-License-Identifier: GPL-3.0-or-later

#include "SavedTracks.h"

#include "TabFields.h"
#include "TaskFile.h"
#include "TaskListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

namespace brelisko {
namespace {

constexpr std::string_view kHeader = "# Brelisko saved tracks 1";
// The columns of a line, in file order: ReadLine picks fields by these values and Line writes them
// in the same order, so a change here must be made there too. kFieldCount comes last and so equals
// the number of columns, 7.
enum Field { kSize, kModified, kServed, kFile, kUrl, kPerformer, kTitle, kFieldCount };

// Different texts may share a hash, so a hit in an index is a candidate until its strings are
// compared. Hashes stay in memory and are rebuilt by Load; the file holds none.
std::size_t Hash(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

std::size_t TrackHash(const std::string& performer, const std::string& title)
{
    // NUL is in neither: a name holds none.
    return Hash(performer + '\0' + title);
}

// A whole decimal number from 0 up, or nothing. from_chars stops at the first foreign character,
// so "12x" is refused because its end is not the end of the text; an empty or overflowing text is
// refused as well.
std::optional<std::int64_t> Number(const std::string& text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0)
        return std::nullopt;
    return value;
}

// The track one line describes; throws TabFieldsError saying what is wrong.
SavedTrack ReadLine(std::string_view line)
{
    std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != kFieldCount)
        throw TabFieldsError("is no saved track");
    const auto size = Number(fields[kSize]);
    const auto modified = Number(fields[kModified]);
    const auto served = Number(fields[kServed]);
    if (!size || !modified || !served)
        throw TabFieldsError("holds no size and time");
    SavedTrack track;
    track.size = *size;
    track.modified = *modified;
    track.served = *served;
    track.file = std::move(fields[kFile]);
    track.url = std::move(fields[kUrl]);
    track.performer = std::move(fields[kPerformer]);
    track.title = std::move(fields[kTitle]);
    // Compact takes an empty file name as the mark of a dropped record, so a live record must have
    // one; the leading slash ensures that.
    if (!track.file.starts_with('/') || track.file.find('\0') != std::string::npos)
        throw TabFieldsError("names a file that is no absolute path");
    if (track.url.empty())
        throw TabFieldsError("names no URL");
    return track;
}

std::string Line(const SavedTrack& track)
{
    std::string line = std::to_string(track.size) + '\t' + std::to_string(track.modified) + '\t'
        + std::to_string(track.served) + '\t';
    AppendField(line, track.file);
    line += '\t';
    AppendField(line, track.url);
    line += '\t';
    AppendField(line, track.performer);
    line += '\t';
    AppendField(line, track.title);
    line += '\n';
    return line;
}

bool Describe(const std::string& file, std::int64_t& size, std::int64_t& modified)
{
    struct stat info { };
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = info.st_size;
    // Whole seconds and their fraction as one count of nanoseconds: 2 s and 5 ns give 2000000005.
    // Two writes within the same second can thus still be told apart.
    modified = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    return true;
}

// Several records can share a hash, so the entry is chosen by its position in records_. Erasing
// invalidates the iterator, hence the return right after it.
void Erase(std::unordered_multimap<std::size_t, std::size_t>& index, std::size_t hash, std::size_t at)
{
    auto [first, last] = index.equal_range(hash);
    for (; first != last; ++first) {
        if (first->second == at) {
            index.erase(first);
            return;
        }
    }
}

} // namespace

SavedTracks::SavedTracks(std::filesystem::path file) : file_(std::move(file))
{
}

std::filesystem::path SavedTracks::DefaultPath()
{
    return TaskListFilePath().parent_path() / "saved.list";
}

std::size_t SavedTracks::Count()
{
    Load();
    // Dropped records keep their slot in records_ until Compact, so they are subtracted. Files are
    // not checked here, and a record whose file has since changed still counts.
    return records_.size() - dead_;
}

void SavedTracks::Load()
{
    if (loaded_)
        return;
    // Set before reading, so that a file that cannot be read is reported once and not tried again
    // at each call.
    loaded_ = true;
    if (file_.empty())
        return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        std::error_code error;
        if (std::filesystem::exists(file_, error))
            std::cerr << "brelisko: cannot read the record of saved tracks \"" << file_.string()
                      << "\"; tracks saved before may be fetched again\n";
        return;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = std::move(content).str();
    std::string_view rest = text;
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    byUrl_.reserve(lines);
    byTrack_.reserve(lines);
    byFile_.reserve(lines);
    std::size_t damaged = 0;
    std::string firstDamage;
    const auto damage = [&](std::size_t number, const std::string& what) {
        // Counts each damaged line but keeps the description of the first, which is enough for one
        // message.
        if (damaged++ == 0)
            firstDamage = "line " + std::to_string(number) + " " + what;
    };
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        // A line without its end was cut short as it was written.
        const bool whole = end != std::string_view::npos;
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(whole ? end + 1 : rest.size());
        if (number == 1) {
            if (line != kHeader) {
                damage(number, "is not the heading of a record of this program");
                // Nothing after a foreign heading is read. The records stay empty, and Compact
                // below then replaces the file with a bare heading.
                break;
            }
            continue;
        }
        if (!whole) {
            damage(number, "is cut short");
            continue;
        }
        try {
            // Later lines win: a line with the same file and URL as an earlier one replaces it,
            // which is how lines appended by Add update older ones.
            Keep(ReadLine(line));
        } catch (const TabFieldsError& error) {
            damage(number, error.what());
        }
    }
    if (damaged == 0) {
        CompactWhenWorthIt();
        return;
    }
    std::cerr << "brelisko: the record of saved tracks \"" << file_.string() << "\" is damaged (" << damaged
              << (damaged == 1 ? " line" : " lines") << ", " << firstDamage
              << "); the tracks it names there may be fetched again\n";
    // Rewrites the file from the records that could be read, so the same damage is not met at the
    // next start.
    Compact();
}

// Adds a record, first dropping the one with the same file and URL; returns whether there was one.
// As records enter through here, at most one can match, and the loop must stop there because Drop
// has erased the entry it stands on.
bool SavedTracks::Keep(SavedTrack track)
{
    const std::size_t fileHash = Hash(track.file);
    bool replaced = false;
    auto [first, last] = byFile_.equal_range(fileHash);
    for (; first != last; ++first) {
        if (records_[first->second].file == track.file && records_[first->second].url == track.url) {
            Drop(first->second);
            replaced = true;
            break;
        }
    }
    const std::size_t at = records_.size();
    byUrl_.emplace(Hash(track.url), at);
    byTrack_.emplace(TrackHash(track.performer, track.title), at);
    byFile_.emplace(fileHash, at);
    records_.push_back(std::move(track));
    return replaced;
}

// Blanks the slot instead of removing it, so the positions held by the indexes and by a caller's
// candidates stay valid. The index entries go first, as their hashes are computed from the strings
// being cleared.
void SavedTracks::Drop(std::size_t at)
{
    SavedTrack& track = records_[at];
    Erase(byUrl_, Hash(track.url), at);
    Erase(byTrack_, TrackHash(track.performer, track.title), at);
    Erase(byFile_, Hash(track.file), at);
    track = SavedTrack();
    ++dead_;
}

bool SavedTracks::Unchanged(const SavedTrack& track) const
{
    std::int64_t size = 0;
    std::int64_t modified = 0;
    return Describe(track.file, size, modified) && size == track.size && modified == track.modified;
}

// Returns the first candidate whose file still has its recorded size and time, and drops the stale
// ones met before it. The result is a copy because compacting afterwards renumbers the records.
// Drops touch memory alone; the lines leave the file at the next Compact.
std::optional<SavedTrack> SavedTracks::FirstUnchanged(const std::vector<std::size_t>& candidates)
{
    std::optional<SavedTrack> found;
    for (const std::size_t at : candidates) {
        if (Unchanged(records_[at])) {
            found = records_[at];
            break;
        }
        Drop(at);
    }
    CompactWhenWorthIt();
    return found;
}

std::optional<SavedTrack> SavedTracks::FindByUrl(const std::string& url)
{
    Load();
    // Positions are collected first, since FirstUnchanged may drop records and so erase entries
    // from the index walked here.
    std::vector<std::size_t> candidates;
    auto [first, last] = byUrl_.equal_range(Hash(url));
    for (; first != last; ++first) {
        if (records_[first->second].url == url)
            candidates.push_back(first->second);
    }
    return FirstUnchanged(candidates);
}

std::optional<SavedTrack> SavedTracks::FindByTrack(
    const std::string& performer, const std::string& title, std::int64_t served)
{
    Load();
    std::vector<std::size_t> candidates;
    auto [first, last] = byTrack_.equal_range(TrackHash(performer, title));
    for (; first != last; ++first) {
        const SavedTrack& track = records_[first->second];
        if (track.performer == performer && track.title == title && track.served == served)
            candidates.push_back(first->second);
    }
    return FirstUnchanged(candidates);
}

void SavedTracks::Add(const std::string& url, const std::string& performer, const std::string& title,
    const std::filesystem::path& file, std::int64_t served)
{
    Load();
    SavedTrack track{url, performer, title, file.native(), 0, 0, 0};
    if (!file.is_absolute() || url.empty() || !Describe(track.file, track.size, track.modified))
        return;
    // A negative size means none was given, and the file's own size stands in: served -1 with a
    // file of 5000 bytes is recorded as 5000.
    track.served = served >= 0 ? served : track.size;
    // Keep takes the record over, so a copy is left for the line written to the file.
    const SavedTrack line = track;
    Keep(std::move(track));
    Append(line);
    CompactWhenWorthIt();
}

void SavedTracks::Append(const SavedTrack& track)
{
    if (file_.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // Opened for reading too, because the last byte is examined below; O_APPEND puts each write at
    // the end of the file.
    const int descriptor = ::open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    std::string text;
    if (descriptor >= 0) {
        struct stat info { };
        char last = '\n';
        if (::fstat(descriptor, &info) == 0 && info.st_size > 0
            && ::pread(descriptor, &last, 1, info.st_size - 1) != 1)
            last = '\n';
        if (info.st_size == 0)
            (text = kHeader) += '\n';
        else if (last != '\n')
            // A line an earlier run was cut off in: ended here, it stays
            // one damaged line rather than taking this one with it.
            text = "\n";
    }
    text += Line(track);
    bool written = descriptor >= 0;
    for (std::size_t at = 0; written && at < text.size();) {
        // A write may take part of the text, so the loop goes on from where it stopped; an
        // interrupted one is repeated.
        const ssize_t n = ::write(descriptor, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += written ? static_cast<std::size_t>(n) : 0;
    }
    // Saved before close, which may change errno.
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    if (!written)
        std::cerr << "brelisko: cannot add to the record of saved tracks \"" << file_.string() << "\" ("
                  << std::strerror(error) << "); the track may be fetched again after a restart\n";
}

void SavedTracks::CompactWhenWorthIt()
{
    // Compacts once dropped records outnumber live ones: of 10 records, 5 dropped are left alone
    // and 6 trigger it. The cost of a rewrite is thus spread over many changes.
    if (dead_ > records_.size() - dead_)
        Compact();
}

// Moves the live records out, clears the indexes and adds the records again through Keep, which
// gives them new positions; those obtained earlier no longer hold. With no file name, this happens
// in memory alone.
void SavedTracks::Compact()
{
    std::deque<SavedTrack> live;
    for (SavedTrack& track : records_) {
        if (!track.file.empty())
            live.push_back(std::move(track));
    }
    records_.clear();
    byUrl_.clear();
    byTrack_.clear();
    byFile_.clear();
    dead_ = 0;
    std::string text(kHeader);
    text += '\n';
    for (SavedTrack& track : live) {
        // The line is made before Keep moves the strings away.
        text += Line(track);
        Keep(std::move(track));
    }
    if (file_.empty())
        return;
    try {
        ReplaceFile(file_, text);
    } catch (const TaskFileError& error) {
        std::cerr << "brelisko: " << error.what() << "\n";
    }
}

} // namespace brelisko
