// SPDX-License-Identifier: GPL-3.0-or-later

#include "MprisPlayer.h"

#include "Windows1251.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>

namespace brelisko {
namespace {

// How often a command waiting for a site request looks again.
constexpr int kRequestPollMs = 20;

// The media player convention fixes this path for every player; only the service name tells one
// player from another.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.brelisko");
// The interface named in the PropertiesChanged signal, so it has to match the one the player
// adaptor declares.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The track id reported while nothing is open; it is the convention's own path for "no track", so
// no client can take it for a real one.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// The sound menu's text of a row's Windows-1251 text.
QString MenuText(const std::string& text)
{
    // QString reads a std::string as UTF-8, so the Windows-1251 bytes are converted first;
    // otherwise Cyrillic names would come out garbled.
    return QString::fromStdString(Windows1251ToUtf8(text));
}

} // namespace

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // Being a child of the player is what lets QtDBus find the adaptor when the player is
    // registered; it also ties the adaptor's life to the player's, so the reference stays valid.
    explicit MprisRootAdaptor(MprisPlayer& player) : QDBusAbstractAdaptor(&player), player_(player) { }

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Brelisko"); }
    QString DesktopEntry() const
    {
        // The menu entry's name as the application object knows it.
        const QString name = QGuiApplication::desktopFileName();
        // Falls back to a fixed name while the application object has none set, so the property is
        // never empty.
        return name.isEmpty() ? QStringLiteral("brelisko") : name;
    }
    // Only the rows of a search play; nothing is opened by its address.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public Q_SLOTS:
    // Public slots of an adaptor are exported as bus methods. Both of these only queue their work,
    // so the caller gets its reply before the window is raised or the program quits.
    void Raise() { player_.Raise(); }
    void Quit() { player_.Quit(); }

private:
    MprisPlayer& player_;
};

// org.mpris.MediaPlayer2.Player: the preview player's panel.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    // Written out for the position's sake: it changes all the time and is
    // never announced, which the generated description would not say.
    Q_CLASSINFO("D-Bus Introspection",
        "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
        "    <method name=\"Next\"/>\n"
        "    <method name=\"Previous\"/>\n"
        "    <method name=\"Pause\"/>\n"
        "    <method name=\"PlayPause\"/>\n"
        "    <method name=\"Stop\"/>\n"
        "    <method name=\"Play\"/>\n"
        "    <method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>\n"
        "    <method name=\"SetPosition\">\n"
        "      <arg name=\"TrackId\" type=\"o\" direction=\"in\"/>\n"
        "      <arg name=\"Position\" type=\"x\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"OpenUri\"><arg name=\"Uri\" type=\"s\" direction=\"in\"/></method>\n"
        "    <signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>\n"
        "    <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Rate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"Metadata\" type=\"a{sv}\" access=\"read\">\n"
        "      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"QVariantMap\"/>\n"
        "    </property>\n"
        "    <property name=\"Volume\" type=\"d\" access=\"readwrite\"/>\n"
        "    <property name=\"Position\" type=\"x\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
        "    </property>\n"
        "    <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
        "  </interface>\n")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit MprisPlayerAdaptor(MprisPlayer& player) : QDBusAbstractAdaptor(&player), player_(player) { }

    QString PlaybackStatus() const { return player_.PlaybackStatusName(); }
    // Also read for MinimumRate and MaximumRate: with all three at 1.0, clients see that the speed
    // cannot be changed.
    double Rate() const { return 1.0; }
    QVariantMap Metadata() const { return player_.Metadata(); }
    double Volume() const { return player_.Volume(); }
    void SetVolume(double level) { player_.SetVolume(level); }
    // Computed afresh on each read, because the position is left out of the change announcements.
    qlonglong Position() const { return player_.PositionUs(); }
    bool CanGoNext() const { return player_.CanGoNext(); }
    bool CanGoPrevious() const { return player_.CanGoPrevious(); }
    bool CanPlay() const { return player_.CanPlay(); }
    bool CanPause() const { return player_.CanPause(); }
    bool CanSeek() const { return player_.CanSeek(); }
    bool CanControl() const { return true; }

