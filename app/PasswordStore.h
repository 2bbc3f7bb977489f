// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The saved password in the user's keyring (the Secret Service, through
// QtKeychain), never in a file. It is filed under the settings file it
// belongs to, so a second settings file (the demo site's) has its own. A keyring that cannot be reached, or
// does not answer within a few seconds, holds nothing and saves nothing. Owned by the application; UI thread
// (each call waits for the keyring's answer without taking user input meanwhile).

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace brelisko {

class PasswordStore {
public:
    explicit PasswordStore(const std::filesystem::path& settingsFile);

    // The saved password in Windows-1251, nothing when none is saved or the
    // keyring is out of reach.
    std::optional<std::string> Read() const;
    // False when the keyring is out of reach or refuses.
    bool Write(const std::string& password) const;
    bool Remove() const;

private:
    QString key_;
};

} // namespace brelisko
