#include "PlayerPanel.h"

#include "Pictures.h"
#include "WindowParts.h"

#include <QLabel>
#include <QPushButton>

namespace brelisko {
namespace {

QLabel* ClickablePicture(QWidget* parent, const char* name, QRect place, const QPixmap& pixmap)
{
    QLabel* picture = Picture(parent, name, place, pixmap);
    picture->setCursor(Qt::PointingHandCursor);
    return picture;
}

// A label drawn in white with a black twin beneath it as its shadow.
QLabel* BarText(
    QWidget* parent, const char* name, QRect place, Qt::GlobalColor colour, Qt::Alignment alignment)
{
    QLabel* label = TransparentLabel(parent, name, place, true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(alignment | Qt::AlignTop);
    return label;
}

} // namespace

PlayerPanel::PlayerPanel(QWidget* parent) : QFrame(parent)
{
    SetBevel(*this, Bevel::LoweredOuterRaisedInner);

    playImg = ClickablePicture(this, "playImg", {8, 12, 16, 17}, pictures::PlayButton());
    pauseImg = ClickablePicture(this, "pauseImg", {8, 12, 16, 17}, pictures::PauseButton());
    pauseImg->hide();
    btStop = Placed(new QPushButton(QStringLiteral("Прервать поток"), this), "btStop", {32, 8, 121, 25});
    btStop->setIcon(pictures::StopGlyph());
    btStop->setEnabled(false);

    Panel4 = Placed(new QFrame(this), "Panel4", {160, 8, 617, 25});
    pbPanel = LoweredPanel(Panel4, "pbPanel", {0, 1, 497, 23});
    bkImage = Picture(pbPanel, "bkImage", {1, 1, 495, 21}, pictures::BarBackground());
    pbImage = Picture(pbPanel, "pbImage", {0, 0, 0, 23}, pictures::DownloadedFill());
    psImage = Picture(pbPanel, "psImage", {0, 0, 0, 23}, pictures::PlayedFill());
    // Labels that size to their text start empty; the player sets them.
    lbShadow = BarText(pbPanel, "lbShadow", {8, 6, 0, 13}, Qt::black, Qt::AlignLeft);
    lbFront = BarText(pbPanel, "lbFront", {9, 4, 0, 13}, Qt::white, Qt::AlignLeft);
    lbShadow1 = BarText(pbPanel, "lbShadow1", {2, 6, 496, 13}, Qt::black, Qt::AlignHCenter);
    lbFront1 = BarText(pbPanel, "lbFront1", {0, 4, 497, 13}, Qt::white, Qt::AlignHCenter);

    Panel5 = LoweredPanel(Panel4, "Panel5", {497, 1, 13, 23});
    Panel3 = Placed(new QFrame(Panel4), "Panel3", {510, 1, 105, 23});
    Panel6 = LoweredPanel(Panel3, "Panel6", {1, 1, 103, 3});
    Image4 = Picture(Panel3, "Image4", {1, 4, 103, 15}, pictures::VolumeBackground());
    Image5 = Picture(Panel3, "Image5", {1, 4, 78, 14}, pictures::VolumeFill());
    Panel7 = LoweredPanel(Panel3, "Panel7", {1, 19, 103, 3});
}

} // namespace brelisko
