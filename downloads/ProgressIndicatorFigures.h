// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The numbers behind a download's progress indicator: which positions it
// takes, the percentage it shows, the width of its bar and where its
// elements go for a given size. Plain functions of their arguments, so the
// control only moves widgets and these can be checked without a display.
//
// Every function is exact for all 32-bit arguments in its domain: products
// that outgrow 32 (or 64) bits are formed in wider integers, never in
// floating point.

#include <cstdint>

namespace brelisko {

// Whether the indicator takes `position`: not above `max`, above 0, and only
// while `max` is above both 0 and `min`. A refused position changes nothing.
bool PositionAccepted(std::int32_t position, std::int32_t max, std::int32_t min);

// position × 100 / max, the remainder dropped: 0 to 100.
// Throws std::out_of_range unless 0 <= position <= max and max > 0.
std::int32_t PositionPercent(std::int32_t position, std::int32_t max);

// The bar's width in a control `width` pixels wide: N + 1, where N is the
// integer nearest to (width − 2) × (position − min) / max + 1, an exact half
// going to the even neighbour. The bar starts one pixel in, so a full bar
// (position == max, min 0) is `width` wide; the smallest, for a position just
// above 0, is 2.
// A position below a positive `min` gives a negative width (no bar). A
// negative `min` can call for a bar wider than 32 bits hold; the result is
// then clamped to the 32-bit range, which is far wider than any control.
// Throws std::out_of_range unless max > 0.
std::int32_t FillWidth(std::int32_t width, std::int32_t position, std::int32_t min, std::int32_t max);

// Where the indicator's elements go when it takes the size width × height.
// The black shadow text sits one pixel up and left of the white text, both
// starting a little left of the middle; the labels are `labelWidth` wide
// until their text next changes.
struct IndicatorLayout {
    std::int32_t fillHeight;
    std::int32_t shadowLeft;
    std::int32_t shadowTop;
    std::int32_t textLeft;
    std::int32_t textTop;
    std::int32_t labelWidth;
};

// Throws std::out_of_range for a negative size.
IndicatorLayout LayoutForSize(std::int32_t width, std::int32_t height);

} // namespace brelisko
