// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowParts.h"

#include <QStringList>

namespace brelisko {

// The panel, picture and label builders create a control under the given parent, name and place it
// through Placed, then style it. The returned pointer is not the caller's to delete while a parent
// holds it: Qt deletes children with their parent.
QFont WindowFont()
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    // Pixels, not points, so the text keeps its size in these pixel layouts whatever the screen's
    // DPI.
    font.setPixelSize(11);
    return font;
}

void SetBevel(QFrame& frame, Bevel bevel)
{
    frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame.setLineWidth(1);
    frame.setMidLineWidth(bevel == Bevel::LoweredOuterRaisedInner ? 1 : 0);
}

void SetBold(QWidget& widget)
{
    // Changes a copy of the current font, so family and size stay.
    QFont font = widget.font();
    font.setBold(true);
    widget.setFont(font);
}

QFrame* BevelPanel(QWidget* parent, const char* name, QRect place)
{
    auto* panel = Placed(new QFrame(parent), name, place);
    SetBevel(*panel, Bevel::LoweredOuterRaisedInner);
    return panel;
}

QFrame* LoweredPanel(QWidget* parent, const char* name, QRect place)
{
    auto* panel = Placed(new QFrame(parent), name, place);
    SetBevel(*panel, Bevel::Lowered);
    return panel;
}

QLabel* Picture(QWidget* parent, const char* name, QRect place, const QPixmap& pixmap)
{
    auto* picture = Placed(new QLabel(parent), name, place);
    picture->setPixmap(pixmap);
    // Proportions are not kept: a 16x16 pixmap in a 32x16 place is drawn twice as wide.
    picture->setScaledContents(true);
    return picture;
}

QLabel* TransparentLabel(QWidget* parent, const char* name, QRect place, bool bold)
{
    auto* label = Placed(new QLabel(parent), name, place);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    if (bold)
        SetBold(*label);
    return label;
}

} // namespace brelisko
