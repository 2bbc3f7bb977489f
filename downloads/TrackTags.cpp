// SPDX-License-Identifier: GPL-3.0-or-later

#include "TrackTags.h"

#include "TaskFileName.h"
#include "Windows1251.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelisko {
namespace {

// The name rule leaves room for the longest name beside a task's file.
static_assert(kTagCopySuffix.size() <= kLongestSuffix.size());

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& reason)
{
    throw TrackTagError("Cannot tag file \"" + file.string() + "\". " + reason);
}

[[noreturn]] void FailErrno(const std::filesystem::path& file, int error)
{
    Fail(file, std::strerror(error));
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

TagLib::String FromWindows1251(std::string_view text)
{
    // TagLib takes a std::string as Latin-1 unless told it is UTF-8.
    return TagLib::String(Windows1251ToUtf8(text), TagLib::String::UTF8);
}

// Text TagLib read from a frame declared Latin-1: each of its characters is
// one byte of the file, which the site's era wrote in Windows-1251.
TagLib::String Mended(const TagLib::String& latin1)
{
    std::string bytes;
    bytes.reserve(latin1.size());
    for (const wchar_t c : latin1)
        bytes += static_cast<char>(static_cast<unsigned char>(c));
    return FromWindows1251(bytes);
}

// Reads the frame's Latin-1 text as Windows-1251 and makes the frame UTF-8.
void Mend(TagLib::ID3v2::Frame& frame)
{
    using namespace TagLib::ID3v2;
    if (auto* text = dynamic_cast<TextIdentificationFrame*>(&frame)) {
        if (text->textEncoding() != TagLib::String::Latin1)
            return;
        // A user text frame's description is its first field.
        TagLib::StringList fields;
        for (const TagLib::String& field : text->fieldList())
            fields.append(Mended(field));
        text->TextIdentificationFrame::setText(fields);
        text->setTextEncoding(TagLib::String::UTF8);
    } else if (auto* comment = dynamic_cast<CommentsFrame*>(&frame)) {
        if (comment->textEncoding() != TagLib::String::Latin1)
            return;
        comment->setDescription(Mended(comment->description()));
        comment->setText(Mended(comment->text()));
        comment->setTextEncoding(TagLib::String::UTF8);
    } else if (auto* lyrics = dynamic_cast<UnsynchronizedLyricsFrame*>(&frame)) {
        if (lyrics->textEncoding() != TagLib::String::Latin1)
            return;
        lyrics->setDescription(Mended(lyrics->description()));
        lyrics->setText(Mended(lyrics->text()));
        lyrics->setTextEncoding(TagLib::String::UTF8);
    } else if (auto* picture = dynamic_cast<AttachedPictureFrame*>(&frame)) {
        if (picture->textEncoding() != TagLib::String::Latin1)
            return;
        picture->setDescription(Mended(picture->description()));
        picture->setTextEncoding(TagLib::String::UTF8);
    }
}

void AddText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text)
{
    if (text.empty())
        return;
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(id, TagLib::String::UTF8);
    frame->setText(FromWindows1251(text));
    tag.addFrame(frame.release());
}

