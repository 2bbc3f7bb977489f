// SPDX-License-Identifier: GPL-3.0-or-later

// The progress indicator as a widget, on Qt's offscreen platform: its
// elements, their places, what Position does to them and what the grabbed
// picture shows.

#include "ProgressIndicator.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brelisko {
namespace {

// The bitmaps' rows, top first, as red, green, blue.
constexpr std::array<QRgb, 14> kBack{0x696969, 0x8d8d8d, 0x959595, 0x9e9e9e, 0xa5a5a5, 0xaeaeae, 0xb6b6b6,
    0xb9b9b9, 0xb0b0b0, 0xa8a8a8, 0xa0a0a0, 0x989898, 0x909090, 0x888888};
constexpr std::array<QRgb, 14> kFill{0x0b0b69, 0x1c1c8c, 0x2c2b93, 0x3c3b9a, 0x4c4ba1, 0x5c5ba9, 0x6d6baf,
    0x7270b2, 0x6260ab, 0x5251a4, 0x41409c, 0x313095, 0x21218e, 0x111187};
constexpr QRgb kMaroon = 0x800000;

QRgb Rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

// Which row of a bitmap has this colour; -1 for none.
int RowOf(const std::array<QRgb, 14>& rows, QRgb colour)
{
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row] == colour)
            return static_cast<int>(row);
    return -1;
}

// An indicator as the task list places it, inside a shown parent.
class ProgressIndicatorWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(400, 100);
        indicator = new TProgressIndicator(&parent);
        indicator->setGeometry(10, 20, 200, 16);
        parent.show();
    }

    QImage Picture() const { return indicator->grab().toImage(); }

    QWidget parent;
    TProgressIndicator* indicator = nullptr;
};

TEST(ProgressIndicatorBitmaps, EveryRowIsOneColour)
{
    struct Case {
        QImage bitmap;
        int width;
        const std::array<QRgb, 14>& rows;
    };
    const Case cases[] = {
        {IndicatorBackBitmap(), 7, kBack},
        {IndicatorFillBitmap(), 6, kFill},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bitmap.size(), QSize(c.width, 14));
        EXPECT_EQ(c.bitmap.depth(), 24);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(Rgb(c.bitmap, x, y), c.rows[static_cast<std::size_t>(y)]) << x << ", " << y;
    }
}

TEST(ProgressIndicatorControl, NewControl)
{
    const TProgressIndicator indicator;
    EXPECT_EQ(indicator.size(), QSize(185, 41));
    EXPECT_EQ(indicator.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(indicator.Max(), 100);
    EXPECT_EQ(indicator.Min(), 0);
    EXPECT_EQ(indicator.Position(), 0);
    EXPECT_EQ(indicator.FillImage->geometry(), QRect(1, 1, 0, 41));
    EXPECT_EQ(indicator.BackImage->geometry(), QRect(0, 0, 185, 41));
    EXPECT_EQ(indicator.FrameShape->geometry(), QRect(0, 0, 185, 41));
    EXPECT_EQ(indicator.ShadowLabel->pos(), QPoint(92, 0));
    EXPECT_EQ(indicator.TextLabel->pos(), QPoint(91, 0));
    struct Case {
        const QLabel* label;
        QColor colour;
    };
    for (const Case& c : {Case{indicator.ShadowLabel, Qt::black}, Case{indicator.TextLabel, Qt::white}}) {
        EXPECT_EQ(c.label->text(), QStringLiteral("0%"));
        EXPECT_EQ(c.label->font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(c.label->font().pointSize(), 10);
        EXPECT_TRUE(c.label->font().bold());
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), c.colour);
        EXPECT_FALSE(c.label->autoFillBackground());
        // Sized to its text.
        EXPECT_EQ(c.label->size(), c.label->sizeHint());
    }
}

TEST_F(ProgressIndicatorWidget, ElementsStackBottomToTop)
{
    std::vector<std::string> names;
    std::vector<QWidget*> widgets;
    for (QObject* child : indicator->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            names.push_back(widget->objectName().toStdString());
            widgets.push_back(widget);
        }
    }
    EXPECT_EQ(names,
        (std::vector<std::string>{"BackImage", "FillImage", "ShadowLabel", "TextLabel", "FrameShape"}));
    EXPECT_EQ(widgets,
        (std::vector<QWidget*>{indicator->BackImage, indicator->FillImage, indicator->ShadowLabel,
            indicator->TextLabel, indicator->FrameShape}));
}

