// SPDX-License-Identifier: GPL-3.0-or-later

#include "HtmlEntities.h"

#include "Windows1251.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace brelisko {
namespace {

struct NamedEntity {
    std::string_view pattern;
    std::string_view replacement;
};

// The order matters: "&amp;lt;" must come out as "&lt;", while
// "&amp;copy;" and "&amp;#39;" go on to be decoded by the later steps.
constexpr NamedEntity kNamedEntities[] = {
    {"<br>", "\r\n"},
    {"<br />", "\r\n"},
    {"&nbsp;", " "},
    {"&quot;", "\""},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&amp;", "&"},
    {"&copy;", w1251<"©">},
    {"&reg;", w1251<"®">},
    {"&laquo;", w1251<"«">},
    {"&raquo;", w1251<"»">},
};

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return AsciiLower(x) == AsciiLower(y);
    });
}

// Every pattern starts with "<" or "&", which have no case, so a plain search
// for the first character finds every candidate.
std::size_t FindIgnoringCase(std::string_view text, std::string_view pattern, std::size_t from)
{
    for (;;) {
        from = text.find(pattern.front(), from);
        if (from == std::string_view::npos || EqualsIgnoringCase(text.substr(from, pattern.size()), pattern))
            return from;
        ++from;
    }
}

void ReplaceAllIgnoringCase(std::string& text, const NamedEntity& entity)
{
    std::size_t at = FindIgnoringCase(text, entity.pattern, 0);
    if (at == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    do {
        out.append(text, from, at - from);
        out += entity.replacement;
        from = at + entity.pattern.size();
        at = FindIgnoringCase(text, entity.pattern, from);
    } while (at != std::string::npos);
    out.append(text, from);
    text = std::move(out);
}

// The passes made so far for each reference, by its exact digits ("039" and
// "39" are different references). Nearly every reference has one pass, and a
// page can hold hundreds of thousands of distinct ones, so the common case
// lives in one flat open-addressed table.
class PassTable {
public:
    // The first pass after `after` for these digits, or 0.
    std::uint32_t FirstAfter(std::string_view digits, std::uint32_t after)
    {
        const Passes& passes = Lookup(digits);
        if (passes.first > after)
            return passes.first;
        if (passes.more == 0)
            return 0;
        const std::vector<std::uint32_t>& more = more_[passes.more - 1];
        const auto later = std::upper_bound(more.begin(), more.end(), after);
        return later == more.end() ? 0 : *later;
    }

    void Add(std::string_view digits, std::uint32_t pass)
    {
        Passes& passes = Lookup(digits);
        if (passes.first == 0) {
            passes.first = pass;
            return;
        }
        if (passes.more == 0) {
            more_.emplace_back();
            passes.more = static_cast<std::uint32_t>(more_.size());
        }
        more_[passes.more - 1].push_back(pass);
    }

private:
    struct Passes {
        std::uint32_t first = 0; // 0: none yet
        std::uint32_t more = 0; // 1 + index into more_, 0: none
    };
    struct Slot {
        std::uint64_t value = 0;
        std::uint32_t length = 0; // 0: empty slot
        Passes passes;
    };

    Passes& Lookup(std::string_view digits)
    {
        // Up to 19 digits the value and the digit count name the reference.
        if (digits.size() > 19)
            return long_[std::string(digits)];
        std::uint64_t value = 0;
        for (const char c : digits)
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        const auto length = static_cast<std::uint32_t>(digits.size());

        if (2 * (used_ + 1) > slots_.size())
            Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash(value, length) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.length == 0) {
                slot.value = value;
                slot.length = length;
                ++used_;
                return slot.passes;
            }
            if (slot.value == value && slot.length == length)
                return slot.passes;
        }
    }

    static std::size_t Hash(std::uint64_t value, std::uint32_t length)
    {
        std::uint64_t x = value + 0x9E3779B97F4A7C15ULL * (length + 1);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::size_t>(x ^ (x >> 31));
    }

    void Grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == 0)
                continue;
            std::size_t i = Hash(slot.value, slot.length) & mask;
            while (slots_[i].length != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::vector<std::uint32_t>> more_;
    std::unordered_map<std::string, Passes> long_;
};

char CharacterOfReference(std::string_view digits)
{
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string_view::npos)
        return '\0';
    digits.remove_prefix(firstSignificant);
    if (digits.size() > 7)
        return '?';
    char32_t value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<char32_t>(c - '0');
    return Windows1251FromCodePoint(value);
}

