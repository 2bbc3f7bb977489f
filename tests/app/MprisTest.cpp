// SPDX-License-Identifier: GPL-3.0-or-later

// The preview player as a media player on the test's private session bus:
// commands sent over the bus from a second connection click the player
// panel's controls, and the properties read back over the bus follow the
// panel; the demo site's MP3s play on SDL's dummy audio driver.

#include "ResultsWindow.h"

#include "EventLoop.h"
#include "ListView.h"
#include "PlayerPanel.h"
#include "QtText.h"
#include "RemoteControl.h"
#include "SearchTab.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace brelisko::testing {
namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.brelisko");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPeerName = QStringLiteral("mpris-test-peer");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// A map that arrived inside a variant.
QVariantMap AsMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// What the player announces on the bus, as a listener on the second
// connection receives it.
class PlayerSignals : public QObject {
    Q_OBJECT

public:
    std::vector<QVariantMap> changed;
    std::vector<qlonglong> seeked;

public Q_SLOTS:
    void PropertiesChanged(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        if (interface == kPlayer)
            changed.push_back(properties);
    }
    void Seeked(qlonglong position) { seeked.push_back(position); }
};

namespace {

class MprisTest : public ResultsWindow {
protected:
    void SetUp() override
    {
        ResultsWindow::SetUp();
        if (HasFatalFailure())
            return;
        rows_->clearSelection();

        peer_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPeerName);
        ASSERT_TRUE(peer_.isConnected());
        ASSERT_TRUE(peer_.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"),
            &signals_, SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(peer_.connect(
            QString(), kPath, kPlayer, QStringLiteral("Seeked"), &signals_, SLOT(Seeked(qlonglong))));
    }

    void TearDown() override
    {
        ResultsWindow::TearDown();
        QDBusConnection::disconnectFromBus(kPeerName);
    }

    // A call from the second connection, answered by the program while the
    // event loop runs; whatever the program sent before its answer has been
    // delivered when it returns.
    QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        call.setArguments(arguments);
        const QDBusPendingCall pending = peer_.asyncCall(call);
        EXPECT_TRUE(RunUntil([&] { return pending.isFinished(); }));
        QCoreApplication::sendPostedEvents();
        return pending.reply();
    }

    // A command, and a second call after it: a command runs from the event
    // loop after its answer, as a click would, and the second answer comes
    // once it has run and what it announced has arrived.
    void Command(const QString& method, const QVariantList& arguments = {})
    {
        const QDBusMessage reply = Call(kPlayer, method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString();
        Get(kPlayer, QStringLiteral("PlaybackStatus"));
    }

    QVariant Get(const QString& interface, const QString& property)
    {
        const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), {interface, property});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariant Get(const QString& property) { return Get(kPlayer, property); }