TEST_F(ProgressIndicatorWidget, LayoutFollowsTheSize)
{
    struct Case {
        QSize size;
        QRect fill;
        QPoint shadow;
        QPoint text;
    };
    const Case cases[] = {
        {{200, 16}, {1, 1, 0, 15}, {88, -1}, {89, 0}},
        {{301, 21}, {1, 1, 0, 20}, {138, 1}, {139, 2}},
        {{185, 41}, {1, 1, 0, 40}, {80, 11}, {81, 12}},
    };
    for (const Case& c : cases) {
        indicator->resize(c.size);
        EXPECT_EQ(indicator->FillImage->geometry(), c.fill) << c.size.width();
        EXPECT_EQ(indicator->BackImage->geometry(), QRect(QPoint(), c.size));
        EXPECT_EQ(indicator->FrameShape->geometry(), QRect(QPoint(), c.size));
        EXPECT_EQ(indicator->ShadowLabel->pos(), c.shadow);
        EXPECT_EQ(indicator->TextLabel->pos(), c.text);
        EXPECT_EQ(indicator->ShadowLabel->width(), c.size.width());
        EXPECT_EQ(indicator->TextLabel->width(), c.size.width());
    }
    // A new text sizes the labels to it, in place.
    indicator->resize(200, 16);
    indicator->SetPosition(50);
    for (const QLabel* label : {indicator->ShadowLabel, indicator->TextLabel}) {
        EXPECT_EQ(label->size(), label->sizeHint());
        EXPECT_LT(label->width(), 200);
    }
    EXPECT_EQ(indicator->ShadowLabel->pos(), QPoint(88, -1));
    EXPECT_EQ(indicator->TextLabel->pos(), QPoint(89, 0));
}

TEST_F(ProgressIndicatorWidget, PositionMovesTheBarAndTheText)
{
    // One control through a sequence, as the task list drives it.
    struct Step {
        std::int32_t max;
        std::int32_t position;
        const char* text;
        int fill;
        std::int32_t kept;
    };
    const Step steps[] = {
        // The length not known yet: a maximum of 0 takes nothing.
        {0, 0, "0%", 0, 0},
        {0, 100, "0%", 0, 0},
        {1000, 500, "50%", 101, 500},
        // Refused: above the maximum, 0, negative.
        {1000, 1001, "50%", 101, 500},
        {1000, 0, "50%", 101, 500},
        {1000, -5, "50%", 101, 500},
        {4, 1, "25%", 51, 1},
        {1000, 999, "99%", 200, 999},
        {1000, 1000, "100%", 200, 1000},
        // Smaller after larger: the bar shrinks.
        {1000, 100, "10%", 22, 100},
        {12000000, 6000000, "50%", 101, 6000000},
        {INT32_MAX, INT32_MAX, "100%", 200, INT32_MAX},
        {INT32_MAX, 1, "0%", 2, 1},
    };
    for (const Step& step : steps) {
        indicator->SetMax(step.max);
        indicator->SetPosition(step.position);
        const QString where = QStringLiteral("%1 of %2").arg(step.position).arg(step.max);
        EXPECT_EQ(indicator->TextLabel->text(), QString::fromLatin1(step.text)) << where.toStdString();
        EXPECT_EQ(indicator->ShadowLabel->text(), QString::fromLatin1(step.text)) << where.toStdString();
        EXPECT_EQ(indicator->FillImage->geometry(), QRect(1, 1, step.fill, 15)) << where.toStdString();
        EXPECT_EQ(indicator->Position(), step.kept) << where.toStdString();
        // What a screen reader reads: a progress bar at the position shown.
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(indicator);
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        ASSERT_NE(bar->valueInterface(), nullptr);
        EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), step.kept) << where.toStdString();
        EXPECT_EQ(bar->text(QAccessible::Value), indicator->TextLabel->text()) << where.toStdString();
    }
}

TEST_F(ProgressIndicatorWidget, RefusedPositionLeavesThePicture)
{
    indicator->SetMax(1000);
    indicator->SetPosition(500);
    const QImage before = Picture();
    for (const std::int32_t refused : {1001, 0, -1, INT32_MIN}) {
        indicator->SetPosition(refused);
        EXPECT_EQ(Picture(), before) << refused;
    }
    // The maximum not above the minimum.
    indicator->SetMin(1000);
    indicator->SetPosition(700);
    EXPECT_EQ(Picture(), before);
    EXPECT_EQ(indicator->Position(), 500);
}

TEST_F(ProgressIndicatorWidget, MaxAloneChangesNothingUntilTheNextPosition)
{
    indicator->SetMax(1000);
    indicator->SetPosition(500);
    const QImage before = Picture();
    indicator->SetMax(2000);
    EXPECT_EQ(indicator->Max(), 2000);
    EXPECT_EQ(Picture(), before);
    EXPECT_EQ(indicator->TextLabel->text(), QStringLiteral("50%"));
    indicator->SetPosition(500);
    EXPECT_EQ(indicator->TextLabel->text(), QStringLiteral("25%"));
    // 198 × 500 / 2000 + 1 = 50.5: the even neighbour.
    EXPECT_EQ(indicator->FillImage->width(), 51);
    EXPECT_NE(Picture(), before);
}

