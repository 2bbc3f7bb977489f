// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioFiles.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <stdexcept>

#include <unistd.h>

namespace brelisko::demosite {
namespace {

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
    const double fade = 0.05 * spec.sampleRate;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / spec.sampleRate;
        double sample = 0;
        for (const double hz : spec.hz)
            sample += std::sin(2 * std::numbers::pi * hz * t);
        sample /= static_cast<double>(spec.hz.size());
        const double edge
            = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - i) / fade});
        // A slow swell every two seconds keeps long files from sounding flat.
        const double swell = 0.75 + 0.25 * std::sin(std::numbers::pi * t);
        const auto value = static_cast<short>(std::lround(sample * edge * swell * 12000));
        for (int c = 0; c < spec.channels; ++c)
            pcm[i * static_cast<std::size_t>(spec.channels) + static_cast<std::size_t>(c)] = value;
    }
    return pcm;
}

} // namespace

const std::vector<AudioSpec>& DemoAudio()
{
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
        std::copy_n(tag.begin(), tagSize, mp3.begin());
    }

    // Written aside and renamed, so that two servers starting at once on one
    // folder never serve half a file.
    const std::filesystem::path partial = target.string() + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
        if (!out)
            throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, target);
}

std::vector<AudioFile> PrepareAudio(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::vector<AudioFile> files;
    for (const AudioSpec& spec : DemoAudio()) {
        const std::filesystem::path path = folder / spec.name;
        if (!std::filesystem::exists(path))
            EncodeMp3(spec, path);
        files.push_back({&spec, path, std::filesystem::file_size(path)});
    }
    return files;
}

} // namespace brelisko::demosite
