// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The sign-in data kept between runs: the e-mail as "email" of section
// "login" in settings.ini, the password in the keyring. A password an older
// settings file holds in plain text ("pass") is still read while the keyring
// has none, and leaves the file once the keyring has taken it. Owned by the
// sign-in window; UI thread.

#include "PasswordStore.h"

#include <filesystem>
#include <string>

namespace brelisko {

class SavedSignIn {
public:
    SavedSignIn(std::filesystem::path settingsFile, const PasswordStore& passwords);

    struct Saved {
        std::string email;
        std::string password;
    };
    // Empty texts when nothing is saved.
    Saved Load() const;

    // Writes the e-mail ("Unable to write to <file>" when the file cannot be
    // written; nothing else is saved then), then the password to the keyring,
    // then drops a plain "pass" from the file. Without a keyring the password
    // is not saved and a plain one stays where it is.
    void Save(const std::string& email, const std::string& password) const;

    const std::filesystem::path& SettingsFile() const { return settingsFile_; }

private:
    std::filesystem::path settingsFile_;
    const PasswordStore& passwords_;
};

} // namespace brelisko
