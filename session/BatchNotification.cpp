// SPDX-License-Identifier: GPL-3.0-or-later

#include "BatchNotification.h"

#include "Tasks.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace brelisko {

BatchOutcome OutcomeOf(const TTasks& tasks)
{
    BatchOutcome outcome;
    for (int i = 0; i < tasks.Count; ++i) {
        const std::string& status = tasks.TaskStatus(i);
        if (status == "done")
            ++outcome.saved;
        else if (status == "aborted")
            ++outcome.aborted;
        else
            ++outcome.failed;
    }
    return outcome;
}

bool ShouldNotify(const BatchOutcome& outcome, bool windowActive)
{
    // A batch with nothing ticked ends at once and saved nothing: there is
    // nothing to tell about.
    const bool hadTasks = outcome.saved + outcome.failed + outcome.aborted > 0;
    return hadTasks && !windowActive;
}

QString ShownFolder(const std::filesystem::path& downloadFolder)
{
    const QString folder = downloadFolder.empty()
        ? QDir::currentPath()
        : QFile::decodeName(QByteArray::fromStdString(downloadFolder));
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
}

DesktopNotice BatchEndNotice(const BatchOutcome& outcome, const QString& folder)
{
    QStringList lines{QStringLiteral("Сохранено файлов: %1").arg(outcome.saved),
        QStringLiteral("Папка: %1").arg(folder.toHtmlEscaped())};
    if (outcome.failed > 0)
        lines.append(QStringLiteral("Не загружено из-за ошибки: %1").arg(outcome.failed));
    if (outcome.aborted > 0)
        lines.append(QStringLiteral("Прервано: %1").arg(outcome.aborted));
    return {QStringLiteral("Все загрузки завершены"), lines.join(QLatin1Char('\n'))};
}

void NotifyBatchEnd(bool windowActive, const TTasks& tasks, const std::filesystem::path& downloadFolder)
{
    const BatchOutcome outcome = OutcomeOf(tasks);
    if (!ShouldNotify(outcome, windowActive))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const DesktopNotice notice = BatchEndNotice(outcome, ShownFolder(downloadFolder));
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // Application name, no notification to replace, icon, summary, body,
    // no actions, hints, and the service's own display time.
    notify << QStringLiteral("Brelisko") << 0u << QStringLiteral("brelisko") << notice.summary << notice.body
           << QStringList() << hints << -1;
    // Sent without waiting for an answer: a missing service stays silent and
    // a slow one never holds up the window.
    bus.send(notify);
}

} // namespace brelisko
