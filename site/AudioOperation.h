// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The page requests of the signed-in program: the audio search, the user's
// groups and friends, and one owner's audio. Each fetches one page on the
// main host through the site connection, splits it into lines and hands them
// to its parser. Errors of the HTTP client and of the parsers pass to the
// caller. UI thread.

#include "AudioList.h"
#include "SiteConnection.h"
#include "TextList.h"

#include <cstdint>
#include <string>

namespace brelisko {

// The audio search and the rows of its last page. Created with the main
// window and kept for the whole run.
class TAudioOperation {
public:
    explicit TAudioOperation(SiteConnection& connection) : connection_(connection) { }

    std::string Query; // as the user typed it; kept for the next pages
    TextList Urls;
    TextList AddedBy;
    TextList Titles;
    TextList Performers;
    TextList Durations;

    // Page 0 is the first; each page moves the offset by 100 results. Empties
    // the five lists before the fetch.
    void Search(std::int32_t Page);

    // "/gsearch.php?section=audio&c[q]=" + Query with spaces as "%20" +
    // "&c[section]=audio&offset=" + Page + "00".
    static std::string SearchPath(const std::string& query, std::int32_t page);

    // The results of the last page whose performer contains Query, in page
    // order: the rows the search shows. Raises "List index out of bounds"
    // when a list lacks the entry of a result it would keep.
    AudioList PerformerMatches() const;

private:
    SiteConnection& connection_;
};

// Whether `query` occurs in `performer`, both lower-cased in Latin and
// Russian letters; an empty query or an empty performer never matches.
bool PerformerContains(const std::string& performer, const std::string& query);

// Empty both lists, then fill them from "/groups.php".
void LoadGroups(SiteConnection& connection, TextList& GroupNames, TextList& GroupIds);

// Empty both lists, then fill them from "/friends.php".
void LoadFriends(SiteConnection& connection, TextList& FriendNames, TextList& FriendIds);

// Kind 1: "/audio.php?gid=" + OwnerId, kind 2: "/audio.php?id=" + OwnerId;
// any other kind fetches nothing and empties the lists. The lists keep their
// content until the page has arrived.
void LoadOwnerAudio(SiteConnection& connection, AudioList& list, int Kind, const std::string& OwnerId);

} // namespace brelisko
