// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TProgressIndicator shows how far one download has come: a blue bar over a
// grey band, the percentage in bold white over a black copy of itself, and a
// thin maroon frame. It draws nothing itself; it holds five ready-made child
// elements and moves and resizes them.
//
// Created by the download task list, which gives it a parent (the download
// list's viewport) and destroys it with its task; the control owns its five
// elements. It takes no mouse input, so a click on it reaches the list row
// beneath. UI thread only.

#include <QFrame>
#include <QImage>
#include <QLabel>

#include <cstdint>

class QResizeEvent;

namespace brelisko {

class TProgressIndicator : public QFrame {
public:
    explicit TProgressIndicator(QWidget* parent = nullptr);

    // The elements, owned by the control and stacked from bottom to top
    // BackImage, FillImage, ShadowLabel, TextLabel, FrameShape.
    QLabel* FillImage; // the bar, stretched to its own size
    QLabel* BackImage; // the grey band, stretched over the whole control
    QLabel* ShadowLabel; // the percentage in black
    QLabel* TextLabel; // the percentage in white
    QWidget* FrameShape; // the maroon outline over the whole control

    // Stored only: the picture changes with the next accepted position.
    void SetMax(std::int32_t max) { max_ = max; }
    void SetMin(std::int32_t min) { min_ = min; }
    // Moves the bar and the text when the position is accepted; a refused
    // one leaves everything, Position() included, as it was.
    void SetPosition(std::int32_t position);

    std::int32_t Max() const { return max_; }
    std::int32_t Min() const { return min_; }
    std::int32_t Position() const { return position_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetText(const QString& text);

    std::int32_t max_ = 100;
    std::int32_t min_ = 0;
    std::int32_t position_ = 0;
};

// The two bitmaps the indicator stretches, 24-bit and 14 rows high, each row
// one colour, lighter in the middle: the grey band (7 wide) and the blue bar
// (6 wide).
QImage IndicatorBackBitmap();
QImage IndicatorFillBitmap();

} // namespace brelisko
