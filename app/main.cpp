// Start-up: the sign-in window first (it is the application's main window),
// then the main window, hidden, then the settings window, never shown; then
// the event loop until the program is told to end.

#include "Application.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "PasswordStore.h"
#include "SavedSignIn.h"
#include "SettingsForm.h"
#include "SiteConnection.h"
#include "SiteRequestWait.h"
#include "SiteSettings.h"

int main(int argc, char** argv)
{
    using namespace brelisko;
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

    loginForm.show();
    return Application::exec();
}
