#pragma once

// The "Загрузчик" tab: the download actions' tool bar, the download folder
// with its choose button, and the download list lvTasks. Owned by the main
// window's tab control; UI thread.

#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolBar;

namespace brelisko {

class DownloadActions;
class ImageList;
class ListView;

class DownloadsTab : public QWidget {
public:
    DownloadsTab(QWidget* parent, const ImageList& imgsAll, const DownloadActions& actions);

    QToolBar* ActionToolBar2;
    QLineEdit* folder_edit;
    QPushButton* btSelDir;
    ListView* lvTasks;
};

} // namespace brelisko
