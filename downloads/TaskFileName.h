// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Where a download task saves its track under the download folder: a path
// made by a template of the track's fields (`[downloads] FileName`), by
// default "%performer% - %title%.mp3". A "/" in the template makes
// subfolders. Every text is Windows-1251, as the rows hold it, and UTF-8
// on disk, so that a Cyrillic performer gives a name a file manager shows
// in Cyrillic. What a field brings is changed only where the file system
// would not take it or where it would reach elsewhere:
//
// - "/" and NUL in a field, which would reach into another folder or cut
//   the name short, become "_" (the track's own text stays as it is); a
//   field that is "." or ".." becomes "_", and an empty one "_" too, or
//   "Unknown" for an empty performer, so that no field ever makes a path
//   part of its own that leaves the download folder;
// - a part longer than the file system allows is shortened at a whole
//   character, the file name keeping its extension, so that its UTF-8 form,
//   and the state file beside it ("<name>.stat.XXXXXX" while it is
//   written), fit in 255 bytes;
// - the second, third... file of the same name in one folder is
//   "performer - title (2).mp3", "(3)" and so on, as browsers save them.
//
// Plain values and functions of their arguments.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

// A track as a batch queues it: the fields a template may use.
struct NamedTrack {
    std::string performer; // %performer%
    std::string title; // %title%
    // %duration%, as its row shows it ("3:01").
    std::string duration;
    // %n%: its place in the batch, from 1, with as many digits as the
    // batch's count has, so that the files sort in the batch's order.
    int number = 1;
    int count = 1;
};

// The longest file name the file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// What the longest name beside a task's file adds to its name: the
// temporary file its state is written through (ReplaceFile, TaskFile.h).
inline constexpr std::string_view kLongestSuffix = ".stat.XXXXXX";

// A template the program refuses; the text says why.
class FileNameTemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where one track goes under the download folder: the subfolders, outermost
// first (none by default), and the file's name; each a single path part.
struct TaskPlace {
    std::vector<std::string> folders;
    std::string name;
};

class FileNameTemplate {
public:
    static constexpr std::string_view kDefault = "%performer% - %title%.mp3";

    // The default template.
    FileNameTemplate();
    // Throws FileNameTemplateError for a template with no field, a field
    // that does not exist, a lone "%", an absolute path, or an empty, "."
    // or ".." part.
    explicit FileNameTemplate(std::string_view text);

    const std::string& Text() const { return text_; }
    // The place of the `copy`-th file of the track (1: the plain name; 2 and
    // on: " (copy)" before the name's extension).
    TaskPlace Place(const NamedTrack& track, int copy = 1) const;

private:
    struct Piece {
        bool field = false;
        std::string text; // the literal text, or the field's name
    };
    std::string text_;
    std::vector<std::vector<Piece>> parts_;
};

// The name of the `copy`-th file of this performer and title by the default
// template.
std::string TaskFileName(std::string_view performer, std::string_view title, int copy = 1);

} // namespace brelisko
