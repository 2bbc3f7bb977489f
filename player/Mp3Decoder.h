// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The preview stream's MP3 decoding: libmpg123 in feed mode, giving 16-bit
// samples at the file's own rate and channel count. It is handed the file's
// bytes as they arrive and gives the frames they hold; the length estimate
// and the seek arithmetic speak of bytes of decoded audio. Owned by the
// stream's decoder; used on one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct mpg123_handle_struct mpg123_handle;

namespace brelisko {

class Mp3Decoder {
public:
    struct Format {
        int rate = 0;
        int channels = 0;
    };
    // Where decoding goes on after a seek.
    struct SeekPoint {
        // Bytes of decoded audio before the frame reached.
        std::uint64_t decoded = 0;
        // The file offset to feed the input from.
        std::uint64_t inputOffset = 0;
    };

    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // False when libmpg123 could make no decoder; nothing else may be
    // called then.
    bool Usable() const { return handle_ != nullptr; }

    // The whole file's size, for a length estimate without a Xing or Info
    // header.
    void SetFileSize(std::uint64_t bytes);
    void Feed(const std::uint8_t* data, std::size_t size);

    // Every frame the input fed so far holds: `format` for each new format
    // before its samples, `audio` with each frame's samples. Whether any
    // audio came.
    bool DecodeFed(const std::function<void(Format)>& format,
        const std::function<void(const std::uint8_t*, std::size_t)>& audio);

    // libmpg123's figure for the whole length, from a Xing or Info header,
    // or from the file's size and the frames seen so far; nothing while it
    // has none or its figure in bytes would pass 64 bits. `frameBytes`:
    // bytes of one sample on all channels.
    std::optional<std::uint64_t> EstimatedLength(std::uint64_t frameBytes) const;

    // The frame for the decoded position `wanted` and the file offset to
    // feed from; nothing when the decoder cannot tell, or the offset lies at
    // or past `fileSize`. Input fed afterwards must start at that offset.
    std::optional<SeekPoint> Seek(
        std::uint64_t wanted, std::uint64_t frameBytes, std::optional<std::uint64_t> fileSize);

private:
    struct HandleDeleter {
        void operator()(mpg123_handle* handle) const;
    };
    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
};

} // namespace brelisko
