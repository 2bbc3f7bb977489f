// SPDX-License-Identifier: GPL-3.0-or-later

// Subcommands on the site connection: sign in to the hosts of settings.ini
// and fetch pages as the program does.

#include "ProbeArgs.h"

#include "AudioOperation.h"
#include "Login.h"
#include "ProbeOutput.h"
#include "SiteSettings.h"
#include "Windows1251.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace brelisko::probe {
namespace {

// Signs in over a connection built from the settings, loads what the command asks for over that
// same connection, and prints it as JSON. Each handler takes all its arguments and calls ExpectEnd
// before signing in, so a mistyped command line is refused before any login attempt. Text from the
// command line is converted to Windows-1251 on the way in. A failed sign-in is an ordinary result
// for SiteLogin, but ends the page commands with status 2.
struct SignedIn {
    bool ok = false;
    std::string page;
    std::vector<std::string> progress;
};

struct Credentials {
    std::string email;
    std::string password;
};

// Has to run before a handler takes its other positionals, because EMAIL and PASSWORD come first
// in the order given.
Credentials TakeCredentials(ProbeArgs& args)
{
    const std::string_view email = args.TakePositional("EMAIL");
    const std::string_view password = args.TakePositional("PASSWORD");
    return {Utf8ToWindows1251(email), Utf8ToWindows1251(password)};
}

SignedIn SignIn(SiteConnection& connection, const Credentials& credentials)
{
    SignedIn result;
    TLogin login(connection);
    login.Email = credentials.email;
    login.Password = credentials.password;
    // The callback writes into the local result, which is declared before login and so outlives
    // it. It must be set before Login is called, or the progress texts would be missed.
    login.OnStatus = [&result](const std::string& text) { result.progress.push_back(text); };
    login.Login();
    result.page = login.PageText;
    // Success is judged from the page text alone; the page is kept either way, so SiteLogin can
    // show what came back after a failure.
    result.ok = SignInSucceeded(login.PageText);
    return result;
}

// Signs in for a page command; false after saying so when it did not work.
bool SignInForPages(SiteConnection& connection, const Credentials& credentials)
{
    if (SignIn(connection, credentials).ok)
        return true;
    std::cerr << "sign-in failed\n";
    return false;
}

int SiteLogin(ProbeArgs& args)
{
    SiteConnection connection(LoadSiteSettings(SettingsFilePath()));
    const Credentials credentials = TakeCredentials(args);
    args.ExpectEnd();
    const SignedIn result = SignIn(connection, credentials);
    nlohmann::ordered_json out;
    out["signedIn"] = result.ok;
    // The JSON library throws on invalid UTF-8 when dumping, so Windows-1251 text has to be
    // converted before it is stored.
    out["pageText"] = Windows1251ToUtf8(result.page);
    // Created up front so that the key is there as an empty array even when no status was
    // reported.
    out["progress"] = nlohmann::ordered_json::array();
    for (const std::string& text : result.progress)
        out["progress"].push_back(Windows1251ToUtf8(text));
    std::cout << out.dump() << '\n';
    // Zero even when the sign-in failed: the outcome is told by signedIn, not by the exit status.
    return 0;
}

int SiteSearch(ProbeArgs& args)
{
    // The rows the search tab would show instead of the whole page.
    const bool shownOnly = args.TakeFlag("--shown");
    SiteConnection connection(LoadSiteSettings(SettingsFilePath()));
    const Credentials credentials = TakeCredentials(args);
    const std::string query = Utf8ToWindows1251(args.TakePositional("QUERY"));
    // Converted before the sign-in, so a page that is not a number is refused without a login.
    const std::int32_t page = ToInt32(args.TakePositional("PAGE"), "PAGE");
    args.ExpectEnd();
    if (!SignInForPages(connection, credentials))
        return 2;
    TAudioOperation search(connection);
    search.Query = query;
    search.Search(page);
    if (shownOnly) {
        PrintAudioList(search.PerformerMatches());
        return 0;
    }
    // The search keeps its results in five separate fields; they are gathered here into the one
    // list that PrintAudioList takes.
    AudioList list;
    list.Performers = search.Performers;
    list.Titles = search.Titles;
    list.Durations = search.Durations;
    list.AddedBy = search.AddedBy;
    list.Urls = search.Urls;
    PrintAudioList(list);
    return 0;
}

// site groups and site friends: a name list and an id list.
template <void (*Load)(SiteConnection&, TextList&, TextList&)> int SiteNamesAndIds(ProbeArgs& args)
{
    SiteConnection connection(LoadSiteSettings(SettingsFilePath()));
    const Credentials credentials = TakeCredentials(args);
    args.ExpectEnd();
    if (!SignInForPages(connection, credentials))
        return 2;
    TextList names;
    TextList ids;
    // The loader is fixed at compile time by the table entry. Names go first and ids second; both
    // have the same type, so the compiler would not catch a swap.
    Load(connection, names, ids);
    PrintNamesAndIds(names, ids);
    return 0;
}

int SiteOwner(ProbeArgs& args)
{
    SiteConnection connection(LoadSiteSettings(SettingsFilePath()));
    const Credentials credentials = TakeCredentials(args);
    const int kind = ToInt32(args.TakePositional("KIND"), "KIND");
    const std::string id = Utf8ToWindows1251(args.TakePositional("ID"));
    args.ExpectEnd();
    if (!SignInForPages(connection, credentials))
        return 2;
    AudioList list;
    LoadOwnerAudio(connection, list, kind, id);
    PrintAudioList(list);
    return 0;
}

} // namespace

// Groups and friends share one handler template, instantiated once for each loader; another loader
// with the same signature would need only a new row.
std::vector<Command> SiteCommands()
{
    return {
        {{"site", "login"}, "EMAIL PASSWORD", SiteLogin},
        {{"site", "search"}, "EMAIL PASSWORD QUERY PAGE [--shown]", SiteSearch},
        {{"site", "groups"}, "EMAIL PASSWORD", SiteNamesAndIds<LoadGroups>},
        {{"site", "friends"}, "EMAIL PASSWORD", SiteNamesAndIds<LoadFriends>},
        {{"site", "owner"}, "EMAIL PASSWORD KIND ID", SiteOwner},
    };
}

} // namespace brelisko::probe
