// SPDX-License-Identifier: GPL-3.0-or-later

#include "TabFields.h"

namespace brelisko {

// Escapes one text into a field of a line and takes a whole line apart again, so that what one
// writes the other gives back unchanged. AppendField adds no separator: the caller puts a tab
// between fields. As no field keeps a raw tab, SplitFields can take each tab it meets for a
// separator.
void AppendField(std::string& line, std::string_view field)
{
    for (const char c : field) {
        switch (c) {
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\\':
            line += "\\\\";
            break;
        default:
            line += c;
        }
    }
}

std::vector<std::string> SplitFields(std::string_view line)
{
    std::vector<std::string> fields;
    if (line.find('\\') == std::string_view::npos) {
        // Nothing escaped, as in almost every line: the fields as they stand.
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            // At the last field `tab` is npos, and substr cuts the huge length down to the rest of
            // the line. An empty line gives one empty field, and "a" with a tab after it gives "a"
            // and an empty one.
            fields.emplace_back(line.substr(start, tab - start));
            if (tab == std::string_view::npos)
                return fields;
            start = tab + 1;
        }
    }
    fields.emplace_back();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
            continue;
        }
        if (c != '\\') {
            fields.back() += c;
            continue;
        }
        // Moves on to the escaped character, checked before it is read so that the index never
        // passes the end.
        if (++i == line.size())
            throw TabFieldsError("ends in a lone backslash");
        switch (line[i]) {
        case 't':
            fields.back() += '\t';
            break;
        case 'n':
            fields.back() += '\n';
            break;
        case 'r':
            fields.back() += '\r';
            break;
        case '\\':
            fields.back() += '\\';
            break;
        default:
            throw TabFieldsError("holds an unknown escape");
        }
    }
    return fields;
}

} // namespace brelisko
