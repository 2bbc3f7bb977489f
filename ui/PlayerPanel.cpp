// SPDX-License-Identifier: GPL-3.0-or-later

#include "PlayerPanel.h"

#include "ErrorBox.h"
#include "KeyboardControls.h"
#include "ListView.h"
#include "MainState.h"
#include "Pictures.h"
#include "QtText.h"
#include "WindowParts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace brelisko {
namespace {

// Builds the player's row of buttons, position bar and volume slider, and sits between them and
// logic_. Mouse, keyboard and Remote calls meet in the same handlers, which pass the input to
// logic_; logic_ was given this panel at construction and answers through the setters and getters
// at the end, such as ShowPause() and SetPlayedWidth(). Playing state lives in the shared state_,
// which both read. After a click, a volume change or a timer tick, Changed() refreshes the buttons
// and sliders and then calls OnChange. The bar takes two steps, a press and then a release, and a
// release while playing is reported by OnSeek instead.
constexpr int kBarHeight = 23;
constexpr int kTextHeight = 13;
constexpr int kVolumeFillHeight = 14;

// A picture clicked as a button, which the keyboard reaches as well.
PictureButton* ClickablePicture(
    QWidget* parent, const char* name, QRect place, const QPixmap& pixmap, const QString& caption)
{
    auto* picture = Placed(new PictureButton(parent), name, place);
    picture->setPixmap(pixmap);
    picture->setScaledContents(true);
    picture->setCursor(Qt::PointingHandCursor);
    // The picture carries no text, so the caption serves both screen readers and the tooltip.
    picture->setAccessibleName(caption);
    picture->setToolTip(caption);
    return picture;
}

// The seconds of a track, rounded down: the keyboard's scale of the bar,
// which an int holds for 68 years.
int Seconds(std::int64_t ms)
{
    // A negative time counts as 0, and the rest is cut, not rounded: 61999 ms gives 61.
    return static_cast<int>(std::max<std::int64_t>(ms, 0) / 1000);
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

// A label whose width follows its text.
void SetAutoSizedText(QLabel& label, const QString& text)
{
    label.setText(text);
    // Empty text gives width 0, so the label then covers none of the bar. Only the width follows
    // the text; the height stays fixed.
    label.resize(text.isEmpty() ? 0 : label.sizeHint().width(), kTextHeight);
}

int PointerX(const QEvent* event)
{
    // The cast is valid for mouse events only, so callers must check the type first. The fraction
    // is cut: 41.7 becomes 41.
    return static_cast<int>(static_cast<const QMouseEvent*>(event)->position().x());
}

// The left button alone, with no Shift, Ctrl or Alt: what moves the volume.
bool LeftButtonAlone(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // The equality also refuses the left button held together with another one. Other modifiers,
    // such as Meta, are not looked at.
    return buttons == Qt::LeftButton
        && (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

} // namespace

// logic_ receives *this before any child widget exists, so its constructor must not call back into
// the panel: the setters would find no labels to work on.
PlayerPanel::PlayerPanel(QWidget* parent, MainState& state, QTimer& timer2, StatusText statusText)
    : QFrame(parent)
    , state_(state)
    , timer2_(timer2)
    , statusText_(std::move(statusText))
    , logic_(state, state.Stream, *this)
{
    SetBevel(*this, Bevel::LoweredOuterRaisedInner);

    // Created in the order of the layout, which the keyboard follows.
    auto* previous = ClickablePicture(
        this, "prevImg", {8, 12, 16, 17}, pictures::PreviousButton(), QStringLiteral("Предыдущая запись"));
    auto* play = ClickablePicture(
        this, "playImg", {28, 12, 16, 17}, pictures::PlayButton(), QStringLiteral("Воспроизвести"));
    auto* pause = ClickablePicture(
        this, "pauseImg", {28, 12, 16, 17}, pictures::PauseButton(), QStringLiteral("Пауза"));
    auto* next = ClickablePicture(
        this, "nextImg", {48, 12, 16, 17}, pictures::NextButton(), QStringLiteral("Следующая запись"));
    previous->OnPress = [this] { prevImgClick(); };
    play->OnPress = [this] { playImgClick(); };
    pause->OnPress = [this] { pauseImgClick(); };
    next->OnPress = [this] { nextImgClick(); };
    prevImg = previous;
    playImg = play;
    pauseImg = pause;
    nextImg = next;
    // Play and pause occupy the same rectangle, so exactly one may be visible; ShowPause() swaps
    // them later.
    pauseImg->hide();
    // Only while a track is open.
    prevImg->setEnabled(false);
    nextImg->setEnabled(false);
    btStop = Placed(new QPushButton(QStringLiteral("Прервать поток"), this), "btStop", {72, 8, 121, 25});
    btStop->setIcon(pictures::StopGlyph());
    btStop->setEnabled(false);
    // Enter presses it too, as Space does, though the window is no dialog.
    btStop->setAutoDefault(true);

    // Across Panel4 the bar takes 0 to 457, the divider 457 to 470 and the volume slider 470 to
    // 575.
    Panel4 = Placed(new QFrame(this), "Panel4", {200, 8, 577, 25});
    auto* bar = Placed(new SliderFrame(Panel4), "pbPanel", {0, 1, 457, kBarHeight});
    SetBevel(*bar, Bevel::Lowered);
    // This must stay a SliderFrame, and so must Panel3: Changed() casts both back without a check.
    pbPanel = bar;
    // Later siblings are drawn over earlier ones, so the order here is the stacking: background,
    // downloaded part, played part, then the texts, each shadow before its white front.
    bkImage = Picture(pbPanel, "bkImage", {1, 1, 455, 21}, pictures::BarBackground());
    pbImage = Picture(pbPanel, "pbImage", {0, 0, 0, kBarHeight}, pictures::DownloadedFill());
    psImage = Picture(pbPanel, "psImage", {0, 0, 0, kBarHeight}, pictures::PlayedFill());
    // Labels that size to their text start empty; the player sets them.
    lbShadow = BarText(pbPanel, "lbShadow", {8, 6, 0, kTextHeight}, Qt::black, Qt::AlignLeft);
    lbFront = BarText(pbPanel, "lbFront", {9, 4, 0, kTextHeight}, Qt::white, Qt::AlignLeft);
    lbShadow1 = BarText(pbPanel, "lbShadow1", {2, 6, 456, kTextHeight}, Qt::black, Qt::AlignHCenter);
    lbFront1 = BarText(pbPanel, "lbFront1", {0, 4, 457, kTextHeight}, Qt::white, Qt::AlignHCenter);

    Panel5 = LoweredPanel(Panel4, "Panel5", {457, 1, 13, kBarHeight});
    auto* volume = Placed(new SliderFrame(Panel4), "Panel3", {470, 1, 105, kBarHeight});
    Panel3 = volume;
    Panel6 = LoweredPanel(Panel3, "Panel6", {1, 1, 103, 3});
    Image4 = Picture(Panel3, "Image4", {1, 4, 103, 15}, pictures::VolumeBackground());
    // The fill starts at 78 of 103 pixels and keeps that width until SetVolumeWidth() is called.
    Image5 = Picture(Panel3, "Image5", {1, 4, 78, kVolumeFillHeight}, pictures::VolumeFill());
    Panel7 = LoweredPanel(Panel3, "Panel7", {1, 19, 103, 3});

    // bkImage is left out, so the filter gets no presses made on the bare background.
    for (QWidget* control :
        {static_cast<QWidget*>(pbImage), static_cast<QWidget*>(psImage), static_cast<QWidget*>(lbShadow),
            static_cast<QWidget*>(lbFront), static_cast<QWidget*>(lbShadow1), static_cast<QWidget*>(lbFront1),
            static_cast<QWidget*>(Image4), static_cast<QWidget*>(Image5)})
        control->installEventFilter(this);
    connect(btStop, &QPushButton::clicked, this, Guarded([this] { btStopClick(); }));

    // The keyboard's way to the bar and the slider: the bar moves the open
    // track by seconds while it plays, as a press on the bar does.
    bar->setAccessibleName(QStringLiteral("Позиция"));
    // With no open row the position is 0, without asking the stream.
    bar->Value = [this] { return state_.PlayingRow >= 0 ? Seconds(state_.Stream.GetPositionMs()) : 0; };
    // An unknown length gives 0, as does no open row. A track of 185400 ms gives 185.
    bar->Maximum = [this] {
        return state_.PlayingRow >= 0 && state_.Stream.GetLength() != PreviewStream::kNoLength
            ? Seconds(state_.Stream.GetLengthMs())
            : 0;
    };
    bar->SetValue = [this](int seconds) {
        // The value is widened before the multiplication so that it cannot overflow an int: 42
        // seconds become 42000 ms. When not playing, the request is dropped.
        if (state_.IsPlaying)
            RemoteSeekTo(std::int64_t{seconds} * 1000);
    };
    bar->Description = [this] { return lbFront->text(); };
    volume->setAccessibleName(QStringLiteral("Громкость"));
    volume->Maximum = [] { return 100; };
    volume->Value = [this] { return static_cast<int>(state_.Volume); };
    // The keyboard's level is on the 0 to 100 scale, while logic_ expects a pixel position;
    // RemoteVolume() converts it.
    volume->SetValue = [this](int level) { RemoteVolume(level); };
    connect(&timer2_, &QTimer::timeout, this, Guarded([this] { Timer2Timer(); }));
}

// Returning true keeps the event from the watched label. Whatever is not one of the two volume
// pictures is handled as part of the bar, so a new filtered control needs its own branch here.
bool PlayerPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image4 || watched == Image5)
        return SliderMouseEvent(watched, event);
    return BarMouseEvent(watched, event);
}

bool PlayerPanel::BarMouseEvent(QObject* watched, QEvent* event)
{
    // Qt sends press, release, double click, release. Counting the double click as a press keeps
    // every release paired with one. Any mouse button counts here, unlike on the volume slider.
    const bool press
        = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release)
        return QFrame::eventFilter(watched, event);
    // Each control measures from its own left edge.
    const int x = PointerX(event);
    if (watched == pbImage)
        Guarded([this, press, x] { press ? pbImageMouseDown(x) : pbImageMouseUp(); })();
    else if (watched == psImage)
        Guarded([this, press, x] { press ? psImageMouseDown(x) : psImageMouseUp(); })();
    else
        Guarded([this, press, x] { press ? lbShadowMouseDown(x) : lbShadowMouseUp(); })();
    return true;
}

