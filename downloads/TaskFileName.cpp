// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskFileName.h"

#include "Windows1251.h"

#include <algorithm>
#include <array>

namespace brelisko {
namespace {

// Makes a track's folders and file name from a template such as "%performer%/%title%.mp3". The
// constructor splits the text at slashes into parts_, each a list of literal and field pieces, and
// throws for a template it refuses. Place fills in the fields: the last part becomes the name,
// those before it folders. It relies on the constructor's checks, above all that no part is empty.
// Text stays Windows-1251, while lengths are measured in UTF-8.
constexpr std::array<std::string_view, 4> kFields = {"performer", "title", "duration", "n"};

// Any name but the first three is taken for the number, so callers pass only names from kFields.
// The result is never empty, "." or "..", and holds no slash, so a track's text cannot add or
// climb a folder.
std::string Field(const NamedTrack& track, const std::string& name)
{
    std::string value;
    if (name == "performer")
        value = track.performer;
    else if (name == "title")
        value = track.title;
    else if (name == "duration")
        value = track.duration;
    else {
        value = std::to_string(track.number);
        // Padded to the width of the larger of count and number: track 7 of 120 gives "007", and a
        // number above the count keeps all its digits.
        const std::size_t digits = std::to_string(std::max(track.count, track.number)).size();
        value.insert(0, digits - std::min(digits, value.size()), '0');
    }
    std::replace(value.begin(), value.end(), '/', '_');
    std::replace(value.begin(), value.end(), '\0', '_');
    if (value.empty())
        return name == "performer" ? "Unknown" : "_";
    if (value == "." || value == "..")
        return "_";
    return value;
}

// The longest prefix of `text` whose UTF-8 form fits in `budget` bytes, cut
// between characters: every Windows-1251 character is one byte here and one
// to three on disk.
std::string Fitted(std::string text, std::size_t budget)
{
    // With a budget of 5 and three Cyrillic letters of 2 bytes each, the loop stops at the third,
    // having kept two letters in 4 bytes.
    std::size_t bytes = 0;
    std::size_t keep = 0;
    for (; keep < text.size(); ++keep) {
        const std::size_t size = Windows1251ToUtf8(std::string_view(text).substr(keep, 1)).size();
        if (bytes + size > budget)
            break;
        bytes += size;
    }
    text.resize(keep);
    return text;
}

} // namespace

FileNameTemplate::FileNameTemplate() : FileNameTemplate(kDefault)
{
}

FileNameTemplate::FileNameTemplate(std::string_view text) : text_(text)
{
    // Throws every time, so the code after a call can count on the check having passed. A NUL is
    // shown as "?" because it would end the message early for whoever reads what().
    const auto refuse = [&text](const std::string& why) {
        std::string shown(text);
        std::replace(shown.begin(), shown.end(), '\0', '?');
        throw FileNameTemplateError("The file name template \"" + shown + "\" " + why);
    };
    if (text.find('\0') != std::string_view::npos)
        refuse("holds a NUL");
    if (text.starts_with('/'))
        refuse("is an absolute path; it names a place inside the download folder");
    bool anyField = false;
    // Each slash opens another part, so a doubled or trailing slash leaves an empty one for the
    // check at the end to refuse.
    parts_.emplace_back();
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '/') {
            parts_.emplace_back();
            ++i;
            continue;
        }
        if (text[i] != '%') {
            const std::size_t end = std::min(text.find_first_of("/%", i), text.size());
            parts_.back().push_back({false, std::string(text.substr(i, end - i))});
            i = end;
            continue;
        }
        // The search runs past slashes: in "50%/%title%" the first field name read is "/", which
        // is refused as unknown. "%%" gives an empty name and is refused too, so a literal percent
        // sign cannot be written.
        const std::size_t close = text.find('%', i + 1);
        if (close == std::string_view::npos)
            refuse("has a \"%\" that opens no field");
        const std::string name(text.substr(i + 1, close - i - 1));
        if (std::find(kFields.begin(), kFields.end(), name) == kFields.end())
            refuse("names a field that does not exist: %" + name
                + "% (the fields are %performer%, %title%, %duration% and %n%)");
        parts_.back().push_back({true, name});
        anyField = true;
        i = close + 1;
    }
    if (!anyField)
        refuse("names no field, so every track would have one name");
    for (const std::vector<Piece>& part : parts_) {
        // Only a part without fields can come out as "." or "..", since Field adds at least one
        // character and never a lone dot.
        const bool literal
            = std::none_of(part.begin(), part.end(), [](const Piece& piece) { return piece.field; });
        std::string whole;
        for (const Piece& piece : part)
            whole += piece.text;
        if (part.empty() || (literal && (whole == "." || whole == "..")))
            refuse("has an empty, \".\" or \"..\" part");
    }
}

TaskPlace FileNameTemplate::Place(const NamedTrack& track, int copy) const
{
    TaskPlace place;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
        const std::vector<Piece>& part = parts_[p];
        std::string text;
        for (const Piece& piece : part)
            text += piece.field ? Field(track, piece.text) : piece.text;
        if (p + 1 < parts_.size()) {
            // Folders do not depend on `copy`, so every numbered copy of a track lands in the same
            // place.
            place.folders.push_back(Fitted(std::move(text), kMaxFileNameBytes));
            continue;
        }
        // The extension is what the template's own text ends with after its
        // last dot; the copy's number goes before it, and a long name gives
        // way before both.
        std::size_t extension = text.size();
        // A dot inside a field's value is not taken for an extension. For "%title%.mp3" and the
        // title "Song", the text is 8 long and the last piece 4 with its dot at 0, so the
        // extension starts at 4 and copy 2 becomes "Song (2).mp3".
        if (!part.back().field) {
            if (const std::size_t dot = part.back().text.rfind('.'); dot != std::string::npos)
                extension = text.size() - (part.back().text.size() - dot);
        }
        const std::string ending
            = (copy > 1 ? " (" + std::to_string(copy) + ")" : std::string()) + text.substr(extension);
        // Room for kLongestSuffix is held back so that a longer name made beside the file still
        // fits the limit.
        const std::size_t budget = kMaxFileNameBytes - kLongestSuffix.size() - ending.size();
        place.name = Fitted(text.substr(0, extension), budget) + ending;
    }
    return place;
}

std::string TaskFileName(std::string_view performer, std::string_view title, int copy)
{
    // Parsed once, at the first call, and shared by later ones.
    static const FileNameTemplate byDefault;
    NamedTrack track;
    track.performer = performer;
    track.title = title;
    return byDefault.Place(track, copy).name;
}

} // namespace brelisko
