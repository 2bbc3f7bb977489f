// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgressIndicatorFigures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>

namespace brelisko {
namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

__extension__ typedef __int128 Wide;

// The bar rule read literally: of the integers around the exact value
// (width − 2) × (position − min) / max + 1, the nearest, a tie going to the
// even one; then one more, kept to the 32-bit range.
std::int32_t LiteralFillWidth(std::int32_t width, std::int32_t position, std::int32_t min, std::int32_t max)
{
    // Every distance is kept multiplied by max, so all of it stays exact.
    const Wide scaled = (Wide{width} - 2) * (Wide{position} - min) + max;
    const Wide near = scaled / max;
    Wide best = near - 1;
    for (Wide candidate = near; candidate <= near + 1; ++candidate) {
        const Wide distance = scaled - candidate * max;
        const Wide bestDistance = scaled - best * max;
        const Wide absolute = distance < 0 ? -distance : distance;
        const Wide bestAbsolute = bestDistance < 0 ? -bestDistance : bestDistance;
        if (absolute < bestAbsolute || (absolute == bestAbsolute && candidate % 2 == 0))
            best = candidate;
    }
    const Wide result = best + 1;
    if (result > kMax32)
        return kMax32;
    if (result < kMin32)
        return kMin32;
    return static_cast<std::int32_t>(result);
}

TEST(ProgressIndicatorFigures, WhichPositionsAreTaken)
{
    struct Case {
        std::int32_t position;
        std::int32_t max;
        std::int32_t min;
        bool accepted;
    };
    const Case cases[] = {
        {500, 1000, 0, true},
        {1000, 1000, 0, true},
        {1, 1, 0, true},
        {1, kMax32, 0, true},
        {kMax32, kMax32, kMin32, true},
        // Above the maximum, nothing yet, or negative.
        {1001, 1000, 0, false},
        {kMax32, kMax32 - 1, 0, false},
        {0, 1000, 0, false},
        {-1, 1000, 0, false},
        {kMin32, 1000, 0, false},
        // A maximum of 0: the content length is not known yet.
        {0, 0, 0, false},
        {1, 0, 0, false},
        // The maximum not above the minimum, or not above 0.
        {5, 5, 5, false},
        {5, 5, 6, false},
        {1, -1, -5, false},
        {-2, -1, -5, false},
        // A position below a positive minimum is still taken.
        {1, 10, 5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PositionAccepted(c.position, c.max, c.min), c.accepted)
            << c.position << " of " << c.min << ".." << c.max;
}

TEST(ProgressIndicatorFigures, PercentAndBarForAcceptedPositions)
{
    struct Case {
        std::int32_t width;
        std::int32_t position;
        std::int32_t min;
        std::int32_t max;
        std::int32_t percent;
        std::int32_t fill;
    };
    const Case cases[] = {
        {200, 500, 0, 1000, 50, 101},
        // 198 / 4 + 1 = 50.5: the even neighbour.
        {200, 1, 0, 4, 25, 51},
        // 202 / 4 + 1 = 51.5: the even neighbour is above.
        {204, 1, 0, 4, 25, 53},
        // The percentage drops its remainder; the bar rounds.
        {200, 999, 0, 1000, 99, 200},
        {200, 1000, 0, 1000, 100, 200},
        {200, kMax32, 0, kMax32, 100, 200},
        {200, 2, 0, 3, 66, 134},
        // Past the 32-bit range in both products.
        {200, 6000000, 0, 12000000, 50, 101},
        {200, kMax32 / 2, 0, kMax32, 49, 101},
        {kMax32, kMax32, 0, kMax32, 100, kMax32},
        {kMax32, 1, 0, kMax32, 0, 3},
        // The smallest bar.
        {200, 1, 0, kMax32, 0, 2},
        {200, 1, 0, 1000, 0, 2},
        // Narrow controls: with a minimum of 0 the bar lies between 2 and
        // the control's width, for widths under 2 as well.
        {2, 1, 0, 2, 50, 2},
        {1, 1, 0, 2, 50, 1},
        {0, 1, 0, 1, 100, 0},
        // A minimum above 0: the bar starts further left, below it behind
        // the left edge; ties below 0 go to the even neighbour too.
        {200, 6, 2, 10, 60, 81},
        {200, 1, 2, 4, 25, -47},
        {196, 1, 2, 4, 25, -47},
        // A negative minimum calls for more than the control's width.
        {200, 10, -10, 10, 100, 398},
        {200, 1, kMin32, 1, 100, kMax32},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PositionAccepted(c.position, c.max, c.min));
        EXPECT_EQ(PositionPercent(c.position, c.max), c.percent) << c.position << " of " << c.max;
        EXPECT_EQ(FillWidth(c.width, c.position, c.min, c.max), c.fill)
            << "width " << c.width << ", " << c.position << " of " << c.min << ".." << c.max;
    }
}

TEST(ProgressIndicatorFigures, OutsideTheirDomainTheFiguresThrow)
{
    EXPECT_THROW(PositionPercent(0, 0), std::out_of_range);
    EXPECT_THROW(PositionPercent(1, -1), std::out_of_range);
    EXPECT_THROW(PositionPercent(-1, 10), std::out_of_range);
    EXPECT_THROW(PositionPercent(11, 10), std::out_of_range);
    EXPECT_EQ(PositionPercent(0, 10), 0);
    EXPECT_THROW(FillWidth(200, 0, 0, 0), std::out_of_range);
    EXPECT_THROW(FillWidth(200, 1, 0, kMin32), std::out_of_range);
    EXPECT_THROW(LayoutForSize(-1, 16), std::out_of_range);
    EXPECT_THROW(LayoutForSize(200, -1), std::out_of_range);
}

// Any 32-bit values, against the literal rule and, away from ties, against
// a floating-point estimate of the exact value.
TEST(ProgressIndicatorFigures, BarWidthIsExactForAnyValues)
{
    constexpr std::array<std::int32_t, 11> edges{
        kMin32, kMin32 + 1, -2, -1, 0, 1, 2, 3, 199, kMax32 - 1, kMax32};
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::int32_t> any(kMin32, kMax32);
    std::uniform_int_distribution<std::size_t> edgeIndex(0, edges.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    const auto draw = [&] { return coin(random) == 0 ? edges[edgeIndex(random)] : any(random); };

    for (int i = 0; i < 200000; ++i) {
        const std::int32_t width = draw();
        const std::int32_t position = draw();
        const std::int32_t min = draw();
        std::int32_t max = draw();
        // Only a positive maximum has a bar.
        if (max <= 0)
            max = max == kMin32 || max == 0 ? 1 : -max;
        const std::int32_t fill = FillWidth(width, position, min, max);
        ASSERT_EQ(fill, LiteralFillWidth(width, position, min, max))
            << "width " << width << ", " << position << " of " << min << ".." << max;
        const long double exact
            = (static_cast<long double>(width) - 2) * (static_cast<long double>(position) - min) / max + 1;
        const bool nearTie = std::fabs(exact - std::floor(exact) - 0.5L) < 1e-6L;
        if (!nearTie && std::fabs(exact) < kMax32 / 2) {
            ASSERT_EQ(fill, std::round(exact) + 1)
                << "width " << width << ", " << position << " of " << min << ".." << max;
        }
        if (PositionAccepted(position, max, min)) {
            const std::int32_t percent = PositionPercent(position, max);
            ASSERT_GE(percent, 0);
            ASSERT_LE(percent, 100);
            ASSERT_LE(Wide{percent} * max, Wide{position} * 100);
            ASSERT_GT(Wide{percent + 1} * max, Wide{position} * 100);
            if (min == 0) {
                ASSERT_GE(fill, width >= 2 ? 2 : width);
                ASSERT_LE(fill, width >= 2 ? width : 2);
            }
        }
    }
}

TEST(ProgressIndicatorFigures, LayoutForASize)
{
    struct Case {
        std::int32_t width;
        std::int32_t height;
        IndicatorLayout expected;
    };
    const Case cases[] = {
        // The task list's size: bar rows 1 to 15, black text from 88, −1,
        // white from 89, 0.
        {200, 16,
            {.fillHeight = 15,
                .shadowLeft = 88,
                .shadowTop = -1,
                .textLeft = 89,
                .textTop = 0,
                .labelWidth = 200}},
        // Odd sizes drop the remainder of their halves.
        {201, 17,
            {.fillHeight = 16,
                .shadowLeft = 88,
                .shadowTop = -1,
                .textLeft = 89,
                .textTop = 0,
                .labelWidth = 201}},
        {185, 41,
            {.fillHeight = 40,
                .shadowLeft = 80,
                .shadowTop = 11,
                .textLeft = 81,
                .textTop = 12,
                .labelWidth = 185}},
        {0, 0,
            {.fillHeight = -1,
                .shadowLeft = -12,
                .shadowTop = -9,
                .textLeft = -11,
                .textTop = -8,
                .labelWidth = 0}},
        {kMax32, kMax32,
            {.fillHeight = kMax32 - 1,
                .shadowLeft = kMax32 / 2 - 12,
                .shadowTop = kMax32 / 2 - 9,
                .textLeft = kMax32 / 2 - 11,
                .textTop = kMax32 / 2 - 8,
                .labelWidth = kMax32}},
    };
    for (const Case& c : cases) {
        const IndicatorLayout layout = LayoutForSize(c.width, c.height);
        const std::array actual{layout.fillHeight, layout.shadowLeft, layout.shadowTop, layout.textLeft,
            layout.textTop, layout.labelWidth};
        const std::array expected{c.expected.fillHeight, c.expected.shadowLeft, c.expected.shadowTop,
            c.expected.textLeft, c.expected.textTop, c.expected.labelWidth};
        EXPECT_EQ(actual, expected) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace brelisko
