// SPDX-License-Identifier: GPL-3.0-or-later

// Subcommands on the page parsers, entity decoding and display formats.

#include "ProbeArgs.h"

#include "AudioPageParser.h"
#include "DisplayFormat.h"
#include "GroupsFriendsParser.h"
#include "HtmlEntities.h"
#include "PageLines.h"
#include "ProbeOutput.h"
#include "SiteSettings.h"
#include "Windows1251.h"

#include <iostream>

namespace brelisko::probe {
namespace {

// Runs the page parsers over a file named on the command line, and the display formatters over
// numbers given there, then prints what comes back. Each handler must take its options and leading
// positionals before it calls PageFileLines, which takes the next positional as FILE and refuses
// any word still left. The table in ParseCommands ties each command name to its handler, whose
// return value is the exit status.
TextList PageFileLines(ProbeArgs& args)
{
    const std::string_view path = args.TakePositional("FILE");
    args.ExpectEnd();
    return SplitPageLines(ReadFileBytes(path));
}

int ParseSearch(ProbeArgs& args)
{
    const std::optional<std::string_view> option = args.TakeOption("--storage-domain");
    // The settings are loaded only when the option is absent. A domain typed on the command line
    // is converted to Windows-1251 first; the one from the settings is used as it is.
    const std::string domain
        = option ? Utf8ToWindows1251(*option) : LoadSiteSettings(SettingsFilePath()).AudioStorageDomain;
    const TextList lines = PageFileLines(args);
    AudioList list;
    ParseSearchPage(lines, list, domain);
    PrintAudioList(list);
    return 0;
}

int ParseOwner(ProbeArgs& args)
{
    // KIND has to be taken before the file: positionals come out in order, so "2 page.html" gives
    // kind 2 and leaves page.html for PageFileLines.
    const int kind = ToInt32(args.TakePositional("KIND"), "KIND");
    const TextList lines = PageFileLines(args);
    AudioList list;
    ParseOwnerAudioPage(lines, kind, list);
    PrintAudioList(list);
    return 0;
}

int ParseGroups(ProbeArgs& args)
{
    const TextList lines = PageFileLines(args);
    TextList names;
    TextList ids;
    ParseGroupsPage(lines, names, ids);
    PrintNamesAndIds(names, ids);
    return 0;
}

int ParseFriends(ProbeArgs& args)
{
    const TextList lines = PageFileLines(args);
    TextList names;
    TextList ids;
    ParseFriendsPage(lines, ids, names); // ids first, as the parser takes them
    PrintNamesAndIds(names, ids);
    return 0;
}

int Decode(ProbeArgs& args)
{
    const std::string_view path = args.TakePositional("FILE");
    args.ExpectEnd();
    const std::string decoded = DecodeHtmlEntities(ReadFileBytes(path));
    // The decoded bytes go out as they are, with no conversion to UTF-8 and no newline added,
    // unlike in PrintFormatted.
    std::cout.write(decoded.data(), static_cast<std::streamsize>(decoded.size()));
    return 0;
}

// The leftover check runs before anything is printed, so a surplus word ends in a UsageError with
// no output.
int PrintFormatted(ProbeArgs& args, const std::string& text)
{
    args.ExpectEnd();
    std::cout << Windows1251ToUtf8(text) << '\n';
    return 0;
}

int FormatDurationCommand(ProbeArgs& args)
{
    const bool withHours = args.TakeFlag("--hours");
    // The flag may stand on either side of MS, since positionals skip words that begin with two
    // dashes. The conversion is unsigned, so "-5" is refused as not a number.
    const std::uint32_t ms = ToUInt32(args.TakePositional("MS"), "MS");
    return PrintFormatted(args, FormatDuration(ms, withHours));
}

int FormatSizeCommand(ProbeArgs& args)
{
    const std::int64_t total = ToInt64(args.TakePositional("TOTAL"), "TOTAL");
    const std::int64_t done = ToInt64(args.TakePositional("DONE"), "DONE");
    return PrintFormatted(args, FormatSizePair(total, done));
}

int FormatSpeedCommand(ProbeArgs& args)
{
    const std::int64_t rate = ToInt64(args.TakePositional("BYTES_PER_SECOND"), "BYTES_PER_SECOND");
    return PrintFormatted(args, FormatSpeed(rate));
}

} // namespace

std::vector<Command> ParseCommands()
{
    return {
        {{"parse", "search"}, "[--storage-domain D] FILE", ParseSearch},
        {{"parse", "owner"}, "KIND FILE", ParseOwner},
        {{"parse", "groups"}, "FILE", ParseGroups},
        {{"parse", "friends"}, "FILE", ParseFriends},
        {{"decode"}, "FILE", Decode},
        {{"format", "duration"}, "MS [--hours]", FormatDurationCommand},
        {{"format", "size"}, "TOTAL DONE", FormatSizeCommand},
        {{"format", "speed"}, "BYTES_PER_SECOND", FormatSpeedCommand},
    };
}

} // namespace brelisko::probe
