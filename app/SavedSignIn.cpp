// SPDX-License-Identifier: GPL-3.0-or-later

#include "SavedSignIn.h"

#include "IniFile.h"

namespace brelisko {
namespace {

// Loads and saves the sign-in data across two places, the settings file and the keyring. Load asks
// the keyring first and turns to the file's plain password only when it gets no answer. Save
// writes the e-mail, then the password, and clears the plain copy last.
constexpr std::string_view kSection = "login";
constexpr std::string_view kEmail = "email";
constexpr std::string_view kPlainPassword = "pass";

} // namespace

SavedSignIn::SavedSignIn(std::filesystem::path settingsFile, const PasswordStore& passwords)
    : settingsFile_(std::move(settingsFile)), passwords_(passwords)
{
}

SavedSignIn::Saved SavedSignIn::Load() const
{
    const IniFile settings = IniFile::Load(settingsFile_);
    Saved saved{.email = settings.Value(kSection, kEmail).value_or("")};
    // An empty password from the keyring still counts as found, so the file is not consulted then.
    if (std::optional<std::string> password = passwords_.Read())
        saved.password = std::move(*password);
    else
        saved.password = settings.Value(kSection, kPlainPassword).value_or("");
    return saved;
}

void SavedSignIn::Save(const std::string& email, const std::string& password) const
{
    // The file is read afresh: other sections (the site's hosts) stay as
    // they are on disk.
    IniFile settings = IniFile::Load(settingsFile_);
    settings.SetValue(kSection, kEmail, email);
    settings.Save(settingsFile_);
    if (!passwords_.Write(password))
        return;
    // Spares a second write of the file when it holds no plain password.
    if (settings.Value(kSection, kPlainPassword)) {
        settings.RemoveKey(kSection, kPlainPassword);
        settings.Save(settingsFile_);
    }
}

} // namespace brelisko
