// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioFiles.h"

#include "Windows1251.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

namespace brelisko::demosite {
namespace {

// Makes the demo's MP3 files and their tagged copies in a folder, and lists them. PrepareAudio
// goes through the fixed list of specifications: EncodeMp3 synthesizes the samples and runs them
// through LAME, then the bytes from EraTag are joined before or after the encoded audio.
// WriteWhole puts each file in place by a rename, so a file found under its final name is taken as
// complete and is not made again. The order of the result follows the values of EraTags, which
// AudioFileIndex relies on. The deleter here frees the encoder on each way out of EncodeMp3,
// exceptions included.
struct LameDeleter {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameDeleter>;

// A note that starts and ends softly, so that no file clicks.
std::vector<short> Synthesize(const AudioSpec& spec)
{
    const std::size_t frames
        = static_cast<std::size_t>(spec.seconds) * static_cast<std::size_t>(spec.sampleRate);
    std::vector<short> pcm(frames * static_cast<std::size_t>(spec.channels));
    // Length of each fade in frames, a twentieth of a second: 2205 at 44100 Hz.
    const double fade = 0.05 * spec.sampleRate;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / spec.sampleRate;
        double sample = 0;
        for (const double hz : spec.hz)
            sample += std::sin(2 * std::numbers::pi * hz * t);
        sample /= static_cast<double>(spec.hz.size());
        // Rises from 0 at the first frame to 1 after `fade` frames and falls the same way before
        // the end; the smallest term wins.
        const double edge
            = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - i) / fade});
        // A slow swell every two seconds keeps long files from sounding flat.
        const double swell = 0.75 + 0.25 * std::sin(std::numbers::pi * t);
        // The other factors never exceed 1, so the peak is 12000, well inside the 32767 a short
        // can hold.
        const auto value = static_cast<short>(std::lround(sample * edge * swell * 12000));
        for (int c = 0; c < spec.channels; ++c)
            pcm[i * static_cast<std::size_t>(spec.channels) + static_cast<std::size_t>(c)] = value;
    }
    return pcm;
}

// Text as the era's tools wrote it: the Windows-1251 bytes of a UTF-8
// literal.
std::string W(std::string_view utf8)
{
    return Utf8ToWindows1251(utf8);
}

// A field of an ID3v1 tag: the text cut or padded with NULs to `size`.
std::string Field(std::string_view text, std::size_t size)
{
    // The cut counts bytes. Callers pass Windows-1251, one byte per character, so none is split:
    // the 17-character title gets 13 NULs to fill 30.
    std::string field(text.substr(0, size));
    field.resize(size, '\0');
    return field;
}

// Writes the lowest `bytes` groups of `bitsPerByte` bits, highest group first. 300 in four bytes
// gives 0 0 1 44 with 8 bits and 0 0 2 44 with 7, because 300 = 2 * 128 + 44.
std::string BigEndian(std::size_t value, int bytes, int bitsPerByte = 8)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (i * bitsPerByte)) & ((1U << bitsPerByte) - 1));
    return out;
}

// An ID3v2.3 frame: its size is a plain 32-bit number, unlike ID3v2.4's.
std::string Frame(std::string_view id, const std::string& body)
{
    return std::string(id) + BigEndian(body.size(), 4) + std::string(2, '\0') + body;
}

// A text frame declared Latin-1 (encoding byte 0) holding Windows-1251.
std::string TextFrame(std::string_view id, std::string_view utf8)
{
    return Frame(id, std::string(1, '\0') + W(utf8));
}

