// SPDX-License-Identifier: GPL-3.0-or-later

// The program's command line from any bytes, split at NUL into its words.
// It is taken or refused: a refusal names a word that was given, and what
// is taken for Qt is Qt's options with the values the words gave, in the
// one form that reads back the same.

#include "CommandLineOptions.h"
#include "FuzzWords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text)
{
    // The precision bounds the read, since a string_view need not end in NUL.
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

brelisko::CommandLineOptions Parse(const std::vector<std::string>& words)
{
    // Word 0 is the program's name, as in main, so no words at all still give a count of 1.
    std::vector<const char*> argv = {"brelisko"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    // The closing null is left out of the count: two words make four entries and a count of 3.
    argv.push_back(nullptr);
    return brelisko::ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

// A text counts as given when it is a whole word or all that follows some '=' in one: "-a=b=c"
// gives "b=c" and also "c". An empty text matches a word that ends in '='.
bool Given(const std::vector<std::string>& words, std::string_view text)
{
    return std::any_of(words.begin(), words.end(), [text](std::string_view word) {
        return word == text
            || (word.ends_with(text) && word.size() > text.size()
                && word[word.size() - text.size() - 1] == '=');
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> words
        = brelisko::fuzz::WordsAtNul(std::string_view(reinterpret_cast<const char*>(data), size));

    using Action = brelisko::CommandLineOptions::Action;
    const brelisko::CommandLineOptions options = Parse(words);
    if (options.action == Action::Refuse) {
        // The outermost quotes are taken, so that a word holding quotes itself stays whole: 'a'b'
        // yields a'b. A single quote makes both positions equal and fails below.
        const std::size_t open = options.error.find('\'');
        const std::size_t close = options.error.rfind('\'');
        if (open == std::string::npos || close <= open
            || !Given(words, options.error.substr(open + 1, close - open - 1)))
            Fail("a refusal that names no word given", options.error);
        return 0;
    }
    if (!options.error.empty())
        Fail("an error without a refusal", options.error);
    if (options.action == Action::ShowHelp
        && std::none_of(words.begin(), words.end(),
            [](std::string_view w) { return w == "-h" || w == "--help" || w == "-?"; }))
        Fail("help nobody asked for", "");
    if (options.action == Action::ShowVersion
        && std::none_of(
            words.begin(), words.end(), [](std::string_view w) { return w == "-v" || w == "--version"; }))
        Fail("a version nobody asked for", "");

    const std::vector<std::string>& qt = options.qtArguments;
    for (std::size_t i = 0; i < qt.size(); ++i) {
        if (qt[i].size() < 2 || qt[i][0] != '-' || qt[i][1] == '-')
            Fail("a Qt option not in the form -name", qt[i]);
        // Parsed alone, a flag comes back as itself. Anything else must be followed by its value,
        // non-empty and found in the input.
        const brelisko::CommandLineOptions again = Parse({qt[i]});
        const bool flag = again.action == Action::Run && again.qtArguments == std::vector<std::string>{qt[i]};
        if (!flag) {
            if (i + 1 == qt.size() || qt[i + 1].empty() || !Given(words, qt[i + 1]))
                Fail("a Qt option with a value nobody gave", qt[i]);
            // Steps over the value, which would otherwise be held to the -name form.
            ++i;
        }
    }
    // The whole list must come back unchanged, order included; an empty one must still mean Run.
    const brelisko::CommandLineOptions again = Parse(qt);
    if (again.action != Action::Run || again.qtArguments != qt)
        Fail("Qt's options read back otherwise", options.error);
    return 0;
}
