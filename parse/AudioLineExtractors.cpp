#include "AudioLineExtractors.h"

#include "TextOperations.h"

namespace brelisko {

PerformerAndTitle ExtractPerformerAndTitle(std::string_view line)
{
    PerformerAndTitle result;
    result.performer = CutAt(TextAfter(line, ">"), "<");

    std::string rest(Contains(line, "</b>") ? DropThrough(line, "</b>") : line);
    if (const std::size_t lt = Pos("<", rest); lt != 0)
        rest.erase(lt - 1, 1);
    result.title = CutAt(TextAfter(rest, ">"), "<");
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
    std::string s(TextAfter(line, "<small>("));
    const std::size_t lt = Pos("<", s);
    const std::size_t gt = Pos(">", s);
    if (lt != 0 && gt != 0)
        s.erase(lt - 1, gt);
    return std::string(CutAt(s, "</a>"));
}

std::string_view ExtractDuration(std::string_view line)
{
    return CutAt(TextAfter(line, "\">"), "</div>");
}

} // namespace brelisko