TEST_F(ProgressIndicatorWidget, PictureShowsFrameBarBandAndText)
{
    indicator->SetMax(1000);
    indicator->SetPosition(500); // the bar covers columns 1 to 101
    const QImage picture = Picture();
    ASSERT_EQ(picture.size(), QSize(200, 16));

    // The maroon outline on the outermost pixels.
    for (int x = 0; x < 200; ++x) {
        EXPECT_EQ(Rgb(picture, x, 0), kMaroon) << x;
        EXPECT_EQ(Rgb(picture, x, 15), kMaroon) << x;
    }
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(Rgb(picture, 0, y), kMaroon) << y;
        EXPECT_EQ(Rgb(picture, 199, y), kMaroon) << y;
    }

    // Inside, left of the text the bar's rows and right of it the band's:
    // each row one colour of its bitmap, top to bottom in the bitmap's order,
    // starting from its first row.
    struct Band {
        const std::array<QRgb, 14>& rows;
        int from;
        int to;
    };
    for (const Band& band : {Band{kFill, 1, 80}, Band{kBack, 140, 198}}) {
        int previous = -1;
        for (int y = 1; y <= 14; ++y) {
            const QRgb colour = Rgb(picture, band.from, y);
            const int row = RowOf(band.rows, colour);
            ASSERT_GE(row, 0) << band.from << ", " << y;
            EXPECT_GE(row, previous) << y;
            EXPECT_LE(row, y) << y;
            previous = row;
            for (int x = band.from; x <= band.to; ++x)
                EXPECT_EQ(Rgb(picture, x, y), colour) << x << ", " << y;
        }
        EXPECT_GE(previous, 12);
    }
    EXPECT_EQ(Rgb(picture, 1, 1), kFill[0]);
    EXPECT_EQ(Rgb(picture, 101, 1), kFill[0]);
    EXPECT_EQ(Rgb(picture, 102, 1), kBack[1]);

    // The text, white over black, lies right of the middle. The white copy
    // covers most of the black one, whose edges show dark where smoothed.
    int white = 0;
    int dark = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QRgb colour = Rgb(picture, x, y);
            if (colour == 0xffffff) {
                EXPECT_GE(x, 89) << x << ", " << y;
                ++white;
            }
            if (qRed(colour) < 0x28 && qGreen(colour) < 0x28 && qBlue(colour) < 0x28) {
                EXPECT_GE(x, 88) << x << ", " << y;
                ++dark;
            }
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(dark, 10);
}

TEST_F(ProgressIndicatorWidget, StretchedBitmapsKeepTheirRowsExactly)
{
    // Without the frame, a bar 14 rows high shows "GEN" unscaled, and a
    // control 14 rows high shows "BACK" unscaled.
    indicator->FrameShape->hide();
    indicator->SetMax(1000);
    indicator->SetPosition(500);
    struct Case {
        int height;
        const std::array<QRgb, 14>& rows;
        int x;
        int top;
    };
    for (const Case& c : {Case{15, kFill, 40, 1}, Case{14, kBack, 170, 0}}) {
        indicator->resize(200, c.height);
        const QImage picture = Picture();
        for (int row = 0; row < 14; ++row)
            EXPECT_EQ(Rgb(picture, c.x, c.top + row), c.rows[static_cast<std::size_t>(row)])
                << "height " << c.height << ", row " << row;
    }
}

TEST(ProgressIndicatorInAList, AClickOnItSelectsTheRowBeneath)
{
    // Over a row, as a child of the list's viewport or of the list itself.
    for (const bool onViewport : {true, false}) {
        QTreeWidget list;
        list.setColumnCount(2);
        list.resize(400, 200);
        for (int row = 0; row < 4; ++row)
            list.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("track %1").arg(row)}));
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

        QTreeWidgetItem* target = list.topLevelItem(2);
        const QPoint rowTop = list.viewport()->mapTo(&list, list.visualItemRect(target).topLeft());
        auto* indicator
            = onViewport ? new TProgressIndicator(list.viewport()) : new TProgressIndicator(&list);
        indicator->setGeometry(onViewport ? QRect(0, list.visualItemRect(target).top(), 200, 16)
                                          : QRect(rowTop.x(), rowTop.y(), 200, 16));
        indicator->show();

        // The mouse finds the list's viewport at the indicator's place:
        // hover, clicks and double clicks reach the row directly.
        const QPoint inside(100, 8);
        EXPECT_EQ(QApplication::widgetAt(indicator->mapToGlobal(inside)), list.viewport()) << onViewport;
        QTest::mouseClick(list.windowHandle(), Qt::LeftButton, {}, indicator->mapTo(&list, inside));
        EXPECT_EQ(list.currentItem(), target) << onViewport;
        EXPECT_TRUE(target->isSelected()) << onViewport;
    }
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
