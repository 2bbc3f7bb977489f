// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// One running copy of the program per user session, so that the download
// list and every task file have one owner. The first copy owns the bus name
// of the program's desktop id on the session bus and answers there the
// desktop's own interface for it, org.freedesktop.Application; a later
// start finds the name taken, asks its owner to Activate, passing on the
// desktop's activation token, and ends. The bus is per session and frees
// the name when the process dies, however it dies, so nothing stale is left
// behind. Besides the name, the owner holds a lock file beside the download
// list, which is all there is without a session bus, and which keeps out a
// copy of another session of the same user too. Created by start-up before
// the download list is read or any window exists, and kept for the whole
// run; UI thread.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>

class QLockFile;

namespace brelisko {

class ApplicationAdaptor;

// The desktop's tokens that let a started program take the focus, read from
// the environment of the start before Qt consumes them.
struct ActivationTokens {
    QString startupId; // DESKTOP_STARTUP_ID, X11
    QString activationToken; // XDG_ACTIVATION_TOKEN, Wayland

    static ActivationTokens FromEnvironment();
    // As org.freedesktop.Application's platform data carries them.
    QVariantMap PlatformData() const;
    static ActivationTokens FromPlatformData(const QVariantMap& platformData);
};

class SingleInstance : public QObject {
public:
    enum class Claim {
        Owner, // this copy runs
        HandedOver, // the running copy was activated; end with 0
        Refused, // another copy holds the list (the line is printed); end with 0
        Failed, // the running copy did not answer (the line is printed); end with 1
    };

    // `appId` is the bus name and, as a path, the object's place.
    explicit SingleInstance(const QString& appId);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the bus name and the lock beside `listFile`, or hands over to
    // the copy that has them. Writes the reason for Refused and Failed on
    // the standard error.
    Claim Take(const ActivationTokens& tokens, const std::filesystem::path& listFile);

    // The object's path on the bus: the id with "/" for ".", as the
    // interface wants it.
    static QString ObjectPath(const QString& appId);

    // Called from the event loop when a later start (or the desktop) asks
    // the running copy to come forward.
    std::function<void(const ActivationTokens& tokens)> OnActivate;

private:
    friend class ApplicationAdaptor;
    void Activated(const QVariantMap& platformData);
    Claim HandOver(const ActivationTokens& tokens);
    Claim Lock(const std::filesystem::path& listFile, bool ownsName);

    QString appId_;
    bool ownsName_ = false;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace brelisko
