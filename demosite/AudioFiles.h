// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The demo site's MP3 files: tones and chords encoded with LAME, made once
// into the data folder and reused on later starts, each also as the site's
// era served it: with an ID3v1 tag in Windows-1251, or an ID3v2.3 tag whose
// frames, declared Latin-1, hold Windows-1251 text (one of them with an
// album and a cover picture). The audio of every copy is the same bytes.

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

// The tags a file carries, as the era's programs wrote them.
enum class EraTags {
    None,
    Id3v1, // 128 bytes at the end: title, artist, album, year, comment, track, genre
    Id3v23, // at the start: TPE1, TIT2 and TCON, Latin-1 declared, Windows-1251 held
    Album, // Id3v23's frames and TALB, TYER, TRCK, COMM and a PNG cover (APIC)
};
inline constexpr std::size_t kEraTagsKinds = 4;

// "chord-07s-192k-id3v1.mp3" for chord-07s-192k.mp3 with an ID3v1 tag; the
// plain name for EraTags::None.
std::string EraFileName(const AudioSpec& spec, EraTags tags);

struct AudioFile {
    const AudioSpec* spec;
    EraTags tags;
    std::filesystem::path path;
    std::uintmax_t size;
};

// Where the file of DemoAudio()[audio] with `tags` is in PrepareAudio's list.
constexpr std::size_t AudioFileIndex(std::size_t audio, EraTags tags)
{
    return audio * kEraTagsKinds + static_cast<std::size_t>(tags);
}

// Makes whatever file of DemoAudio() and its tagged copies the folder
// lacks; returns them all, in the order of AudioFileIndex.
std::vector<AudioFile> PrepareAudio(const std::filesystem::path& folder);

// The bytes of the era's tag of that kind: the ID3v2.3 tag to put before the
// audio, or the ID3v1 tag to put after it.
std::string EraTag(EraTags tags);

// Encodes one file. Throws std::runtime_error when LAME fails.
void EncodeMp3(const AudioSpec& spec, const std::filesystem::path& target);

} // namespace brelisko::demosite