// The served bytes of a download, which start `room` bytes into its file:
// what TagLib reads as the file. Read only. TagLib reads the tags at both
// ends in many small reads, each with a seek; each end is read once here,
// and the rest only where it is asked for.
class ServedBytes : public TagLib::IOStream {
public:
    ServedBytes(const std::filesystem::path& file, long room)
        : name_(file.string()), room_(room), descriptor_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat status { };
        if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0)
            return;
        length_ = std::max(0L, static_cast<long>(status.st_size) - room_);
        head_ = Read(0, kEnd);
        tailStart_ = std::max(0L, length_ - kEnd);
        tail_ = Read(tailStart_, kEnd);
    }
    ~ServedBytes() override
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    ServedBytes(const ServedBytes&) = delete;
    ServedBytes& operator=(const ServedBytes&) = delete;

    TagLib::FileName name() const override { return name_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override
    {
        const long size = std::min(static_cast<long>(length), std::max(0L, length_ - position_));
        TagLib::ByteVector block;
        if (position_ + size <= static_cast<long>(head_.size()))
            block = head_.mid(static_cast<unsigned>(position_), static_cast<unsigned>(size));
        else if (position_ >= tailStart_)
            block = tail_.mid(static_cast<unsigned>(position_ - tailStart_), static_cast<unsigned>(size));
        else
            block = Read(position_, size);
        position_ += static_cast<long>(block.size());
        return block;
    }
    void writeBlock(const TagLib::ByteVector&) override { }
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override { }
    void removeBlock(unsigned long, unsigned long) override { }
    bool readOnly() const override { return true; }
    bool isOpen() const override { return descriptor_ >= 0; }
    void seek(long offset, Position from) override
    {
        const long base = from == Beginning ? 0 : from == Current ? position_ : length_;
        position_ = std::max(0L, base + offset);
    }
    long tell() const override { return position_; }
    long length() override { return length_; }
    void truncate(long) override { }

private:
    static constexpr long kEnd = 16 * 1024;

    TagLib::ByteVector Read(long offset, long size) const
    {
        TagLib::ByteVector bytes(static_cast<unsigned>(std::max(0L, size)), '\0');
        const ssize_t n = ::pread(descriptor_, bytes.data(), bytes.size(), room_ + offset);
        bytes.resize(n > 0 ? static_cast<unsigned>(n) : 0);
        return bytes;
    }

    std::string name_;
    long room_;
    int descriptor_;
    long length_ = 0;
    long position_ = 0;
    TagLib::ByteVector head_;
    TagLib::ByteVector tail_;
    long tailStart_ = 0;
};

// The size of the ID3v2 tag the served bytes start with (`head`, their
// first ten), as its header gives it, a footer included: 0 when they start
// with no ID3v2 header, nothing when its size is no syncsafe number. Not
// TagLib's count: TagLib reads the ID3v2 tags that follow the first at once
// as its padding, their frames unread, which tagging would drop, and takes
// a header without a syncsafe size for a tag of ten bytes.
std::optional<long> ServedTagSize(const TagLib::ByteVector& head)
{
    if (head.size() < TagLib::ID3v2::Header::size()
        || !head.startsWith(TagLib::ID3v2::Header::fileIdentifier()))
        return 0;
    long size = 0;
    for (unsigned i = 6; i < 10; ++i) {
        const auto byte = static_cast<unsigned char>(head[i]);
        if (byte >= 0x80)
            return std::nullopt;
        size = size << 7 | byte;
    }
    const bool footer = (static_cast<unsigned char>(head[5]) & 0x10) != 0;
    return static_cast<long>(TagLib::ID3v2::Header::size()) + size + (footer ? 10 : 0);
}

// What of the served bytes is kept, and the tag that goes before it.
struct Tagged {
    TagLib::ByteVector tag;
    long audioStart = 0;
    long audioEnd = 0;
    long servedLength = 0;
};

Tagged Prepare(
    const std::filesystem::path& file, long room, const std::string& performer, const std::string& title)
{
    ServedBytes stream(file, room);
    if (!stream.isOpen())
        Fail(file, "It cannot be read.");
    TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!mpeg.isValid())
        Fail(file, "It is not an MPEG audio file.");
    Tagged tagged;
    mpeg.seek(0);
    const std::optional<long> servedTag = ServedTagSize(mpeg.readBlock(TagLib::ID3v2::Header::size()));
    if (!servedTag)
        Fail(file, "Its ID3v2 tag gives no size.");
    tagged.audioStart = *servedTag;
    // The new tag takes the served tag's place: a second one right after
    // it would be dropped with its frames.
    mpeg.seek(tagged.audioStart);
    if (mpeg.readBlock(3) == TagLib::ID3v2::Header::fileIdentifier())
        Fail(file, "Its ID3v2 tag is followed by another.");
    tagged.servedLength = mpeg.length();
    tagged.audioEnd = tagged.servedLength - (mpeg.hasID3v1Tag() ? 128 : 0);
    if (mpeg.hasAPETag())
        tagged.audioEnd -= static_cast<long>(mpeg.APETag()->footer()->completeTagSize());
    // TagLib takes any bytes for an MPEG file; a download the storage
    // answered with something else must not be tagged, so its first frame
    // must follow its tag at once and be followed by another.
    if (tagged.audioEnd <= tagged.audioStart
        || !TagLib::MPEG::Header(&mpeg, tagged.audioStart, true).isValid())
        Fail(file, "It is not an MPEG audio file.");

    TagLib::ID3v2::Tag& tag = *mpeg.ID3v2Tag(true);
    tag.removeFrames("TPE1");
    tag.removeFrames("TIT2");
    for (TagLib::ID3v2::Frame* frame : tag.frameList())
        Mend(*frame);
    AddText(tag, "TPE1", Trimmed(performer));
    AddText(tag, "TIT2", Trimmed(title));
    tagged.tag = tag.render(TagLib::ID3v2::v4);
    return tagged;
}

