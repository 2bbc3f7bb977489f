// SPDX-License-Identifier: GPL-3.0-or-later

#include "KeyboardControls.h"

#include "AccessibleControls.h"
#include "ErrorBox.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace brelisko {

// Lets a picture act as a button and a panel as a slider by turning keys and clicks into callbacks
// set from outside. OnPress and SetValue run through Guarded, so what they throw ends in the error
// box. Each control's constructor makes a FocusRing as its child, which follows the control's
// focus and size through an event filter and is deleted with it.
PictureButton::PictureButton(QWidget* parent) : QLabel(parent)
{
    // Before a screen reader first asks what the picture is.
    InstallAccessibleControls();
    setFocusPolicy(Qt::StrongFocus);
    new FocusRing(this);
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // A held key presses once: its auto-repeat events go on to QLabel.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)
        && !event->isAutoRepeat() && OnPress) {
        Guarded([this] { OnPress(); })();
        return;
    }
    QLabel::keyPressEvent(event);
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A click: the left button released over the picture it was pressed on.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnPress) {
        Guarded([this] { OnPress(); })();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

SliderFrame::SliderFrame(QWidget* parent) : QFrame(parent)
{
    InstallAccessibleControls();
    setFocusPolicy(Qt::StrongFocus);
    new FocusRing(this);
}

void SliderFrame::ValueChanged()
{
    if (!QAccessible::isActive() || !Value)
        return;
    QAccessibleValueChangeEvent event(this, Value());
    QAccessible::updateAccessibility(&event);
}

void SliderFrame::keyPressEvent(QKeyEvent* event)
{
    if (!Value || !Maximum || !SetValue) {
        QFrame::keyPressEvent(event);
        return;
    }
    const int value = Value();
    int wanted = value;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        wanted = value - Step;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        wanted = value + Step;
        break;
    case Qt::Key_Home:
        wanted = 0;
        break;
    case Qt::Key_End:
        wanted = Maximum();
        break;
    default:
        QFrame::keyPressEvent(event);
        return;
    }
    // With Step 5 and a maximum of 100, Right at 98 wants 103 and gets 100. The inner max keeps
    // the upper bound from falling below 0, which std::clamp requires.
    wanted = std::clamp(wanted, 0, std::max(Maximum(), 0));
    if (wanted != value)
        Guarded([this, wanted] { SetValue(wanted); })();
}

FocusRing::FocusRing(QWidget* target) : QWidget(target)
{
    // The ring covers the whole target and would otherwise take its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    auto* target = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        setGeometry(target->rect());
        // Children added to the target after the ring would otherwise cover it.
        raise();
        show();
        break;
    case QEvent::FocusOut:
        hide();
        break;
    case QEvent::Resize:
        setGeometry(target->rect());
        break;
    default:
        break;
    }
    // False lets the target still handle the event itself.
    return false;
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    painter.setPen(pen);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so unshrunk its
    // right and bottom edges would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace brelisko
