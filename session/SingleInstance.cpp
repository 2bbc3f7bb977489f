// SPDX-License-Identifier: GPL-3.0-or-later

#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QLockFile>
#include <QMetaObject>
#include <QStringList>
#include <QVariantList>

#include <iostream>

namespace brelisko {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
const QString kStartupIdKey = QStringLiteral("desktop-startup-id");
const QString kActivationTokenKey = QStringLiteral("activation-token");

// A copy that owns the name but finds the lock held waits this long: the
// holder is most likely a copy that gave up the name a moment ago and is
// writing its list on the way out, which takes a second or two.
constexpr int kEndingCopyWaitMs = 5000;

} // namespace

// org.freedesktop.Application, as a desktop entry with DBusActivatable
// expects it. Nothing is opened by its address, and the program has no
// actions, so Open and ActivateAction come forward as Activate does.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance& instance)
        : QDBusAbstractAdaptor(&instance), instance_(instance)
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap& platformData) { instance_.Activated(platformData); }
    void Open(const QStringList&, const QVariantMap& platformData) { instance_.Activated(platformData); }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData)
    {
        instance_.Activated(platformData);
    }

private:
    SingleInstance& instance_;
};

ActivationTokens ActivationTokens::FromEnvironment()
{
    return {qEnvironmentVariable("DESKTOP_STARTUP_ID"), qEnvironmentVariable("XDG_ACTIVATION_TOKEN")};
}

QVariantMap ActivationTokens::PlatformData() const
{
    QVariantMap data;
    if (!startupId.isEmpty())
        data.insert(kStartupIdKey, startupId);
    if (!activationToken.isEmpty())
        data.insert(kActivationTokenKey, activationToken);
    return data;
}

ActivationTokens ActivationTokens::FromPlatformData(const QVariantMap& platformData)
{
    return {platformData.value(kStartupIdKey).toString(), platformData.value(kActivationTokenKey).toString()};
}

SingleInstance::SingleInstance(const QString& appId) : appId_(appId)
{
    setObjectName(QStringLiteral("SingleInstance"));
}

SingleInstance::~SingleInstance()
{
    if (!ownsName_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(appId_);
    bus.unregisterObject(ObjectPath(appId_));
}

QString SingleInstance::ObjectPath(const QString& appId)
{
    return QLatin1Char('/') + QString(appId).replace(QLatin1Char('.'), QLatin1Char('/'));
}

SingleInstance::Claim SingleInstance::Take(
    const ActivationTokens& tokens, const std::filesystem::path& listFile)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The object is in place before the name, so that a start that
        // finds the name always finds someone to answer.
        new ApplicationAdaptor(*this);
        if (!bus.registerObject(ObjectPath(appId_), this))
            return Lock(listFile, false);
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
            = bus.interface()->registerService(appId_, QDBusConnectionInterface::DontQueueService,
                QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            return Lock(listFile, true);
        }
        bus.unregisterObject(ObjectPath(appId_));
        if (reply.isValid())
            return HandOver(tokens);
        // A bus that refuses names altogether: the lock file decides.
    }
    return Lock(listFile, false);
}

SingleInstance::Claim SingleInstance::HandOver(const ActivationTokens& tokens)
{
    QDBusMessage activate
        = QDBusMessage::createMethodCall(appId_, ObjectPath(appId_), kInterface, QStringLiteral("Activate"));
    activate << tokens.PlatformData();
    // The running copy answers from its event loop; a copy still starting
    // answers once its windows are up.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(activate);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return Claim::HandedOver;
    std::cerr << "brelisko: another copy runs in this session but did not come forward: "
              << answer.errorMessage().toStdString() << "\n";
    return Claim::Failed;
}

SingleInstance::Claim SingleInstance::Lock(const std::filesystem::path& listFile, bool ownsName)
{
    const QString lockPath = QString::fromStdString(listFile.string() + ".lock");
    // The list's folder may not exist before the first list is written.
    QDir().mkpath(QString::fromStdString(listFile.parent_path().string()));
    lock_ = std::make_unique<QLockFile>(lockPath);
    // Held for the whole run, so never stale by age; a lock whose holder
    // has died is taken over all the same.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(ownsName ? kEndingCopyWaitMs : 0))
        return Claim::Owner;
    if (lock_->error() != QLockFile::LockFailedError) {
        // A folder we cannot write: the list cannot be written either, and
        // the program says so when it tries, as it did before the lock.
        lock_.reset();
        return Claim::Owner;
    }
    lock_.reset();
    std::cerr << "brelisko: another copy of the program is running and keeps the download list ("
              << lockPath.toStdString() << ")\n";
    return Claim::Refused;
}

void SingleInstance::Activated(const QVariantMap& platformData)
{
    // Answered at once; the window comes forward from the event loop, as
    // a click would have it.
    QMetaObject::invokeMethod(
        this,
        [this, tokens = ActivationTokens::FromPlatformData(platformData)] {
            if (OnActivate)
                OnActivate(tokens);
        },
        Qt::QueuedConnection);
}

} // namespace brelisko

#include "SingleInstance.moc"
