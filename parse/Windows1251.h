// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The Windows-1251 code page: all text in the program's logic is single-byte
// Windows-1251, as the site serves it. These helpers convert at the edges
// (widgets, tool output) and turn Cyrillic literals written in UTF-8 source
// into their Windows-1251 bytes at compile time, so the bytes a marker holds
// never depend on how an editor saved the file.
//
// The literals are variable templates rather than a literal operator: clang
// 14 crashes printing a diagnostic whose call stack holds a literal
// operator with a class-type template argument.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace brelisko {

// Unicode code point of each byte 0x80..0xFF; 0 where the code page has no
// character (0x98).
// clang-format off
inline constexpr std::array<char32_t, 128> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

// The byte of a code point, or 0 when the code page has no such character.
// Code points below 0x80 map to themselves, NUL included; callers that need
// to tell NUL from "none" check the code point first.
constexpr unsigned char Windows1251ByteOf(char32_t codePoint)
{
    if (codePoint < 0x80)
        return static_cast<unsigned char>(codePoint);
    for (std::size_t i = 0; i < kWindows1251High.size(); ++i) {
        if (kWindows1251High[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

// The Windows-1251 character of a code point, "?" where there is none.
char Windows1251FromCodePoint(char32_t codePoint);

// Letters in lower case, Cyrillic and Latin alike; every other byte as it is.
std::string LowerWindows1251(std::string_view text);

// Only Latin A-Z, Cyrillic А-Я and Ё in lower case; every other byte, the
// other Cyrillic capitals of the code page included, as it is. The search
// filter compares performers in this case.
std::string LowerRussianAndLatin(std::string_view text);

// Bytes without a character (0x98) become U+FFFD.
std::string Windows1251ToUtf8(std::string_view text);

// Characters the code page lacks, and malformed UTF-8, become "?".
std::string Utf8ToWindows1251(std::string_view text);

namespace detail {

template <std::size_t N> struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&text)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            bytes[i] = text[i];
    }
};

template <std::size_t N> struct Windows1251Literal {
    char bytes[N]{};
    std::size_t size = 0;
};

template <std::size_t N> consteval Windows1251Literal<N> ConvertLiteral(const Utf8Literal<N>& source)
{
    Windows1251Literal<N> out;
    std::size_t i = 0;
    while (i + 1 < N) {
        const auto lead = static_cast<unsigned char>(source.bytes[i]);
        char32_t codePoint = 0;
        std::size_t length = 1;
        if (lead < 0x80) {
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            codePoint = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            codePoint = lead & 0x0F;
            length = 3;
        } else {
            throw "literal is not UTF-8 text that Windows-1251 can hold";
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(source.bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                throw "literal is not well-formed UTF-8";
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const unsigned char byte = Windows1251ByteOf(codePoint);
        if (byte == 0 && codePoint != 0)
            throw "literal holds a character Windows-1251 lacks";
        out.bytes[out.size++] = static_cast<char>(byte);
        i += length;
    }
    return out;
}

template <Utf8Literal Source> inline constexpr auto kWindows1251Literal = ConvertLiteral(Source);

} // namespace detail

// w1251<"это Вы"> is the Windows-1251 bytes of that text, converted at compile
// time; a character the code page lacks stops the build.
template <detail::Utf8Literal Source>
inline constexpr std::string_view w1251{
    detail::kWindows1251Literal<Source>.bytes, detail::kWindows1251Literal<Source>.size};

} // namespace brelisko