public Q_SLOTS:
    void Next() { player_.Command(RemoteCommand::Next); }
    void Previous() { player_.Command(RemoteCommand::Previous); }
    void Pause() { player_.Command(RemoteCommand::Pause); }
    void PlayPause() { player_.Command(RemoteCommand::PlayPause); }
    void Stop() { player_.Command(RemoteCommand::Stop); }
    void Play() { player_.Command(RemoteCommand::Play); }
    void Seek(qlonglong offset) { player_.Seek(offset); }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position)
    {
        player_.SetPosition(trackId, position);
    }
    // No scheme is supported, so it does nothing.
    void OpenUri(const QString&) { }

Q_SIGNALS:
    // Clients advance the position by themselves from the last one they know, so a jump has to be
    // told to them. Emitting this on the adaptor is enough: QtDBus relays it to the bus.
    void Seeked(qlonglong position);

private:
    MprisPlayer& player_;
};

// Without a session bus, or when the path cannot be registered, the constructor leaves early and
// the host's handlers stay unset: the program runs on without media controls. The host is held by
// reference and must outlive this object, whose destructor still writes to it.
MprisPlayer::MprisPlayer(MediaPlayerHost& host, QObject* parent) : QObject(parent), host_(host)
{
    setObjectName(QStringLiteral("MprisPlayer"));
    // The baseline for the first PanelChanged, which then announces only what differs from the
    // state at construction.
    shown_ = Now();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Both adaptors are attached before the object is registered, and the object is registered
    // before a name is taken, so a client that sees the name finds complete interfaces behind it.
    // They are children of this object, which deletes them.
    new MprisRootAdaptor(*this);
    player_ = new MprisPlayerAdaptor(*this);
    if (!bus.registerObject(kObjectPath, this))
        return;
    // A second copy of the program takes a name of its own, as the media
    // player convention has it.
    const QString instance
        = kServiceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // The plain name is tried first; if another copy holds it, process 4711 takes the name ending
    // in ".instance4711". If neither can be had, serviceName_ stays empty and PanelChanged sends
    // no signals.
    for (const QString& name : {kServiceName, instance}) {
        if (bus.registerService(name)) {
            serviceName_ = name;
            break;
        }
    }
    host_.OnChange = [this] { PanelChanged(); };
    host_.OnSeek = [this] { PanelSeeked(); };
}

MprisPlayer::~MprisPlayer()
{
    // The handlers capture this object, so the host must drop them before it is gone, or its next
    // change would call into freed memory.
    host_.OnChange = nullptr;
    host_.OnSeek = nullptr;
    if (player_ == nullptr)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name goes before the object, the reverse of the constructor's order, so that the name
    // never stands without an object behind it.
    if (!serviceName_.isEmpty())
        bus.unregisterService(serviceName_);
    bus.unregisterObject(kObjectPath);
}

void MprisPlayer::Raise()
{
    Later([this] { host_.Raise(); });
}

void MprisPlayer::Quit()
{
    Later([this] { host_.Quit(); });
}

void MprisPlayer::Command(RemoteCommand command)
{
    // Decided when it runs: the panel may have changed since the call came.
    Later([this, command] {
        // Where the track would not change, next and previous do nothing,
        // as the media player convention has it: previous does not start
        // the first row's track again.
        if ((command == RemoteCommand::Next && !host_.CanGoNext())
            || (command == RemoteCommand::Previous && !host_.CanGoPrevious()))
            return;
        // The click is chosen from the panel's state at this moment, after any wait, not from the
        // state when the bus call arrived.
        host_.Click(ClickFor(command, host_.Player()));
    });
}