// Decodes decimal references in one left-to-right pass with the same result
// as the loop "take the first &#, replace every occurrence of its reference".
//
// That loop replaces later occurrences early, and a replacement can be a
// digit, ";", "&" or "#" that joins its neighbours into new references, so
// what the loop sees ahead of its position depends on what it did before.
// Every character therefore carries the pass after which it stood where it
// stands ("birth"); a reference formed at time b was rewritten by the first
// pass of the same reference after b, if there was one. Passes are numbered
// in the order the leftmost reference was taken.
//
// Text still open to change is kept as a stack of frames, each a prefix of a
// reference ("&", "&#", "&#" digits) that waits on the frame above it. Once a
// frame cannot complete, every frame below it cannot either; the loop would
// then strip the "&#" of each of them, leftmost first.
class ReferenceDecoder {
public:
    std::string Decode(std::string_view text)
    {
        cells_.reserve(text.size());
        for (const char c : text)
            Push({c, 0});
        FailAllFrames();
        std::string out(cells_.size(), '\0');
        std::transform(cells_.begin(), cells_.end(), out.begin(), [](const Cell& cell) { return cell.ch; });
        return out;
    }

private:
    struct Cell {
        char ch;
        std::uint32_t birth;
    };

    void Push(Cell x)
    {
        for (;;) {
            if (x.ch == '&') {
                frames_.push_back(cells_.size());
                cells_.push_back(x);
                return;
            }
            if (frames_.empty()) {
                if (x.ch == '#' && !cells_.empty() && cells_.back().ch == '&') {
                    // Only a removal or a replacement can put "#" after a
                    // settled "&": the pair is new now, and no earlier pass saw it.
                    x.birth = std::max(x.birth, now_);
                    frames_.push_back(cells_.size() - 1);
                    ++referenceFrames_;
                }
                cells_.push_back(x);
                return;
            }
            const std::size_t length = cells_.size() - frames_.back();
            if (length == 1) {
                if (x.ch == '#') {
                    cells_.push_back(x);
                    ++referenceFrames_;
                    return;
                }
            } else if (IsAsciiDigit(x.ch)) {
                cells_.push_back(x);
                return;
            } else if (x.ch == ';' && length > 2) {
                x = Reduce(x);
                continue;
            }
            FailAllFrames();
        }
    }

    // The top frame plus the ";" is a whole reference; gives the character
    // it stands for, with the pass that put it there.
    Cell Reduce(Cell semicolon)
    {
        const std::size_t start = frames_.back();
        std::uint32_t formed = semicolon.birth;
        for (std::size_t i = start; i < cells_.size(); ++i)
            formed = std::max(formed, cells_[i].birth);
        std::string digits(cells_.size() - start - 2, '\0');
        std::transform(cells_.begin() + static_cast<std::ptrdiff_t>(start) + 2, cells_.end(), digits.begin(),
            [](const Cell& cell) { return cell.ch; });
        const char character = CharacterOfReference(digits);

        cells_.resize(start);
        frames_.pop_back();
        --referenceFrames_;

        if (const std::uint32_t pass = passes_.FirstAfter(digits, formed); pass != 0)
            return {character, pass};
        // Not rewritten since it formed: the frames below can only see "&"
        // here and give up, which makes this the leftmost reference.
        if (referenceFrames_ > 0)
            FailAllFrames();
        passes_.Add(digits, ++now_);
        return {character, now_};
    }

    void FailAllFrames()
    {
        if (frames_.empty())
            return;
        std::size_t write = frames_.front();
        for (std::size_t f = 0; f < frames_.size(); ++f) {
            const std::size_t start = frames_[f];
            const std::size_t end = f + 1 < frames_.size() ? frames_[f + 1] : cells_.size();
            const std::size_t keepFrom = end - start >= 2 ? start + 2 : start;
            for (std::size_t i = keepFrom; i < end; ++i)
                cells_[write++] = cells_[i];
        }
        cells_.resize(write);
        frames_.clear();
        referenceFrames_ = 0;
    }

    std::vector<Cell> cells_;
    std::vector<std::size_t> frames_;
    std::size_t referenceFrames_ = 0; // frames that have their "#"
    PassTable passes_;
    std::uint32_t now_ = 0;
};

} // namespace

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

std::string DecodeHtmlEntities(std::string_view text)
{
    std::string decoded(text);
    if (decoded.find_first_of("<&") == std::string::npos)
        return decoded;
    for (const NamedEntity& entity : kNamedEntities)
        ReplaceAllIgnoringCase(decoded, entity);
    if (decoded.find("&#") == std::string::npos)
        return decoded;
    return ReferenceDecoder().Decode(decoded);
}

} // namespace brelisko
