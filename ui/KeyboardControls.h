// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The player panel's own controls made reachable without a mouse: a picture
// that acts as a button, a panel that acts as a slider, and the focus ring
// that shows which of them has the keyboard. Each says to a screen reader
// what it is (AccessibleControls.h). Owned by their parent widgets; UI
// thread.

#include <QFrame>
#include <QLabel>

#include <functional>

namespace brelisko {

// A picture that takes the focus and is pressed by a click, Space or Enter.
class PictureButton : public QLabel {
public:
    explicit PictureButton(QWidget* parent);

    // What a click, a key or a screen reader's press does.
    std::function<void()> OnPress;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A panel that stands for a value from 0 to Maximum(): the arrow keys move it
// by Step, Home and End to its ends.
class SliderFrame : public QFrame {
public:
    explicit SliderFrame(QWidget* parent);

    int Step = 5;
    std::function<int()> Value;
    std::function<int()> Maximum;
    // Asked for a value within 0 to Maximum().
    std::function<void(int)> SetValue;
    // The value as the panel writes it, for a screen reader.
    std::function<QString()> Description;

    // Tells a screen reader that the value has changed.
    void ValueChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A dotted frame over `target` while it has the keyboard focus; the target's
// children cover the target, so the frame is drawn by a child of its own.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brelisko
