// SPDX-License-Identifier: GPL-3.0-or-later

#include "GroupsFriendsParser.h"

#include "HtmlEntities.h"
#include "NumberText.h"
#include "PageLines.h"
#include "TextOperations.h"
#include "Windows1251.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace brelisko {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// First occurrence of a marker within a window [from, end) of one text. The
// friends loop moves `from` forward, so each finder reads the text about
// once instead of once per entry.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view marker) : text_(text), marker_(marker) { }

    std::size_t Find(std::size_t from, std::size_t end)
    {
        // A cached hit before `from` is stale; so is everything after the one
        // time the window starts further left than before (the array's tail
        // is cut at most once).
        if (!searched_ || from < lastFrom_ || (hit_ != kNone && hit_ < from))
            hit_ = text_.find(marker_, from);
        searched_ = true;
        lastFrom_ = from;
        return hit_ != kNone && hit_ + marker_.size() <= end ? hit_ : kNone;
    }

private:
    std::string_view text_;
    std::string_view marker_;
    bool searched_ = false;
    std::size_t lastFrom_ = 0;
    std::size_t hit_ = kNone;
};

std::string_view FriendCountText(const TextList& lines)
{
    std::string_view count;
    for (const std::string& line : lines) {
        if (Contains(line, "summary"))
            count = CutAt(TextAfter(line, w1251<"с ">), " ");
    }
    return count;
}

} // namespace

void ParseGroupsPage(const TextList& lines, TextList& GroupNames, TextList& GroupIds)
{
    for (const std::string& line : lines) {
        if (!Contains(line, "<a id=\"groupName"))
            continue;
        GroupNames.push_back(DecodeHtmlEntities(CutAt(TextAfter(line, "p\">"), "<")));
        GroupIds.emplace_back(TextAfter(CutAt(TextFrom(line, "/"), "\""), "b"));
    }
}

void ParseFriendsPage(const TextList& lines, TextList& FriendIds, TextList& FriendNames)
{
    const std::string_view countText = FriendCountText(lines);
    const std::int32_t count = ParseInt32(countText);

    const std::string page = JoinPageLines(lines);
    const std::string_view text = page;
    // W is text[begin, end): from the second "[" of ":[[" to the page's end.
    std::size_t begin = std::min(Pos(":[[", text) + 1, text.size());
    std::size_t end = text.size();

    ForwardFinder nameMark(text, ",\"");
    ForwardFinder nameEndMark(text, "\"");
    ForwardFinder idMark(text, "[");
    ForwardFinder idEndMark(text, ",");
    ForwardFinder entryEndMark(text, "],");
    ForwardFinder universitiesMark(text, "universities");

    // Real entries are disjoint pieces of the page, and the one leftover
    // entry repeats at most the page again; a page that makes the loop copy
    // more than that is built to exhaust memory.
    const std::size_t budget = 2 * text.size();
    std::size_t taken = 0;

    for (std::int32_t pass = 0; pass < count; ++pass) {
        const bool leftover = begin == end || text[begin] != '[';

        const std::size_t nameAt = nameMark.Find(begin, end);
        const std::size_t nameBegin = nameAt != kNone ? nameAt + 2 : std::min(begin + 1, end);
        const std::size_t quote = nameEndMark.Find(nameBegin, end);
        const std::size_t nameEnd = quote != kNone ? quote : end;

        const std::size_t idAt = idMark.Find(begin, end);
        const std::size_t idBegin = idAt != kNone ? idAt + 1 : begin;
        const std::size_t comma = idEndMark.Find(idBegin, end);
        const std::size_t idEnd = comma != kNone ? comma : end;

        const std::size_t entryEnd = entryEndMark.Find(begin, end);
        begin = entryEnd != kNone ? entryEnd + 2 : std::min(begin + 1, end);

        // The cut falls 12 characters before the word, where the array's
        // closing brackets stood on the site's pages.
        const std::size_t universities = universitiesMark.Find(begin, end);
        if (universities != kNone && universities - begin >= 12)
            end = universities - 12;

        taken += (nameEnd - nameBegin) + (idEnd - idBegin);
        if (taken > budget)
            break;
        FriendNames.emplace_back(text.substr(nameBegin, nameEnd - nameBegin));
        FriendIds.emplace_back(text.substr(idBegin, idEnd - idBegin));
        if (leftover)
            break;
    }
}

std::string ShownGroupId(const std::string& groupId)
{
    const std::size_t b = groupId.find('b');
    return b == std::string::npos ? groupId : groupId.substr(b + 1);
}

} // namespace brelisko
