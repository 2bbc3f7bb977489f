// SPDX-License-Identifier: GPL-3.0-or-later

// The one reader of answer headers, and the rule that only http and https
// leave the program.

#include "HttpAnswerHead.h"
#include "WebUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brelisko {
namespace {

// Checks how the head of an HTTP answer is parsed and which addresses are accepted, mostly with
// tables of an input and its expected result. The free functions come first: a status line, a
// length and a byte range give an empty optional when the text is refused. The head tests then
// feed whole lines through Head() into one HttpAnswerHead, whose state has to restart at a new
// status line. The last two tests hold addresses and redirect targets to http and https.
TEST(StatusLine, OnlyAVersionAndThreeDigitsAreAStatus)
{
    struct Case {
        std::string line;
        std::optional<int> status;
    };
    // The code must be three digits with a first digit above zero, so 020 and 006 are refused
    // despite their length. The reason text may be missing, with or without the blank before it.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 206 Partial Content", 206},
        {"HTTP/2 302", 302},
        {"HTTP/1.1 404 ", 404},
        {"HTTP/1.1 2000 OK", std::nullopt},
        {"HTTP/1.1 20 OK", std::nullopt},
        {"HTTP/1.1 020 OK", std::nullopt},
        {"HTTP/1.1 006 OK", std::nullopt},
        {"HTTP/1.1 +20 OK", std::nullopt},
        {"HTTP/1.1  200 OK", std::nullopt},
        {"HTTP/ 200 OK", std::nullopt},
        {"HTTP/1.x 200 OK", std::nullopt},
        {"HTTP/1.1", std::nullopt},
        {"ICY 200 OK", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseStatusLine(c.line), c.status) << c.line;
}

TEST(ContentLength, DigitsOnly)
{
    struct Case {
        std::string value;
        std::optional<std::int64_t> length;
    };
    // Blanks around the number are trimmed, blanks inside it are refused. The largest 64-bit value
    // still passes, and one more gives nothing instead of a wrapped number.
    const std::vector<Case> cases = {
        {"0", 0},
        {" 3461120 ", 3461120},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"12abc", std::nullopt},
        {"12 13", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseContentLength(c.value), c.length) << c.value;
}

TEST(ContentRange, OnlyAConsistentByteRange)
{
    // Rows that are not valid leave the three numbers out; aggregate initialisation makes them
    // empty optionals, and the loop skips them.
    struct Case {
        std::string value;
        bool valid;
        std::optional<std::int64_t> first, last, total;
    };
    // Both ends are inclusive, so with a total of 100 the last position may be 99 but not 100. A
    // star for the total leaves it empty.
    const std::vector<Case> cases = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"bytes 100-199/*", true, 100, 199, std::nullopt},
        {"Bytes 5-5/6", true, 5, 5, 6},
        {"bytes */3461120", true, std::nullopt, std::nullopt, 3461120},
        {"bytes 0-1/2", true, 0, 1, 2},
        // What a lenient reader once took for a range.
        {"bytes 0-99/100junk", false},
        {"bytes 10-5/100", false},
        {"bytes 0-100/100", false},
        {"bytes -5-10/100", false},
        {"bytes 5/100", false},
        {"bytes 0-99", false},
        {"bytes */*", false},
        {"items 0-99/100", false},
        {"bytes=0-99/100", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::optional<ContentRange> range = ParseContentRange(c.value);
        // Past this assertion an empty range is an expected refusal, and the check below keeps it
        // from being dereferenced.
        ASSERT_EQ(range.has_value(), c.valid) << c.value;
        if (!range)
            continue;
        EXPECT_EQ(range->first, c.first) << c.value;
        EXPECT_EQ(range->last, c.last) << c.value;
        EXPECT_EQ(range->total, c.total) << c.value;
    }
}

// Feeds the lines one at a time with the line end HTTP puts on them. An empty string becomes a
// bare line end, which is what closes a head.
HttpAnswerHead Head(const std::vector<std::string>& lines)
{
    HttpAnswerHead head;
    for (const std::string& line : lines)
        head.Read(line + "\r\n");
    return head;
}