    void SetVolume(double level)
    {
        const QDBusMessage reply = Call(kProperties, QStringLiteral("Set"),
            {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(level))});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        Get(QStringLiteral("PlaybackStatus"));
    }

    QString Status() { return Get(QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap Metadata() { return AsMap(Get(QStringLiteral("Metadata"))); }
    qlonglong Position() { return Get(QStringLiteral("Position")).toLongLong(); }

    // The announcements that carry the playback status; the player's timer
    // may announce a track's length in between.
    std::vector<QVariantMap> StatusChanges() const
    {
        std::vector<QVariantMap> found;
        for (const QVariantMap& changed : signals_.changed) {
            if (changed.contains(QStringLiteral("PlaybackStatus")))
                found.push_back(changed);
        }
        return found;
    }

    // The UTF-8 title of a row, as the metadata carries it.
    // The sound menu shows the title without the blanks around it that the
    // page's mark-up gives it (the row keeps them).
    QString Title(int row) const { return FromWindows1251(rows_->SubItem(row, 0)).trimmed(); }

    QDBusConnection peer_{QString()};
    PlayerSignals signals_;
};

TEST_F(MprisTest, TheProgramIsAMediaPlayerOnTheBusWhileTheMainWindowExists)
{
    QDBusConnectionInterface* bus = peer_.interface();
    EXPECT_TRUE(bus->isServiceRegistered(kService).value());
    EXPECT_EQ(Get(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("Brelisko"));
    EXPECT_FALSE(Get(kRoot, QStringLiteral("DesktopEntry")).toString().isEmpty());
    EXPECT_TRUE(Get(kRoot, QStringLiteral("CanQuit")).toBool());
    EXPECT_TRUE(Get(kRoot, QStringLiteral("CanRaise")).toBool());
    EXPECT_FALSE(Get(kRoot, QStringLiteral("HasTrackList")).toBool());
    EXPECT_TRUE(Get(QStringLiteral("CanControl")).toBool());
    EXPECT_FALSE(Get(QStringLiteral("CanGoNext")).toBool());
    EXPECT_FALSE(Get(QStringLiteral("CanGoPrevious")).toBool());
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate"})
        EXPECT_EQ(Get(QString::fromLatin1(rate)).toDouble(), 1.0) << rate;
    EXPECT_EQ(Get(QStringLiteral("Volume")).toDouble(), 0.75);
    // The position changes all the time and is never announced: a client
    // reads it when it needs it.
    const QString description
        = Call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"))
              .arguments()
              .value(0)
              .toString();
    EXPECT_TRUE(
        description.contains(QStringLiteral("<property name=\"Position\" type=\"x\" access=\"read\">\n"
                                            "      <annotation name=\"org.freedesktop.DBus.Property."
                                            "EmitsChangedSignal\" value=\"false\"/>")))
        << description.toStdString();
    EXPECT_TRUE(
        description.contains(QStringLiteral("<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>")));

    main_.reset();
    EXPECT_FALSE(bus->isServiceRegistered(kService).value());
}

TEST_F(MprisTest, EachCommandDoesWhatTheMatchingClickDoes)
{
    const int track = RowLasting("3:01");
    const int other = RowLasting("0:07");
    constexpr int kNone = -1;
    struct Step {
        const char* command; // "" selects only
        int selected;
        const char* status;
        bool canPlay;
        bool canPause;
        bool canSeek;
    };
    const Step steps[] = {
        {"", kNone, "Stopped", false, false, false},
        // No row selected: play does nothing, as the click does.
        {"Play", kNone, "Stopped", false, false, false},
        {"PlayPause", kNone, "Stopped", false, false, false},
        {"Pause", kNone, "Stopped", false, false, false},
        {"Stop", kNone, "Stopped", false, false, false},
        {"", track, "Stopped", true, false, false},
        {"Pause", track, "Stopped", true, false, false},
        {"Play", track, "Playing", true, true, true},
        {"Play", track, "Playing", true, true, true},
        {"Pause", track, "Paused", true, true, false},
        {"Pause", track, "Paused", true, true, false},
        // Paused with no row selected: resuming needs a row too.
        {"PlayPause", kNone, "Paused", false, true, false},
        {"Play", kNone, "Paused", false, true, false},
        // Any row resumes the paused track.
        {"PlayPause", other, "Playing", true, true, true},
        {"PlayPause", other, "Paused", true, true, false},
        {"Play", other, "Playing", true, true, true},
        {"Stop", other, "Stopped", true, false, false},
        {"Stop", other, "Stopped", true, false, false},
    };
    for (const Step& step : steps) {
        const std::string what = std::string(step.command) + " with row " + std::to_string(step.selected);
        Select(step.selected);
        if (*step.command != '\0')
            Command(QString::fromLatin1(step.command));
        EXPECT_EQ(Status(), QString::fromLatin1(step.status)) << what;
        EXPECT_EQ(Get(QStringLiteral("CanPlay")).toBool(), step.canPlay) << what;
        EXPECT_EQ(Get(QStringLiteral("CanPause")).toBool(), step.canPause) << what;
        EXPECT_EQ(Get(QStringLiteral("CanSeek")).toBool(), step.canSeek) << what;

        // The panel is in the state the bus shows.
        const QString status = QString::fromLatin1(step.status);
        EXPECT_EQ(State().IsPlaying, status == QStringLiteral("Playing")) << what;
        EXPECT_EQ(State().IsPaused, status == QStringLiteral("Paused")) << what;
        EXPECT_EQ(panel_->pauseImg->isHidden(), status != QStringLiteral("Playing")) << what;
        const QVariantMap metadata = Metadata();
        if (status == QStringLiteral("Stopped")) {
            EXPECT_EQ(
                metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), kNoTrack)
                << what;
            EXPECT_FALSE(metadata.contains(QStringLiteral("xesam:title"))) << what;
            EXPECT_EQ(Position(), 0) << what;
        } else {
            // Still the track opened first, whichever row is selected now.
            EXPECT_EQ(State().PlayingRow, track) << what;
            EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), Title(track)) << what;
            EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(),
                QStringList{FromWindows1251(rows_->Caption(track))})
                << what;
            EXPECT_NE(
                metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), kNoTrack)
                << what;
        }
    }
}

