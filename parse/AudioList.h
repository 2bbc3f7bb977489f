// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The audio list: five parallel lists, entry i of each meant for track i in
// page order. Nothing but order ties them together; the number of tracks is
// the length of Urls, and any other list may be shorter or longer. Owned by
// whoever asked for the page.

#include "TextList.h"

#include <cstddef>

namespace brelisko {

struct AudioList {
    TextList Performers;
    TextList Titles;
    TextList Durations; // as the page writes them, e.g. "3:41"
    TextList AddedBy;
    TextList Urls;

    std::size_t TrackCount() const { return Urls.size(); }

    void Clear()
    {
        Performers.clear();
        Titles.clear();
        Durations.clear();
        AddedBy.clear();
        Urls.clear();
    }
};

} // namespace brelisko
