// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The preview player on the session bus as an MPRIS 2 media player, so
// that the keyboard's media keys and the desktop's sound menu control it:
// the name org.mpris.MediaPlayer2.brelisko, the object
// /org/mpris/MediaPlayer2 with the root and the Player interfaces. Every
// command runs the player panel's own handler of the matching click
// (RemoteControl.h says which), from the event loop as a click would; the
// properties follow the panel after each of its handlers and are announced
// when they change. Without a session bus it does nothing. It reaches the
// player only through its host. Owned by the main window and destroyed
// before its tabs; UI thread.

#include "MediaPlayerHost.h"
#include "RemoteControl.h"

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <string>

namespace brelisko {

class MprisPlayerAdaptor;

class MprisPlayer : public QObject {
public:
    // `host` outlives the media player, which takes its OnChange and OnSeek.
    MprisPlayer(MediaPlayerHost& host, QObject* parent);
    ~MprisPlayer() override;
    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    // The bus name owned; empty without a session bus.
    const QString& ServiceName() const { return serviceName_; }

    // What the two interfaces ask of the player.
    void Raise();
    void Quit();
    void Command(RemoteCommand command);
    void Seek(std::int64_t offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, std::int64_t positionUs);
    void SetVolume(double level);
    QString PlaybackStatusName() const;
    QVariantMap Metadata() const;
    std::int64_t PositionUs() const;
    double Volume() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;

private:
    // The figures the properties are made of, as last announced.
    struct Shown {
        PlaybackStatus status = PlaybackStatus::Stopped;
        std::uint64_t track = 0;
        std::int64_t lengthMs = 0;
        std::int32_t volume = 0;
        bool canPlay = false;
        bool canPause = false;
        bool canSeek = false;
        bool canGoNext = false;
        bool canGoPrevious = false;
    };

    Shown Now() const;
    void PanelChanged();
    void PanelSeeked();
    // The open track's length; 0 when none is open or it is not known yet.
    std::int64_t LengthMs() const;
    QDBusObjectPath TrackId() const;
    // Runs `action` from the event loop, its errors in the error box.
    void Later(std::function<void()> action);

    MediaPlayerHost& host_;
    MprisPlayerAdaptor* player_ = nullptr;
    QString serviceName_;
    Shown shown_;
    // Counts the tracks opened, for their track ids; 0 while none is open.
    std::uint64_t track_ = 0;
    std::uint64_t tracksOpened_ = 0;
    // The panel's count of the streams it opened, when track_ was given.
    std::uint64_t panelOpened_ = 0;
    // The open track's performer and title, Windows-1251, taken when it
    // was opened: a search may replace its row.
    std::string artist_;
    std::string title_;
};

} // namespace brelisko
