// SPDX-License-Identifier: GPL-3.0-or-later

#include "SearchPageGenerator.h"

#include "Windows1251.h"

#include <array>
#include <string_view>

namespace brelisko::bench {
namespace {

// Builds benchmark text from the row counter alone, with no randomness or clock, so equal sizes
// give equal output. Both generators append whole units until the requested size is reached, so
// they can overshoot it but never cut a unit short.
constexpr std::array<std::string_view, 6> kPerformers = {
    "Blue Owls",
    w1251<"Кино">,
    "Rock &amp; Roll Band",
    w1251<"Ночные снайперы">,
    "The &quot;Quotes&quot;",
    w1251<"Сплин">,
};
// Five titles against six performers: the lengths share no factor, so a pairing recurs only after
// 30 rows.
constexpr std::array<std::string_view, 5> kTitles = {
    "Night Train",
    w1251<"Группа крови">,
    "It&#39;s Late",
    w1251<"Романс">,
    "Song &#8470; 5",
};

} // namespace

std::string GenerateSearchPage(std::size_t bytes)
{
    std::string page(w1251<R"(<html><head><title>Поиск</title></head><body>)">);
    page += "\r\n";
    // The spare room takes the last row's overshoot and the closing tags without another
    // allocation.
    page.reserve(bytes + 1024);
    for (std::size_t row = 0; page.size() < bytes; ++row) {
        const std::string id = std::to_string(row);
        page += "<div class=\"audioRow\" id=\"audio" + id + "\">\r\n";
        page += "<table><tr><td class=\"play\">\r\n";
        page += "<img class=\"playimg\" onclick=\"return operate(" + id + ","
            + std::to_string(100 + row % 900) + "," + std::to_string(1000 + row % 77777) + ",'f" + id
            + "a9c'," + std::to_string(60 + row % 400) + ");\" src=\"images/play.gif\">\r\n";
        page += "</td><td class=\"info\">\r\n";
        page += "<b id=\"performer" + id + "\">" + std::string(kPerformers[row % kPerformers.size()])
            + "</b> - <span id=\"title" + id + "\">" + std::string(kTitles[row % kTitles.size()])
            + " <small>(<a href=\"/id" + std::to_string(row % 5000) + "\">Member " + id
            + "</a>)</small></span>\r\n";
        // The seconds stay between 10 and 59, so they need no zero padding; row 61 gives 1:21.
        page += "</td><td><div class=\"duration\">" + std::to_string(row % 10) + ":"
            + std::to_string(10 + row % 50) + "</div></td></tr></table>\r\n";
        page += "</div>\r\n";
    }
    page += "</body></html>\r\n";
    return page;
}

std::string GenerateDistinctReferences(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + 32);
    // Counting up from 1000 never repeats a reference; asking for 10 bytes gives x&#1000;x&#1001;,
    // which is 16.
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "x&#" + std::to_string(1000 + i) + ";";
    return text;
}

} // namespace brelisko::bench
