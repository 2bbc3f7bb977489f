// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioLineExtractors.h"

#include "TextOperations.h"

#include <algorithm>

namespace brelisko {

PerformerAndTitle ExtractPerformerAndTitle(std::string_view line)
{
    PerformerAndTitle result;
    result.performer = CutAt(TextAfter(line, ">"), "<");

    const std::string_view rest = Contains(line, "</b>") ? DropThrough(line, "</b>") : line;
    const std::size_t lt = rest.find('<');
    const std::size_t gt = rest.find('>');
    if (lt == std::string_view::npos || (gt != std::string_view::npos && gt > lt)) {
        // The usual row: the "<" that goes is before the ">" the title
        // follows, so the title is a plain piece of the line.
        const std::string_view afterGt = gt == std::string_view::npos ? rest : rest.substr(gt + 1);
        result.title = CutAt(afterGt, "<");
        return result;
    }
    std::string spliced(rest);
    spliced.erase(lt, 1);
    result.title = CutAt(TextAfter(spliced, ">"), "<");
    return result;
}

std::string SplitPerformerTitle(std::string_view line)
{
    const auto [performer, title] = ExtractPerformerAndTitle(line);
    std::string joined;
    joined.reserve(performer.size() + kPerformerTitleSeparator.size() + title.size());
    joined += performer;
    joined += kPerformerTitleSeparator;
    joined += title;
    return joined;
}

std::string ExtractAddedBy(std::string_view line)
{
    const std::string_view s = TextAfter(line, "<small>(");
    const std::size_t lt = Pos("<", s);
    const std::size_t gt = Pos(">", s);
    if (lt == 0 || gt == 0)
        return std::string(CutAt(s, "</a>"));
    if (lt == 1) // the link's opening tag, as on every row: drop just that tag
        return std::string(CutAt(s.substr(std::min(gt, s.size())), "</a>"));
    std::string spliced(s);
    spliced.erase(lt - 1, gt);
    return std::string(CutAt(spliced, "</a>"));
}

std::string_view ExtractDuration(std::string_view line)
{
    return CutAt(TextAfter(line, "\">"), "</div>");
}

} // namespace brelisko
