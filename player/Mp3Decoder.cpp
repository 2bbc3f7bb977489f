// SPDX-License-Identifier: GPL-3.0-or-later

#include "Mp3Decoder.h"

#include <mpg123.h>

#include <cstdio>

namespace brelisko {

// Wraps one libmpg123 handle that is fed a file piece by piece and gives back samples. The
// constructor fixes the allowed output formats and opens the handle for feeding; from then on the
// caller alternates Feed with DecodeFed, which hands out frames until the input runs dry. Seek
// moves the decoder and names a file offset, but the feeding from there is the caller's part. The
// library counts samples, so positions are converted with frameBytes on the way in and out.
void Mp3Decoder::HandleDeleter::operator()(mpg123_handle* handle) const
{
    mpg123_delete(handle);
}

Mp3Decoder::Mp3Decoder()
{
    // libmpg123 keeps global state that must be set up once.
    static const bool started = [] {
        // Runs within the initialisation of a local static, so decoders first made on several
        // threads at once still set the library up a single time.
        mpg123_init();
        return true;
    }();
    (void)started;
    handle_.reset(mpg123_new(nullptr, nullptr));
    // The handle stays null here, which is what Usable reports.
    if (!handle_)
        return;
    mpg123_handle* mh = handle_.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FUZZY | MPG123_QUIET, 0);
    // 16-bit samples at the file's own rate and channel count.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // The format table was emptied just above, so only what is added here is allowed. With every
    // rate in mono and stereo, the library has no need to resample or mix.
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
}

Mp3Decoder::~Mp3Decoder() = default;

void Mp3Decoder::SetFileSize(std::uint64_t bytes)
{
    mpg123_set_filesize(handle_.get(), static_cast<off_t>(bytes));
}

void Mp3Decoder::Feed(const std::uint8_t* data, std::size_t size)
{
    if (size > 0)
        mpg123_feed(handle_.get(), data, size);
}

bool Mp3Decoder::DecodeFed(const std::function<void(Format)>& format,
    const std::function<void(const std::uint8_t*, std::size_t)>& audio)
{
    mpg123_handle* mh = handle_.get();
    bool any = false;
    for (;;) {
        off_t frame = 0;
        unsigned char* pcm = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(mh, &frame, &pcm, &bytes);
        // The new format is reported ahead of its samples, so the loop goes on to decode them;
        // leaving here would strand frames already fed.
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            format(Format{.rate = static_cast<int>(rate), .channels = channels});
            continue;
        }
        // Looked at before the result, so samples that come with a last, different result are
        // still delivered. They lie in the decoder's own buffer, so the callback must use or copy
        // them before it returns.
        if (bytes > 0) {
            audio(pcm, bytes);
            any = true;
        }
        // Running out of input is the usual way out; a decoding error leaves the same way, and the
        // return value does not tell the two apart.
        if (result != MPG123_OK)
            break;
    }
    return any;
}

std::optional<std::uint64_t> Mp3Decoder::EstimatedLength(std::uint64_t frameBytes) const
{
    // A file size a host made up can give more samples than bytes can
    // count: that is no figure, not one that wrapped round.
    const off_t samples = mpg123_length(handle_.get());
    // A negative figure is an error and is sorted out before the cast. Dividing the limit, rather
    // than multiplying first, keeps the test itself from overflowing.
    if (samples <= 0 || frameBytes == 0 || static_cast<std::uint64_t>(samples) > UINT64_MAX / frameBytes)
        return std::nullopt;
    return static_cast<std::uint64_t>(samples) * frameBytes;
}

std::optional<Mp3Decoder::SeekPoint> Mp3Decoder::Seek(
    std::uint64_t wanted, std::uint64_t frameBytes, std::optional<std::uint64_t> fileSize)
{
    // Starts negative, so a call that leaves it untouched is refused below.
    off_t inputOffset = -1;
    const off_t reached
        = mpg123_feedseek(handle_.get(), static_cast<off_t>(wanted / frameBytes), SEEK_SET, &inputOffset);
    // An offset at or past the end would leave nothing to feed. The position returned is a whole
    // sample: with frameBytes 4, a wanted byte 10 asks for sample 2, which is byte 8.
    if (reached < 0 || inputOffset < 0 || (fileSize && static_cast<std::uint64_t>(inputOffset) >= *fileSize))
        return std::nullopt;
    return SeekPoint{.decoded = static_cast<std::uint64_t>(reached) * frameBytes,
        .inputOffset = static_cast<std::uint64_t>(inputOffset)};
}

} // namespace brelisko