void MprisPlayer::Seek(std::int64_t offsetUs)
{
    // Both the check and the starting point are taken when the action runs, so the offset counts
    // from where playback is then. The offset is in microseconds, the stream's position and length
    // in milliseconds; when no target results, nothing happens.
    Later([this, offsetUs] {
        if (!CanSeek())
            return;
        if (const auto target = SeekTargetMs(host_.Stream().GetPositionMs(), offsetUs, LengthMs()))
            host_.SeekTo(*target);
    });
}

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, std::int64_t positionUs)
{
    // The track id is captured by value, since the caller's reference ends long before the queued
    // action runs. A request for track 3 that runs once track 4 is open fails the comparison and
    // is dropped.
    Later([this, trackId, positionUs] {
        // A request meant for a track no longer open is stale.
        if (!CanSeek() || trackId != TrackId())
            return;
        if (const auto target = PositionTargetMs(positionUs, LengthMs()))
            host_.SeekTo(*target);
    });
}

void MprisPlayer::SetVolume(double level)
{
    Later([this, level] { host_.SetVolume(VolumeOfLevel(level)); });
}

QString MprisPlayer::PlaybackStatusName() const
{
    return QString::fromLatin1(StatusName(StatusOf(host_.Player())));
}

QVariantMap MprisPlayer::Metadata() const
{
    // With no track open, only the id is given; artist, title and length are left out rather than
    // sent empty.
    if (track_ == 0)
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    // The value types matter to clients: the id travels as an object path, not as a string, and
    // the artist as a list even for one name.
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId())},
        // The page's mark-up leaves blanks around the texts; the list keeps
        // them, the sound menu shows the words.
        {QStringLiteral("xesam:artist"), QStringList{MenuText(artist_).trimmed()}},
        {QStringLiteral("xesam:title"), MenuText(title_).trimmed()},
    };
    // The length is left out while it is unknown, as 0 would read as a real length. The bus counts
    // in microseconds: 215000 ms is sent as 215000000.
    if (const std::int64_t lengthMs = LengthMs(); lengthMs > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong{lengthMs} * kMicrosecondsPerMs);
    return metadata;
}

std::int64_t MprisPlayer::PositionUs() const
{
    // While the stream's length is unknown the position is reported as 0 too; a negative one is
    // raised to 0 below.
    if (track_ == 0 || host_.Stream().GetLength() == PreviewStream::kNoLength)
        return 0;
    return std::max<std::int64_t>(host_.Stream().GetPositionMs(), 0) * kMicrosecondsPerMs;
}

double MprisPlayer::Volume() const
{
    return LevelOfVolume(host_.Player().Volume);
}

bool MprisPlayer::CanPlay() const
{
    // The play picture needs a selected row, also to resume.
    return host_.Player().IsPlaying || host_.SelectedRow() >= 0;
}

bool MprisPlayer::CanPause() const
{
    // Stays true while the track is already paused; it turns false only when the panel is neither
    // playing nor paused.
    return host_.Player().IsPlaying || host_.Player().IsPaused;
}

bool MprisPlayer::CanSeek() const
{
    // The bar takes no press while the track is paused.
    return host_.Player().IsPlaying;
}

bool MprisPlayer::CanGoNext() const
{
    return host_.CanGoNext();
}

bool MprisPlayer::CanGoPrevious() const
{
    return host_.CanGoPrevious();
}

MprisPlayer::Shown MprisPlayer::Now() const
{
    // Everything PanelChanged compares, taken in one go. The position is missing on purpose, since
    // it is never announced. The volume is kept as the panel's own number, not as the bus level,
    // so that the comparison is free of rounding.
    return {
        .status = StatusOf(host_.Player()),
        .track = track_,
        .lengthMs = LengthMs(),
        .volume = host_.Player().Volume,
        .canPlay = CanPlay(),
        .canPause = CanPause(),
        .canSeek = CanSeek(),
        .canGoNext = CanGoNext(),
        .canGoPrevious = CanGoPrevious(),
    };
}

