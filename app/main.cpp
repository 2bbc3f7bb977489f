// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: the command line, before anything needs a display; then the one
// running copy of the session, before the download list is read or any
// window exists; then the sign-in window first (it is the application's main
// window), then the main window, hidden, then the settings window, never
// shown; then the event loop until the program is told to end.

#include "Application.h"
#include "BringToFront.h"
#include "CommandLineOptions.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "PasswordStore.h"
#include "SavedSignIn.h"
#include "SettingsForm.h"
#include "SingleInstance.h"
#include "SiteConnection.h"
#include "SiteRequestWait.h"
#include "SiteSettings.h"
#include "TaskListFile.h"
#include "UnixSignalWatcher.h"

#include <QSessionManager>

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace brelisko;
    const CommandLineOptions options = ParseCommandLine(argc, argv);
    if (const int status = HandleCommandLine(options); status >= 0)
        return status;
    // Qt gets its options in its own form; QApplication keeps the count and
    // the array for its lifetime.
    std::vector<std::string> qtArguments{argv[0]};
    qtArguments.insert(qtArguments.end(), options.qtArguments.begin(), options.qtArguments.end());
    std::vector<char*> qtArgv;
    for (std::string& argument : qtArguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());

    // Qt's window system plugins take these from the environment as they start.
    const ActivationTokens tokens = ActivationTokens::FromEnvironment();
    Application application(qtArgc, qtArgv.data());

    // However the program is told to end (its window closed, a signal, the
    // desktop session ending), the downloads pause and the list is kept
    // first; a window that closes also cancels a site request under way.
    // The signals are watched before the name is taken, so that whoever sees
    // the program running can end it in order. One that arrives while the
    // windows are built (the keyring's answer runs the event loop) is acted
    // on once they exist.
    TMainForm* mainWindow = nullptr;
    bool endAsked = false;
    const auto endProgram = [&mainWindow] {
        QApplication::closeAllWindows();
        mainWindow->EndProgram();
    };
    const UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP}, [&] {
        if (mainWindow == nullptr)
            endAsked = true;
        else
            endProgram();
    });

    // The list and every task file get one owner before anything reads them.
    SingleInstance instance(QStringLiteral(BRELISKO_APP_ID));
    switch (instance.Take(tokens, TaskListFilePath())) {
    case SingleInstance::Claim::Owner:
        break;
    case SingleInstance::Claim::HandedOver:
    case SingleInstance::Claim::Refused:
        return 0;
    case SingleInstance::Claim::Failed:
        return 1;
    }
    const std::filesystem::path settingsFile = SettingsFilePath();
    SiteRequestWait requestWait;
    SiteConnection connection(LoadSiteSettings(settingsFile));
    connection.SetRequestRunner([&requestWait](const SiteRequest& request) { requestWait.Run(request); });
    const PasswordStore passwords(settingsFile);
    const SavedSignIn savedSignIn(settingsFile, passwords);

    TLoginForm loginForm(connection, savedSignIn);
    TMainForm mainForm(connection);
    mainWindow = &mainForm;
    requestWait.OnCancelled = [&mainForm] { mainForm.ShowRequestCancelled(); };
    loginForm.SetMainForm(mainForm);
    TForm1 settingsForm(mainForm);
    loginForm.SetSettingsForm(settingsForm);
    mainForm.SetFolderDialogOwner(settingsForm);
    instance.OnActivate = [&mainForm, &loginForm](const ActivationTokens& with) {
        BringProgramToFront(mainForm, loginForm, with);
    };
    QObject::connect(
        &application, &QCoreApplication::aboutToQuit, &mainForm, [&mainForm] { mainForm.KeepDownloads(); });
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &mainForm,
        [&mainForm](QSessionManager&) { mainForm.KeepDownloads(); });
#endif

    loginForm.show();
    if (endAsked)
        QMetaObject::invokeMethod(&mainForm, endProgram, Qt::QueuedConnection);
    return Application::exec();
}
