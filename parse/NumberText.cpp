// SPDX-License-Identifier: GPL-3.0-or-later

#include "NumberText.h"

#include <string>

namespace brelisko {

// Turns decimal text into a signed 32-bit number, checking its form first and its range while
// adding up, and reports either failure with the whole original text.
InvalidNumberError::InvalidNumberError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value")
{
}

std::int32_t ParseInt32(std::string_view text)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        throw InvalidNumberError(text);

    std::int64_t magnitude = 0;
    for (const char c : digits) {
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing. 2147483648 passes here
        // because -2147483648 is valid; without the minus, the check below refuses it.
        if (magnitude > std::int64_t{INT32_MAX} + 1)
            throw InvalidNumberError(text);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        throw InvalidNumberError(text);
    return static_cast<std::int32_t>(value);
}

} // namespace brelisko