// Works out what changed since the last call and announces just that. QtDBus does not send
// PropertiesChanged for an adaptor's properties by itself, so without this signal clients would go
// on showing old values.
void MprisPlayer::PanelChanged()
{
    const PlayerState& player = host_.Player();
    const PlaybackStatus status = StatusOf(player);
    if (status == PlaybackStatus::Stopped) {
        // Forgetting the track here makes the next opening count as new, even of the same row.
        track_ = 0;
    } else if ((track_ == 0 || player.OpenedTracks != panelOpened_) && player.PlayingRow >= 0
        && player.PlayingRow < host_.RowCount()) {
        // Just opened, from idle or in place of another track: the row is
        // still the one that plays.
        track_ = ++tracksOpened_;
        panelOpened_ = player.OpenedTracks;
        // The texts are copied at the opening, so Metadata keeps naming the track that plays even
        // when the rows are later filled with other results.
        artist_ = host_.RowPerformer(player.PlayingRow);
        title_ = host_.RowTitle(player.PlayingRow);
    }
    // Taken only after the track number is settled, because the snapshot and its length depend on
    // it.
    const Shown now = Now();
    QVariantMap changed;
    if (now.status != shown_.status)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatusName());
    // The length counts as well as the track: it may become known only after the opening, and
    // Metadata is then sent again.
    if (now.track != shown_.track || now.lengthMs != shown_.lengthMs)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    if (now.volume != shown_.volume)
        changed.insert(QStringLiteral("Volume"), Volume());
    if (now.canPlay != shown_.canPlay)
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
    if (now.canPause != shown_.canPause)
        changed.insert(QStringLiteral("CanPause"), now.canPause);
    if (now.canSeek != shown_.canSeek)
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    if (now.canGoNext != shown_.canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    if (now.canGoPrevious != shown_.canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
    // Stored before the early return, so the baseline stays current even when there is nothing to
    // send or no name to send it under.
    shown_ = now;
    if (changed.isEmpty() || serviceName_.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The last argument lists properties announced without their value; it is empty because every
    // changed value is sent along.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MprisPlayer::PanelSeeked()
{
    if (player_ == nullptr)
        return;
    // The position is worked out from the target the bar asked for, not read from the stream.
    const std::int64_t ms = SeekedMs(host_.Player().SeekTarget, host_.Stream().GetLength(), LengthMs());
    Q_EMIT player_->Seeked(qlonglong{ms} * kMicrosecondsPerMs);
}

std::int64_t MprisPlayer::LengthMs() const
{
    // Here 0 stands for "unknown" as well as "no track"; Metadata relies on this to leave the
    // length out.
    if (track_ == 0 || host_.Stream().GetLength() == PreviewStream::kNoLength)
        return 0;
    return std::max<std::int64_t>(host_.Stream().GetLengthMs(), 0);
}

QDBusObjectPath MprisPlayer::TrackId() const
{
    // The id ends in a plain number because an object path admits only letters, digits and
    // underscores between its slashes.
    return QDBusObjectPath(QStringLiteral("/org/brelisko/track/%1").arg(track_));
}

void MprisPlayer::Later(std::function<void()> action)
{
    // Queued even on the UI thread, so the action runs from the event loop after the bus call has
    // returned. With this object as context, actions still waiting are dropped when it is
    // destroyed.
    QMetaObject::invokeMethod(
        this,
        [this, action = std::move(action)]() mutable {
            // A site request under way is filling the rows and their URLs;
            // like a click, the command waits until it has ended.
            if (host_.Busy()) {
                // Waits by timer rather than by blocking, so the event loop stays free for the
                // request to finish. After 20 ms the action goes through Later again and is held
                // back anew if the host is still busy.
                QTimer::singleShot(kRequestPollMs, this,
                    [this, action = std::move(action)]() mutable { Later(std::move(action)); });
                return;
            }
            // An exception must not leave through Qt's event loop, and the bus caller has its
            // answer already, so the error goes to the user instead.
            try {
                action();
            } catch (...) {
                host_.ShowError(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

} // namespace brelisko

#include "MprisPlayer.moc"
