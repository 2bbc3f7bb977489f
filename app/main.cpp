// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: the command line, before anything needs a display; then the
// sign-in window first (it is the application's main window),
// then the main window, hidden, then the settings window, never shown; then
// the event loop until the program is told to end.

#include "Application.h"
#include "CommandLineOptions.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "PasswordStore.h"
#include "SavedSignIn.h"
#include "SettingsForm.h"
#include "SiteConnection.h"
#include "SiteRequestWait.h"
#include "SiteSettings.h"
#include "UnixSignalWatcher.h"

#include <QSessionManager>

#include <csignal>

int main(int argc, char** argv)
{
    using namespace brelisko;
    if (const int status = HandleCommandLine(argc, argv); status >= 0)
        return status;
    Application application(argc, argv);
    const std::filesystem::path settingsFile = SettingsFilePath();
    SiteRequestWait requestWait;
    SiteConnection connection(LoadSiteSettings(settingsFile));
    connection.SetRequestRunner([&requestWait](const SiteRequest& request) { requestWait.Run(request); });
    const PasswordStore passwords(settingsFile);
    const SavedSignIn savedSignIn(settingsFile, passwords);

    TLoginForm loginForm(connection, savedSignIn);
    TMainForm mainForm(connection);
    requestWait.OnCancelled = [&mainForm] { mainForm.ShowRequestCancelled(); };
    loginForm.SetMainForm(mainForm);
    TForm1 settingsForm;
    mainForm.SetFolderDialogOwner(settingsForm);

    // However the program is told to end (its window closed, a signal, the
    // desktop session ending), the downloads pause and the list is kept
    // first; a window that closes also cancels a site request under way.
    const UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP}, [&mainForm] {
        QApplication::closeAllWindows();
        mainForm.EndProgram();
    });
    QObject::connect(
        &application, &QCoreApplication::aboutToQuit, &mainForm, [&mainForm] { mainForm.KeepDownloads(); });
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &mainForm,
        [&mainForm](QSessionManager&) { mainForm.KeepDownloads(); });
#endif

    loginForm.show();
    return Application::exec();
}
