// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The preview player's panel on the search tab: play and pause pictures
// between the previous and next pictures, the stop button, the position bar with its two lines of text, and
// the volume slider. Its handlers forward clicks, presses and the player's timer to the panel's decisions
// (PlayerPanelLogic) and draw what those decide on the panel, the result list and the status bar. Owned by
// the search tab; UI thread.

#include "PlayerPanelLogic.h"
#include "RemoteControl.h"

#include <QFrame>

#include <functional>
#include <string>

class QLabel;
class QMouseEvent;
class QPushButton;
class QTimer;

namespace brelisko {

class ListView;
struct MainState;

class PlayerPanel : public QFrame, private PlayerView {
public:
    using StatusText = std::function<void(const std::string& text)>;

    // `timer2` is the main window's player timer and `statusText` writes
    // its status panel 0; both outlive the panel.
    PlayerPanel(QWidget* parent, MainState& state, QTimer& timer2, StatusText statusText);
    PlayerPanel(const PlayerPanel&) = delete;
    PlayerPanel& operator=(const PlayerPanel&) = delete;

    // The result list whose selected row plays; set once, before any click.
    void SetRows(ListView& rows) { rows_ = &rows; }

    // A remote control's command (media keys, the sound menu, the window's
    // keys): the handler of the click it stands for, so that it does
    // exactly what the click does.
    void RemoteClick(PanelClick click);
    // Plays the selected row from its start, whatever is open: a double
    // click or Enter on a result row.
    void PlaySelectedRow();
    // Told once the result list holds new rows: the open track plays on,
    // and then the new list's first row.
    void RowsReplaced();
    // Whether the end of a track plays the next row; may change at any time.
    void SetPlayOn(bool on) { logic_.SetPlayOn(on); }
    bool PlayOn() const { return logic_.PlayOn(); }
    // Whether next and previous would open another track.
    bool CanGoNext() const { return logic_.CanGoNext(); }
    bool CanGoPrevious() const { return logic_.CanGoPrevious(); }
    // A press and release on the bar where `ms` of the open track lies;
    // the seek goes to `ms` itself, not to the pixel's start.
    void RemoteSeekTo(std::int64_t ms);
    // A press on the volume slider where `volume` lies.
    void RemoteVolume(std::int32_t volume);

    // Told after each handler of the panel has run, so that what a remote
    // control shows follows the panel; OnSeek also after the bar has asked
    // the stream for a new position.
    std::function<void()> OnChange;
    std::function<void()> OnSeek;

    QLabel* prevImg;
    QLabel* playImg;
    QLabel* pauseImg;
    QLabel* nextImg;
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

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // True when the event goes no further.
    bool BarMouseEvent(QObject* watched, QEvent* event);
    bool SliderMouseEvent(QObject* watched, QEvent* event);
    void Changed() const;
    void ReleaseBar();
    // Runs a handler of the panel's decisions, and tells of the change even
    // when it throws.
    template <class Handler> void Changing(Handler handler);

    void prevImgClick();
    void nextImgClick();
    void playImgClick();
    void pauseImgClick();
    void btStopClick();
    void Timer2Timer();
    void pbImageMouseDown(int x);
    void psImageMouseDown(int x);
    void lbShadowMouseDown(int x);
    void pbImageMouseUp();
    void psImageMouseUp();
    void lbShadowMouseUp();
    void Image4MouseDown(const QMouseEvent& event);
    void Image5MouseDown(const QMouseEvent& event);
    void Image4MouseMove(const QMouseEvent& event);
    void Image5MouseMove(const QMouseEvent& event);

    // PlayerView
    int RowCount() const override;
    int SelectedRow() const override;
    std::string RowCaption(int row) const override;
    std::string RowTitle(int row) const override;
    void SetRowImage(int row, int image) override;
    void RedrawRows() override;
    void ShowPause(bool shown) override;
    void EnableStop(bool enabled) override;
    void EnableTimer(bool enabled) override;
    int BarWidth() const override;
    void SetDownloadedWidth(int width) override;
    void SetPlayedWidth(int width) override;
    void SetPositionText(const std::string& text) override;
    void SetNameText(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    int SliderWidth() const override;
    void SetVolumeWidth(int width) override;
    std::uint32_t TickCount() const override;

    MainState& state_;
    QTimer& timer2_;
    StatusText statusText_;
    ListView* rows_ = nullptr;
    PlayerPanelLogic logic_;
};

} // namespace brelisko
