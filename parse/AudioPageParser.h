// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Reads the site's audio pages into the audio list. The parsers are line
// scanners: each line is tested for fixed markers and text is taken out of
// matching lines with the marker operations; rows are neither checked for
// completeness nor filtered.

#include "AudioList.h"
#include "TextList.h"

#include <string>
#include <string_view>

namespace brelisko {

// One page of audio search results; appends to the five lists. Performer and
// title pass through DecodeHtmlEntities. The search page carries no URLs:
// each is built from the row's operate(...) call on audioStorageDomain.
void ParseSearchPage(const TextList& lines, AudioList& list, std::string_view audioStorageDomain);

// Page kinds of ParseOwnerAudioPage.
inline constexpr int kGroupAudioPage = 1;
inline constexpr int kUserAudioPage = 2;

// A group's (kind 1) or a user's (any other kind) audio page. Empties the
// five lists first. Performer and title pass through DecodeHtmlEntities, as
// on the search page; durations, added-by names and URLs stay as the page
// writes them. On a user's page every title line adds "No Data" to AddedBy.
void ParseOwnerAudioPage(const TextList& lines, int kind, AudioList& list);

// The MP3 URL of a search row from a line holding "return operate(a1,a2,a3,'a4',...)":
// "http://cs" + a2 + "." + domain + "/u" + a3 + "/audio/" + a4 + ".mp3".
std::string BuildOperateUrl(std::string_view line, std::string_view audioStorageDomain);

// Performers and titles of an owner page from its "[q]=" search links,
// exactly as the line writes them. Empties both lists first.
void ParseQueryLinks(const TextList& lines, TextList& Performers, TextList& Titles);

// The full MP3 URLs an owner page gives in its operate(...) lines; appends.
void ParseDirectUrls(const TextList& lines, TextList& Urls);

} // namespace brelisko
