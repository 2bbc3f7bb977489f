// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgressIndicatorFigures.h"

#include <limits>
#include <stdexcept>

namespace brelisko {
namespace {

// (width − 2) × (position − min) reaches about 2^63 in magnitude, and adding
// max can pass the 64-bit range: the bar's arithmetic needs one size more.
__extension__ typedef __int128 Wide;

// numerator / denominator rounded to the nearest integer, an exact half to
// the even one. denominator > 0.
Wide DivideHalfToEven(Wide numerator, Wide denominator)
{
    // C++ division truncates towards zero; step down to the floor so the
    // remainder is never negative and one rule serves both signs.
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder < 0) {
        quotient -= 1;
        remainder += denominator;
    }
    const Wide twice = 2 * remainder;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0))
        quotient += 1;
    return quotient;
}

std::int32_t ClampTo32(Wide value)
{
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    if (value < lowest)
        return lowest;
    if (value > highest)
        return highest;
    return static_cast<std::int32_t>(value);
}

} // namespace

bool PositionAccepted(std::int32_t position, std::int32_t max, std::int32_t min)
{
    return !(position > max || max <= min || position <= 0 || max <= 0);
}

std::int32_t PositionPercent(std::int32_t position, std::int32_t max)
{
    if (max <= 0 || position < 0 || position > max)
        throw std::out_of_range("position outside 0..max");
    return static_cast<std::int32_t>(std::int64_t{position} * 100 / max);
}

std::int32_t FillWidth(std::int32_t width, std::int32_t position, std::int32_t min, std::int32_t max)
{
    if (max <= 0)
        throw std::out_of_range("maximum not above 0");
    // (width − 2) × (position − min) / max + 1 over the common denominator max.
    const Wide numerator = (Wide{width} - 2) * (Wide{position} - min) + max;
    return ClampTo32(DivideHalfToEven(numerator, max) + 1);
}

IndicatorLayout LayoutForSize(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        throw std::out_of_range("negative size");
    return IndicatorLayout{
        .fillHeight = height - 1,
        .shadowLeft = width / 2 - 12,
        .shadowTop = height / 2 - 9,
        .textLeft = width / 2 - 11,
        .textTop = height / 2 - 8,
        .labelWidth = width,
    };
}

} // namespace brelisko
