// SPDX-License-Identifier: GPL-3.0-or-later

#include "DisplayFormat.h"

#include "Windows1251.h"

#include <cstdio>
#include <locale>
#include <stdexcept>

namespace brelisko {
namespace {

// Exact room for a byte count times 100 or a rate times 8.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

std::string DecimalText(Int128 value)
{
    const bool negative = value < 0;
    // The conversion to unsigned comes before the negation, because negating the lowest signed
    // value would overflow while unsigned arithmetic wraps to the right magnitude.
    UInt128 magnitude = negative ? -static_cast<UInt128>(value) : static_cast<UInt128>(value);
    // Digits come out lowest first, so each goes in at the front. The body runs before the test,
    // which gives "0" for zero.
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

// count / divisor to two decimals, rounded half away from zero, in exact
// integer arithmetic: 1.125 KB reads "1.13", as a user rounds.
std::string FixedTwoDecimals(std::int64_t count, std::int64_t divisor, char separator)
{
    // Widened before multiplying, since a large 64-bit count times 100 no longer fits in 64 bits.
    const Int128 scaled = Int128{count} * 100;
    Int128 hundredths = scaled / divisor;
    const Int128 remainder = scaled % divisor;
    // Division truncates toward zero and the remainder takes the sign of count, so each direction
    // has its own test; both rely on a positive divisor. For 1152 / 1024, 115200 gives 112 with
    // remainder 512, and 1024 >= 1024 lifts it to 113.
    if (remainder * 2 >= divisor)
        ++hundredths;
    else if (remainder * 2 <= -divisor)
        --hundredths;

    // The sign is read after rounding, so -1 byte in KB gives "0.00" without a minus. It is
    // written separately because -0.50 has a whole part of 0, which would lose it.
    const bool negative = hundredths < 0;
    const Int128 magnitude = negative ? -hundredths : hundredths;
    const int fraction = static_cast<int>(magnitude % 100);
    std::string text = (negative ? "-" : "") + DecimalText(magnitude / 100);
    text += separator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

char ReadUserDecimalSeparator()
{
    try {
        const std::locale user("");
        const char separator = std::use_facet<std::numpunct<char>>(user).decimal_point();
        const auto byte = static_cast<unsigned char>(separator);
        // Only printable ASCII other than the space passes; the unsigned cast keeps bytes from
        // 0x80 up from comparing as negative.
        return byte > 0x20 && byte < 0x7F ? separator : '.';
    } catch (const std::runtime_error&) {
        // The environment names a locale this system lacks; the C library
        // falls back to its own numbers in that case, and so do we.
        return '.';
    }
}

} // namespace

char UserDecimalSeparator()
{
    // Initialised on the first call, so a later change of locale goes unnoticed.
    static const char separator = ReadUserDecimalSeparator();
    return separator;
}

std::string FormatDuration(std::uint32_t milliseconds, bool withHours)
{
    // 3725999 ms gives 3725 s, then 62 min, then 1 h 2 min 5 s.
    const std::uint32_t totalSeconds = milliseconds / 1000;
    const std::uint32_t seconds = totalSeconds % 60;
    const std::uint32_t totalMinutes = totalSeconds / 60;
    const std::uint32_t minutes = totalMinutes % 60;
    const std::uint32_t hours = totalMinutes / 60;

    char text[32];
    if (withHours || hours > 0)
        std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%.2u:%.2u", minutes, seconds);
    return text;
}

std::string FormatSizePair(std::int64_t total, std::int64_t done, char decimalSeparator)
{
    struct Unit {
        std::int64_t divisor;
        const char* suffix;
    };
    static constexpr Unit kUnits[] = {
        {std::int64_t{1} << 30, " GB"},
        {std::int64_t{1} << 20, " MB"},
        {std::int64_t{1} << 10, " KB"},
    };
    for (const Unit& unit : kUnits) {
        // Units run from largest to smallest, and the choice precedes rounding: a total of 1048575
        // stays in KB and reads "1024.00 KB".
        if (total / unit.divisor >= 1) {
            return FixedTwoDecimals(done, unit.divisor, decimalSeparator) + unit.suffix + " / "
                + FixedTwoDecimals(total, unit.divisor, decimalSeparator) + unit.suffix;
        }
    }
    return DecimalText(done) + " Byte(s) / " + DecimalText(total) + " Byte(s)";
}

std::string FormatSpeed(std::int64_t bytesPerSecond, char decimalSeparator)
{
    // The thresholds compare bytes, not the bits shown, so 1023 prints as 8184. Negative rates
    // also land here.
    if (bytesPerSecond < 1024)
        return DecimalText(Int128{bytesPerSecond} * 8) + std::string(w1251<" Б/с">);
    // v / 1024 * 8 and v / 1048576 * 8, i.e. v / 128 and v / 131072.
    if (bytesPerSecond < (std::int64_t{1} << 20))
        return FixedTwoDecimals(bytesPerSecond, 128, decimalSeparator) + std::string(w1251<" Кб/с">);
    return FixedTwoDecimals(bytesPerSecond, 131072, decimalSeparator) + std::string(w1251<" Мб/с">);
}

std::string FormatPageText(std::int32_t pageNumber)
{
    // Widened first so that adding one to the largest page number cannot overflow.
    return std::string(w1251<"Страница #">) + std::to_string(std::int64_t{pageNumber} + 1);
}

std::string ErrorBoxText(std::string text)
{
    // Compared as unsigned so Cyrillic letters, which lie above 0x7F, count as greater than ".";
    // the empty test must precede back().
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace brelisko
