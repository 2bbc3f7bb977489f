#pragma once

// The preview player's panel on the search tab: play and pause pictures, the
// stop button, the position bar with its two lines of text, and the volume
// slider. Owned by the search tab; UI thread.

#include <QFrame>

class QLabel;
class QPushButton;

namespace brelisko {

class PlayerPanel : public QFrame {
public:
    explicit PlayerPanel(QWidget* parent);

    QLabel* playImg;
    QLabel* pauseImg;
    QPushButton* btStop;
    QFrame* Panel4;
    // The position bar, its pictures and its texts.
    QFrame* pbPanel;
    QLabel* bkImage;
    QLabel* pbImage;
    QLabel* psImage;
    QLabel* lbShadow;
    QLabel* lbFront;
    QLabel* lbShadow1;
    QLabel* lbFront1;
    QFrame* Panel5;
    // The volume slider.
    QFrame* Panel3;
    QFrame* Panel6;
    QFrame* Panel7;
    QLabel* Image4;
    QLabel* Image5;
};

} // namespace brelisko