TEST_F(MprisTest, APlayIsAnnouncedOnceWithItsTrack)
{
    const int track = RowLasting("3:01");
    Select(track);
    signals_.changed.clear();
    Command(QStringLiteral("Play"));

    std::vector<QVariantMap> announced = StatusChanges();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    const QVariantMap metadata = AsMap(announced[0].value(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), Title(track));
    EXPECT_TRUE(rows_->SubItem(track, 0).ends_with(' ')) << "the demo's titles end in a blank";
    EXPECT_TRUE(announced[0].value(QStringLiteral("CanPause")).toBool());

    // The track's length arrives with the first figures of the stream.
    ASSERT_TRUE(RunUntil([&] { return Metadata().contains(QStringLiteral("mpris:length")); }, 10'000));
    EXPECT_EQ(Metadata().value(QStringLiteral("mpris:length")).toLongLong(), 181'000'000);

    // The panel's own click is announced as well.
    signals_.changed.clear();
    QTest::mouseClick(panel_->pauseImg, Qt::LeftButton);
    Get(QStringLiteral("PlaybackStatus"));
    announced = StatusChanges();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
}

TEST_F(MprisTest, TheVolumeSetOnTheBusMovesThePanelsSlider)
{
    struct Case {
        double level;
        std::int32_t volume;
    };
    const Case cases[] = {{0.5, 50}, {1.0, 100}, {0.0, 0}, {0.75, 75}, {0.333, 33}, {1.7, 100}, {-0.3, 0}};
    const int sliderWidth = panel_->Image4->width();
    for (const Case& c : cases) {
        SetVolume(c.level);
        EXPECT_EQ(State().Volume, c.volume) << c.level;
        EXPECT_EQ(VolumeAt(panel_->Image5->width(), sliderWidth), c.volume) << c.level;
        EXPECT_DOUBLE_EQ(Get(QStringLiteral("Volume")).toDouble(), c.volume / 100.0) << c.level;
    }

    // The slider dragged with the mouse is announced.
    signals_.changed.clear();
    const QPointF at(51, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, panel_->Image4->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel_->Image4, &press);
    Get(QStringLiteral("PlaybackStatus"));
    ASSERT_EQ(signals_.changed.size(), 1u);
    EXPECT_DOUBLE_EQ(signals_.changed[0].value(QStringLiteral("Volume")).toDouble(), 0.5);
}

TEST_F(MprisTest, SeekingGoesThroughTheBarWhileATrackPlays)
{
    const int track = RowLasting("3:01");
    Select(track);
    Command(QStringLiteral("Play"));
    ASSERT_TRUE(RunUntil([&] { return Metadata().contains(QStringLiteral("mpris:length")); }, 10'000));
    const QDBusObjectPath trackId
        = Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    // One pixel of the bar is the finest step a seek takes.
    const qlonglong pixelUs = 181'000'000 / panel_->bkImage->width() + 1;

    Command(QStringLiteral("Seek"), {qlonglong{60'000'000}});
    ASSERT_EQ(signals_.seeked.size(), 1u);
    EXPECT_LE(std::llabs(signals_.seeked[0] - 60'000'000), pixelUs);
    ASSERT_TRUE(RunUntil([&] { return Position() >= 59'000'000; }, 10'000));

    // A jump meant for another track, or past the end, is ignored.
    Command(QStringLiteral("SetPosition"),
        {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/brelisko/track/999"))),
            qlonglong{10'000'000}});
    Command(QStringLiteral("SetPosition"), {QVariant::fromValue(trackId), qlonglong{182'000'000}});
    EXPECT_EQ(signals_.seeked.size(), 1u);
    Command(QStringLiteral("SetPosition"), {QVariant::fromValue(trackId), qlonglong{10'000'000}});
    ASSERT_EQ(signals_.seeked.size(), 2u);
    EXPECT_LE(std::llabs(signals_.seeked[1] - 10'000'000), pixelUs);

    // A press and release on the bar itself is announced as a seek too.
    const int x = panel_->bkImage->width() / 4;
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF at(x, 5);
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, panel_->lbFront1->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(panel_->lbFront1, &event);
    }
    Get(QStringLiteral("PlaybackStatus"));
    ASSERT_EQ(signals_.seeked.size(), 3u);
    EXPECT_LE(std::llabs(signals_.seeked[2] - 181'000'000LL * x / panel_->bkImage->width()), pixelUs);

    // Paused, the bar takes no press, and no seek either.
    Command(QStringLiteral("Pause"));
    Command(QStringLiteral("Seek"), {qlonglong{30'000'000}});
    EXPECT_EQ(signals_.seeked.size(), 3u);

    // To the end or past it, nothing moves: the stream takes no such
    // position and no next track follows.
    Command(QStringLiteral("Play"));
    Command(QStringLiteral("Seek"), {qlonglong{500'000'000}});
    EXPECT_EQ(signals_.seeked.size(), 3u);
    EXPECT_EQ(Status(), QStringLiteral("Playing"));
}

TEST_F(MprisTest, NextAndPreviousMoveThroughTheRowsAndPlayerctlReachesThem)
{
    const std::string longTrack = State().RowUrls.at(static_cast<std::size_t>(RowLasting("3:01")));
    for (std::string& url : State().RowUrls)
        url = longTrack;
    const int last = rows_->RowCount() - 1;
    Select(1);
    Command(QStringLiteral("Play"));
    ASSERT_EQ(State().PlayingRow, 1);
    EXPECT_TRUE(Get(QStringLiteral("CanGoNext")).toBool());
    EXPECT_TRUE(Get(QStringLiteral("CanGoPrevious")).toBool());
    const QString firstId = Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();

    // The desktop's own client, on the test's session bus.
    QProcess playerctl;
    playerctl.start(
        QStringLiteral("playerctl"), {QStringLiteral("--player=brelisko"), QStringLiteral("next")});
    ASSERT_TRUE(RunUntil([&] { return playerctl.state() == QProcess::NotRunning; }, 20'000));
    EXPECT_EQ(playerctl.exitCode(), 0) << playerctl.readAllStandardError().toStdString();
    ASSERT_TRUE(RunUntil([&] { return State().PlayingRow == 2; }, 5'000));
    const QVariantMap metadata = Metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), Title(2));
    EXPECT_NE(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), firstId);
    EXPECT_EQ(Status(), QStringLiteral("Playing"));

    Command(QStringLiteral("Previous"));
    Command(QStringLiteral("Previous"));
    EXPECT_EQ(State().PlayingRow, 0);
    EXPECT_EQ(Metadata().value(QStringLiteral("xesam:title")).toString(), Title(0));

    // At the first row there is no previous: the track is left as it is,
    // and the change was announced.
    EXPECT_FALSE(Get(QStringLiteral("CanGoPrevious")).toBool());
    const auto announced = [&](const char* property, bool value) {
        return std::any_of(signals_.changed.begin(), signals_.changed.end(), [&](const QVariantMap& changed) {
            const QString name = QString::fromLatin1(property);
            return changed.contains(name) && changed.value(name).toBool() == value;
        });
    };
    EXPECT_TRUE(announced("CanGoPrevious", false));
    const std::uint64_t opened = State().OpenedTracks;
    Command(QStringLiteral("Previous"));
    EXPECT_EQ(State().OpenedTracks, opened);
    EXPECT_TRUE(signals_.seeked.empty()) << "not started again either";

    // The last row: no next.
    signals_.changed.clear();
    Select(last);
    panel_->PlaySelectedRow();
    Get(QStringLiteral("PlaybackStatus"));
    EXPECT_FALSE(Get(QStringLiteral("CanGoNext")).toBool());
    EXPECT_TRUE(Get(QStringLiteral("CanGoPrevious")).toBool());
    EXPECT_TRUE(announced("CanGoNext", false));
    Command(QStringLiteral("Next"));
    EXPECT_EQ(State().PlayingRow, last);

    // Stopped: neither.
    Command(QStringLiteral("Stop"));
    EXPECT_FALSE(Get(QStringLiteral("CanGoNext")).toBool());
    EXPECT_FALSE(Get(QStringLiteral("CanGoPrevious")).toBool());
    Command(QStringLiteral("Next"));
    EXPECT_EQ(Status(), QStringLiteral("Stopped"));
}

TEST(RemoteControl, ACommandClicksWhatThePanelShows)
{
    struct Case {
        RemoteCommand command;
        bool playing;
        bool paused;
        PanelClick click;
    };
    const Case cases[] = {
        {RemoteCommand::Play, false, false, PanelClick::Play},
        {RemoteCommand::Play, true, false, PanelClick::None},
        {RemoteCommand::Play, false, true, PanelClick::Play},
        {RemoteCommand::Pause, false, false, PanelClick::None},
        {RemoteCommand::Pause, true, false, PanelClick::Pause},
        {RemoteCommand::Pause, false, true, PanelClick::None},
        {RemoteCommand::PlayPause, false, false, PanelClick::Play},
        {RemoteCommand::PlayPause, true, false, PanelClick::Pause},
        {RemoteCommand::PlayPause, false, true, PanelClick::Play},
        {RemoteCommand::Stop, false, false, PanelClick::None},
        {RemoteCommand::Stop, true, false, PanelClick::Stop},
        {RemoteCommand::Stop, false, true, PanelClick::Stop},
        {RemoteCommand::Next, false, false, PanelClick::None},
        {RemoteCommand::Next, true, false, PanelClick::Next},
        {RemoteCommand::Next, false, true, PanelClick::Next},
        {RemoteCommand::Previous, false, false, PanelClick::None},
        {RemoteCommand::Previous, true, false, PanelClick::Previous},
        {RemoteCommand::Previous, false, true, PanelClick::Previous},
    };
    for (const Case& c : cases) {
        PlayerState state;
        state.IsPlaying = c.playing;
        state.IsPaused = c.paused;
        EXPECT_EQ(ClickFor(c.command, state), c.click)
            << static_cast<int>(c.command) << " playing " << c.playing << " paused " << c.paused;
    }
}

TEST(RemoteControl, SeeksStayWithinTheTrackAndJumpsOutsideItAreIgnored)
{
    struct Seek {
        std::int64_t positionMs;
        std::int64_t offsetUs;
        std::optional<std::int64_t> target;
    };
    const Seek seeks[] = {{10'000, 5'000'000, 15'000}, {10'000, -5'000'000, 5'000}, {10'000, -60'000'000, 0},
        {170'000, 10'999'999, 180'999}, {170'000, 11'000'000, std::nullopt}, {0, INT64_MAX, std::nullopt},
        {0, INT64_MIN, 0}, {1'000, 999, 1'000}};
    for (const Seek& s : seeks)
        EXPECT_EQ(SeekTargetMs(s.positionMs, s.offsetUs, 181'000), s.target)
            << s.positionMs << " " << s.offsetUs;

    EXPECT_EQ(PositionTargetMs(10'000'000, 181'000), 10'000);
    EXPECT_EQ(PositionTargetMs(180'999'999, 181'000), 180'999);
    EXPECT_EQ(PositionTargetMs(181'000'000, 181'000), std::nullopt);
    EXPECT_EQ(PositionTargetMs(-1, 181'000), std::nullopt);

    EXPECT_EQ(BarPointFor(60'000, 181'000, 495), 164); // 164.09
    EXPECT_EQ(BarPointFor(181'000, 181'000, 495), 495);
    EXPECT_EQ(BarPointFor(1'000, 0, 495), 0);
    EXPECT_EQ(SeekedMs(2'000, 4'000, 181'000), 90'500);
    EXPECT_EQ(SeekedMs(2'000, 0, 181'000), 0);

    // Ten hours of 44.1 kHz stereo: milliseconds past 2^31 microseconds,
    // bytes past 2^32.
    constexpr std::int64_t kTenHoursMs = 36'000'000;
    constexpr std::uint64_t kTenHoursBytes = 6'350'400'000;
    const Seek longSeeks[] = {{0, 27'000'000'000, 27'000'000}, {27'000'000, 8'999'000'000, 35'999'000},
        {27'000'000, 9'000'000'000, std::nullopt}, {35'000'000, -35'000'000'001, 0}};
    for (const Seek& s : longSeeks)
        EXPECT_EQ(SeekTargetMs(s.positionMs, s.offsetUs, kTenHoursMs), s.target)
            << s.positionMs << " " << s.offsetUs;
    EXPECT_EQ(PositionTargetMs(35'999'999'999, kTenHoursMs), 35'999'999);
    EXPECT_EQ(PositionTargetMs(36'000'000'000, kTenHoursMs), std::nullopt);
    EXPECT_EQ(BarPointFor(27'000'000, kTenHoursMs, 495), 371); // 371.25
    EXPECT_EQ(SeekedMs(4'762'800'000, kTenHoursBytes, kTenHoursMs), 27'000'000);
}

TEST(RemoteControl, EveryVolumeHasItsPlaceOnTheSlider)
{
    for (const int width : {103, 50, 200, 1}) {
        for (std::int32_t volume = 0; volume <= 100; ++volume) {
            const int x = SliderPointFor(volume, width);
            EXPECT_GE(x, 0);
            EXPECT_LE(x, width);
            // A slider narrower than a hundred pixels reaches the next
            // volume it can show.
            EXPECT_GE(VolumeAt(x, width), volume) << width << " " << volume;
            if (width >= 100) {
                EXPECT_EQ(VolumeAt(x, width), volume) << width << " " << volume;
            }
            EXPECT_EQ(VolumeOfLevel(LevelOfVolume(volume)), volume);
        }
    }
    EXPECT_EQ(VolumeOfLevel(0.504), 50);
    EXPECT_EQ(VolumeOfLevel(2.0), 100);
    EXPECT_EQ(VolumeOfLevel(-1.0), 0);
    EXPECT_EQ(VolumeOfLevel(std::nan("")), 0);
}

// The site answers its search pages late.
class MprisDuringARequest : public MprisTest {
protected:
    std::vector<std::string> SiteSwitches() const override { return {"--delay-page", "/gsearch.php=1500"}; }
};

TEST_F(MprisDuringARequest, ACommandWaitsForTheSiteRequestUnderWay)
{
    Select(0);
    // Sent while the next search is under way: the search is filling the
    // rows, so the command must not act on them before it has ended.
    bool sent = false;
    QTimer::singleShot(300, search_, [&] {
        peer_.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kPlayer, QStringLiteral("Play")));
        sent = true;
    });
    search_->search_edit->setText(QStringLiteral("a"));
    QTest::keyClick(search_->search_edit, Qt::Key_Return);
    ASSERT_TRUE(sent);
    EXPECT_EQ(rows_->SelectedRow(), -1) << "the new rows have no selection";
    // Once the request has ended, the play runs as a click would: with no
    // row selected it does nothing.
    EXPECT_EQ(Status(), QStringLiteral("Stopped"));
    QTest::qWait(100);
    EXPECT_EQ(Status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(boxes_->Seen().empty());
}

} // namespace
} // namespace brelisko::testing

#include "MprisTest.moc"
