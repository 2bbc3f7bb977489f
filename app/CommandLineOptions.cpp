// SPDX-License-Identifier: GPL-3.0-or-later

#include "CommandLineOptions.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

namespace brelisko {

namespace {

// The options QGuiApplication, QApplication and the X11 platform plugin take
// from the command line, by their names without the dash. We accept them with
// one dash or two and a value either as the next argument or after "=";
// Qt's own readers differ (QGuiApplication takes no "=", the X11 plugin no
// second dash for some), so they get `-name value` alone.
constexpr std::array<std::string_view, 18> kQtOptionsWithValue = {"platform", "platformpluginpath",
    "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
    "stylesheet", "display", "geometry", "name", "title", "icon", "visual", "fontengine", "dialogs"};
// These take no value, so one written with "=" (-reverse=1) is refused as unknown instead of
// losing its value unnoticed.
constexpr std::array<std::string_view, 6> kQtFlags
    = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Takes either table, whatever its length. The match is exact and case-sensitive, and the empty
// name left by "-=x" matches nothing, so that argument is refused as unknown.
bool Contains(const auto& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Reads from argv[1] on and stops at the first argument it refuses. A help or version option does
// not stop it, so "-h foo" is refused rather than answered. "--" ends the options; as the program
// takes no plain arguments, one that follows it is refused too.
CommandLineOptions ParseCommandLine(int argc, const char* const* argv)
{
    CommandLineOptions options;
    // Returns a copy of the options, so a bad argument is dealt with in one return statement. Qt
    // options gathered before it stay in the copy.
    const auto refuse = [&options](std::string error) {
        options.action = CommandLineOptions::Action::Refuse;
        options.error = std::move(error);
        return options;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help wins over version in either order: "-v -h" replaces ShowVersion, and "-h -v" leaves
        // ShowHelp alone.
        if (arg == "-h" || arg == "--help" || arg == "-?")
            options.action = CommandLineOptions::Action::ShowHelp;
        else if ((arg == "-v" || arg == "--version")
            && options.action != CommandLineOptions::Action::ShowHelp)
            options.action = CommandLineOptions::Action::ShowVersion;
        else if (arg == "--")
            return i + 1 < argc ? refuse("unexpected argument '" + std::string(argv[i + 1]) + "'") : options;
        else if (arg.size() < 2 || arg[0] != '-')
            return refuse("unexpected argument '" + std::string(arg) + "'");
        else {
            std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
            const std::size_t equals = name.find('=');
            const bool valueGiven = equals != std::string_view::npos;
            // "--platform=offscreen" leaves "platform" here. Without "=" `equals` is npos and
            // substr keeps the whole name.
            name = name.substr(0, equals);
            if (Contains(kQtOptionsWithValue, name)) {
                // A value after "=" starts behind the first one, so "-stylesheet=a=b" gives "a=b".
                // Otherwise the next argument is the value, even if it begins with a dash, and ++i
                // keeps the loop from reading it again as an option. If there is none, the value
                // stays empty and is refused below.
                const std::string value = valueGiven ? std::string(arg.substr(arg.find('=') + 1))
                    : ++i < argc                     ? argv[i]
                                                     : "";
                if (value.empty())
                    return refuse("option '" + std::string(arg) + "' needs a value");
                options.qtArguments.push_back("-" + std::string(name));
                options.qtArguments.push_back(value);
            } else if (Contains(kQtFlags, name) && !valueGiven) {
                options.qtArguments.push_back("-" + std::string(name));
            } else {
                return refuse("unknown option '" + std::string(arg) + "'");
            }
        }
    }
    return options;
}

std::string CommandLineUsage()
{
    return "Usage: brelisko [OPTION]... [QT-OPTION]...\n"
           "Search, preview and download the music of a social site.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n"
           "\n"
           "Qt's own options, such as -platform NAME, -style NAME, -stylesheet FILE,\n"
           "-reverse or -session ID, are passed on to Qt; each may be written with one\n"
           "dash or two, and its value after a blank or after \"=\" (--platform=NAME).\n"
           "\n"
           "One copy runs in a desktop session: starting another brings the running\n"
           "one's window to the front.\n"
           "\n"
           "Settings: $XDG_CONFIG_HOME/brelisko/settings.ini (~/.config/brelisko/).\n"
           "Download list: $XDG_STATE_HOME/brelisko/downloads.list (~/.local/state/brelisko/).\n"
           "See brelisko(1).\n";
}

std::string CommandLineVersion()
{
    // The macro is joined to the literals around it at compile time, so it has to be a string
    // literal itself.
    return "brelisko " BRELISKO_VERSION "\n"
           "Copyright (C) 2026 Brelisko developers\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

int HandleCommandLine(const CommandLineOptions& options)
{
    switch (options.action) {
    case CommandLineOptions::Action::Run:
        return -1;
    case CommandLineOptions::Action::ShowHelp:
        std::cout << CommandLineUsage();
        return 0;
    case CommandLineOptions::Action::ShowVersion:
        std::cout << CommandLineVersion();
        return 0;
    case CommandLineOptions::Action::Refuse:
        // Goes to the error stream, so a script that reads standard output does not take a refusal
        // for an answer.
        std::cerr << "brelisko: " << options.error << "\n" << CommandLineUsage();
        return 2;
    }
    return -1;
}

} // namespace brelisko
