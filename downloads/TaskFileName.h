// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The file name a download task saves its track under, made from the track's
// performer and title (Windows-1251, as the rows hold them): "performer -
// title.mp3", changed only where the file system would not take it:
//
// - "/" and NUL, which would reach into another folder or cut the name
//   short, become "_" (the track's own text stays as it is);
// - a name longer than the file system allows is shortened at a whole
//   character, keeping ".mp3", so that its UTF-8 form, and the state file
//   beside it ("<name>.stat.XXXXXX" while it is written), fit in 255 bytes;
// - the second, third... file of the same name in one folder is
//   "performer - title (2).mp3", "(3)" and so on, as browsers save them.
//
// Plain functions of their arguments.

#include <cstddef>
#include <string>
#include <string_view>

namespace brelisko {

// A track as a batch queues it: its performer and title (Windows-1251).
struct NamedTrack {
    std::string performer;
    std::string title;
};

// The longest file name the file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// What the longest name beside a task's file adds to its name: the
// temporary file its state is written through (ReplaceFile, TaskFile.h).
inline constexpr std::string_view kLongestSuffix = ".stat.XXXXXX";

// The name of the `copy`-th file of this performer and title in a folder
// (1: the plain name; 2 and on: " (copy)" before ".mp3").
std::string TaskFileName(std::string_view performer, std::string_view title, int copy = 1);

} // namespace brelisko