bool PlayerPanel::SliderMouseEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // The lambda holds a bare pointer to the event, which is good only because the guarded
        // call runs at once; it must not be deferred.
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (watched == Image4)
            Guarded([this, mouse] { Image4MouseDown(*mouse); })();
        else
            Guarded([this, mouse] { Image5MouseDown(*mouse); })();
        return true;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (watched == Image4)
            Guarded([this, mouse] { Image4MouseMove(*mouse); })();
        else
            Guarded([this, mouse] { Image5MouseMove(*mouse); })();
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a double click does not set the volume; left
        // to the widget, it would arrive as one more press.
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

// Goes through the same handlers as a mouse click, but does not ask whether the button is enabled.
// There is no Guarded() here, so an exception reaches the caller.
void PlayerPanel::RemoteClick(PanelClick click)
{
    switch (click) {
    case PanelClick::Play:
        playImgClick();
        break;
    case PanelClick::Pause:
        pauseImgClick();
        break;
    case PanelClick::Stop:
        btStopClick();
        break;
    case PanelClick::Next:
        nextImgClick();
        break;
    case PanelClick::Previous:
        prevImgClick();
        break;
    case PanelClick::None:
        break;
    }
}

// Plays out a whole click on the bar: the press sets the target and the release completes it,
// raising OnSeek if a track is playing.
void PlayerPanel::RemoteSeekTo(std::int64_t ms)
{
    logic_.PressBarAtMs(ms);
    pbImageMouseUp();
}

