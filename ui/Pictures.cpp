// SPDX-License-Identifier: GPL-3.0-or-later

#include "Pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <string>

namespace brelisko::pictures {
namespace {

// ---------------------------------------------------------------------------
// Colours

constexpr QColor Rgb(unsigned rgb, int alpha = 255)
{
    // Each channel is shifted down and masked: 0x6b8cc4 gives red 0x6b, green 0x8c and blue 0xc4.
    // Bits above the low 24 are dropped, so opacity comes from alpha alone, not from an 0xAARRGGBB
    // value.
    return QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
        static_cast<int>(rgb & 0xff), alpha);
}

// A shape's colours: its gradient runs from light at the top to base at the
// bottom, and a one-pixel edge outlines it.
struct Tone {
    // PaintShape puts this colour at the top of the shape; PaintDisc puts it at the highlight, up
    // and left of the centre.
    QColor light;
    QColor base;
    QColor edge;
};

// The tones are filled by position as light, base, edge. Swapped values still compile and only
// show as a wrong picture.
constexpr Tone kNavy{Rgb(0x6b8cc4), Rgb(0x284a86), Rgb(0x132b57)};
constexpr Tone kBlue{Rgb(0x9ccaf5), Rgb(0x3a7ccf), Rgb(0x1d4d90)};
constexpr Tone kGreen{Rgb(0xa6e283), Rgb(0x4ba533), Rgb(0x2a6a1b)};
constexpr Tone kRed{Rgb(0xf7958a), Rgb(0xd6382b), Rgb(0x8c1a11)};
constexpr Tone kOrange{Rgb(0xffcb74), Rgb(0xf08a12), Rgb(0xa35604)};
constexpr Tone kFolderFront{Rgb(0xffe995), Rgb(0xf3c23a), Rgb(0xa97d0c)};
constexpr Tone kFolderBack{Rgb(0xf1d072), Rgb(0xd6a52a), Rgb(0x9c720c)};
constexpr Tone kSteel{Rgb(0xeef1f4), Rgb(0x9ea8b3), Rgb(0x545f6b)};
constexpr Tone kDarkSteel{Rgb(0xb9c2cc), Rgb(0x59646f), Rgb(0x2f3740)};
constexpr Tone kPaper{Rgb(0xffffff), Rgb(0xe9edf2), Rgb(0x75808d)};
constexpr Tone kCloud{Rgb(0xffffff), Rgb(0xd5dfea), Rgb(0x6f84a0)};
constexpr Tone kSun{Rgb(0xfff0a0), Rgb(0xf7ad16), Rgb(0xc07a06)};
constexpr Tone kGreyBlue{Rgb(0x9fb0c8), Rgb(0x5a6d8c), Rgb(0x3b4b66)};
constexpr Tone kGold{Rgb(0xfff2a8), Rgb(0xf0b92a), Rgb(0x8f6506)};

constexpr QColor kPageLines = Rgb(0x9aa6b4);
constexpr QColor kPageFold = Rgb(0xd3dae3);
constexpr QColor kLensRim = Rgb(0x3a4450);
constexpr QColor kWhite = Rgb(0xffffff);

// The banners: deep blue on the left brightening to the right.
constexpr QColor kBannerLeft = Rgb(0x163668);
constexpr QColor kBannerRight = Rgb(0x3f86d6);
constexpr QColor kBannerRule = Rgb(0x0e2850);
constexpr QColor kBannerSubtitle = Rgb(0xd4e5fa);

// ---------------------------------------------------------------------------
// Painting helpers

constexpr int kIconSide = 16;
constexpr QSize kIconSize{kIconSide, kIconSide};
// The centre is (8, 8). Dividing by 2.0 keeps the half if the side ever becomes an odd number.
constexpr QPointF kIconCentre{kIconSide / 2.0, kIconSide / 2.0};

// These sizes are in the window's units, not in physical pixels; Drawn multiplies them by the
// screen's ratio.
constexpr QSize kLoginBannerSize{379, 45};
constexpr QSize kLoginStripSize{379, 24};
constexpr QSize kMainBannerSize{670, 44};
constexpr QSize kHeaderBarSize{537, 24};
constexpr QSize kMediaButtonSize{16, 17};
constexpr QSize kPositionBarSize{495, 21};
// The fills are only 8 wide because Bar paints nothing that changes from left to right: each
// column of the picture is like the next.
constexpr QSize kPositionFillSize{8, 23};
constexpr QSize kVolumeSize{103, 15};
constexpr QSize kVolumeFillSize{8, 14};

// A transparent pixmap of the given size with paint(painter, area) drawn on
// it, antialiased.
template <typename Paint> QPixmap Drawn(QSize size, Paint paint)
{
    // As many pixels as the screens show for each of the window's, so that a
    // scaled window draws its pictures as crisp as at 1:1; the painter keeps
    // the window's units.
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // The product is rounded to whole pixels: at a ratio of 1.5 a 16 by 17 picture gets 24 by 26
    // pixels, as 25.5 rounds up.
    QPixmap pixmap(size * ratio);
    // Set before the painter is created, which takes its scale from the pixmap when it begins.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's pixels are undefined, so without this fill the places a shape leaves bare
    // would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The area is given in window units, so the paint functions use the same coordinates at each
    // ratio.
    paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Ended by hand: the painter's destructor runs only after the return value has been made, and
    // a pixmap should not be handed on while a painter is still active on it.
    painter.end();
    return pixmap;
}

// An icon drawn in the 16-unit grid of the small icons, scaled to side pixels.
template <typename Paint> QPixmap DrawnIcon(int side, Paint paint)
{
    return Drawn(QSize(side, side), [&](QPainter& painter, const QRectF&) {
        // The cast keeps the fraction, since 24 / 16 in whole numbers would be 1 instead of 1.5.
        // This scale comes on top of the screen's ratio: a side of 32 at ratio 2 draws one grid
        // unit as 4 pixels.
        const qreal scale = static_cast<qreal>(side) / kIconSide;
        painter.scale(scale, scale);
        paint(painter);
    });
}

// The two ends are absolute positions in the painter's coordinates, not fractions of the shape
// being filled. Above top and below bottom the end colours simply continue.
QLinearGradient VerticalGradient(qreal top, qreal bottom, const QColor& topColour, const QColor& bottomColour)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, topColour);
    gradient.setColorAt(1, bottomColour);
    return gradient;
}