// A 2x2 PNG, red, green, blue and white.
constexpr unsigned char kCover[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00,
    0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x38, 0x60,
    0x60, 0x00, 0x44, 0x0C, 0x40, 0x12, 0x48, 0x01, 0x00, 0x20, 0xAE, 0x04, 0x81, 0xED, 0xB0, 0xF5, 0xFA,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The fields add up to the 128 bytes a reader looks for at the end of a file: 3 + 30 + 30 + 30 + 4
// + 28 + 1 + 1 + 1. The comment has 28 bytes, not 30, because a NUL and the track number take its
// last two.
std::string Id3v1Tag()
{
    return "TAG" + Field(W("Запись с концерта"), 30) + Field(W("Неизвестный исполнитель"), 30)
        + Field(W("Сборник"), 30) + "2008" + Field(W("Из архива"), 28) + std::string(1, '\0')
        + std::string(1, '\3') + std::string(1, '\21'); // track 3, genre 17 (Rock)
}

std::string Id3v23Tag(bool album)
{
    std::string frames = TextFrame("TPE1", "Неизвестный исполнитель") + TextFrame("TIT2", "Запись с концерта")
        + TextFrame("TCON", "Русский рок");
    if (album) {
        // COMM needs a language code and a NUL-ended description before its text; APIC needs a
        // NUL-ended MIME type, the picture type (3, front cover) and a NUL-ended description
        // before the image.
        frames += TextFrame("TALB", "Лучшие песни") + TextFrame("TYER", "2007") + TextFrame("TRCK", "5/12")
            + Frame("COMM", std::string(1, '\0') + "rus" + W("Описание") + '\0' + W("Оцифровано с кассеты"))
            + Frame("APIC",
                std::string(1, '\0') + "image/png" + '\0' + '\3' + W("Обложка") + '\0'
                    + std::string(reinterpret_cast<const char*>(kCover), sizeof kCover));
    }
    // Room to grow, as the era's taggers left.
    frames += std::string(256, '\0');
    // The size counts frames and padding but not this ten-byte header. It uses 7 bits per byte, so
    // that no byte of it can look like the start of MPEG audio. The version literal needs its
    // length given, or it would stop at the first NUL.
    return "ID3" + std::string("\3\0\0", 3) + BigEndian(frames.size(), 4, 7) + frames;
}

// Written aside and renamed, so that two servers starting at once on one
// folder never serve half a file.
void WriteWhole(const std::filesystem::path& target, const std::string& bytes)
{
    // Beside the target, so the rename stays on one file system; the process id keeps two servers
    // from writing the same partial file.
    const std::filesystem::path partial = target.string() + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, target);
}

} // namespace

std::string EraTag(EraTags tags)
{
    switch (tags) {
    case EraTags::None:
        return {};
    case EraTags::Id3v1:
        return Id3v1Tag();
    case EraTags::Id3v23:
        return Id3v23Tag(false);
    case EraTags::Album:
        return Id3v23Tag(true);
    }
    return {};
}

std::string EraFileName(const AudioSpec& spec, EraTags tags)
{
    // Indexed by the value of EraTags, so the order must follow the enum.
    static constexpr std::string_view kSuffixes[] = {"", "-id3v1", "-id3v23", "-album"};
    const std::string stem = spec.name.substr(0, spec.name.size() - 4);
    return tags == EraTags::None ? spec.name
                                 : stem + std::string(kSuffixes[static_cast<std::size_t>(tags)]) + ".mp3";
}

const std::vector<AudioSpec>& DemoAudio()
{
    // AudioFile::spec points into this list, so it lives for the whole run. Catalogue tracks refer
    // to entries by position, so reordering them changes what the tracks play.
    static const std::vector<AudioSpec> audio = {
        {"tone-03s-128k.mp3", 3, 128, 44100, 2, true, {440.0}},
        {"chord-07s-192k.mp3", 7, 192, 44100, 2, true, {261.63, 329.63, 392.0}},
        {"tone-12s-64k-noinfo.mp3", 12, 64, 32000, 1, false, {523.25}},
        {"chord-31s-320k.mp3", 31, 320, 48000, 2, true, {220.0, 277.18, 329.63}},
        {"chord-64s-vbr.mp3", 64, 0, 44100, 2, true, {196.0, 246.94, 293.66}},
        {"tone-95s-96k.mp3", 95, 96, 32000, 1, true, {349.23}},
        {"chord-181s-128k.mp3", 181, 128, 44100, 2, true, {293.66, 369.99, 440.0}},
        {"chord-247s-112k-noinfo.mp3", 247, 112, 32000, 1, false, {164.81, 207.65, 246.94}},
    };
    return audio;
}

