// SPDX-License-Identifier: GPL-3.0-or-later

// The progress indicator as a widget, on Qt's offscreen platform: what its
// grabbed picture shows for a position (where the bar ends, the band, the
// frame and the text) and what a screen reader reads of it.

#include "ProgressIndicator.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace brelisko {
namespace {

constexpr QRgb kMaroon = 0x800000;

QRgb Rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

// The bar is blue, the band grey: no text pixel is either.
bool IsBar(QRgb colour)
{
    return qBlue(colour) >= qRed(colour) + 0x30 && qAbs(qRed(colour) - qGreen(colour)) <= 2;
}

bool IsBand(QRgb colour)
{
    return qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour) && qRed(colour) >= 0x60
        && qRed(colour) <= 0xc0;
}

bool IsWhite(QRgb colour)
{
    return colour == 0xffffff;
}

bool IsDark(QRgb colour)
{
    return qRed(colour) < 0x28 && qGreen(colour) < 0x28 && qBlue(colour) < 0x28;
}

// What a screen reader reads of the control.
struct Reading {
    QAccessible::Role role;
    QString value; // the percentage shown
    int current;
    int minimum;
    int maximum;
};

Reading Read(TProgressIndicator& indicator)
{
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&indicator);
    QAccessibleValueInterface* value = bar->valueInterface();
    if (value == nullptr) {
        ADD_FAILURE() << "no value";
        return {bar->role(), bar->text(QAccessible::Value), 0, 0, 0};
    }
    return {bar->role(), bar->text(QAccessible::Value), value->currentValue().toInt(),
        value->minimumValue().toInt(), value->maximumValue().toInt()};
}

// An indicator as the task list places it, inside a shown parent: 200 by
// 16, so that the inside of the frame is columns 1 to 198.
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

    // The text lies over these columns, whatever the percentage.
    static bool UnderTheText(int x) { return x >= 84 && x <= 140; }

    // On the inside's top and bottom rows, left of the text and right of
    // it: the bar up to column `lastBarColumn` (0: no bar), the band after.
    static void ExpectBarEndsAt(const QImage& picture, int lastBarColumn, const std::string& where)
    {
        for (const int y : {1, picture.height() - 2}) {
            for (int x = 1; x <= picture.width() - 2; ++x) {
                if (UnderTheText(x))
                    continue;
                const QRgb colour = Rgb(picture, x, y);
                if (x <= lastBarColumn)
                    EXPECT_TRUE(IsBar(colour))
                        << where << ": bar at " << x << ", " << y << ": " << std::hex << colour;
                else
                    EXPECT_TRUE(IsBand(colour))
                        << where << ": band at " << x << ", " << y << ": " << std::hex << colour;
            }
        }
    }

    QWidget parent;
    TProgressIndicator* indicator = nullptr;
};

