// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Pages are read line by line: a line ends at CR, LF or CR LF, a break at the
// very end adds no empty line, and a NUL byte ends the text.

#include "TextList.h"

#include <string>
#include <string_view>

namespace brelisko {

TextList SplitPageLines(std::string_view body);

// The page as one text again: every line followed by CR LF.
std::string JoinPageLines(const TextList& lines);

} // namespace brelisko
