// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The demo site's MP3 files: tones and chords encoded with LAME, made once
// into the data folder and reused on later starts.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brelisko::demosite {

struct AudioSpec {
    std::string name; // file name in the data folder, e.g. "tone-07s-128k.mp3"
    int seconds; // length of the audio
    int kbps; // bit rate; 0 for variable bit rate
    int sampleRate; // 32000, 44100 or 48000: MPEG-1 Layer III
    int channels; // 1 or 2
    bool infoTag; // whether the file starts with a Xing/Info frame
    std::vector<double> hz; // the notes sounded together
};

// The files every catalogue track points at, from a few seconds to minutes
// and over several bit rates.
const std::vector<AudioSpec>& DemoAudio();

struct AudioFile {
    const AudioSpec* spec;
    std::filesystem::path path;
    std::uintmax_t size;
};

// Makes whatever file of DemoAudio() the folder lacks; returns them all in
// the order of DemoAudio().
std::vector<AudioFile> PrepareAudio(const std::filesystem::path& folder);

// Encodes one file. Throws std::runtime_error when LAME fails.
void EncodeMp3(const AudioSpec& spec, const std::filesystem::path& target);

} // namespace brelisko::demosite
