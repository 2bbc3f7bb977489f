// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadActions.h"

#include "ImageList.h"

namespace brelisko {
namespace {

// Creates the main window's actions with their names, captions and icons; what they do is
// connected elsewhere. Each one is a child of the owner, so Qt deletes it with the owner and the
// pointers held in DownloadActions must not be used after that. Icons are picked by fixed index,
// the highest being 10, so the order of the image list matters.
QAction* Action(QObject* owner, const char* name, const QString& caption, const QIcon& icon)
{
    auto* action = new QAction(icon, caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

DownloadActions::DownloadActions(QObject* owner, const ImageList& imgsAll)
    : acStartAllDownloads(
        Action(owner, "acStartAllDownloads", QStringLiteral("Запустить закачки"), imgsAll[5]))
    , acPause(Action(owner, "acPause", QStringLiteral("Пауза"), imgsAll[6]))
    , acResume(Action(owner, "acResume", QStringLiteral("Возобновить"), imgsAll[8]))
    , acAbort(Action(owner, "acAbort", QStringLiteral("Прервать"), imgsAll[10]))
    , acSettings(Action(owner, "acSettings", QStringLiteral("Настройки"), imgsAll[4]))
    , acFriends(Action(owner, "acFriends", QStringLiteral("Друзья"), imgsAll[2]))
    , acGroups(Action(owner, "acGroups", QStringLiteral("Группы"), imgsAll[3]))
    , acSearchAs(Action(owner, "acSearchAs", QStringLiteral("Искать..."), imgsAll[1]))
{
    // Ctrl+Comma, the desktops' usual key for settings, means nothing to a
    // text field.
    acSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Spells out the shortcut set above, so the two change together.
    acSettings->setToolTip(QStringLiteral("Настройки (Ctrl+,)"));
}

} // namespace brelisko
