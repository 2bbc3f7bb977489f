// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Reads the user's groups page and friends page into parallel name and id
// lists. Both parsers only append, and keep each pair of lists in step.

#include "TextList.h"

namespace brelisko {

// One name (decoded) and one id per line holding `<a id="groupName`.
void ParseGroupsPage(const TextList& lines, TextList& GroupNames, TextList& GroupIds);

// The friends from the data array the page embeds in a script, as many as
// the page's summary line counts; names exactly as the array writes them.
// Raises InvalidNumberError, before appending anything, when that count is
// not a whole number (a page without a summary line included).
//
// A count larger than the array stops after one entry made of the text left
// behind the array: every further entry would only re-read that same text a
// character later, and a page could otherwise demand billions of them.
void ParseFriendsPage(const TextList& lines, TextList& FriendIds, TextList& FriendNames);

// The id a group row shows: the text after the first "b" of the group's id
// text, or the whole text when it holds no "b".
std::string ShownGroupId(const std::string& groupId);

} // namespace brelisko
