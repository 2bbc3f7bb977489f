// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program's command line, read before any window or connection exists,
// so that --help and --version work without a display or a session bus. Qt's
// own options (-platform, -style, -session and the rest) are taken in every
// form people type them (one dash or two, the value apart or after "=") and
// handed on in the one form every part of Qt reads, `-name value`: Qt itself
// takes only some of those forms, and an option it does not take would be
// dropped without a word. Anything else is refused. Plain C++, any thread.

#include <string>
#include <vector>

namespace brelisko {

struct CommandLineOptions {
    enum class Action {
        Run, // start the program; Qt takes the arguments it knows
        ShowHelp,
        ShowVersion,
        Refuse, // `error` says why
    };
    Action action = Action::Run;
    std::string error;
    // Qt's options as QApplication is to get them, after the program's
    // name: "-platform", "offscreen", "-reverse", ...
    std::vector<std::string> qtArguments;
};

CommandLineOptions ParseCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string CommandLineUsage();

// The text of --version.
std::string CommandLineVersion();

// Acts on the options: prints the help, the version or the refusal with the
// usage and returns the exit status (0, or 2 for a refusal); returns -1 when
// the program is to start.
int HandleCommandLine(const CommandLineOptions& options);

} // namespace brelisko
