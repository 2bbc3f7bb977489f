// SPDX-License-Identifier: GPL-3.0-or-later

#include "Windows1251.h"

#include <cstdint>

namespace brelisko {
namespace {

// Converts text between Windows-1251 bytes and UTF-8 and lowers its letters. Two tables are built
// at compile time from kWindows1251High: kReverse leads from a code point back to its byte, kLower
// from a byte to its small letter. Decoding UTF-8 gathers a code point and passes it to
// Windows1251FromCodePoint, which reads kReverse. The other direction reads the code page directly
// and encodes through AppendUtf8, whose three-byte form is enough for the code page and U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Reverse of kWindows1251High for the code points that table names.
constexpr std::array<unsigned char, 0x2200> BuildReverseTable()
{
    std::array<unsigned char, 0x2200> table{};
    for (std::size_t i = 0; i < kWindows1251High.size(); ++i) {
        // Zero marks "no character" in both tables. U+0410 stands at index 64, so table[0x0410]
        // becomes 0x80 + 64 = 0xC0.
        if (kWindows1251High[i] != 0)
            table[kWindows1251High[i]] = static_cast<unsigned char>(0x80 + i);
    }
    return table;
}

constexpr auto kReverse = BuildReverseTable();

constexpr char32_t LowerCodePoint(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= 0x0410 && c <= 0x042F))
        return c + 0x20;
    // These capitals lie 0x50 below their small letters, 0x0401 to 0x0451, while those of the main
    // alphabet lie 0x20 below.
    if (c >= 0x0400 && c <= 0x040F)
        return c + 0x50;
    if (c == 0x0490)
        return 0x0491;
    return c;
}

constexpr std::array<char, 256> BuildLowerTable()
{
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        const char32_t codePoint = byte < 0x80 ? static_cast<char32_t>(byte) : kWindows1251High[byte - 0x80];
        // For 0x98, which has no character, both values are 0, so the comparison below keeps the
        // byte instead of turning it into NUL.
        const char32_t lower = codePoint == 0 && byte != 0 ? 0 : LowerCodePoint(codePoint);
        table[byte] = static_cast<char>(lower == codePoint ? byte : Windows1251ByteOf(lower));
    }
    return table;
}

constexpr auto kLower = BuildLowerTable();

} // namespace

char Windows1251FromCodePoint(char32_t codePoint)
{
    if (codePoint < 0x80)
        return static_cast<char>(codePoint);
    // The size check must come first, as code points such as 0x1F600 lie far past the table.
    if (codePoint < kReverse.size() && kReverse[codePoint] != 0)
        return static_cast<char>(kReverse[codePoint]);
    return '?';
}

std::string LowerWindows1251(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = kLower[static_cast<unsigned char>(c)];
    return out;
}

std::string LowerRussianAndLatin(std::string_view text)
{
    constexpr unsigned char kCapitalYo = 0xA8, kSmallYo = 0xB8, kCapitalA = 0xC0, kCapitalYa = 0xDF;
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Both ranges sit 0x20 below their small letters, as 0xC0 to 0xE0; 0xA8 to 0xB8 is only
        // 0x10, hence its own branch.
        if ((byte >= 'A' && byte <= 'Z') || (byte >= kCapitalA && byte <= kCapitalYa))
            c = static_cast<char>(byte + 0x20);
        else if (byte == kCapitalYo)
            c = static_cast<char>(kSmallYo);
    }
    return out;
}

std::string Windows1251ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            const char32_t codePoint = kWindows1251High[byte - 0x80];
            AppendUtf8(out, codePoint != 0 ? codePoint : U'\uFFFD');
        }
    }
    return out;
}

std::string Utf8ToWindows1251(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        }
        bool wellFormed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // A malformed sequence costs one "?" and one byte: in D0 41 the D0 is replaced, but the 41
        // is still read as "A". A four-byte character such as U+1F600 passes this check and
        // becomes a single "?" below.
        if (!wellFormed) {
            out += '?';
            ++i;
            continue;
        }
        out += Windows1251FromCodePoint(codePoint);
        i += length;
    }
    return out;
}

} // namespace brelisko