// As VerticalGradient, but along x. PaintWaves relies on the end colours continuing: its lines
// stay fully transparent to the left of the gradient's start.
QLinearGradient HorizontalGradient(
    qreal left, qreal right, const QColor& leftColour, const QColor& rightColour)
{
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0, leftColour);
    gradient.setColorAt(1, rightColour);
    return gradient;
}

// Fills shape with the tone's top-to-bottom gradient and outlines it.
void PaintShape(QPainter& painter, const QPainterPath& shape, const Tone& tone)
{
    // The box is that of the path without its pen. The outline is centred on the path and reaches
    // half a unit beyond it, so shapes with straight edges at half units, such as 2.5, get an
    // outline that covers whole pixels.
    const QRectF box = shape.boundingRect();
    // The pen and the brush stay set on the painter afterwards; whatever is drawn next has to
    // choose its own.
    painter.setPen(QPen(tone.edge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(VerticalGradient(box.top(), box.bottom(), tone.light, tone.base));
    painter.drawPath(shape);
}

// A disc lit from the upper left.
void PaintDisc(QPainter& painter, QPointF centre, qreal radius, const Tone& tone)
{
    // The third argument is the focal point, where the light colour sits. It is moved by 0.45 of
    // the radius on both axes, about 0.64 of the radius in all, and so stays inside the circle.
    // For radius 7 the shift is 3.15 left and 3.15 up.
    QRadialGradient gradient(centre, radius, centre - QPointF(radius, radius) * 0.45);
    gradient.setColorAt(0, tone.light);
    gradient.setColorAt(1, tone.base);
    painter.setPen(QPen(tone.edge, 1.0));
    painter.setBrush(gradient);
    painter.drawEllipse(centre, radius, radius);
}

// A flat fill without outline.
void FillShape(QPainter& painter, const QPainterPath& shape, const QColor& colour)
{
    // The painter keeps the pen of the shape drawn before, so without this the flat fill would get
    // that shape's outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(shape);
}

// Closed on purpose, unlike Polyline: the last edge is outlined too and meets the first in a
// proper joined corner.
QPainterPath Polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// Circle and its neighbours return paths and paint nothing, so that shapes can be united, cut and
// transformed before they are filled once.
QPainterPath Circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath RoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The outline of a pen stroke along line, as a shape to fill.
QPainterPath Stroked(const QPainterPath& line, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    // The stroker turns the line into its outline, half the width to each side. Where strokes
    // cross, that outline overlaps itself; simplified() removes the inner edges, which PaintShape
    // would otherwise draw.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

// The union of shapes, as one outline without inner edges.
QPainterPath Merged(std::initializer_list<QPainterPath> shapes)
{
    // Starts as an empty path, so an empty list gives an empty path. Merely adding the shapes to
    // one path would not do: a QPainterPath fills by the odd-even rule by default, which leaves
    // holes where two shapes overlap.
    QPainterPath merged;
    for (const QPainterPath& shape : shapes)
        merged = merged.united(shape);
    return merged.simplified();
}

QPainterPath Rect(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Left open, so that Stroked gives it two capped ends instead of making a loop of it.
QPainterPath Polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    return path;
}

QPainterPath ThickLine(QPointF from, QPointF to, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    // A round cap adds half the width beyond both ends: a line of width 3.2 is 3.2 longer than the
    // distance between its points. With Qt::FlatCap it ends exactly at them.
    return Stroked(Polyline({from, to}), width, cap);
}

// The point at angleDegrees (counter-clockwise from three o'clock, as on
// paper) on a circle.
QPointF OnCircle(QPointF centre, qreal radius, qreal angleDegrees)
{
    // The sine is negated because y grows downwards on the screen: 90 degrees gives (0, -1), the
    // point straight above the centre. QPainterPath::arcTo counts angles the same way, which
    // PaintCircleArrows needs.
    const qreal radians = angleDegrees * std::numbers::pi / 180.0;
    return centre + QPointF(std::cos(radians), -std::sin(radians)) * radius;
}

// An arrow from tail to tip: a shaft of shaftWidth ending in a head
// headWidth across and headLength long.
struct ArrowShape {
    // Both widths are full widths, halved in Arrow; the head's length is part of the arrow's whole
    // length, not added to it.
    qreal shaftWidth;
    qreal headWidth;
    qreal headLength;
};

// The arrow is built at the origin pointing right, then turned and moved into place. For the back
// page arrow, from (14.5, 8) to (1.5, 8), the length is 13 and the neck lies at 6.5. The shaft
// then covers y 5.5 to 10.5 and the head y 2 to 14.
QPainterPath Arrow(QPointF tail, QPointF tip, const ArrowShape& shape)
{
    const QPointF along = tip - tail;
    const qreal length = std::hypot(along.x(), along.y());
    const qreal shaft = shape.shaftWidth / 2;
    const qreal head = shape.headWidth / 2;
    // Where the shaft meets the head. The head has to be shorter than the arrow: a negative neck
    // would put the back of the head behind the tail.
    const qreal neck = length - shape.headLength;
    const QPainterPath pointingRight = Polygon(
        {{0, -shaft}, {neck, -shaft}, {neck, -head}, {length, 0}, {neck, head}, {neck, shaft}, {0, shaft}});
    // QTransform applies the call written last to the points first: the arrow is rotated around
    // its tail at the origin and only then moved. In the other order the offset would be rotated
    // as well.
    QTransform placement;
    placement.translate(tail.x(), tail.y());
    // No sign change here, unlike in OnCircle: both the vector and QTransform's rotation are in
    // screen terms, where y grows downwards and positive angles turn clockwise.
    placement.rotateRadians(std::atan2(along.y(), along.x()));
    return placement.map(pointingRight);
}

// A soft white sheen over the upper half of area: the glossy look of the
// buttons and banners.
void PaintSheen(QPainter& painter, const QPainterPath& area, int strongAlpha, int weakAlpha)
{
    const QRectF box = area.boundingRect();
    const qreal middle = box.top() + box.height() / 2;
    // Saved for the clip above all: left in place, it would cut off whatever the caller draws next
    // outside this area.
    painter.save();
    painter.setClipPath(area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        VerticalGradient(box.top(), middle, Rgb(0xffffff, strongAlpha), Rgb(0xffffff, weakAlpha)));
    // Covers only the upper half. The gradient ends at weakAlpha rather than at zero, so a faint
    // edge stays visible across the middle, as on glass.
    painter.drawRect(QRectF(box.left(), box.top(), box.width(), middle - box.top()));
    painter.restore();
}

// A pixmap's disabled twin: grey, lighter and partly transparent.
QPixmap Greyed(const QPixmap& pixmap)
{
    constexpr int kLightenTo = 110; // the grey level black turns into
    constexpr qreal kOpacity = 0.7;
    // In this format the colours are not multiplied by alpha, so the loop can change grey and
    // opacity independently.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Maps 0..255 onto 110..255: black becomes 110, white stays 255, and 128 becomes 110 +
            // 128 * 145 / 255 = 182. Multiplying before dividing matters, as these are whole
            // numbers.
            const int grey = kLightenTo + qGray(pixel) * (255 - kLightenTo) / 255;
            // Scales the pixel's own alpha, so the smooth edges stay smooth and transparent pixels
            // stay transparent. An opaque pixel goes from 255 to 178.
            const int alpha = static_cast<int>(qAlpha(pixel) * kOpacity);
            image.setPixel(x, y, qRgba(grey, grey, grey, alpha));
        }
    }
    // The image carries the device pixel ratio along from the pixmap, so the grey twin has the
    // same size in the window.
    return QPixmap::fromImage(image);
}

// ---------------------------------------------------------------------------
// Shared shapes

// A sheet of paper with its top right corner folded over and a few lines of
// text; edges at half pixels so the outline stays crisp.
void PaintPage(QPainter& painter, const QRectF& sheet)
{
    constexpr qreal kFold = 3;
    constexpr qreal kMargin = 1.5; // between the outline and the text lines
    constexpr qreal kLineStep = 2;
    // For the sheet from (2.5, 1.5) to (13.5, 14.5) the fold runs from (10.5, 1.5) to (13.5, 4.5).
    // The sheet's outline leaves that corner out, and the triangle drawn afterwards has its third
    // point at (10.5, 4.5).
    const QPointF foldTop(sheet.right() - kFold, sheet.top());
    const QPointF foldSide(sheet.right(), sheet.top() + kFold);
    PaintShape(painter,
        Polygon({sheet.topLeft(), foldTop, foldSide, sheet.bottomRight(), sheet.bottomLeft()}), kPaper);

    painter.setPen(QPen(kPaper.edge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kPageFold);
    painter.drawPolygon(QPolygonF({foldTop, QPointF(foldTop.x(), foldSide.y()), foldSide}));

    // The flat cap keeps the text lines inside the margins; a round one would lengthen them at
    // both ends.
    painter.setPen(QPen(kPageLines, 1.0, Qt::SolidLine, Qt::FlatCap));
    const qreal left = sheet.left() + kMargin;
    const qreal right = sheet.right() - kMargin;
    // On the sheet that ends at y 14.5 the lines lie at 6.5, 8.5, 10.5 and 12.5, since y has to
    // stay below 13.5.
    for (qreal y = foldSide.y() + kLineStep; y < sheet.bottom() - 1; y += kLineStep) {
        // True when another step would leave the sheet. That line is drawn to the middle only,
        // like the end of a paragraph.
        const bool last = y + kLineStep >= sheet.bottom() - 1;
        painter.drawLine(QPointF(left, y), QPointF(last ? (left + right) / 2 : right, y));
    }
}

// PaintMediaButton draws the pause bars in its final else, so a sign added here shows as a pause
// until it gets a branch of its own.
enum class MediaSign { Play, Pause, Previous, Next };

// The player's button face: a rounded grey-blue square with a white sign.
void PaintMediaButton(QPainter& painter, QSizeF size, MediaSign sign)
{
    constexpr qreal kCornerRadius = 3;
    // Half a unit in from each side, so that the one-pixel outline lies wholly inside the picture
    // instead of being cut in half at its border.
    const QPainterPath face = RoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), kCornerRadius);
    PaintShape(painter, face, kGreyBlue);
    // Before the sign, so that the sheen brightens the face and leaves the sign plain white.
    PaintSheen(painter, face, 90, 20);

    const QPointF centre(size.width() / 2, size.height() / 2);
    if (sign == MediaSign::Play) {
        // The point reaches further from the centre than the back does, so
        // the triangle's weight, not its box, sits in the middle.
        constexpr qreal kHalfHeight = 4;
        constexpr qreal kBack = 2.5;
        constexpr qreal kFront = 4;
        // On the 16 by 16 tile, with its centre at (8, 8), the corners are (5.5, 4), (12, 8) and
        // (5.5, 12).
        FillShape(painter,
            Polygon({centre + QPointF(-kBack, -kHalfHeight), centre + QPointF(kFront, 0),
                centre + QPointF(-kBack, kHalfHeight)}),
            kWhite);
    } else if (sign == MediaSign::Previous || sign == MediaSign::Next) {
        // A triangle pointing the way, against a bar at its point.
        constexpr qreal kHalfHeight = 4;
        constexpr qreal kHalfWidth = 3.5;
        constexpr qreal kBarWidth = 1.5;
        // Mirrors the x offsets below, so that one set of numbers serves both directions.
        const qreal way = sign == MediaSign::Next ? 1 : -1;
        const QPointF point = centre + QPointF(way * (kHalfWidth - kBarWidth), 0);
        // With the centre at x 8, Next has its back at 3.75, its point at 10 and the bar from 10
        // to 11.5. Previous mirrors this: back at 12.25, point at 6 and the bar from 4.5 to 6.
        const QPointF back = centre - QPointF(way * (kHalfWidth + kBarWidth / 2), 0);
        FillShape(painter, Polygon({back + QPointF(0, -kHalfHeight), point, back + QPointF(0, kHalfHeight)}),
            kWhite);
        // A rectangle is given by its left edge, so for Previous the bar has to start one bar
        // width to the left of the point.
        const qreal barLeft = sign == MediaSign::Next ? point.x() : point.x() - kBarWidth;
        FillShape(painter,
            RoundedRect(QRectF(barLeft, centre.y() - kHalfHeight, kBarWidth, 2 * kHalfHeight), 0.5), kWhite);
    } else {
        constexpr qreal kBarWidth = 2;
        constexpr qreal kGap = 2;
        constexpr qreal kBarHeight = 8;
        // Rounded for the 17-pixel-high button: its centre is 8.5, so the top would be 4.5 and the
        // bars' ends would blur. It becomes 5, and on the 16-pixel tile it is 4 already.
        const qreal top = std::round(centre.y() - kBarHeight / 2);
        for (const qreal left : {centre.x() - kGap / 2 - kBarWidth, centre.x() + kGap / 2})
            FillShape(painter, RoundedRect(QRectF(left, top, kBarWidth, kBarHeight), 0.5), kWhite);
    }
}

