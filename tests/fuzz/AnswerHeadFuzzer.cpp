// SPDX-License-Identifier: GPL-3.0-or-later

// The answer-header reader on whatever a host may send: lines split at line
// ends as libcurl hands them over. What it takes must hold together: a
// range it accepts is one a download can use.

#include "HttpAnswerHead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    brelisko::HttpAnswerHead head;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size() - 1);
        head.Read(rest.substr(0, end + 1));
        rest.remove_prefix(end + 1);
        if (const auto range = head.Range()) {
            const bool span = range->first && range->last;
            if ((span && (*range->first < 0 || *range->first > *range->last))
                || (range->total && span && *range->last >= *range->total) || (!span && !range->total))
                std::abort();
        }
        if (head.ContentLength() && *head.ContentLength() < 0)
            std::abort();
        if (head.Status() != 0 && (head.Status() < 100 || head.Status() > 999))
            std::abort();
    }
    return 0;
}