TEST(AnswerHead, ReadsTheHeadersOfTheLatestAnswer)
{
    const HttpAnswerHead head = Head({"HTTP/1.1 100 Continue", "", "HTTP/1.1 206 Partial Content",
        "content-LENGTH: 100", "Content-Range: bytes 100-199/3000", "Location:  /next  ", "Set-Cookie: a=1",
        "Set-Cookie2: b=2", ""});
    EXPECT_EQ(head.Status(), 206);
    EXPECT_EQ(head.StatusLine(), "HTTP/1.1 206 Partial Content");
    EXPECT_TRUE(head.Complete());
    EXPECT_EQ(head.ContentLength(), 100);
    ASSERT_TRUE(head.Range());
    // Positions 100 to 199, both included, are 199 - 100 + 1 = 100 bytes.
    EXPECT_EQ(head.Range()->Length(), 100);
    EXPECT_EQ(head.Location(), "/next");
    // Values of both cookie header names are collected, in the order they came.
    EXPECT_EQ(head.Cookies(), (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(AnswerHead, ANewStatusLineForgetsTheAnswerBefore)
{
    // The redirect libcurl follows, then the file.
    const HttpAnswerHead head = Head({"HTTP/1.1 302 Found", "Location: http://elsewhere/",
        "Content-Length: 5", "Set-Cookie: a=1", "", "HTTP/1.1 200 OK"});
    EXPECT_EQ(head.Status(), 200);
    // The blank line closed the 302 head. The 200 head has none yet, so completeness has to be
    // reset together with the headers.
    EXPECT_FALSE(head.Complete());
    EXPECT_EQ(head.Location(), "");
    EXPECT_EQ(head.ContentLength(), std::nullopt);
    EXPECT_TRUE(head.Cookies().empty());
}

TEST(AnswerHead, WhatIsNotAHeaderOrDisagreesIsNotTaken)
{
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::int64_t> length;
    };
    // A repeated length counts while the values agree. After a disagreement it stays empty: in the
    // third row the later 5 does not bring it back after x.
    const std::vector<Case> cases = {
        {{"Content-Length: 5", "Content-Length: 5"}, 5},
        {{"Content-Length: 5", "Content-Length: 6"}, std::nullopt},
        {{"Content-Length: 5", "Content-Length: x", "Content-Length: 5"}, std::nullopt},
        {{"Content-Length : 5"}, std::nullopt},
        {{" Content-Length: 5"}, std::nullopt},
        {{"Content Length: 5"}, std::nullopt},
        {{"Content-Length:5"}, 5},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"HTTP/1.1 200 OK"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(Head(lines).ContentLength(), c.length) << c.lines.front();
    }
}

TEST(WebUrl, OnlyHttpAndHttpsWithAHost)
{
    struct Case {
        std::string url;
        bool web;
    };
    // The last row passes its length, 22, because a string built from a plain literal would end at
    // the NUL: 20 characters of address, the NUL and the x.
    const std::vector<Case> cases = {
        {"http://cs1.localhost:8080/u1/audio/a.mp3", true},
        {"HTTPS://example.test/x.mp3", true},
        {"gopher://127.0.0.1:17777/_SET%20pwned%201%0D%0A", false},
        {"dict://127.0.0.1:2628/d:x", false},
        {"ftp://127.0.0.1/x.mp3", false},
        {"file:///etc/passwd", false},
        {"file:///dev/zero", false},
        {"/tmp/fifo", false},
        {"cs1.localhost/u1/audio/a.mp3", false},
        {"http://", false},
        {"javascript:alert(1)", false},
        {"", false},
        {std::string("http://example.test/\0x", 22), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWebUrl(c.url), c.web) << c.url;
        if (c.web)
            EXPECT_NO_THROW(RequireWebUrl(c.url));
        else
            EXPECT_THROW(RequireWebUrl(c.url), UnsupportedUrl) << c.url;
    }
}

TEST(WebUrl, ALocationIsResolvedAgainstItsAnswerAndHeldToTheWeb)
{
    struct Case {
        std::string base, location;
        std::optional<std::string> resolved;
    };
    // A bare name replaces the last part of the path, a leading slash the whole path, and two
    // slashes the host too, with the scheme kept. An absolute target must itself be http or https.
    const std::vector<Case> cases = {
        {"http://a.test/x/y.mp3", "z.mp3", "http://a.test/x/z.mp3"},
        {"http://a.test/x/y.mp3", "/z.mp3", "http://a.test/z.mp3"},
        {"http://a.test/x/y.mp3", "//b.test/z.mp3", "http://b.test/z.mp3"},
        {"http://a.test/x/y.mp3", "https://b.test:8443/z", "https://b.test:8443/z"},
        {"http://a.test/x/y.mp3", "gopher://127.0.0.1:70/_x", std::nullopt},
        {"http://a.test/x/y.mp3", "file:///etc/passwd", std::nullopt},
        {"http://a.test/x/y.mp3", "ftp://a.test/z", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveLocation(c.base, c.location), c.resolved) << c.location;
}

} // namespace
} // namespace brelisko