void EncodeMp3(const AudioSpec& spec, const std::filesystem::path& target)
{
    LamePtr lame(lame_init());
    if (!lame)
        throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(lame.get(), spec.sampleRate);
    lame_set_out_samplerate(lame.get(), spec.sampleRate);
    lame_set_num_channels(lame.get(), spec.channels);
    lame_set_mode(lame.get(), spec.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame.get(), 7);
    if (spec.kbps == 0) {
        lame_set_VBR(lame.get(), vbr_default);
        lame_set_VBR_quality(lame.get(), 4);
    } else {
        lame_set_VBR(lame.get(), vbr_off);
        lame_set_brate(lame.get(), spec.kbps);
    }
    lame_set_bWriteVbrTag(lame.get(), spec.infoTag ? 1 : 0);
    if (lame_init_params(lame.get()) < 0)
        throw std::runtime_error("lame_init_params failed for " + spec.name);

    const std::vector<short> pcm = Synthesize(spec);
    const int frames = static_cast<int>(pcm.size() / static_cast<std::size_t>(spec.channels));
    // LAME's documented worst case, from the samples per channel: 7 seconds at 44100 Hz are 308700
    // samples, so 393075 bytes.
    std::vector<unsigned char> mp3(static_cast<std::size_t>(1.25 * frames + 7200));
    int written = 0;
    if (spec.channels == 1) {
        written = lame_encode_buffer(
            lame.get(), pcm.data(), nullptr, frames, mp3.data(), static_cast<int>(mp3.size()));
    } else {
        written = lame_encode_buffer_interleaved(
            lame.get(), const_cast<short*>(pcm.data()), frames, mp3.data(), static_cast<int>(mp3.size()));
    }
    if (written < 0)
        throw std::runtime_error("LAME could not encode " + spec.name);
    // LAME holds back samples that do not yet fill a frame; flushing appends them, so the room
    // left is the buffer less `written`.
    const int flushed
        = lame_encode_flush(lame.get(), mp3.data() + written, static_cast<int>(mp3.size()) - written);
    if (flushed < 0)
        throw std::runtime_error("LAME could not finish " + spec.name);
    mp3.resize(static_cast<std::size_t>(written + flushed));

    // The Info/Xing frame LAME reserved at the start is filled in only now,
    // when the whole file is known.
    if (spec.infoTag) {
        std::vector<unsigned char> tag(2880);
        const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
        if (tagSize == 0 || tagSize > mp3.size())
            throw std::runtime_error("LAME gave no Info frame for " + spec.name);
        // Overwrites the reserved frame in place, so the audio after it does not move.
        std::copy_n(tag.begin(), tagSize, mp3.begin());
    }

    WriteWhole(target, std::string(reinterpret_cast<const char*>(mp3.data()), mp3.size()));
}

// Existence alone decides what is made: after a change to a specification or a tag, the old file
// must be deleted to be made anew. Each specification adds four entries, the plain file first and
// the copies in the order of EraTags, so the album copy of entry 2 is at 2 * 4 + 3 = 11.
std::vector<AudioFile> PrepareAudio(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::vector<AudioFile> files;
    for (const AudioSpec& spec : DemoAudio()) {
        const std::filesystem::path path = folder / spec.name;
        if (!std::filesystem::exists(path))
            EncodeMp3(spec, path);
        files.push_back({&spec, EraTags::None, path, std::filesystem::file_size(path)});
        std::string audio;
        for (const EraTags tags : {EraTags::Id3v1, EraTags::Id3v23, EraTags::Album}) {
            const std::filesystem::path tagged = folder / EraFileName(spec, tags);
            if (!std::filesystem::exists(tagged)) {
                if (audio.empty()) {
                    std::ifstream in(path, std::ios::binary);
                    audio.assign(std::istreambuf_iterator<char>(in), {});
                }
                const std::string tag = EraTag(tags);
                WriteWhole(tagged, tags == EraTags::Id3v1 ? audio + tag : tag + audio);
            }
            files.push_back({&spec, tags, tagged, std::filesystem::file_size(tagged)});
        }
    }
    return files;
}

} // namespace brelisko::demosite
