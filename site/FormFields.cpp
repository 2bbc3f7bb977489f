// SPDX-License-Identifier: GPL-3.0-or-later

#include "FormFields.h"

#include <cstdio>

namespace brelisko {
namespace {

// Builds a form body from "name=value" lines: each is encoded here, then EncodeFormBody joins and
// trims them. Only what follows the first '=' is encoded, so "a=b c=d" becomes "a=b+c%3Dd", while
// a line without '=' passes unchanged.
std::string EncodeLine(const std::string& line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return line;
    std::string encoded = line.substr(0, equals + 1);
    for (std::size_t i = equals + 1; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            encoded += static_cast<char>(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            char hex[4];
            // Room for '%', two digits and the terminator; the unsigned byte keeps it to two
            // digits, as 0xE9 gives "%E9".
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            encoded += hex;
        }
    }
    return encoded;
}

} // namespace

std::string EncodeFormBody(const FormFields& fields)
{
    std::string body;
    // A single field gets no "&"; two give "a=1&b=2&", with the last one kept.
    if (fields.size() == 1) {
        body = EncodeLine(fields.front());
    } else {
        for (const std::string& line : fields)
            body += EncodeLine(line) + "&";
    }
    // The cast keeps bytes above 127 from turning negative and counting as blanks.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0;
    while (first < body.size() && isBlank(body[first]))
        ++first;
    std::size_t last = body.size();
    while (last > first && isBlank(body[last - 1]))
        --last;
    return body.substr(first, last - first);
}

} // namespace brelisko
