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
    {"&copy;", "©"_w1251},
    {"&reg;", "®"_w1251},
    {"&laquo;", "«"_w1251},
    {"&raquo;", "»"_w1251},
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
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Every pattern starts with "<" or "&", which have no case, so a plain search
// for the first character finds every candidate.
std::string ReplaceAllIgnoringCase(std::string_view text, const NamedEntity& entity)
{
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(entity.pattern.front(), from);
        if (at == std::string_view::npos)
            break;
        if (EqualsIgnoringCase(text.substr(at, entity.pattern.size()), entity.pattern)) {
            out.append(text, from, at - from);
            out += entity.replacement;
            from = at + entity.pattern.size();
        } else {
            out.append(text, from, at + 1 - from);
            from = at + 1;
        }
    }
    out.append(text, from);
    return out;
}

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
        std::transform(cells_.begin(), cells_.end(), out.begin(),
                       [](const Cell& cell) { return cell.ch; });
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
        std::transform(cells_.begin() + static_cast<std::ptrdiff_t>(start) + 2, cells_.end(),
                       digits.begin(), [](const Cell& cell) { return cell.ch; });
        const char character = CharacterOfReference(digits);

        cells_.resize(start);
        frames_.pop_back();
        --referenceFrames_;

        std::vector<std::uint32_t>& passes = passes_[std::move(digits)];
        const auto later = std::upper_bound(passes.begin(), passes.end(), formed);
        if (later != passes.end())
            return {character, *later};
        // Not rewritten since it formed: the frames below can only see "&"
        // here and give up, which makes this the leftmost reference.
        if (referenceFrames_ > 0)
            FailAllFrames();
        passes.push_back(++now_);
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
    std::unordered_map<std::string, std::vector<std::uint32_t>> passes_;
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
        decoded = ReplaceAllIgnoringCase(decoded, entity);
    if (decoded.find("&#") == std::string::npos)
        return decoded;
    return ReferenceDecoder().Decode(decoded);
}

} // namespace brelisko
