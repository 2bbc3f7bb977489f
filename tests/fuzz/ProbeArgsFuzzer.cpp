// SPDX-License-Identifier: GPL-3.0-or-later

// The words after a brelisko-probe subcommand, from any bytes split at NUL,
// read with calls that the first word's bytes choose, each byte one call:
// a flag, an option with one or two values, or a positional, with the
// option names the commands use. Every call answers as the words not yet
// taken say it must: a word is given out once at most, an option's values
// are the words right after it, positionals come in order and never start
// with "--", and the end passes only once every word is taken. The only
// error is a UsageError naming the word or the argument it is about. A
// number is taken exactly when its text is a decimal in the type's range,
// and prints back as the text's value.

#include "FuzzWords.h"
#include "ProbeArgs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using brelisko::probe::ProbeArgs;
using brelisko::probe::UsageError;

[[noreturn]] void Fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool Mentions(const UsageError& error, std::string_view text)
{
    return std::string_view(error.what()).find(text) != std::string_view::npos;
}

// The value of a decimal text as std::to_string prints it, or nothing when
// the text is no decimal of the type: digits, after a minus for a signed
// type, whose value is at most `largest` without the minus and `smallest`
// with it (both written as digits alone).
std::optional<std::string> Decimal(
    std::string_view text, bool withSign, std::string_view largest, std::string_view smallest)
{
    const bool negative = withSign && text.starts_with('-');
    std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty()
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    const std::string_view limit = negative ? smallest : largest;
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
        return std::nullopt;
    if (digits == "0")
        return "0";
    return (negative ? "-" : "") + std::string(digits);
}

template <typename Number>
Number CheckNumber(
    Number (*convert)(std::string_view, std::string_view), std::string_view text, std::string_view what)
{
    const std::optional<std::string> expected = std::is_same_v<Number, std::int64_t>
        ? Decimal(text, true, "9223372036854775807", "9223372036854775808")
        : std::is_same_v<Number, std::int32_t> ? Decimal(text, true, "2147483647", "2147483648")
                                               : Decimal(text, false, "4294967295", "");
    Number value{};
    try {
        value = convert(text, what);
    } catch (const UsageError& error) {
        if (expected)
            Fail("a number in range refused", text);
        if (!Mentions(error, what) || !Mentions(error, "'" + std::string(text) + "'"))
            Fail("a refused number whose error names neither it nor the argument", error.what());
        throw;
    }
    if (!expected)
        Fail("a number taken from a text that is none in range", text);
    if (std::to_string(value) != *expected)
        Fail("a number that prints back as another", text);
    return value;
}

std::int64_t Int64(std::string_view text, std::string_view what)
{
    return CheckNumber(brelisko::probe::ToInt64, text, what);
}

std::uint32_t UInt32(std::string_view text, std::string_view what)
{
    return CheckNumber(brelisko::probe::ToUInt32, text, what);
}

std::int32_t Int32(std::string_view text, std::string_view what)
{
    return CheckNumber(brelisko::probe::ToInt32, text, what);
}

std::vector<std::string_view> Views(const std::vector<std::string>& words)
{
    return {words.begin(), words.end()};
}

// ProbeArgs over the words, each call checked against the words it has not
// given out yet. A word is known by where its bytes are, so that of two
// equal words the one given out is known too.
class CheckedArgs {
public:
    explicit CheckedArgs(const std::vector<std::string>& words) : words_(words), args_(Views(words))
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            left_.push_back(i);
    }

    bool Flag(std::string_view name)
    {
        const std::size_t at = FirstEqual(name);
        bool taken = false;
        try {
            taken = args_.TakeFlag(name);
        } catch (const UsageError& error) {
            Fail("a flag refused", error.what());
        }
        if (taken != (at < left_.size()))
            Fail(taken ? "a flag taken that is not there" : "a flag given but not taken", name);
        if (taken)
            left_.erase(left_.begin() + static_cast<std::ptrdiff_t>(at));
        return taken;
    }

    std::optional<std::string_view> Option(std::string_view name)
    {
        const std::optional<std::vector<std::string_view>> values = Values(name, 1, [&] {
            const std::optional<std::string_view> value = args_.TakeOption(name);
            return value ? std::optional(std::vector<std::string_view>{*value}) : std::nullopt;
        });
        return values ? std::optional(values->front()) : std::nullopt;
    }

    std::optional<std::vector<std::string_view>> OptionValues(std::string_view name, int count)
    {
        return Values(name, count, [&] { return args_.TakeOptionValues(name, count); });
    }

    std::string_view Positional(std::string_view what)
    {
        const auto at = std::find_if(
            left_.begin(), left_.end(), [this](std::size_t i) { return !words_[i].starts_with("--"); });
        std::string_view value;
        try {
            value = args_.TakePositional(what);
        } catch (const UsageError& error) {
            if (at != left_.end())
                Fail("a positional refused while one is left", words_[*at]);
            if (!Mentions(error, what))
                Fail("a missing positional whose error does not name it", error.what());
            throw;
        }
        if (at == left_.end())
            Fail("a positional given when none is left", value);
        Expect(value, *at, "a positional that is not the first word left without \"--\"");
        left_.erase(at);
        return value;
    }

    void End()
    {
        try {
            args_.ExpectEnd();
        } catch (const UsageError& error) {
            if (left_.empty())
                Fail("the end refused with every word taken", error.what());
            if (!Mentions(error, "'" + words_[left_.front()] + "'"))
                Fail("words left over whose error does not name the first", error.what());
            throw;
        }
        if (!left_.empty())
            Fail("the end passed with a word left", words_[left_.front()]);
    }