TEST(ProgressIndicatorControl, ANewControlShowsTheEmptyBandAndReadsZeroPercent)
{
    QWidget parent;
    auto* indicator = new TProgressIndicator(&parent);
    indicator->resize(200, 16);
    parent.show();
    const QImage picture = indicator->grab().toImage();
    int band = 0;
    for (int y = 1; y <= 14; ++y) {
        for (int x = 1; x <= 198; ++x) {
            EXPECT_FALSE(IsBar(Rgb(picture, x, y))) << x << ", " << y;
            band += IsBand(Rgb(picture, x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(band, 198 * 14 * 3 / 4) << "the band fills the inside but for the text";
    const Reading reading = Read(*indicator);
    EXPECT_EQ(reading.role, QAccessible::ProgressBar);
    EXPECT_EQ(reading.value, QStringLiteral("0%"));
    EXPECT_EQ(reading.current, 0);
    EXPECT_EQ(reading.minimum, 0);
    EXPECT_EQ(reading.maximum, 100);
}

TEST_F(ProgressIndicatorWidget, PositionMovesTheBarAndTheText)
{
    // One control through a sequence, as the task list drives it.
    struct Step {
        std::int32_t max;
        std::int32_t position;
        const char* text;
        int lastBarColumn; // of the inside, 1 to 198; 0: no bar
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
        {1000, 750, "75%", 151, 750},
        {1000, 999, "99%", 198, 999},
        {1000, 1000, "100%", 198, 1000},
        // Smaller after larger: the bar shrinks.
        {1000, 100, "10%", 22, 100},
        {12000000, 6000000, "50%", 101, 6000000},
        {INT32_MAX, INT32_MAX, "100%", 198, INT32_MAX},
        {INT32_MAX, 1, "0%", 2, 1},
    };
    for (const Step& step : steps) {
        indicator->SetMax(step.max);
        indicator->SetPosition(step.position);
        const std::string where = std::to_string(step.position) + " of " + std::to_string(step.max);
        ExpectBarEndsAt(Picture(), step.lastBarColumn, where);
        // What a screen reader reads: a progress bar at the position shown.
        const Reading reading = Read(*indicator);
        EXPECT_EQ(reading.role, QAccessible::ProgressBar) << where;
        EXPECT_EQ(reading.value, QString::fromLatin1(step.text)) << where;
        EXPECT_EQ(reading.current, step.kept) << where;
        EXPECT_EQ(reading.maximum, step.max) << where;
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
    EXPECT_EQ(Read(*indicator).current, 500);
    EXPECT_EQ(Read(*indicator).value, QStringLiteral("50%"));
}

TEST_F(ProgressIndicatorWidget, MaxAloneChangesNothingUntilTheNextPosition)
{
    indicator->SetMax(1000);
    indicator->SetPosition(500);
    const QImage before = Picture();
    indicator->SetMax(2000);
    EXPECT_EQ(Picture(), before);
    EXPECT_EQ(Read(*indicator).value, QStringLiteral("50%"));
    indicator->SetPosition(500);
    EXPECT_EQ(Read(*indicator).value, QStringLiteral("25%"));
    EXPECT_EQ(Read(*indicator).maximum, 2000);
    // 198 × 500 / 2000 + 1 = 50.5: the even neighbour.
    ExpectBarEndsAt(Picture(), 51, "500 of 2000");
}

// Whatever the size, the frame is on the outermost pixels, the band fills
// the inside and the text, white over its black copy, sits in the middle.
TEST_F(ProgressIndicatorWidget, PictureShowsFrameBarBandAndText)
{
    struct Case {
        QSize size;
        std::int32_t position; // of 1000
    };
    const Case cases[] = {{{200, 16}, 500}, {{200, 16}, 1000}, {{301, 21}, 250}, {{185, 41}, 100}};
    indicator->SetMax(1000);
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.size.width()) + " by " + std::to_string(c.size.height())
            + " at " + std::to_string(c.position);
        SCOPED_TRACE(where);
        indicator->resize(c.size);
        indicator->SetPosition(c.position);
        const QImage picture = Picture();
        ASSERT_EQ(picture.size(), c.size);
        const int w = c.size.width();
        const int h = c.size.height();

        // The maroon outline on the outermost pixels, over the bar too.
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(Rgb(picture, x, 0), kMaroon) << x;
            EXPECT_EQ(Rgb(picture, x, h - 1), kMaroon) << x;
        }
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(Rgb(picture, 0, y), kMaroon) << y;
            EXPECT_EQ(Rgb(picture, w - 1, y), kMaroon) << y;
        }

        // Left of the text the bar, right of it the band: each row of each
        // one colour, lighter in the middle rows than at the top and the
        // bottom.
        const int barEnd = 1 + (w - 2) * c.position / 1000;
        const int textFrom = w / 2 - 20;
        const int textTo = w / 2 + 45;
        struct Band {
            const char* what;
            int from;
            int to;
            bool (*is)(QRgb);
        };
        for (const Band& band : {Band{"bar", 1, std::min(barEnd - 1, textFrom - 1), IsBar},
                 Band{"band", std::max(barEnd + 1, textTo + 1), w - 2, IsBand}}) {
            if (band.from > band.to)
                continue;
            for (int y = 1; y <= h - 2; ++y) {
                const QRgb colour = Rgb(picture, band.from, y);
                EXPECT_TRUE(band.is(colour)) << band.what << " at " << band.from << ", " << y;
                for (int x = band.from; x <= band.to; ++x)
                    EXPECT_EQ(Rgb(picture, x, y), colour) << band.what << " at " << x << ", " << y;
            }
            const auto lightness = [&](int y) { return qGray(Rgb(picture, band.from, y)); };
            EXPECT_GT(lightness(h / 2), lightness(1)) << band.what;
            EXPECT_GT(lightness(h / 2), lightness(h - 2)) << band.what;
        }

        // The text, white over black, in the middle. The white copy covers
        // most of the black one, whose edges show dark where smoothed.
        int white = 0;
        int dark = 0;
        long whiteX = 0;
        long whiteY = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb colour = Rgb(picture, x, y);
                if (IsWhite(colour)) {
                    EXPECT_GE(x, textFrom) << x << ", " << y;
                    EXPECT_LE(x, textTo) << x << ", " << y;
                    ++white;
                    whiteX += x;
                    whiteY += y;
                }
                if (IsDark(colour)) {
                    EXPECT_GE(x, textFrom) << x << ", " << y;
                    EXPECT_LE(x, textTo) << x << ", " << y;
                    ++dark;
                }
            }
        }
        ASSERT_GT(white, 20);
        EXPECT_GT(dark, 10);
        // Centred within a few pixels: the text starts in the middle.
        EXPECT_NEAR(static_cast<double>(whiteX) / white, w / 2.0 + 12, 14);
        EXPECT_NEAR(static_cast<double>(whiteY) / white, h / 2.0, 3);
    }
}

TEST_F(ProgressIndicatorWidget, StretchedBitmapsKeepTheirRowsExactly)
{
    // Without the frame, a bar 14 rows high shows its bitmap unscaled, and
    // a control 14 rows high shows the band's unscaled.
    indicator->FrameShape->hide();
    indicator->SetMax(1000);
    indicator->SetPosition(500);
    struct Case {
        int height;
        QImage bitmap;
        int x;
        int top;
    };
    for (const Case& c : {Case{15, IndicatorFillBitmap(), 40, 1}, Case{14, IndicatorBackBitmap(), 170, 0}}) {
        indicator->resize(200, c.height);
        const QImage picture = Picture();
        ASSERT_EQ(c.bitmap.height(), 14);
        for (int row = 0; row < 14; ++row)
            EXPECT_EQ(Rgb(picture, c.x, c.top + row), Rgb(c.bitmap, 0, row))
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
