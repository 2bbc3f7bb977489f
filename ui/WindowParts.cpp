#include "WindowParts.h"

#include <QStringList>

namespace brelisko {

QFont WindowFont()
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    return font;
}

QFrame* BevelPanel(QWidget* parent, const char* name, QRect place)
{
    auto* panel = Placed(new QFrame(parent), name, place);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setMidLineWidth(1);
    return panel;
}

QFrame* LoweredPanel(QWidget* parent, const char* name, QRect place)
{
    auto* panel = Placed(new QFrame(parent), name, place);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    return panel;
}

QLabel* Picture(QWidget* parent, const char* name, QRect place, const QPixmap& pixmap)
{
    auto* picture = Placed(new QLabel(parent), name, place);
    picture->setPixmap(pixmap);
    picture->setScaledContents(true);
    return picture;
}

QLabel* TransparentLabel(QWidget* parent, const char* name, QRect place, bool bold)
{
    auto* label = Placed(new QLabel(parent), name, place);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

} // namespace brelisko
