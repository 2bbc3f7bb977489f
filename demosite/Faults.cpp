// SPDX-License-Identifier: GPL-3.0-or-later

#include "Faults.h"

#include <charconv>
#include <stdexcept>

namespace brelisko::demosite {
namespace {

// Translates between a set of server faults and the URL prefix that carries them, such as
// "/fault/cut=500,once/". TakeFaults splits the prefix off a request path and hands each
// comma-separated item to Apply, which sets the matching field and uses ToNumber for numeric
// values. Faults::Prefix goes the other way and spells the set fields as items again, so the names
// in Apply and Prefix must stay in step. Nothing is shared between calls except this constant.
constexpr std::string_view kPrefix = "/fault/";

// The whole text must be one number that fits the type: "12x", an empty text and an overflowing
// value all throw std::invalid_argument, as does "-5" for std::size_t.
template <typename Number> Number ToNumber(std::string_view name, std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument(
            "fault " + std::string(name) + " needs a number, not '" + std::string(text) + "'");
    return value;
}

// An empty name is skipped, so an empty item from "once,,loop" or a trailing comma does no harm,
// while an unknown name throws. A repeated numeric item overwrites the earlier value.
void Apply(Faults& faults, std::string_view item)
{
    const std::size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const std::string_view value
        = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    if (name == "norange")
        faults.ignoreRange = true;
    else if (name == "cut")
        faults.cutAfter = ToNumber<std::size_t>(name, value);
    else if (name == "once")
        faults.once = true;
    else if (name == "redirect")
        faults.redirects = ToNumber<int>(name, value);
    else if (name == "loop")
        faults.loop = true;
    else if (name == "location200")
        faults.location200 = true;
    else if (name == "foreigncookie")
        faults.foreignCookie = true;
    else if (name == "nolength")
        faults.noLength = true;
    else if (name == "status")
        faults.status = ToNumber<int>(name, value);
    else if (name == "rangestatus")
        faults.rangeStatus = ToNumber<int>(name, value);
    else if (name == "rangeshift")
        faults.rangeShift = ToNumber<std::size_t>(name, value);
    else if (name == "outage")
        faults.outageMs = ToNumber<int>(name, value);
    else if (name == "rate")
        faults.rate = ToNumber<std::size_t>(name, value);
    else if (name == "delay")
        faults.delayMs = ToNumber<int>(name, value);
    else if (name == "gopher")
        faults.gopherPort = ToNumber<int>(name, value);
    else if (name == "endless")
        faults.endless = true;
    else if (!name.empty())
        throw std::invalid_argument("unknown fault '" + std::string(item) + "'");
}

} // namespace

// Relies on Prefix giving "/" when it finds nothing to write, so a new fault has to be added there
// to count here.
bool Faults::Any() const
{
    return Prefix() != "/";
}

std::string Faults::Prefix() const
{
    std::string items;
    const auto add = [&items](const std::string& item) { items += (items.empty() ? "" : ",") + item; };
    if (ignoreRange)
        add("norange");
    if (cutAfter != 0)
        add("cut=" + std::to_string(cutAfter));
    if (once)
        add("once");
    // Unlike the other numbers, a negative count is left out too, not just zero.
    if (redirects > 0)
        add("redirect=" + std::to_string(redirects));
    if (loop)
        add("loop");
    if (location200)
        add("location200");
    if (foreignCookie)
        add("foreigncookie");
    if (noLength)
        add("nolength");
    if (status != 0)
        add("status=" + std::to_string(status));
    if (rangeStatus != 0)
        add("rangestatus=" + std::to_string(rangeStatus));
    if (rangeShift != 0)
        add("rangeshift=" + std::to_string(rangeShift));
    if (outageMs != 0)
        add("outage=" + std::to_string(outageMs));
    if (rate != 0)
        add("rate=" + std::to_string(rate));
    if (delayMs != 0)
        add("delay=" + std::to_string(delayMs));
    if (gopherPort != 0)
        add("gopher=" + std::to_string(gopherPort));
    if (endless)
        add("endless");
    // Both forms end in a slash, so what follows should be a path without its leading one.
    return items.empty() ? "/" : std::string(kPrefix) + items + "/";
}

// Only one leading prefix is removed; a path without it comes back unchanged with default faults.
// Exceptions from Apply pass through to the caller.
FaultedPath TakeFaults(std::string_view path)
{
    if (!path.starts_with(kPrefix))
        return {Faults{}, std::string(path)};
    const std::string_view rest = path.substr(kPrefix.size());
    const std::size_t slash = rest.find('/');
    const std::string_view spec = rest.substr(0, slash);
    FaultedPath result;
    // The slash that ends the items stays as the start of the remaining path; with no such slash,
    // all of the rest is items and the path becomes "/".
    result.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // For "cut=500,once" (size 12) the first comma is at 7, giving "cut=500" and start 8; the next
    // search finds none, so "once" runs to 12 and start 13 ends the loop.
    for (std::size_t start = 0; start <= spec.size();) {
        const std::size_t comma = std::min(spec.find(',', start), spec.size());
        Apply(result.faults, spec.substr(start, comma - start));
        start = comma + 1;
    }
    return result;
}

} // namespace brelisko::demosite
