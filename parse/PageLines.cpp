#include "PageLines.h"

#include <cstring>

namespace brelisko {

TextList SplitPageLines(std::string_view body)
{
    if (const void* nul = std::memchr(body.data(), '\0', body.size()))
        body = body.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - body.data()));

    TextList lines;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(body.substr(start));
            break;
        }
        lines.emplace_back(body.substr(start, end - start));
        if (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

std::string JoinPageLines(const TextList& lines)
{
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace brelisko