void PlayerPanel::RemoteVolume(std::int32_t volume)
{
    // The level is turned into a point on the slider's width, so a remote or keyboard change takes
    // the same path as a drag.
    logic_.SlideVolume(SliderPointFor(volume, SliderWidth()));
    Changed();
}

// A handler that throws may already have changed the state, so the buttons and listeners are
// refreshed on that path too, before the same exception goes on.
template <class Handler> void PlayerPanel::Changing(Handler handler)
{
    try {
        handler();
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

void PlayerPanel::PlaySelectedRow()
{
    Changing([this] { logic_.PlayRow(state_.RowUrls, SelectedRow()); });
}

void PlayerPanel::RowsReplaced()
{
    // New rows can change whether there is a next one, so Changed() must follow to ask CanGoNext()
    // again.
    logic_.RowsReplaced();
    Changed();
}

void PlayerPanel::Changed() const
{
    // Previous starts the open track again where there is no row before.
    prevImg->setEnabled(state_.IsPlaying || state_.IsPaused);
    nextImg->setEnabled(logic_.CanGoNext());
    static_cast<SliderFrame*>(pbPanel)->ValueChanged();
    static_cast<SliderFrame*>(Panel3)->ValueChanged();
    // Called last, so that a listener finds the panel's buttons already up to date.
    if (OnChange)
        OnChange();
}

void PlayerPanel::ReleaseBar()
{
    // Only a release while playing seeks.
    const bool seeks = state_.IsPlaying;
    // The playing state is read before this call, so a change made inside it cannot alter whether
    // OnSeek is raised.
    logic_.ReleaseBar();
    if (seeks && OnSeek)
        OnSeek();
}

void PlayerPanel::prevImgClick()
{
    // The count tells a restart from a new track. If it was 5 and is still 5 while a track is
    // open, OnSeek follows OnChange; if it became 6, OnChange alone reports it. An exception from
    // Previous() skips OnSeek.
    const std::uint64_t opened = state_.OpenedTracks;
    Changing([this] { logic_.Previous(); });
    // The same track from its start: as a seek to 0.
    if (state_.OpenedTracks == opened && (state_.IsPlaying || state_.IsPaused) && OnSeek)
        OnSeek();
}

void PlayerPanel::nextImgClick()
{
    Changing([this] { logic_.Next(); });
}

void PlayerPanel::playImgClick()
{
    logic_.Play(state_.RowUrls);
    Changed();
}

void PlayerPanel::pauseImgClick()
{
    logic_.Pause();
    Changed();
}

void PlayerPanel::btStopClick()
{
    logic_.Stop();
    Changed();
}

void PlayerPanel::Timer2Timer()
{
    // Changed() runs on every timeout, so OnChange listeners are called at the timer's pace and
    // should be quick.
    Changing([this] { logic_.Tick(); });
}

void PlayerPanel::pbImageMouseDown(int x)
{
    logic_.PressBar(x);
}

void PlayerPanel::psImageMouseDown(int x)
{
    logic_.PressBar(x);
}

void PlayerPanel::lbShadowMouseDown(int x)
{
    logic_.PressBar(x);
}

void PlayerPanel::pbImageMouseUp()
{
    ReleaseBar();
}

void PlayerPanel::psImageMouseUp()
{
    ReleaseBar();
}

void PlayerPanel::lbShadowMouseUp()
{
    ReleaseBar();
}

void PlayerPanel::Image4MouseDown(const QMouseEvent& event)
{
    // On a press, buttons() already includes the new button, so pressing left while right is held
    // does nothing.
    if (event.button() == Qt::LeftButton && LeftButtonAlone(event.buttons(), event.modifiers())) {
        logic_.SlideVolume(static_cast<int>(event.position().x()));
        Changed();
    }
}

void PlayerPanel::Image5MouseDown(const QMouseEvent& event)
{
    // Both pictures start at the same left edge in Panel3, so x needs no shift between them.
    Image4MouseDown(event);
}

void PlayerPanel::Image4MouseMove(const QMouseEvent& event)
{
    // A move has no button of its own, so only the held ones are tested. During a drag x can be
    // below 0 or beyond the slider's width, and it is passed on unclamped.
    if (LeftButtonAlone(event.buttons(), event.modifiers())) {
        logic_.SlideVolume(static_cast<int>(event.position().x()));
        Changed();
    }
}

void PlayerPanel::Image5MouseMove(const QMouseEvent& event)
{
    Image4MouseMove(event);
}

int PlayerPanel::RowCount() const
{
    // Without a list there are 0 rows and the selection is -1.
    return rows_ ? rows_->RowCount() : 0;
}

int PlayerPanel::SelectedRow() const
{
    return rows_ ? rows_->SelectedRow() : -1;
}

std::string PlayerPanel::RowCaption(int row) const
{
    // Needs a list and a valid row. Callers that stay below RowCount() meet this, as it is 0
    // without a list; RowTitle() and SetRowImage() rely on the same.
    return rows_->Caption(row);
}

std::string PlayerPanel::RowTitle(int row) const
{
    return rows_->SubItem(row, 0);
}

void PlayerPanel::SetRowImage(int row, int image)
{
    rows_->SetImageIndex(row, image);
}

void PlayerPanel::RedrawRows()
{
    if (rows_)
        rows_->viewport()->update();
}

void PlayerPanel::ShowPause(bool shown)
{
    // One picture stands for both: the keyboard's focus goes with it.
    const bool focused = playImg->hasFocus() || pauseImg->hasFocus();
    pauseImg->setVisible(shown);
    playImg->setVisible(!shown);
    if (focused)
        (shown ? pauseImg : playImg)->setFocus(Qt::OtherFocusReason);
}

void PlayerPanel::EnableStop(bool enabled)
{
    btStop->setEnabled(enabled);
}

void PlayerPanel::EnableTimer(bool enabled)
{
    // Starting a running timer would restart its second: a resume keeps the
    // rhythm.
    if (!enabled)
        timer2_.stop();
    else if (!timer2_.isActive())
        timer2_.start();
}

int PlayerPanel::BarWidth() const
{
    // The bar's scale is the background's 455 pixels, not the frame's 457.
    return bkImage->width();
}

void PlayerPanel::SetDownloadedWidth(int width)
{
    pbImage->resize(width, kBarHeight);
}

void PlayerPanel::SetPlayedWidth(int width)
{
    psImage->resize(width, kBarHeight);
}

void PlayerPanel::SetPositionText(const std::string& text)
{
    // The Windows-1251 bytes are decoded once and both labels get the same text; the shadow sits 1
    // pixel left of the front and 2 below.
    const QString shown = FromWindows1251(text);
    SetAutoSizedText(*lbShadow, shown);
    SetAutoSizedText(*lbFront, shown);
}

void PlayerPanel::SetNameText(const std::string& text)
{
    const QString shown = FromWindows1251(text);
    // These labels keep their fixed widths and centre the text, so no resizing is needed.
    lbShadow1->setText(shown);
    lbFront1->setText(shown);
}

void PlayerPanel::SetStatusText(const std::string& text)
{
    // Called without a test, so the constructor must be given a callable. The bytes are passed on
    // undecoded.
    statusText_(text);
}

int PlayerPanel::SliderWidth() const
{
    return Image4->width();
}

void PlayerPanel::SetVolumeWidth(int width)
{
    Image5->resize(width, kVolumeFillHeight);
}

std::uint32_t PlayerPanel::TickCount() const
{
    // A steady clock is not moved by changes to the system time. The low 32 bits wrap after about
    // 49.7 days, but unsigned differences stay right across the wrap: 5 - 4294967290 gives 11 ms.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace brelisko
