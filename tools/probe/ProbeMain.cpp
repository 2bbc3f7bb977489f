// SPDX-License-Identifier: GPL-3.0-or-later

// brelisko-probe: runs the program's own code from the command line.
// Exit status: 0 done, 1 an error raised by the code (its text on stderr),
// 2 wrong use of the command line.

#include "ProbeArgs.h"
#include "Windows1251.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace {

using brelisko::probe::Command;

// Joins the command tables into one list, finds the entry whose name words begin the command line
// and runs it on the words that follow. main turns the outcome into the exit status: a handler's
// own return value passes through, UsageError prints the usage and gives 2, and other standard
// exceptions give 1. The word views point into argv, which lasts for the whole run.
std::vector<Command> AllCommands()
{
    std::vector<Command> commands = brelisko::probe::ParseCommands();
    for (Command& command : brelisko::probe::SiteCommands())
        commands.push_back(std::move(command));
    for (Command& command : brelisko::probe::DownloadCommands())
        commands.push_back(std::move(command));
    for (Command& command : brelisko::probe::PlayCommands())
        commands.push_back(std::move(command));
    return commands;
}

void PrintUsage(const std::vector<Command>& commands, std::ostream& out = std::cerr)
{
    out << "usage:\n";
    for (const Command& command : commands) {
        out << "  brelisko-probe";
        for (const std::string_view word : command.name)
            out << ' ' << word;
        out << ' ' << command.usage << '\n';
    }
}

// The result points into `commands`, which must outlive it and stay unchanged; null means no
// match.
const Command* FindCommand(const std::vector<Command>& commands, const std::vector<std::string_view>& words)
{
    for (const Command& command : commands) {
        // The length is tested first because std::equal reads as many words as the name has.
        // "parse" alone is one word against two and is passed over.
        if (words.size() >= command.name.size()
            && std::equal(command.name.begin(), command.name.end(), words.begin()))
            return &command;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const std::vector<Command> commands = AllCommands();
    // Only as the sole word: "play --help" goes to the play command, which finds no URL and ends
    // with 2.
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        PrintUsage(commands, std::cout);
        std::cout << "See brelisko-probe(1).\n";
        return 0;
    }
    if (words.size() == 1 && words[0] == "--version") {
        std::cout << "brelisko-probe " BRELISKO_VERSION "\n";
        return 0;
    }
    const Command* command = FindCommand(commands, words);
    if (command == nullptr) {
        PrintUsage(commands);
        return 2;
    }
    try {
        // Drops the name words: "parse search page.html" leaves just "page.html" for the handler.
        brelisko::probe::ProbeArgs args(std::vector<std::string_view>(
            words.begin() + static_cast<std::ptrdiff_t>(command->name.size()), words.end()));
        return command->run(args);
    } catch (const brelisko::probe::UsageError& error) {
        // This handler must stand before the one for std::exception, from which UsageError
        // derives; otherwise wrong usage would end with 1. Its text is printed without conversion,
        // as it quotes the arguments as they were typed.
        std::cerr << "brelisko-probe: " << error.what() << '\n';
        PrintUsage(commands);
        return 2;
    } catch (const std::exception& error) {
        std::cerr << brelisko::Windows1251ToUtf8(error.what()) << '\n';
        return 1;
    }
}
