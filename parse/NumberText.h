// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Reading numbers written in page text, with the program's own error when a
// text is not one.

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace brelisko {

// Raised when a text that must be a number is not one. what() is
// Windows-1251 text naming the offending text.
class InvalidNumberError : public std::runtime_error {
public:
    explicit InvalidNumberError(std::string_view text);
};

// A whole decimal number: an optional sign, then ASCII digits only, within
// the signed 32-bit range. Anything else raises InvalidNumberError.
std::int32_t ParseInt32(std::string_view text);

} // namespace brelisko
