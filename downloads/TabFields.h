// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The line format of the small files kept about downloads (the download
// list, the record of saved tracks): fields separated by tabs, records by
// line ends. A tab, a line end and the backslash that escapes them are
// written inside a field as \t, \n, \r and \\, so any text, a file name
// included, fits in one field. Plain functions.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

// A line no writer of this format made; the text says what is wrong.
class TabFieldsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends `field` to `line`, escaped.
void AppendField(std::string& line, std::string_view field);

// The fields of one line (without its line end), unescaped. Throws
// TabFieldsError for a lone backslash at the end or an unknown escape.
std::vector<std::string> SplitFields(std::string_view line);

} // namespace brelisko
