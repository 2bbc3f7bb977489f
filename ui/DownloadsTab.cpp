#include "DownloadsTab.h"

#include "DownloadActions.h"
#include "ListView.h"
#include "Pictures.h"
#include "WindowParts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

namespace brelisko {
namespace {

QToolBar* ActionBar(QWidget* parent, const DownloadActions& actions)
{
    auto* bar = Placed(new QToolBar(parent), "ActionToolBar2", {0, 0, 801, 26});
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(false);
    bar->setFloatable(false);
    // The bar's near-white background and hover colour.
    bar->setStyleSheet(
        QStringLiteral("QToolBar { background: rgb(253, 252, 252); border: none; spacing: 0px; }"
                       "QToolButton:hover { background: rgb(253, 252, 252); }"));
    bar->addAction(actions.acStartAllDownloads);
    bar->addSeparator();
    bar->addAction(actions.acResume);
    bar->addAction(actions.acPause);
    bar->addAction(actions.acAbort);
    return bar;
}

QIcon FolderIcon()
{
    QIcon icon(pictures::FolderGlyph(true));
    icon.addPixmap(pictures::FolderGlyph(false), QIcon::Disabled);
    return icon;
}

} // namespace

DownloadsTab::DownloadsTab(QWidget* parent, const ImageList& imgsAll, const DownloadActions& actions)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet2"));
    ActionToolBar2 = ActionBar(this, actions);
    folder_edit = Placed(new QLineEdit(this), "folder_edit", {8, 32, 761, 21});
    folder_edit->setReadOnly(true);
    btSelDir = Placed(new QPushButton(FolderIcon(), QString(), this), "btSelDir", {768, 32, 25, 21});
    lvTasks = Placed(new ListView(this, imgsAll,
                         {{QStringLiteral("Имя файла"), 200}, {QStringLiteral("Размер"), 150},
                             {QStringLiteral("Скорость"), 120}, {QStringLiteral("%"), 200},
                             {QStringLiteral("Осталось времени"), 111}},
                         {.smallImages = true}),
        "lvTasks", {8, 64, 785, 361});
}

} // namespace brelisko
