// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Small builders for the windows' fixed layouts: every control gets its
// object name (tests and the probe find controls by it) and its place in
// pixels inside its parent.

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QString>

namespace brelisko {

// Names the widget and puts it at `place` inside its parent.
template <class Widget> Widget* Placed(Widget* widget, const char* name, QRect place)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

// The windows' font: a plain sans serif 11 pixels high.
QFont WindowFont();

enum class Bevel {
    Lowered,
    // A lowered outer and a raised inner bevel.
    LoweredOuterRaisedInner,
};
void SetBevel(QFrame& frame, Bevel bevel);

void SetBold(QWidget& widget);

QFrame* BevelPanel(QWidget* parent, const char* name, QRect place);

// A panel with one lowered bevel.
QFrame* LoweredPanel(QWidget* parent, const char* name, QRect place);

// A picture stretched over its place.
QLabel* Picture(QWidget* parent, const char* name, QRect place, const QPixmap& pixmap);

// A label whose text is drawn straight on what lies beneath it.
QLabel* TransparentLabel(QWidget* parent, const char* name, QRect place, bool bold);

} // namespace brelisko
