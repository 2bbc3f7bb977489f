// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Command-line handling of brelisko-probe: the table of subcommands and the
// arguments one of them is given.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko::probe {

// Wrong use of the command line (exit status 2), as opposed to an error the
// program's own code raises (exit status 1).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words after a subcommand's name: options first taken out by name, the
// rest read in order as positionals.
class ProbeArgs {
public:
    explicit ProbeArgs(std::vector<std::string_view> words);

    bool TakeFlag(std::string_view name);
    std::optional<std::string_view> TakeOption(std::string_view name);
    // An option followed by `count` values.
    std::optional<std::vector<std::string_view>> TakeOptionValues(std::string_view name, int count);
    std::string_view TakePositional(std::string_view what);
    // Fails on anything not taken.
    void ExpectEnd() const;

private:
    std::vector<std::string_view> words_;
};

std::int64_t ToInt64(std::string_view text, std::string_view what);
std::uint32_t ToUInt32(std::string_view text, std::string_view what);
// For counts, numbers the program keeps in 32 bits, and times the command
// adds to a clock: a figure that does not fit is refused, never cut down to
// another or carried past what the clock counts.
std::int32_t ToInt32(std::string_view text, std::string_view what);

// A file's bytes, as a page is taken: byte for byte.
std::string ReadFileBytes(std::string_view path);

struct Command {
    std::vector<std::string_view> name; // e.g. {"parse", "search"}
    std::string_view usage; // the arguments after the name
    std::function<int(ProbeArgs&)> run; // gives the exit status
};

std::vector<Command> ParseCommands();
std::vector<Command> SiteCommands();
std::vector<Command> DownloadCommands();
std::vector<Command> PlayCommands();

} // namespace brelisko::probe