private:
    // Where in left_ the first word equal to `name` is, or left_.size().
    std::size_t FirstEqual(std::string_view name) const
    {
        const auto at
            = std::find_if(left_.begin(), left_.end(), [&](std::size_t i) { return words_[i] == name; });
        return static_cast<std::size_t>(at - left_.begin());
    }

    // That `given` is the very word words_[index], not just one equal to it.
    void Expect(std::string_view given, std::size_t index, const char* otherwise) const
    {
        if (given.data() != words_[index].data() || given.size() != words_[index].size())
            Fail(otherwise, given);
    }

    template <typename Take>
    std::optional<std::vector<std::string_view>> Values(std::string_view name, int count, Take take)
    {
        const std::size_t at = FirstEqual(name);
        const bool there = at < left_.size();
        const bool enough = !there || left_.size() - at - 1 >= static_cast<std::size_t>(count);
        std::optional<std::vector<std::string_view>> values;
        try {
            values = take();
        } catch (const UsageError& error) {
            if (enough)
                Fail("an option refused with its values there", name);
            if (!Mentions(error, name))
                Fail("an option short of values whose error does not name it", error.what());
            throw;
        }
        if (!enough)
            Fail("an option taken without the values it needs", name);
        if (values.has_value() != there)
            Fail(there ? "an option given but not taken" : "an option taken that is not there", name);
        if (!values)
            return values;
        if (values->size() != static_cast<std::size_t>(count))
            Fail("an option with another count of values", name);
        for (std::size_t i = 0; i < values->size(); ++i)
            Expect((*values)[i], left_[at + 1 + i], "an option's value that is not a word right after it");
        const auto first = left_.begin() + static_cast<std::ptrdiff_t>(at);
        left_.erase(first, first + count + 1);
        return values;
    }

    const std::vector<std::string>& words_;
    ProbeArgs args_;
    std::vector<std::size_t> left_; // indices of the words not yet given out, in order
};

// Both readings of a number on a word taken, whether or not it is one.
void ReadAsNumbers(std::string_view text)
{
    try {
        Int64(text, "the word");
    } catch (const UsageError&) {
    }
    try {
        UInt32(text, "the word");
    } catch (const UsageError&) {
    }
    try {
        Int32(text, "the word");
    } catch (const UsageError&) {
    }
}

// Calls in any order: each byte of `script` makes one, with one of the
// names the commands take.
void ReadByScript(std::string_view script, CheckedArgs& args)
{
    static const std::string_view names[]
        = {"--storage-domain", "--hours", "--shown", "--parts", "--pause-at", "--resume", "--max-seconds",
            "--seconds", "--seek-bytes", "--at-ms", "--pause-ms", "--volume"};
    constexpr std::size_t nameCount = std::size(names);
    for (const char byte : script) {
        const auto choice = static_cast<unsigned char>(byte);
        const std::string_view name = names[choice / 4 % nameCount];
        switch (choice % 4) {
        case 0:
            args.Flag(name);
            break;
        case 1:
            if (const auto value = args.Option(name))
                ReadAsNumbers(*value);
            break;
        case 2:
            if (const auto values = args.OptionValues(name, 2)) {
                for (const std::string_view value : *values)
                    ReadAsNumbers(value);
            }
            break;
        default:
            ReadAsNumbers(args.Positional(name.substr(2)));
            break;
        }
    }
    args.End();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> words
        = brelisko::fuzz::WordsAtNul(std::string_view(reinterpret_cast<const char*>(data), size));

    // The first word is the subcommand's name, whose bytes choose the calls.
    const std::vector<std::string> given(
        words.begin() + std::min<std::ptrdiff_t>(1, std::ssize(words)), words.end());
    CheckedArgs args(given);
    try {
        ReadByScript(words.empty() ? std::string_view() : words.front(), args);
    } catch (const UsageError&) {
        // Each refusal was checked where it was raised.
    } catch (const std::exception& error) {
        Fail("an error other than a UsageError", error.what());
    }
    return 0;
}
