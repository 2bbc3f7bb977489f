// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// HttpAnswerHead: what the header lines of one HTTP answer say, read one
// line at a time as libcurl hands them over. A status line starts a new
// answer (an interim 100, or the next hop of a redirect that libcurl
// follows), so the figures are always those of the latest answer. Reading
// is strict: a value that does not have its header's exact form counts as
// not given, so no caller acts on half of a number or on a range a host
// made up. Plain value type; any thread, one at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

// "Content-Range: bytes FIRST-LAST/TOTAL", TOTAL "*" when the host does not
// say; "bytes */TOTAL" (an unsatisfiable range) has no FIRST and LAST.
struct ContentRange {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    std::optional<std::int64_t> total;
    // The bytes the answer's body holds: LAST - FIRST + 1.
    std::optional<std::int64_t> Length() const;
};

class HttpAnswerHead {
public:
    // One header line, with or without its line end.
    void Read(std::string_view line);

    // 0 before a status line, or when the latest one is not readable.
    int Status() const { return status_; }
    // The latest status line without its line end.
    const std::string& StatusLine() const { return statusLine_; }
    // The empty line that ends the headers has been read.
    bool Complete() const { return complete_; }
    std::optional<std::int64_t> ContentLength() const { return contentLength_; }
    std::optional<ContentRange> Range() const { return range_; }
    // Empty when none was given.
    const std::string& Location() const { return location_; }
    // The values of every Set-Cookie and Set-Cookie2 header, in order.
    const std::vector<std::string>& Cookies() const { return cookies_; }

private:
    void Header(std::string_view name, std::string_view value);

    int status_ = 0;
    std::string statusLine_;
    bool complete_ = false;
    std::optional<std::int64_t> contentLength_;
    // Two Content-Length headers that disagree leave the length unknown.
    bool lengthConflict_ = false;
    std::optional<ContentRange> range_;
    std::string location_;
    std::vector<std::string> cookies_;
};

// The status of an HTTP status line ("HTTP/1.1 206 Partial Content"): three
// digits after the version, from 100; nothing for any other line.
std::optional<int> ParseStatusLine(std::string_view line);
// A Content-Length value: digits only, that fit in 63 bits.
std::optional<std::int64_t> ParseContentLength(std::string_view value);
// A Content-Range value of a byte range, with FIRST <= LAST < TOTAL.
std::optional<ContentRange> ParseContentRange(std::string_view value);

} // namespace brelisko
