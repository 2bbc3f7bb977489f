// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgressIndicator.h"

#include "AccessibleControls.h"

#include "ProgressIndicatorFigures.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace brelisko {
namespace {

constexpr int kBitmapRows = 14;
using RowColours = std::array<QRgb, kBitmapRows>;

// Each row of a bitmap, top first.
constexpr RowColours kBackRows{
    0x696969,
    0x8d8d8d,
    0x959595,
    0x9e9e9e,
    0xa5a5a5,
    0xaeaeae,
    0xb6b6b6,
    0xb9b9b9,
    0xb0b0b0,
    0xa8a8a8,
    0xa0a0a0,
    0x989898,
    0x909090,
    0x888888,
};
constexpr RowColours kFillRows{
    0x0b0b69,
    0x1c1c8c,
    0x2c2b93,
    0x3c3b9a,
    0x4c4ba1,
    0x5c5ba9,
    0x6d6baf,
    0x7270b2,
    0x6260ab,
    0x5251a4,
    0x41409c,
    0x313095,
    0x21218e,
    0x111187,
};

QImage RowBitmap(int width, const RowColours& rows)
{
    QImage image(width, kBitmapRows, QImage::Format_RGB888);
    for (int y = 0; y < kBitmapRows; ++y) {
        const QColor colour = QColor::fromRgb(rows[static_cast<std::size_t>(y)]);
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colour);
    }
    return image;
}

// Stretched without smoothing, as the platform's own stretch does: every
// row of the band keeps one of the bitmap's colours instead of a blend of
// two neighbours.
class StretchedImage : public QLabel {
public:
    StretchedImage(QWidget* parent, const QImage& bitmap) : QLabel(parent)
    {
        setPixmap(QPixmap::fromImage(bitmap));
        setScaledContents(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(rect(), pixmap());
    }
};

class FrameOutline : public QWidget {
public:
    explicit FrameOutline(QWidget* parent) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(QColor(128, 0, 0), 1));
        painter.setBrush(Qt::NoBrush);
        // The outline's right and bottom lines on the last column and row.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QLabel* PercentLabel(QWidget* parent, const QColor& colour)
{
    auto* label = new QLabel(QStringLiteral("0%"), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(QStringLiteral("Tahoma"), 10, QFont::Bold);
    // Where Tahoma is missing the font matcher puts another face in its
    // place; the hint makes that a sans serif.
    font.setStyleHint(QFont::SansSerif);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    return label;
}

template <class Element> Element* Named(Element* element, const char* name)
{
    element->setObjectName(QString::fromLatin1(name));
    return element;
}

} // namespace

TProgressIndicator::TProgressIndicator(QWidget* parent) : QFrame(parent)
{
    InstallAccessibleControls();
    setFrameShape(QFrame::NoFrame);
    // The control lies over a row of the download list: a click on it must
    // select that row, so the list gets the mouse, not the control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(185, 41);

    // Created bottom first: later children lie on top.
    BackImage = Named(new StretchedImage(this, IndicatorBackBitmap()), "BackImage");
    BackImage->setGeometry(rect());
    FillImage = Named(new StretchedImage(this, IndicatorFillBitmap()), "FillImage");
    FillImage->setGeometry(1, 1, 0, height());
    ShadowLabel = Named(PercentLabel(this, Qt::black), "ShadowLabel");
    ShadowLabel->move(width() / 2, 0);
    TextLabel = Named(PercentLabel(this, Qt::white), "TextLabel");
    TextLabel->move(width() / 2 - 1, 0);
    FrameShape = Named(new FrameOutline(this), "FrameShape");
    FrameShape->setGeometry(rect());
}

void TProgressIndicator::SetPosition(std::int32_t position)
{
    if (!PositionAccepted(position, max_, min_))
        return;
    const std::int32_t percent = PositionPercent(position, max_);
    // A position below Min calls for a negative width: no bar.
    FillImage->resize(std::max(0, FillWidth(width(), position, min_, max_)), FillImage->height());
    SetText(QStringLiteral("%1%").arg(percent));
    position_ = position;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, position_);
        QAccessible::updateAccessibility(&event);
    }
}

void TProgressIndicator::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const IndicatorLayout layout = LayoutForSize(width(), height());
    BackImage->setGeometry(rect());
    FrameShape->setGeometry(rect());
    FillImage->resize(FillImage->width(), std::max(0, layout.fillHeight));
    ShadowLabel->setGeometry(layout.shadowLeft, layout.shadowTop, layout.labelWidth, ShadowLabel->height());
    TextLabel->setGeometry(layout.textLeft, layout.textTop, layout.labelWidth, TextLabel->height());
}

void TProgressIndicator::SetText(const QString& text)
{
    // The labels keep their left and top and take the new text's size.
    for (QLabel* label : {ShadowLabel, TextLabel}) {
        label->setText(text);
        label->adjustSize();
    }
}

QImage IndicatorBackBitmap()
{
    return RowBitmap(7, kBackRows);
}

QImage IndicatorFillBitmap()
{
    return RowBitmap(6, kFillRows);
}

} // namespace brelisko
