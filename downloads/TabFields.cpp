// SPDX-License-Identifier: GPL-3.0-or-later

#include "TabFields.h"

namespace brelisko {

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
    std::vector<std::string> fields(1);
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
