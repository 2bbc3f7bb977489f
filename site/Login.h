// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TLogin signs the user in: three form posts that leave the site's session
// cookies in a new site connection. Whether the sign-in worked is decided by
// the caller from PageText. Created by the login window and kept for the
// whole run; UI thread.

#include "SiteConnection.h"

#include <functional>
#include <string>

namespace brelisko {

class TLogin {
public:
    explicit TLogin(SiteConnection& connection) : connection_(connection) { }

    // The last page of the last completed sequence; empty until one completes.
    std::string PageText;
    std::string Email;
    std::string Password;
    // Receives each progress text of Login, in order.
    std::function<void(const std::string&)> OnStatus;

    // Runs the whole sequence and returns when it has finished. Errors of the
    // HTTP client pass out as they are.
    void Login();

private:
    void Report(const std::string& text) const
    {
        if (OnStatus)
            OnStatus(text);
    }

    SiteConnection& connection_;
};

// The success test of a sign-in: the page holds "это Вы" anywhere.
bool SignInSucceeded(const std::string& pageText);

// The sign-in ticket of the login host's answer: the value='...' of the last
// line holding id='s'; empty when no line does.
std::string FindSignInTicket(const std::string& page);

} // namespace brelisko
