// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How durations, byte counts and transfer rates read on screen: the download
// list's size, speed and time-left columns, the player's clock and the
// status bar.

#include <cstdint>
#include <string>

namespace brelisko {

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG), read
// once; "." when the locale names none that Windows-1251 can show.
char UserDecimalSeparator();

// Whole seconds, the remainder of the milliseconds dropped. With hours:
// "01:02:05" (hours print all their digits past 99). Without: "03:45", and
// from one hour on the form with hours, so a long track still reads right.
std::string FormatDuration(std::uint32_t milliseconds, bool withHours);

// done + " / " + total, both in the unit the total selects: GB, MB or KB with
// two decimals, or plain " Byte(s)" below 1 KB (a negative total too).
std::string FormatSizePair(
    std::int64_t total, std::int64_t done, char decimalSeparator = UserDecimalSeparator());

// Bytes per second shown as bits per second: "4096 Б/с", "12.00 Кб/с",
// "8.00 Мб/с".
std::string FormatSpeed(std::int64_t bytesPerSecond, char decimalSeparator = UserDecimalSeparator());

// The caption of the search page on show: "Страница #" and the 0-based page
// number plus one, so page -1 reads "Страница #0".
std::string FormatPageText(std::int32_t pageNumber);

// An error's text as the error box shows it: a full stop added when the last
// character sorts after "." in the code page, so a text that already ends in
// ".", "!", ")" or a space gets none.
std::string ErrorBoxText(std::string text);

} // namespace brelisko
