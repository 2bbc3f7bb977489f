// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The demo site's people, groups and tracks: made from fixed lists by fixed
// rules, so every start serves the same site. Names are kept as the site's
// mark-up writes them (entities included), in UTF-8; pages convert them to
// Windows-1251.

#include "AudioFiles.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace brelisko::demosite {

struct Track {
    int id; // the row number of operate(...)
    std::string performer; // mark-up text, e.g. "Rock &amp; Roll Band"
    std::string title;
    int server; // N of the storage host csN
    int userId; // the folder /uN/audio/ it is stored under
    std::string file; // file name without ".mp3"
    std::size_t audio; // index into DemoAudio()
    EraTags tags; // the tags its file carries (demosite/README.md)
    int seconds; // its length, as the page shows it
    int addedBy; // the member who added it
};

struct Person {
    int id;
    std::string name;
};

struct Group {
    int id;
    std::string name;
    std::vector<int> tracks; // indexes into Catalogue::tracks
};

struct Account {
    std::string email;
    std::string password; // UTF-8; the site compares its Windows-1251 bytes
    int userId;
    std::vector<int> groups; // indexes into Catalogue::groups
    std::vector<int> friends; // ids of people
};

struct Catalogue {
    std::vector<Track> tracks;
    std::vector<Group> groups;
    std::map<int, Person> people;
    std::map<int, std::vector<int>> userTracks; // person id -> track indexes
    std::vector<Account> accounts;

    const Track* FindFile(int userId, const std::string& file) const;
};

// The one catalogue of the demo site.
const Catalogue& DemoCatalogue();

// "3:41" for 221 seconds.
std::string DurationText(int seconds);

} // namespace brelisko::demosite
