// SPDX-License-Identifier: GPL-3.0-or-later

#include "DisplayFormat.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brelisko {
namespace {

// Checks the texts shown to the user for durations, sizes, speeds, page numbers and errors. The
// tables concentrate on the values where a unit or form changes, on rounding, and on the ends of
// the integer types. Size and speed tests pass the decimal separator explicitly so that the
// machine's locale cannot change the result; one separate test covers the locale default.
TEST(FormatDuration, MinutesAndSecondsOrHoursMinutesAndSeconds)
{
    struct Case {
        std::uint32_t ms;
        bool withHours;
        std::string_view expected;
    };
    // Milliseconds are cut off, not rounded: 59999 still shows 59 seconds. The largest input is
    // 4294967 whole seconds, which is 1193 hours (4294800 seconds) and 167 seconds, or 02:47.
    // Hours are not wrapped at 24 or 100.
    const Case cases[] = {
        {0, false, "00:00"},
        {999, false, "00:00"},
        {59999, false, "00:59"},
        {225000, false, "03:45"},
        {3599999, false, "59:59"},
        {60000, true, "00:01:00"},
        {3725000, true, "01:02:05"},
        {360000000, true, "100:00:00"},
        {UINT32_MAX, true, "1193:02:47"},
        // An hour or more reads with its hours even without the flag.
        {3600000, false, "01:00:00"},
        {3725000, false, "01:02:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDuration(c.ms, c.withHours), c.expected) << c.ms << " ms";
}

TEST(FormatSizePair, UnitChosenByTheTotal)
{
    struct Case {
        std::int64_t total;
        std::int64_t done;
        std::string_view expected;
    };
    // One unit serves both numbers: a total of 5242880 selects MB, so 1310720 / 1048576 shows as
    // 1.25. A total one byte below 1 MB stays in KB and rounds up to 1024.00, and a negative total
    // falls under plain bytes.
    const Case cases[] = {
        {5242880, 1310720, "1.25 MB / 5.00 MB"},
        {500, 200, "200 Byte(s) / 500 Byte(s)"},
        {2047, 1000, "0.98 KB / 2.00 KB"},
        {1023, 0, "0 Byte(s) / 1023 Byte(s)"},
        {1024, 0, "0.00 KB / 1.00 KB"},
        {1048575, 1048575, "1024.00 KB / 1024.00 KB"},
        {1073741824, 536870912, "0.50 GB / 1.00 GB"},
        {INT64_MAX, INT64_MAX, "8589934592.00 GB / 8589934592.00 GB"},
        {-1, 5, "5 Byte(s) / -1 Byte(s)"},
        // A done count past the total keeps the total's unit.
        {2048, 4096000, "4000.00 KB / 2.00 KB"},
        // Exact halves round away from zero: 1152 bytes are 1.125 KB.
        {2048, 1152, "1.13 KB / 2.00 KB"},
        {2048, -1152, "-1.13 KB / 2.00 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSizePair(c.total, c.done, '.'), c.expected) << c.total << ", " << c.done;
}

TEST(FormatSpeed, BitsPerSecondInThreeForms)
{
    // The input is bytes per second and the output bits, but the unit is chosen by the bytes: 1023
    // gives 1023 * 8 = 8184 plain bits, 1024 gives 8.00 of the next unit. Eight times the smallest
    // 64-bit value does not fit in 64 bits, so the product needs a wider type or another way to
    // its digits. 1064960 gives exactly 8.125 and rounds to 8.13.
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, w1251<"0 Б/с">},
        {512, w1251<"4096 Б/с">},
        {1023, w1251<"8184 Б/с">},
        {-3, w1251<"-24 Б/с">},
        {INT64_MIN, w1251<"-73786976294838206464 Б/с">},
        {1024, w1251<"8.00 Кб/с">},
        {1536, w1251<"12.00 Кб/с">},
        {1048575, w1251<"8191.99 Кб/с">},
        {1048576, w1251<"8.00 Мб/с">},
        {1064960, w1251<"8.13 Мб/с">},
        {INT64_MAX, w1251<"70368744177664.00 Мб/с">},
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ(FormatSpeed(rate, '.'), expected) << rate << " bytes/s";
}

TEST(DisplayFormat, FractionsUseTheGivenSeparator)
{
    EXPECT_EQ(FormatSizePair(5242880, 1310720, ','), "1,25 MB / 5,00 MB");
    EXPECT_EQ(FormatSpeed(1536, ','), w1251<"12,00 Кб/с">);
    EXPECT_EQ(FormatSizePair(500, 200, ','), "200 Byte(s) / 500 Byte(s)");
}

TEST(DisplayFormat, SeparatorDefaultsToTheUserLocale)
{
    // The locale of the machine decides between the two, so the test compares with the separator
    // found instead of a fixed text.
    const char separator = UserDecimalSeparator();
    EXPECT_TRUE(separator == '.' || separator == ',') << "separator '" << separator << "'";
    EXPECT_EQ(FormatSpeed(1536), FormatSpeed(1536, separator));
}

TEST(FormatPageText, ShowsThePageCountedFromOne)
{
    // Pages are numbered from zero inside the program. The largest 32-bit index shows as
    // 2147483648, so the addition must be done in a wider type.
    EXPECT_EQ(FormatPageText(0), w1251<"Страница #1">);
    EXPECT_EQ(FormatPageText(-1), w1251<"Страница #0">);
    EXPECT_EQ(FormatPageText(41), w1251<"Страница #42">);
    EXPECT_EQ(FormatPageText(INT32_MAX), w1251<"Страница #2147483648">);
}

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The last character is compared with the full stop by its code. The slash comes directly
    // after it and gets a stop; the exclamation mark, closing bracket and blank come before it and
    // get none. Cyrillic letters lie above 127 in this code page, so they must be compared as
    // unsigned values to count as larger.
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found."},
        {"Unable to write to /x/settings.ini", "Unable to write to /x/settings.ini."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"List index out of bounds (3)", "List index out of bounds (3)"},
        {"trailing space ", "trailing space "},
        {"ends in a slash/", "ends in a slash/."},
        {"7", "7."},
        {"", ""},
        {w1251<"Ошибка">, w1251<"Ошибка.">},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(std::string(c.text)), c.expected) << c.text;
}

} // namespace
} // namespace brelisko
