// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProbeArgs.h"

#include "Windows1251.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brelisko::probe {
namespace {

// Hands out a subcommand's words by removing each one as it is recognised, so whatever is left at
// the end is an error. Options must be taken before positionals: with "--parts 4 URL", asking for
// a positional first would return 4. The words are views, so the text behind them must outlive
// both the ProbeArgs and the values taken from it. Numbers are converted strictly, and wrong input
// throws UsageError, while a file that cannot be read throws a plain runtime_error.
template <typename Number> Number ToNumber(std::string_view text, std::string_view what)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reached only when the whole text is digits that do not fit, such as 3000000000 for 32 bits;
    // "3000000000x" falls through to the next check.
    if (error == std::errc::result_out_of_range && end == text.data() + text.size())
        throw UsageError(std::string(what) + " is out of range: '" + std::string(text) + "'");
    // Refuses "12x", where parsing stops at the x, and also "+5" and " 5", since from_chars takes
    // neither a plus sign nor leading space.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw UsageError(std::string(what) + " must be a number, not '" + std::string(text) + "'");
    return value;
}

} // namespace

ProbeArgs::ProbeArgs(std::vector<std::string_view> words) : words_(std::move(words))
{
}

bool ProbeArgs::TakeFlag(std::string_view name)
{
    const auto at = std::find(words_.begin(), words_.end(), name);
    if (at == words_.end())
        return false;
    // Only the first occurrence goes; a repeated flag is left for ExpectEnd to refuse.
    words_.erase(at);
    return true;
}

std::optional<std::string_view> ProbeArgs::TakeOption(std::string_view name)
{
    const auto values = TakeOptionValues(name, 1);
    return values ? std::optional(values->front()) : std::nullopt;
}

std::optional<std::vector<std::string_view>> ProbeArgs::TakeOptionValues(std::string_view name, int count)
{
    const auto at = std::find(words_.begin(), words_.end(), name);
    if (at == words_.end())
        return std::nullopt;
    // Checked before any iterator moves past the end: "--pause-ms 300" as the last words leaves
    // one value where two are needed.
    if (std::distance(std::next(at), words_.end()) < count)
        throw UsageError(std::string(name)
            + (count == 1 ? " needs a value" : " needs " + std::to_string(count) + " values"));
    // Copied before the erase, which shifts the later words down and invalidates these iterators.
    std::vector<std::string_view> values(std::next(at), std::next(at, count + 1));
    words_.erase(at, std::next(at, count + 1));
    return values;
}

std::string_view ProbeArgs::TakePositional(std::string_view what)
{
    // Only two dashes mark an option, so "-5" still counts as a positional.
    const auto at = std::find_if(
        words_.begin(), words_.end(), [](std::string_view word) { return !word.starts_with("--"); });
    if (at == words_.end())
        throw UsageError("missing " + std::string(what));
    const std::string_view value = *at;
    words_.erase(at);
    return value;
}

void ProbeArgs::ExpectEnd() const
{
    if (!words_.empty())
        throw UsageError("unexpected argument '" + std::string(words_.front()) + "'");
}

std::int64_t ToInt64(std::string_view text, std::string_view what)
{
    return ToNumber<std::int64_t>(text, what);
}

std::uint32_t ToUInt32(std::string_view text, std::string_view what)
{
    return ToNumber<std::uint32_t>(text, what);
}

std::int32_t ToInt32(std::string_view text, std::string_view what)
{
    return ToNumber<std::int32_t>(text, what);
}

std::string ReadFileBytes(std::string_view path)
{
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file)
        throw std::runtime_error("Cannot open file \"" + Utf8ToWindows1251(path) + "\"");
    std::ostringstream bytes;
    // For an empty file this sets the fail bit on the string stream, not on the file, so the
    // result is an empty string and not an error.
    bytes << file.rdbuf();
    if (file.bad())
        throw std::runtime_error("Cannot read file \"" + Utf8ToWindows1251(path) + "\"");
    return std::move(bytes).str();
}

} // namespace brelisko::probe
