// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The demo site's HTML pages in the mark-up of the site's old pages, as
// Windows-1251 bytes. `storage` is the domain of the storage hosts
// ("localhost:PORT"), `site` the main host's URL ("http://localhost:PORT").

#include "Catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace brelisko::demosite {

std::string SignInPage(std::string_view note = {});
// The login host's answer: holds the ticket in an element with id='s', or no
// such element when the e-mail or password was wrong.
std::string LoginHostPage(std::string_view site, std::string_view ticket);
std::string ProfilePage(const Person& me);
std::string PersonPage(const Person& person);
std::string GroupsPage(const Catalogue& catalogue, const Account& account);
std::string FriendsPage(const Catalogue& catalogue, const Account& account);
// kind 1: a group's audio, kind 2: a user's.
std::string OwnerAudioPage(
    const Catalogue& catalogue, const std::vector<int>& tracks, int kind, std::string_view storage);
std::string SearchPage(
    const Catalogue& catalogue, std::string_view query, const std::vector<int>& matches, int offset);
std::string MessagePage(std::string_view title, std::string_view text);

} // namespace brelisko::demosite
