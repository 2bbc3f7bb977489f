// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioOperation.h"

#include "AudioPageParser.h"
#include "GroupsFriendsParser.h"
#include "PageLines.h"
#include "Windows1251.h"

namespace brelisko {
namespace {

// Requests pages of the main host and has parsers turn their lines into parallel lists, where one
// index across the lists is one row. FetchLines is the shared first step and lets the client's
// errors through. Search keeps its rows in the object, and PerformerMatches later filters them
// without a new request, reading Query as it stands at that moment.
TextList FetchLines(SiteConnection& connection, const std::string& path)
{
    SiteClient& client = connection.Client();
    return SplitPageLines(client.Get(HostUrl(connection.Settings().MainHost, path)));
}

} // namespace

std::string TAudioOperation::SearchPath(const std::string& query, std::int32_t page)
{
    std::string path = "/gsearch.php?section=audio&c[q]=";
    for (const char c : query) {
        if (c == ' ')
            path += "%20";
        else
            path += c;
    }
    // The appended "00" multiplies the page by 100: page 2 gives offset=200, and page 0 gives
    // offset=000.
    path += "&c[section]=audio&offset=" + std::to_string(page) + "00";
    return path;
}

void TAudioOperation::Search(std::int32_t Page)
{
    // Emptied first, so that a request or parse that throws leaves no rows of the previous page
    // behind.
    Urls.clear();
    AddedBy.clear();
    Titles.clear();
    Performers.clear();
    Durations.clear();
    const TextList lines = FetchLines(connection_, SearchPath(Query, Page));
    // The parser fills a local list, so the members receive rows only after the whole page has
    // parsed.
    AudioList list;
    ParseSearchPage(lines, list, connection_.Settings().AudioStorageDomain);
    Urls = std::move(list.Urls);
    AddedBy = std::move(list.AddedBy);
    Titles = std::move(list.Titles);
    Performers = std::move(list.Performers);
    Durations = std::move(list.Durations);
}

AudioList TAudioOperation::PerformerMatches() const
{
    AudioList shown;
    // Urls sets the number of rows. A row that is filtered out needs only its Performers entry;
    // the other lists are read for kept rows alone.
    for (std::int64_t i = 0; i < std::ssize(Urls); ++i) {
        if (!PerformerContains(ListItem(Performers, i), Query))
            continue;
        shown.Performers.push_back(ListItem(Performers, i));
        shown.Titles.push_back(ListItem(Titles, i));
        shown.Durations.push_back(ListItem(Durations, i));
        shown.AddedBy.push_back(ListItem(AddedBy, i));
        shown.Urls.push_back(ListItem(Urls, i));
    }
    return shown;
}

bool PerformerContains(const std::string& performer, const std::string& query)
{
    if (query.empty() || performer.empty())
        return false;
    return LowerRussianAndLatin(performer).find(LowerRussianAndLatin(query)) != std::string::npos;
}

void LoadGroups(SiteConnection& connection, TextList& GroupNames, TextList& GroupIds)
{
    GroupNames.clear();
    GroupIds.clear();
    ParseGroupsPage(FetchLines(connection, "/groups.php"), GroupNames, GroupIds);
}

void LoadFriends(SiteConnection& connection, TextList& FriendNames, TextList& FriendIds)
{
    FriendNames.clear();
    FriendIds.clear();
    // The ids come before the names here, the reverse of ParseGroupsPage. Both are TextList, so
    // swapped arguments would still compile.
    ParseFriendsPage(FetchLines(connection, "/friends.php"), FriendIds, FriendNames);
}

void LoadOwnerAudio(SiteConnection& connection, AudioList& list, int Kind, const std::string& OwnerId)
{
    TextList lines;
    if (Kind == kGroupAudioPage)
        lines = FetchLines(connection, "/audio.php?gid=" + OwnerId);
    else if (Kind == kUserAudioPage)
        lines = FetchLines(connection, "/audio.php?id=" + OwnerId);
    // Also runs for an unknown kind, with no lines.
    ParseOwnerAudioPage(lines, Kind, list);
}

} // namespace brelisko
