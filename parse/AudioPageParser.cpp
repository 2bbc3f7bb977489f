// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioPageParser.h"

#include "AudioLineExtractors.h"
#include "HtmlEntities.h"
#include "TextOperations.h"

#include <algorithm>

namespace brelisko {
namespace {

constexpr std::string_view kPerformerMarker = "<b id=\"performer";
constexpr std::string_view kDurationMarker = "<div class=\"duration\">";
constexpr std::string_view kOperateMarker = "return operate";
constexpr std::string_view kTitleMarker = "<span id=\"title";

std::string_view DropFirst(std::string_view s, std::size_t count)
{
    return s.substr(std::min(count, s.size()));
}

// Which of the three tag markers of a search row a line holds, found in one
// walk over the line's "<" characters instead of one search per marker.
struct TagMarkers {
    bool performer = false;
    bool duration = false;
    bool title = false;
};

TagMarkers FindTagMarkers(std::string_view line)
{
    TagMarkers found;
    for (std::size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
        const std::string_view tail = line.substr(at);
        found.performer = found.performer || tail.starts_with(kPerformerMarker);
        found.duration = found.duration || tail.starts_with(kDurationMarker);
        found.title = found.title || tail.starts_with(kTitleMarker);
    }
    return found;
}

} // namespace

void ParseSearchPage(const TextList& lines, AudioList& list, std::string_view audioStorageDomain)
{
    for (const std::string& line : lines) {
        const TagMarkers markers = FindTagMarkers(line);
        if (markers.performer) {
            const PerformerAndTitle parts = ExtractPerformerAndTitle(line);
            list.Performers.push_back(DecodeHtmlEntities(parts.performer));
            list.Titles.push_back(DecodeHtmlEntities(parts.title));
        }
        if (markers.duration)
            list.Durations.emplace_back(ExtractDuration(line));
        if (Contains(line, kOperateMarker))
            list.Urls.push_back(BuildOperateUrl(line, audioStorageDomain));
        if (markers.title)
            list.AddedBy.push_back(ExtractAddedBy(line));
    }
}

void ParseOwnerAudioPage(const TextList& lines, int kind, AudioList& list)
{
    list.Clear();
    ParseQueryLinks(lines, list.Performers, list.Titles);
    // The link text is HTML like the search page's, so "&amp;" would reach
    // the screen and the downloaded file's name without this.
    for (TextList* names : {&list.Performers, &list.Titles}) {
        for (std::string& name : *names)
            name = DecodeHtmlEntities(name);
    }
    ParseDirectUrls(lines, list.Urls);
    for (const std::string& line : lines) {
        if (Contains(line, kDurationMarker))
            list.Durations.emplace_back(ExtractDuration(line));
        if (Contains(line, kTitleMarker))
            list.AddedBy.push_back(kind == kGroupAudioPage ? ExtractAddedBy(line) : "No Data");
    }
}

std::string BuildOperateUrl(std::string_view line, std::string_view audioStorageDomain)
{
    std::string_view d = TextAfter(line, "return ");
    d = CutAt(d, ";");
    d = TextFrom(d, "(");
    d = TextFrom(d, ",");
    const std::string_view server = CutAt(DropFirst(TextFrom(d, ","), 1), ",");
    d = DropThrough(DropFirst(d, 1), ",");
    const std::string_view user = TextBefore(d, ",");
    d = DropFirst(d, user.size() + 1);

    // The first quote goes wherever it stands; the file is what precedes the
    // next one, so with fewer than two quotes it is empty.
    std::string file;
    if (const std::size_t open = Pos("'", d); open != 0) {
        const std::string_view afterOpen = d.substr(open);
        if (Contains(afterOpen, "'")) {
            file = d.substr(0, open - 1);
            file += TextBefore(afterOpen, "'");
        }
    }

    std::string url;
    url.reserve(9 + server.size() + 1 + audioStorageDomain.size() + 2 + user.size() + 7 + file.size() + 4);
    url += "http://cs";
    url += server;
    url += '.';
    url += audioStorageDomain;
    url += "/u";
    url += user;
    url += "/audio/";
    url += file;
    url += ".mp3";
    return url;
}

void ParseQueryLinks(const TextList& lines, TextList& Performers, TextList& Titles)
{
    Performers.clear();
    Titles.clear();
    for (const std::string& line : lines) {
        if (!Contains(line, "[q]="))
            continue;
        const std::string_view s = TextFrom(line, "[q]=");
        // The link's attribute is closed by a single quote, so the first ">"
        // ends the link's tag while the first "\">" ends the title's.
        Performers.emplace_back(CutAt(DropThrough(s, ">"), "<"));
        Titles.emplace_back(CutAt(DropThrough(s, "\">"), "<"));
    }
}

void ParseDirectUrls(const TextList& lines, TextList& Urls)
{
    for (const std::string& line : lines) {
        if (Contains(line, kOperateMarker))
            Urls.emplace_back(CutAt(TextFrom(line, "http:"), "'"));
    }
}

} // namespace brelisko
