// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Every picture of the program's windows, drawn by the program itself with
// QPainter: the main window's image list, the banners, the button glyphs,
// the player's bars and the window icons. Nothing is loaded from disk and no
// icon theme is asked, so the windows look the same on every desktop.
//
// Each function paints a fresh pixmap at the screens' device pixel ratio (its
// size in window units is the one given here); call them only once the
// QApplication exists. Icons have transparent backgrounds.

#include <QIcon>
#include <QPixmap>

namespace brelisko::pictures {

constexpr int kImageCount = 13;

// The 16x16 images of the main window's image list, by index:
// 0 loudspeaker; 1 magnifier; 2 walking figure; 3 document; 4 tools (wrench
// and screwdriver); 5 cloud with a sun behind it; 6 two orange pause bars;
// 7 green tick; 8 page with a red arrow; 9 globe with arrows; 10 red no-entry
// sign; 11 white play triangle on a rounded grey-blue square; 12 white pause
// sign on a rounded grey-blue square.
// Throws std::out_of_range for an index outside 0..kImageCount-1.
QPixmap ImageListImage(int index);

// 379x45: the banner across the top of the sign-in window.
QPixmap LoginBanner();
// 379x24: a light strip behind the sign-in window's bold title label.
QPixmap LoginStrip();
// 670x44: the banner of the main window, in the sign-in banner's style, with
// a subtitle.
QPixmap MainBanner();
// 537x24: the light bar behind the bold captions of the groups and friends
// lists.
QPixmap HeaderBar();

// 16x16 button glyphs.
QPixmap SignInGlyph(); // a navy key
QPixmap SettingsGlyph(); // a green gear
QPixmap ExitGlyph(); // a red X: cancel
QPixmap BackPageGlyph(); // an arrow pointing left
QPixmap NextPageGlyph(); // an arrow pointing right
QPixmap FolderGlyph(bool enabled); // an open yellow folder; greyed when disabled
QPixmap StopGlyph(); // a red circle with a white X: abort

// 16x17: the player's play, pause, previous and next buttons.
QPixmap PlayButton();
QPixmap PauseButton();
QPixmap PreviousButton(); // a triangle pointing left against a bar
QPixmap NextButton(); // a triangle pointing right against a bar

// The player's position bar and volume slider. The fills are narrow strips
// meant to be stretched horizontally.
QPixmap BarBackground(); // 495x21, grey
QPixmap DownloadedFill(); // 8x23, light grey
QPixmap PlayedFill(); // 8x23, blue
QPixmap VolumeBackground(); // 103x15, blue
QPixmap VolumeFill(); // 8x14, grey

// Window icons.
QIcon SignInWindowIcon(); // 16 and 32 px
QIcon MainWindowIcon(); // 16 px

} // namespace brelisko::pictures