// A note's oval head, tilted as printed music has it.
QPainterPath NoteHead(QPointF centre, qreal width)
{
    // Negative turns counter-clockwise on the screen, so the right end of the oval is raised.
    constexpr qreal kTilt = -20;
    QPainterPath oval;
    oval.addEllipse(QPointF(0, 0), width / 2, width * 0.36);
    // The oval is made around the origin, tilted there and then moved; QTransform applies the last
    // call first.
    return QTransform().translate(centre.x(), centre.y()).rotate(kTilt).map(oval);
}

// An eighth note: an oval head and a stem with a flag, sized by the head's
// width. head is the centre of the head.
QPainterPath EighthNote(QPointF head, qreal headWidth, qreal stemHeight)
{
    const qreal w = headWidth;
    // At least one unit, so that a small note keeps a visible stem: the window icon's head width
    // of 4.4 would give only 0.7.
    const qreal stemWidth = std::max(1.0, w * 0.16);
    // Slightly inside the head's right edge, so that the stem overlaps the head and the union
    // becomes one piece.
    const qreal stemRight = head.x() + w / 2 - w * 0.03;
    const qreal top = head.y() - stemHeight;

    // The first curve swings out to the flag's tip and the second returns to the stem, 0.75 of a
    // head width below its top. The flag starts in the middle of the stem so that the two overlap
    // and merge.
    QPainterPath flag;
    flag.moveTo(stemRight - stemWidth / 2, top);
    flag.cubicTo(stemRight + w * 0.05, top + w * 0.55, stemRight + w * 1.0, top + w * 0.7,
        stemRight + w * 0.55, top + w * 1.7);
    flag.cubicTo(
        stemRight + w * 0.75, top + w * 1.0, stemRight + w * 0.2, top + w * 0.85, stemRight, top + w * 0.75);
    flag.closeSubpath();
    // The stem runs from the top down to the height of the head's centre, so its lower end is
    // hidden in the oval.
    return Merged({NoteHead(head, w), Rect(QRectF(stemRight - stemWidth, top, stemWidth, stemHeight)), flag});
}

