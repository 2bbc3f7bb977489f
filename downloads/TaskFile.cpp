// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskFile.h"

#include "TrackTags.h"
#include "Windows1251.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brelisko {
namespace {

// More copies of one name than any page lists.
constexpr int kMaxCopies = 10000;

[[noreturn]] void Fail(
    const char* what, const std::filesystem::path& path, const std::string& reason, int error = 0)
{
    throw TaskFileError(std::string(what) + " \"" + path.string() + "\". " + reason, error);
}

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error)
{
    Fail(what, path, std::strerror(error), error);
}

// A task's file whose stream starts after the room kept for a tag.
class RoomedFile : public QFile {
public:
    explicit RoomedFile(qint64 room) : room_(room) { }

    bool seek(qint64 offset) override { return offset >= 0 && QFile::seek(offset + room_); }
    qint64 pos() const override { return QFile::pos() - room_; }
    qint64 size() const override { return std::max<qint64>(0, QFile::size() - room_); }
    bool resize(qint64 size) override { return size >= 0 && QFile::resize(size + room_); }

private:
    qint64 room_;
};

// The descriptor as an unbuffered stream that closes it, and so releases its
// lock, when it goes.
std::unique_ptr<QFile> Stream(
    int descriptor, const std::filesystem::path& path, const char* what, std::int64_t roomBefore = 0)
{
    std::unique_ptr<QFile> file;
    if (roomBefore > 0)
        file = std::make_unique<RoomedFile>(roomBefore);
    else
        file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        Fail(what, path, file->errorString().toStdString());
    }
    return file;
}

// Locks the descriptor for this task alone; false when someone else holds it.
bool Lock(int descriptor)
{
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

// The files a batch has claimed so far, and the folders it made for them,
// given back if it cannot finish.
class Claims {
public:
    ~Claims()
    {
        if (committed_)
            return;
        std::error_code ignored;
        for (const std::filesystem::path& path : created_)
            std::filesystem::remove(path, ignored);
        // The innermost first; a folder something else has meanwhile put a
        // file in stays.
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            ::rmdir(folder->c_str());
    }

    void Add(const std::filesystem::path& folder, std::string name, const std::filesystem::path& path)
    {
        files_.push_back({folder, std::move(name)});
        created_.push_back(path);
    }
    void AddFolder(const std::filesystem::path& folder) { folders_.push_back(folder); }
    std::vector<ClaimedFile> Commit()
    {
        committed_ = true;
        return std::move(files_);
    }

private:
    std::vector<ClaimedFile> files_;
    std::vector<std::filesystem::path> created_;
    std::vector<std::filesystem::path> folders_;
    bool committed_ = false;
};

enum class Claim { kClaimed, kTaken };

// Creates path for a new task; kTaken when anything has the name already: a
// file the user keeps there is never the program's to write, and a link
// there (even one that leads nowhere) is not followed.
Claim ClaimOne(Claims& claims, const std::filesystem::path& folder, const std::string& name,
    const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && (errno == EEXIST || errno == EISDIR))
        return Claim::kTaken;
    if (descriptor < 0)
        Fail("Cannot create file", path, errno);
    // The task opens it again when it starts.
    ::close(descriptor);
    claims.Add(folder, name, path);
    return Claim::kClaimed;
}

void CheckFolder(const std::filesystem::path& folder)
{
    const std::filesystem::path shown = folder.empty() ? std::filesystem::current_path() : folder;
    const char* where = folder.empty() ? "." : folder.c_str();
    struct stat info { };
    if (::stat(where, &info) != 0)
        Fail("Cannot save into the folder", shown, std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        Fail("Cannot save into the folder", shown, std::strerror(ENOTDIR));
    if (::access(where, W_OK | X_OK) != 0)
        Fail("Cannot save into the folder", shown, std::strerror(errno));
}

} // namespace

bool TaskFileError::OutOfDescriptors() const
{
    return error_ == EMFILE || error_ == ENFILE;
}

std::filesystem::path TaskFilePath(const std::filesystem::path& folder, const std::string& name)
{
    return folder / Windows1251ToUtf8(name);
}

namespace {

// The subfolders of `folder` a track's place names, made where missing.
std::filesystem::path MakeFolders(Claims& claims, std::filesystem::path folder, const TaskPlace& place)
{
    for (const std::string& part : place.folders) {
        folder /= Windows1251ToUtf8(part);
        if (::mkdir(folder.c_str(), 0777) == 0) {
            claims.AddFolder(folder);
            continue;
        }
        const int error = errno;
        struct stat info { };
        if (error != EEXIST || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            Fail("Cannot save into the folder", folder, error == EEXIST ? ENOTDIR : error);
    }
    return folder;
}

} // namespace

std::vector<ClaimedFile> ClaimTaskFiles(const std::filesystem::path& folder,
    const std::vector<NamedTrack>& tracks, const FileNameTemplate& names,
    const std::set<std::filesystem::path>& taken)
{
    if (tracks.empty())
        return {};
    CheckFolder(folder);
    Claims claims;
    std::set<std::filesystem::path> used = taken;
    for (const NamedTrack& track : tracks) {
        const TaskPlace first = names.Place(track);
        const std::filesystem::path into = MakeFolders(claims, folder, first);
        for (int copy = 1;; ++copy) {
            if (copy > kMaxCopies)
                Fail("Cannot create file", TaskFilePath(into, first.name), "Every numbered name is in use");
            const std::string name = copy == 1 ? first.name : names.Place(track, copy).name;
            const std::filesystem::path path = TaskFilePath(into, name);
            if (used.contains(path))
                continue;
            if (ClaimOne(claims, into, name, path) == Claim::kClaimed) {
                used.insert(path);
                break;
            }
        }
    }
    return claims.Commit();
}

std::unique_ptr<QFile> OpenTaskFile(
    const std::filesystem::path& folder, const std::string& name, std::int64_t roomBefore)
{
    const std::filesystem::path path = TaskFilePath(folder, name);
    // A link there would lead the download to a file it never made, maybe
    // outside the folder.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        Fail("Cannot open file", path, errno);
    if (!Lock(descriptor)) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            Fail("Cannot open file", path, "The file is in use by another download");
        Fail("Cannot open file", path, error);
    }
    if (roomBefore > 0) {
        struct stat info { };
        if (::fstat(descriptor, &info) != 0 || info.st_size < roomBefore) {
            // Written over whatever shorter start it has. Not emptied first:
            // ext4 writes a file emptied by a truncation back to the disk
            // as soon as it is closed, which would cost every download that.
            const std::string room = TagRoom(roomBefore);
            if (::pwrite(descriptor, room.data(), room.size(), 0) != static_cast<ssize_t>(room.size())) {
                const int error = errno != 0 ? errno : EIO;
                ::close(descriptor);
                Fail("Cannot open file", path, error);
            }
        }
    }
    return Stream(descriptor, path, "Cannot open file", roomBefore);
}

void ReplaceFile(const std::filesystem::path& path, std::string_view text)
{
    const auto fail = [&path](int error) { Fail("Cannot write file", path, std::strerror(error)); };
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string temporary = path.string() + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        fail(errno);
    // Whatever stops the write, nothing of it stays beside the file.
    const auto giveUp = [&](int error) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        fail(error);
    };
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(descriptor, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            giveUp(n < 0 ? errno : EIO);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(descriptor) != 0)
        giveUp(errno);
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
    // The rename itself lasts only once the folder has reached the disk.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        fail(errno);
    const int synced = ::fsync(directory) == 0 || errno == EINVAL ? 0 : errno;
    ::close(directory);
    if (synced != 0)
        fail(synced);
}

} // namespace brelisko