// Closes a descriptor and removes the temporary file unless it was renamed.
struct Copy {
    std::string path;
    int descriptor = -1;
    int source = -1;
    bool renamed = false;

    ~Copy()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        if (source >= 0)
            ::close(source);
        if (!renamed && !path.empty())
            ::unlink(path.c_str());
    }
};

void WriteAll(const std::filesystem::path& file, int descriptor, const char* data, std::size_t size)
{
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = ::write(descriptor, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FailErrno(file, n < 0 ? errno : EIO);
        written += static_cast<std::size_t>(n);
    }
}

// Copies [from, to) of `source` to the end of `target`, in the kernel where
// it can (a reflink on file systems that share blocks).
void CopyRange(const std::filesystem::path& file, int source, int target, long from, long to)
{
    loff_t offset = from;
    while (offset < to) {
        const ssize_t n
            = ::copy_file_range(source, &offset, target, nullptr, static_cast<std::size_t>(to - offset), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        FailErrno(file, n < 0 ? errno : EIO);
    }
    // The kernel copied it all: no buffer is needed.
    if (offset == to)
        return;
    std::string buffer(1 << 20, '\0');
    while (offset < to) {
        const ssize_t n = ::pread(source, buffer.data(),
            std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(to - offset)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FailErrno(file, n < 0 ? errno : EIO);
        WriteAll(file, target, buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

// Syncsafe: seven bits to a byte, as ID3v2 sizes are written.
void PutSyncsafe(char* at, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i, value >>= 7)
        at[i] = static_cast<char>(value & 0x7f);
}

// The rendered tag, its padding left out, refitted to exactly `size` bytes
// with padding; empty when its frames do not fit, or when it is not a
// plain tag of frames that padding may follow.
std::string Refitted(const TagLib::ByteVector& rendered, long size)
{
    constexpr std::size_t kHeader = 10;
    if (rendered.size() < kHeader || rendered[5] != 0 || size > (1L << 28) + static_cast<long>(kHeader))
        return {};
    std::size_t end = kHeader;
    while (end + kHeader <= rendered.size() && rendered[end] != 0) {
        std::uint32_t frameSize = 0;
        for (std::size_t i = end + 4; i < end + 8; ++i)
            frameSize = frameSize << 7 | (static_cast<unsigned char>(rendered[i]) & 0x7f);
        end += kHeader + frameSize;
    }
    if (end > rendered.size() || static_cast<long>(end) > size)
        return {};
    std::string tag(static_cast<std::size_t>(size), '\0');
    std::copy(rendered.begin(), rendered.begin() + static_cast<std::ptrdiff_t>(end), tag.begin());
    PutSyncsafe(tag.data() + 6, static_cast<std::uint32_t>(size - static_cast<long>(kHeader)));
    return tag;
}

void WriteAllAt(const std::filesystem::path& file, int descriptor, const std::string& data, off_t offset)
{
    for (std::size_t written = 0; written < data.size();) {
        const ssize_t n = ::pwrite(
            descriptor, data.data() + written, data.size() - written, offset + static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FailErrno(file, n < 0 ? errno : EIO);
        written += static_cast<std::size_t>(n);
    }
}

// Writes the tag over the room and the file's own tag, where it fits: one
// write of a few pages, which a killed process makes whole or not at all;
// then cuts an ID3v1 or APE tag off the end. False when it does not fit.
bool TagInPlace(const std::filesystem::path& file, const Tagged& tagged, long room)
{
    if (room <= 0)
        return false;
    const std::string tag = Refitted(tagged.tag, room + tagged.audioStart);
    if (tag.empty())
        return false;
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        FailErrno(file, errno);
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    WriteAllAt(file, descriptor, tag, 0);
    // Tagged from here on, whatever follows: a cut that failed leaves an old
    // tag at the end, which readers take after the new one.
    if (tagged.audioEnd < tagged.servedLength && ::ftruncate(descriptor, room + tagged.audioEnd) != 0)
        std::cerr << "brelisko: " << file.string()
                  << ": its old tag at the end stays: " << std::strerror(errno) << "\n";
    return true;
}

// Writes `head` and then [from, to) of the file to a copy beside it, renamed
// over the file.
void ReplaceByCopy(const std::filesystem::path& file, const TagLib::ByteVector& head, long from, long to,
    const std::function<void(TagStep)>& onStep)
{
    const auto step = [&onStep](TagStep reached) {
        if (onStep)
            onStep(reached);
    };
    Copy copy;
    copy.source = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status { };
    if (copy.source < 0 || ::fstat(copy.source, &status) != 0)
        FailErrno(file, errno);
    std::string temporary = file.string() + std::string(kTagCopySuffix);
    copy.descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (copy.descriptor < 0)
        FailErrno(file, errno);
    copy.path = temporary;
    step(TagStep::CopyOpened);
    // The copy becomes the download: it keeps the download's permissions,
    // not mkostemp's 0600.
    if (::fchmod(copy.descriptor, status.st_mode & 07777) != 0)
        FailErrno(file, errno);
    WriteAll(file, copy.descriptor, head.data(), head.size());
    CopyRange(file, copy.source, copy.descriptor, from, to);
    // Not synced before the rename, unlike the small files ReplaceFile
    // writes. The rename is atomic for every process: a SIGTERM, a crash of
    // the program or a full disk leaves the download as served or tagged
    // whole. Only a power cut could catch the copy's bytes in memory, and
    // the download it replaces was not synced either when it ended "done";
    // ext4, Debian's default, writes a file renamed over another before the
    // rename. A sync would hold the UI thread for the disk's time with every
    // track (12 ms for 10 MB on an SSD, far more on a spinning disk).
    const int closed = ::close(copy.descriptor);
    copy.descriptor = -1;
    if (closed != 0)
        FailErrno(file, errno);
    step(TagStep::CopyWritten);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        FailErrno(file, errno);
    copy.renamed = true;
    step(TagStep::Renamed);
}

} // namespace

std::string TagRoom(std::int64_t size)
{
    std::string room(static_cast<std::size_t>(std::max<std::int64_t>(size, 10)), '\0');
    room.replace(0, 5, "ID3\x04\x00", 5);
    PutSyncsafe(room.data() + 6, static_cast<std::uint32_t>(room.size() - 10));
    return room;
}

void TagSavedTrack(const std::filesystem::path& file, const std::string& performer, const std::string& title,
    std::int64_t roomBefore, const std::function<void(TagStep)>& onStep)
{
    const long room = static_cast<long>(roomBefore);
    const Tagged tagged = Prepare(file, room, performer, title);
    if (TagInPlace(file, tagged, room))
        return;
    ReplaceByCopy(file, tagged.tag, room + tagged.audioStart, room + tagged.audioEnd, onStep);
}

void GiveBackTagRoom(const std::filesystem::path& file, std::int64_t roomBefore)
{
    if (roomBefore <= 0)
        return;
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat status { };
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        FailErrno(file, errno);
    const off_t room = static_cast<off_t>(roomBefore);
    // Only the empty room goes: a file tagged since, or another's, keeps its
    // start.
    const std::string expected = TagRoom(roomBefore);
    std::string start(expected.size(), '\0');
    if (::pread(descriptor, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size())
        || start != expected) {
        ::close(descriptor);
        Fail(file, "It holds no room before its served bytes.");
    }
    // Nothing served, or the start cut off in the file system's blocks
    // without a byte moved.
    const bool given = status.st_size <= room
        ? ::ftruncate(descriptor, 0) == 0
        : ::fallocate(descriptor, FALLOC_FL_COLLAPSE_RANGE, 0, room) == 0;
    ::close(descriptor);
    if (given)
        return;
    ReplaceByCopy(file, {}, static_cast<long>(room), static_cast<long>(status.st_size), {});
}

} // namespace brelisko