// Two eighth notes joined by a beam.
QPainterPath BeamedNotes(QPointF firstHead, qreal spacing, qreal headWidth, qreal stemHeight)
{
    const qreal w = headWidth;
    const qreal stemWidth = std::max(1.0, w * 0.16);
    const qreal beamThickness = w * 0.38;
    const qreal rise = w * 0.35; // the second stem reaches a little higher
    // Both heads are at the same height; only the tops of the stems differ.
    const QPointF secondHead = firstHead + QPointF(spacing, 0);

    const qreal firstStem = firstHead.x() + w / 2 - w * 0.03;
    const qreal secondStem = firstStem + spacing;
    const qreal firstTop = firstHead.y() - stemHeight;
    const qreal secondTop = firstTop - rise;
    // The beam spans from the outer edge of the first stem to the outer edge of the second, and
    // its slope follows the two tops. In a banner 44 high the head is 8.8 wide, so the beam climbs
    // 3.08 over a spacing of 13.2.
    const QPainterPath beam = Polygon({{firstStem - stemWidth, firstTop}, {secondStem, secondTop},
        {secondStem, secondTop + beamThickness}, {firstStem - stemWidth, firstTop + beamThickness}});
    // The second stem is longer by the rise, so it too ends at the centre of its head although it
    // starts higher.
    return Merged({NoteHead(firstHead, w), NoteHead(secondHead, w),
        Rect(QRectF(firstStem - stemWidth, firstTop, stemWidth, stemHeight)),
        Rect(QRectF(secondStem - stemWidth, secondTop, stemWidth, stemHeight + rise)), beam});
}

// The key of the sign-in glyph and window icon, in the 16-unit grid: a ring
// bow on the left, the blade to the right with two teeth below.
QPainterPath KeyShape()
{
    const QPointF bowCentre(5, 8);
    constexpr qreal kBowRadius = 4;
    constexpr qreal kHoleRadius = 1.4;
    // Starts at x 7.5, inside the bow, which reaches to x 9; the teeth likewise start at y 9,
    // above the blade's lower edge at 9.5. These overlaps make the union a single piece with one
    // outline.
    const QPainterPath blade = Rect(QRectF(7.5, 6.5, 7, 3));
    const QPainterPath teeth = Merged({Rect(QRectF(10.5, 9, 2, 2.5)), Rect(QRectF(13, 9, 1.5, 1.5))});
    // The hole is cut from the finished union, one unit left of the bow's centre, which leaves
    // more metal on the side of the blade.
    return Merged({Circle(bowCentre, kBowRadius), blade, teeth})
        .subtracted(Circle(bowCentre - QPointF(1, 0), kHoleRadius));
}

// ---------------------------------------------------------------------------
// The image list

