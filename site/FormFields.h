// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The form a post sends: lines of name "=" value, and the body they make.

#include "TextList.h"

#include <string>

namespace brelisko {

using FormFields = TextList;

// Each line split at its first "=": the name as it is, the value byte by
// byte (ASCII letters and digits stay, a space becomes "+", any other byte
// "%XX"). No lines: empty; one line: that line; more: every line followed by
// "&". Characters of code 32 or below are then trimmed from both ends.
std::string EncodeFormBody(const FormFields& fields);

} // namespace brelisko
