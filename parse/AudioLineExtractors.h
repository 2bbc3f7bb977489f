// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Pieces of one line of an audio page: the performer and title element, who
// added a track, and its duration. Each works on whatever line it is given;
// missing inner markers give the texts the marker operations define.

#include <string>
#include <string_view>

namespace brelisko {

// Separates performer and title in the result of SplitPerformerTitle.
inline constexpr std::string_view kPerformerTitleSeparator = " <**> ";

struct PerformerAndTitle {
    std::string_view performer; // a view into the line
    std::string title;
};

// The two halves of SplitPerformerTitle.
PerformerAndTitle ExtractPerformerAndTitle(std::string_view line);

// From `<b id="performer41">Blue Owls</b> - <span id="title41">Night Train</span>`:
// "Blue Owls <**> Night Train". Without "</b>" the title is the performer again.
std::string SplitPerformerTitle(std::string_view line);

// From `... <small>(<a href="/id777">Mia Dale</a>)</small>`: "Mia Dale".
std::string ExtractAddedBy(std::string_view line);

// From `<div class="duration">3:41</div>`: "3:41".
std::string_view ExtractDuration(std::string_view line);

} // namespace brelisko