void PaintLoudspeaker(QPainter& painter)
{
    const QPainterPath magnet = Rect(QRectF(1.5, 5.5, 3, 5));
    const QPainterPath cone = Polygon({{4.5, 5.5}, {8.5, 1.5}, {8.5, 14.5}, {4.5, 10.5}});
    // The magnet and the cone share the edge at x 4.5; merging them keeps an outline from being
    // drawn across it.
    PaintShape(painter, Merged({magnet, cone}), kDarkSteel);

    // Sound waves.
    const QPointF source(8.5, 8);
    constexpr int kArcHalfSpan = 45;
    constexpr int kQtDegree = 16; // QPainter measures arcs in sixteenths
    painter.setPen(QPen(kBlue.base, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The arcs run from 45 degrees below to 45 above the horizontal. The outer one ends at x 8.5 +
    // 5.8, plus 0.7 for half the pen, which is 15 and still inside the 16-unit grid.
    for (const qreal radius : {3.0, 5.8}) {
        painter.drawArc(QRectF(source - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)),
            -kArcHalfSpan * kQtDegree, 2 * kArcHalfSpan * kQtDegree);
    }
}

void PaintMagnifier(QPainter& painter)
{
    const QPointF lens(6.5, 6.5);
    constexpr qreal kLensRadius = 4.5;
    // The handle goes first, so that the lens and its rim cover its inner end.
    PaintShape(painter, ThickLine({10.2, 10.2}, {13.8, 13.8}, 3.2), kDarkSteel);

    QRadialGradient glass(lens, kLensRadius, lens - QPointF(1.5, 1.5));
    glass.setColorAt(0, Rgb(0xffffff));
    glass.setColorAt(1, Rgb(0xa9d0f3));
    painter.setPen(QPen(kLensRim, 1.6));
    painter.setBrush(glass);
    painter.drawEllipse(lens, kLensRadius, kLensRadius);
}

void PaintWalkingFigure(QPainter& painter)
{
    constexpr qreal kLimbWidth = 2.1;
    const QPointF shoulder(9, 5.8);
    const QPointF hip(7.9, 9.6);
    // The limbs begin at the shared shoulder and hip points. Stroking them as one path lets
    // Stroked dissolve the overlaps at the joints.
    QPainterPath body;
    body.addPath(Polyline({shoulder, hip})); // torso
    body.addPath(Polyline({shoulder, {6.6, 7.6}, {5.2, 9.6}})); // back arm
    body.addPath(Polyline({shoulder, {11, 7.8}, {12.8, 8.2}})); // front arm
    body.addPath(Polyline({hip, {10.2, 11.8}, {10.4, 14.8}})); // front leg
    body.addPath(Polyline({hip, {6.6, 12.4}, {4, 14.4}})); // back leg
    // Limbs this thin read better solid than outlined.
    const QPainterPath figure = Merged({Stroked(body, kLimbWidth), Circle({9.8, 2.6}, 1.9)});
    const QRectF box = figure.boundingRect();
    painter.setPen(Qt::NoPen);
    // Runs from base to edge, a darker pair than PaintShape takes, as there is no outline to set
    // the figure off.
    painter.setBrush(VerticalGradient(box.top(), box.bottom(), kBlue.base, kBlue.edge));
    painter.drawPath(figure);
}

void PaintDocument(QPainter& painter)
{
    PaintPage(painter, QRectF(QPointF(2.5, 1.5), QPointF(13.5, 14.5)));
}

void PaintTools(QPainter& painter)
{
    // The wrench from upper left to lower right: an open jaw on a ring.
    const QPointF jaw(4.6, 4.6);
    constexpr qreal kJawRadius = 3.9;
    constexpr qreal kJawOpening = 2.8;
    const QPainterPath wrench = Merged({Circle(jaw, kJawRadius), ThickLine(jaw, {13.4, 13.4}, 2.6)});
    // The slot is a rounded bar upright at the origin, turned by 45 degrees to open to the upper
    // left, away from the handle. It reaches 6 units out, past the jaw's radius of 3.9, so the cut
    // breaks through the rim; at the other end it stops 0.6 behind the centre.
    const QPainterPath slot = QTransform()
                                  .translate(jaw.x(), jaw.y())
                                  .rotate(-45)
                                  .map(RoundedRect(QRectF(-kJawOpening / 2, -6, kJawOpening, 6.6), 0.8));
    PaintShape(painter, wrench.subtracted(slot), kSteel);

    // The screwdriver from lower left to upper right, on top.
    PaintShape(painter, ThickLine({7.5, 8.5}, {13.6, 2.4}, 1.6, Qt::FlatCap), kDarkSteel);
    // Painted after the shaft, whose flat lower end at (7.5, 8.5) disappears under the grip's
    // round cap.
    PaintShape(painter, ThickLine({3, 13}, {7, 9}, 3.8), kRed);
}

void PaintCloudAndSun(QPainter& painter)
{
    const QPointF sun(10.5, 5.3);
    constexpr qreal kSunRadius = 3;
    constexpr int kRays = 8;
    painter.setPen(QPen(kSun.base, 1.3, Qt::SolidLine, Qt::RoundCap));
    for (int ray = 0; ray < kRays; ++ray) {
        // The extra 22.5 degrees is half the step of 45, so no ray points straight up, down or
        // sideways.
        const qreal angle = ray * 360.0 / kRays + 22.5;
        painter.drawLine(OnCircle(sun, kSunRadius + 1.4, angle), OnCircle(sun, kSunRadius + 2.3, angle));
    }
    PaintDisc(painter, sun, kSunRadius, kSun);

    // The cloud comes last and covers the lower left part of the sun and its rays. The rectangle
    // fills the gaps between the puffs and gives a flat base at y 13.5, where the two outer
    // circles end as well.
    PaintShape(painter,
        Merged({Circle({5, 10.5}, 3), Circle({8.6, 8.6}, 3.6), Circle({12, 10.7}, 2.8),
            Rect(QRectF(5, 10, 7, 3.5))}),
        kCloud);
}

void PaintPauseBars(QPainter& painter)
{
    for (const qreal left : {3.5, 9.5})
        PaintShape(painter, RoundedRect(QRectF(left, 2.5, 3, 11), 1), kOrange);
}

void PaintTick(QPainter& painter)
{
    // The line is stroked into a shape first, so that the tick has a gradient and an edge like the
    // other icons; a thick pen alone could not give it an edge.
    PaintShape(painter, Stroked(Polyline({{2.8, 8.4}, {6.4, 12}, {13.2, 3.8}}), 3), kGreen);
}

void PaintPageWithArrow(QPainter& painter)
{
    // The sheet is smaller than in PaintDocument and moved to the upper left, to leave room for
    // the arrow. The arrow points down from y 5.5 to 15.5 and overlaps the sheet's right side, so
    // it is painted second.
    PaintPage(painter, QRectF(QPointF(1.5, 0.5), QPointF(11.5, 13.5)));
    PaintShape(
        painter, Arrow({12, 5.5}, {12, 15.5}, {.shaftWidth = 3, .headWidth = 7, .headLength = 4}), kRed);
}

// Two green arrows circling clockwise around centre, one over the top and one
// under the bottom.
void PaintCircleArrows(QPainter& painter, QPointF centre, qreal radius)
{
    constexpr qreal kLineWidth = 1.6;
    constexpr qreal kHeadLength = 2.4;
    constexpr qreal kHeadHalfWidth = 2.2;
    const QColor colour = kGreen.base.darker(110);
    for (const qreal start : {160.0, -20.0}) {
        // Angles count counter-clockwise, so going clockwise means subtracting: the arcs run from
        // 160 to 65 degrees and from -20 to -115.
        const qreal end = start - 95;
        QPainterPath arc;
        // Starts exactly where the arc does. From another point arcTo would first draw a straight
        // line to the arc's start.
        arc.moveTo(OnCircle(centre, radius, start));
        arc.arcTo(
            QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), start, end - start);
        painter.setPen(QPen(colour, kLineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);

        // Clockwise travel on screen is along (sin a, cos a).
        const qreal radians = end * std::numbers::pi / 180.0;
        // A unit vector along the circle. At 65 degrees it is about (0.91, 0.42), to the right and
        // down, as clockwise travel at the upper right should be.
        const QPointF ahead(std::sin(radians), std::cos(radians));
        // The same vector turned by a right angle, so it points along the radius; it spreads the
        // back of the arrowhead evenly to both sides of the line.
        const QPointF across(-ahead.y(), ahead.x());
        const QPointF base = OnCircle(centre, radius, end);
        FillShape(painter,
            Polygon(
                {base + ahead * kHeadLength, base + across * kHeadHalfWidth, base - across * kHeadHalfWidth}),
            colour);
    }
}

void PaintGlobe(QPainter& painter)
{
    const QPointF centre = kIconCentre;
    constexpr qreal kRadius = 4.6;
    PaintDisc(painter, centre, kRadius, kBlue);

    // Meridians and parallels.
    painter.save();
    // The clip lets the parallels be drawn at full width: at half the radius the disc is only
    // about 3.98 wide to each side of the middle, but the lines run 4.6.
    painter.setClipPath(Circle(centre, kRadius));
    painter.setPen(QPen(Rgb(0xffffff, 170), 0.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, kRadius * 0.45, kRadius);
    painter.drawLine(centre - QPointF(0, kRadius), centre + QPointF(0, kRadius));
    for (const qreal y : {-kRadius * 0.5, 0.0, kRadius * 0.5})
        painter.drawLine(centre + QPointF(-kRadius, y), centre + QPointF(kRadius, y));
    // Lifts the clip before the arrows are drawn; their circle of radius 6.6 lies outside the
    // globe's 4.6 and would vanish.
    painter.restore();

    PaintCircleArrows(painter, centre, 6.6);
}

void PaintNoEntry(QPainter& painter)
{
    // Radius 7 and half of the outline's width end at 15.5, just inside the tile.
    PaintDisc(painter, kIconCentre, 7, kRed);
    FillShape(painter, RoundedRect(QRectF(3.5, 6, 9, 4), 0.8), kWhite);
}

void PaintPlayTile(QPainter& painter)
{
    PaintMediaButton(painter, kIconSize, MediaSign::Play);
}

void PaintPauseTile(QPainter& painter)
{
    PaintMediaButton(painter, kIconSize, MediaSign::Pause);
}

// ---------------------------------------------------------------------------
// Banners and strips

QFont BoldFont(qreal pixelSize)
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    // Sized in pixels, not points, so the text keeps its proportion to the banner whatever the
    // screen's DPI. The size must be whole: a banner 45 high asks for 22.5 and gets 23.
    font.setPixelSize(static_cast<int>(std::round(pixelSize)));
    font.setBold(true);
    return font;
}

// Sine waves running across the banner, fading in from the left.
void PaintWaves(QPainter& painter, const QRectF& area)
{
    constexpr int kWaves = 3;
    constexpr qreal kStep = 2; // pixels between the points of a wave
    for (int wave = 0; wave < kWaves; ++wave) {
        // Each further wave lies lower and is flatter, longer and fainter. At height 44 the first
        // has its baseline at 24.2 with an amplitude of 5.72, the third at 32.12 with 3.52. The
        // baseline ignores area.top(), so the area has to start at 0, as the one from Drawn does.
        const qreal baseline = area.height() * (0.55 + 0.09 * wave);
        const qreal amplitude = area.height() * (0.13 - 0.025 * wave);
        const qreal period = area.height() * (3.2 + 0.7 * wave);
        const qreal phase = wave * 1.9;
        QPainterPath line;
        for (qreal x = area.left(); x <= area.right() + kStep; x += kStep) {
            const QPointF point(
                x, baseline + amplitude * std::sin(x / period * 2 * std::numbers::pi + phase));
            // An exact comparison of reals works here, because the first x is a copy of this very
            // value.
            if (x == area.left())
                line.moveTo(point);
            else
                line.lineTo(point);
        }
        // Transparent up to a fifth of the width. The alpha at the right edge is 70, 55 and 40 for
        // the three waves; from a sixth wave on it would be negative.
        QLinearGradient fade = HorizontalGradient(
            area.left() + area.width() * 0.2, area.right(), Rgb(0xffffff, 0), Rgb(0xffffff, 70 - 15 * wave));
        painter.setPen(QPen(QBrush(fade), 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    }
}

// The banner of the sign-in and main windows: the program's name beside a
// pair of notes on a blue ground with waves, and an optional subtitle.
QPixmap Banner(QSize size, const QString& subtitle)
{
    return Drawn(size, [&](QPainter& painter, const QRectF& area) {
        const qreal height = area.height();
        painter.fillRect(area, HorizontalGradient(0, area.width(), kBannerLeft, kBannerRight));
        PaintSheen(painter, Rect(area), 55, 10);
        PaintWaves(painter, area);

        // Faint notes drifting on the right.
        FillShape(painter, EighthNote({area.width() * 0.83, height * 0.62}, height * 0.16, height * 0.36),
            Rgb(0xffffff, 70));
        FillShape(painter, EighthNote({area.width() * 0.91, height * 0.45}, height * 0.12, height * 0.28),
            Rgb(0xffffff, 50));

        // The emblem: two beamed notes.
        const qreal margin = height * 0.28;
        const qreal headWidth = height * 0.2;
        const qreal spacing = headWidth * 1.5;
        const QPointF firstHead(margin + headWidth / 2, height * 0.73);
        // The shadow is the same shape one unit lower and to the right, and has to be painted
        // before the white one.
        FillShape(painter, BeamedNotes(firstHead + QPointF(1, 1), spacing, headWidth, height * 0.5),
            Rgb(0x000000, 70));
        FillShape(painter, BeamedNotes(firstHead, spacing, headWidth, height * 0.5), kWhite);

        // The name, centred vertically, with a soft shadow.
        const QFont titleFont = BoldFont(height * 0.5);
        const QFontMetricsF titleMetrics(titleFont);
        // Centres the span from ascent to descent. With a height of 44, an ascent of 20 and a
        // descent of 5 the baseline is 29.5, and the text covers 9.5 to 34.5, as far from the top
        // as from the bottom.
        const qreal baseline = (height + titleMetrics.ascent() - titleMetrics.descent()) / 2;
        // Everything to the left is a multiple of the height, so the title moves with it: at
        // height 44 it starts at x 44.
        const qreal titleLeft = firstHead.x() + spacing + headWidth * 1.6;
        const QString title = QStringLiteral("Brelisko");
        painter.setFont(titleFont);
        painter.setPen(Rgb(0x000000, 80));
        painter.drawText(QPointF(titleLeft + 1, baseline + 1), title);
        painter.setPen(kWhite);
        painter.drawText(QPointF(titleLeft, baseline), title);

        if (!subtitle.isEmpty()) {
            QFont subtitleFont = BoldFont(height * 0.28);
            subtitleFont.setBold(false);
            painter.setFont(subtitleFont);
            painter.setPen(kBannerSubtitle);
            const qreal gap = height * 0.35;
            // On the title's baseline, so that the small text stands on the same line as the
            // large. Its start is measured from the title's real width, which depends on the font
            // found.
            painter.drawText(
                QPointF(titleLeft + titleMetrics.horizontalAdvance(title) + gap, baseline), subtitle);
        }

        // Drawn last so that nothing covers it. At half a unit above the bottom, a one-unit line
        // fills the last row exactly.
        painter.setPen(QPen(kBannerRule, 1));
        painter.drawLine(QPointF(0, height - 0.5), QPointF(area.width(), height - 0.5));
    });
}

} // namespace

// ---------------------------------------------------------------------------

QPixmap ImageListImage(int index)
{
    using Painter = void (*)(QPainter&);
    // The position in this table is the image's index, and other code picks images by number: the
    // main window uses 1, 2 and 5 for its tabs. New painters belong at the end. kImageCount must
    // grow with them: too many entries do not compile, while too few leave null pointers that
    // would be called below.
    static constexpr std::array<Painter, kImageCount> kPainters{PaintLoudspeaker, PaintMagnifier,
        PaintWalkingFigure, PaintDocument, PaintTools, PaintCloudAndSun, PaintPauseBars, PaintTick,
        PaintPageWithArrow, PaintGlobe, PaintNoEntry, PaintPlayTile, PaintPauseTile};
    // The negative check has to come before the cast below, which would turn -1 into a huge index.
    // kImageCount itself is already out of range.
    if (index < 0 || index >= kImageCount)
        throw std::out_of_range("image list index " + std::to_string(index) + " is out of range");
    const Painter paint = kPainters[static_cast<std::size_t>(index)];
    return Drawn(kIconSize, [paint](QPainter& painter, const QRectF&) { paint(painter); });
}

QPixmap LoginBanner()
{
    return Banner(kLoginBannerSize, QString());
}

QPixmap MainBanner()
{
    return Banner(kMainBannerSize, QString::fromUtf8("search · preview · download"));
}

QPixmap LoginStrip()
{
    return Drawn(kLoginStripSize, [](QPainter& painter, const QRectF& area) {
        painter.fillRect(area, HorizontalGradient(0, area.width(), Rgb(0xcadcf3), Rgb(0xf7fafe)));
        // The rule has a gradient of its own, so it fades to the right together with the ground.
        painter.setPen(QPen(HorizontalGradient(0, area.width(), Rgb(0x9fb9dc), Rgb(0xe3ecf7)), 1));
        painter.drawLine(QPointF(0, area.height() - 0.5), QPointF(area.width(), area.height() - 0.5));
    });
}

QPixmap HeaderBar()
{
    return Drawn(kHeaderBarSize, [](QPainter& painter, const QRectF& area) {
        painter.fillRect(area, VerticalGradient(0, area.height(), Rgb(0xfbfcfe), Rgb(0xdae3ee)));
        painter.setPen(QPen(kWhite, 1));
        painter.drawLine(QPointF(0, 0.5), QPointF(area.width(), 0.5));
        painter.setPen(QPen(Rgb(0xaebdd0), 1));
        painter.drawLine(QPointF(0, area.height() - 0.5), QPointF(area.width(), area.height() - 0.5));
    });
}

QPixmap SignInGlyph()
{
    return Drawn(kIconSize, [](QPainter& painter, const QRectF&) { PaintShape(painter, KeyShape(), kNavy); });
}

QPixmap SettingsGlyph()
{
    return Drawn(kIconSize, [](QPainter& painter, const QRectF&) {
        constexpr int kTeeth = 8;
        constexpr qreal kToothWidth = 3;
        constexpr qreal kOuterRadius = 7.4;
        constexpr qreal kBodyRadius = 5.2;
        constexpr qreal kHoleRadius = 2;
        // The tooth stands upright at the origin and reaches from the centre out to radius 7.4, so
        // each turned copy overlaps the body and joins it.
        const QPainterPath toothShape
            = RoundedRect(QRectF(-kToothWidth / 2, -kOuterRadius, kToothWidth, kOuterRadius), 0.6);
        QPainterPath gear = Circle(kIconCentre, kBodyRadius);
        for (int tooth = 0; tooth < kTeeth; ++tooth) {
            gear = gear.united(QTransform()
                                   .translate(kIconCentre.x(), kIconCentre.y())
                                   .rotate(tooth * 360.0 / kTeeth)
                                   .map(toothShape));
        }
        // The hole is cut only now: the teeth run through the centre and would fill one cut
        // earlier.
        PaintShape(painter, gear.simplified().subtracted(Circle(kIconCentre, kHoleRadius)), kGreen);
    });
}

QPixmap ExitGlyph()
{
    return Drawn(kIconSize, [](QPainter& painter, const QRectF&) {
        constexpr qreal kNear = 3.8;
        constexpr qreal kFar = kIconSide - kNear;
        constexpr qreal kStrokeWidth = 3.2;
        PaintShape(painter,
            Merged({ThickLine({kNear, kNear}, {kFar, kFar}, kStrokeWidth),
                ThickLine({kFar, kNear}, {kNear, kFar}, kStrokeWidth)}),
            kRed);
    });
}

// The page arrows: the shaft's edges lie on half pixels to stay sharp.
constexpr ArrowShape kPageArrow{.shaftWidth = 5, .headWidth = 12, .headLength = 6.5};

QPixmap BackPageGlyph()
{
    return Drawn(kIconSize, [](QPainter& painter, const QRectF&) {
        PaintShape(painter, Arrow({14.5, 8}, {1.5, 8}, kPageArrow), kBlue);
    });
}

QPixmap NextPageGlyph()
{
    return Drawn(kIconSize, [](QPainter& painter, const QRectF&) {
        PaintShape(painter, Arrow({1.5, 8}, {14.5, 8}, kPageArrow), kBlue);
    });
}

QPixmap FolderGlyph(bool enabled)
{
    // Painted from back to front: the rear of the folder, the sheet, then the slanted front that
    // hides the sheet's lower part.
    const QPixmap folder = Drawn(kIconSize, [](QPainter& painter, const QRectF&) {
        PaintShape(painter, Polygon({{0.5, 2.5}, {5, 2.5}, {6.5, 4}, {12.5, 4}, {12.5, 13.5}, {0.5, 13.5}}),
            kFolderBack);
        PaintShape(painter, Polygon({{2.5, 5.5}, {11.5, 5.5}, {11.5, 12}, {2.5, 12}}), kPaper);
        PaintShape(painter, Polygon({{3.5, 7.5}, {15.5, 7.5}, {12.5, 13.5}, {0.5, 13.5}}), kFolderFront);
    });
    // The disabled picture is derived from the finished one, so the two cannot drift apart in
    // shape.
    return enabled ? folder : Greyed(folder);
}

QPixmap PlayButton()
{
    return Drawn(kMediaButtonSize, [](QPainter& painter, const QRectF& area) {
        PaintMediaButton(painter, area.size(), MediaSign::Play);
    });
}

QPixmap PauseButton()
{
    return Drawn(kMediaButtonSize, [](QPainter& painter, const QRectF& area) {
        PaintMediaButton(painter, area.size(), MediaSign::Pause);
    });
}

QPixmap PreviousButton()
{
    return Drawn(kMediaButtonSize, [](QPainter& painter, const QRectF& area) {
        PaintMediaButton(painter, area.size(), MediaSign::Previous);
    });
}

QPixmap NextButton()
{
    return Drawn(kMediaButtonSize, [](QPainter& painter, const QRectF& area) {
        PaintMediaButton(painter, area.size(), MediaSign::Next);
    });
}

QPixmap StopGlyph()
{
    return Drawn(kIconSize, [](QPainter& painter, const QRectF&) {
        PaintDisc(painter, kIconCentre, 7, kRed);
        constexpr qreal kNear = 5.2;
        constexpr qreal kFar = kIconSide - kNear;
        // Set after PaintDisc, which leaves its own thin red pen on the painter.
        painter.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(kNear, kNear), QPointF(kFar, kFar));
        painter.drawLine(QPointF(kFar, kNear), QPointF(kNear, kFar));
    });
}

// A bar of the player: a vertical gradient, full width, with optional lines
// along the top and bottom edges (left out while transparent).
struct BarLook {
    QColor top;
    QColor bottom;
    // Zero alpha means no line, which Bar tests; a caller that names only top and bottom gets a
    // plain gradient.
    QColor topLine = Qt::transparent;
    QColor bottomLine = Qt::transparent;
};

QPixmap Bar(QSize size, const BarLook& look)
{
    return Drawn(size, [&](QPainter& painter, const QRectF& area) {
        painter.fillRect(area, VerticalGradient(0, area.height(), look.top, look.bottom));
        if (look.topLine.alpha() != 0) {
            painter.setPen(QPen(look.topLine, 1));
            painter.drawLine(QPointF(0, 0.5), QPointF(area.width(), 0.5));
        }
        if (look.bottomLine.alpha() != 0) {
            painter.setPen(QPen(look.bottomLine, 1));
            painter.drawLine(QPointF(0, area.height() - 0.5), QPointF(area.width(), area.height() - 0.5));
        }
    });
}

// Darker than the downloaded part, so that what has not arrived yet shows.
QPixmap BarBackground()
{
    return Bar(
        kPositionBarSize, {.top = Rgb(0xd2d2d2), .bottom = Rgb(0xa4a4a4), .bottomLine = Rgb(0x8f8f8f)});
}

QPixmap DownloadedFill()
{
    return Bar(kPositionFillSize, {.top = Rgb(0xe8e8e8), .bottom = Rgb(0xd0d0d0)});
}

QPixmap PlayedFill()
{
    return Bar(kPositionFillSize, {.top = Rgb(0x9cc6f3), .bottom = Rgb(0x2c67b8), .topLine = Rgb(0xd2e6fb)});
}

QPixmap VolumeBackground()
{
    return Drawn(kVolumeSize, [](QPainter& painter, const QRectF& area) {
        painter.fillRect(area, VerticalGradient(0, area.height(), Rgb(0x6aa2e0), Rgb(0x2a5ea6)));
        painter.setPen(QPen(Rgb(0x1d4682), 1));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half a unit on each side so that the one-unit frame fills the outermost
        // pixels and is not cut off.
        painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    });
}

QPixmap VolumeFill()
{
    return Bar(kVolumeFillSize, {.top = Rgb(0xf4f4f4), .bottom = Rgb(0xb4b4b4), .topLine = Rgb(0xffffff)});
}

QIcon SignInWindowIcon()
{
    constexpr qreal kKeyScale = 0.8;
    QIcon icon;
    // Both sizes are drawn from the shapes instead of enlarging the small one, so QIcon has a
    // sharp picture for each.
    for (const int side : {16, 32}) {
        icon.addPixmap(DrawnIcon(side, [&](QPainter& painter) {
            PaintDisc(painter, kIconCentre, 7.5, kNavy);
            // Read from the last call up: the centre goes to the origin, the key shrinks there and
            // is moved back. It keeps its place in the disc, its x range going from 1..14.5 to
            // 2.4..13.2.
            const QTransform shrink = QTransform()
                                          .translate(kIconCentre.x(), kIconCentre.y())
                                          .scale(kKeyScale, kKeyScale)
                                          .translate(-kIconCentre.x(), -kIconCentre.y());
            PaintShape(painter, shrink.map(KeyShape()), kGold);
        }));
    }
    return icon;
}

QIcon MainWindowIcon()
{
    return QIcon(DrawnIcon(kIconSide, [](QPainter& painter) {
        PaintDisc(painter, kIconCentre, 7.5, kBlue);
        FillShape(painter, EighthNote({6.3, 11.2}, 4.4, 7.6), kWhite);
    }));
}

} // namespace brelisko::pictures
