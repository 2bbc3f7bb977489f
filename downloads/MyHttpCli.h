// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TMyHttpCli: the asynchronous HTTP client of one part of a segmented
// download. A GET returns at once and reports through callbacks on the
// owner's event loop: each answer's headers, each body block, each new
// location of a redirect (before the redirected request goes out, so that
// the range can be set again), and the end of the request. Redirects are
// followed here rather than by libcurl, which would resend the old range.
// Owned by TMultipartHttpDownloader; UI thread.

#include "CurlMulti.h"
#include "HttpAnswerHead.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brelisko {

class TMyHttpCli {
public:
    TMyHttpCli(CurlMulti& multi, int index);
    ~TMyHttpCli();
    TMyHttpCli(const TMyHttpCli&) = delete;
    TMyHttpCli& operator=(const TMyHttpCli&) = delete;

    // The error code of a request ended by Abort.
    static constexpr int kAbortedError = CURLE_ABORTED_BY_CALLBACK;
    static constexpr int kMaxRedirects = 20;

    std::string URL;
    std::int64_t StartOffset = 0;
    std::int64_t EndOffset = 0; // sent as the end of the range
    std::int64_t DataCount = 0; // bytes of this part written so far
    int Index;
    bool Done = false;
    // The most bytes one body block brings: the size of the request's
    // receive buffer. Larger blocks mean fewer callbacks and writes on a
    // fast link; every running request holds one.
    long BlockSize = 256 * 1024;
    // Requests of this part that failed since it last completed.
    int FailuresInARow = 0;
    // Why the owner refused the current answer (0: it did not), the error
    // number the part then ends with.
    int Refusal = 0;

    // The range of the next request: "Range: bytes=begin-end"; cleared once sent.
    void SetRange(std::int64_t begin, std::int64_t end) { range_ = {begin, end}; }

    void Get();
    // Get after delayMs, on a timer of the client's own, so that a client
    // released in the meantime is never reached. A later Get, GetAfter or
    // Abort replaces or cancels it.
    void GetAfter(int delayMs);
    // Ends the ongoing request: no further body block, then OnRequestDone
    // with kAbortedError; cancels a pending GetAfter. Nothing else happens
    // when no request runs.
    void Abort();
    bool Busy() const { return busy_; }
    // Releases libcurl's handle while no request runs; the next request
    // makes a new one.
    void ReleaseHandle();

    // Of the latest answer.
    int StatusCode() const { return head_.Status(); }
    std::int64_t ContentLength() const { return head_.ContentLength().value_or(-1); } // -1: none given
    // Of the latest answer's "Content-Range: bytes FIRST-LAST/TOTAL": FIRST,
    // and TOTAL; -1 when not given ("*" for TOTAL) or not readable.
    std::int64_t ContentRangeFirst() const
    {
        const auto range = head_.Range();
        return range && range->first ? *range->first : -1;
    }
    std::int64_t ContentRangeTotal() const
    {
        const auto range = head_.Range();
        return range && range->total ? *range->total : -1;
    }

    std::function<void()> OnLocationChange;
    std::function<void()> OnHeaderEnd;
    std::function<void(const char* data, std::size_t size)> OnDocData;
    // Called last: the handler may release this client.
    std::function<void(int error, int status)> OnRequestDone;

private:
    static std::size_t HeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t BodyBlock(char* data, std::size_t size, std::size_t count, void* self);
    void Send();
    void Ended(CURLcode result);
    void Report(int error, int status);
    bool IsRedirect() const { return StatusCode() >= 300 && StatusCode() < 400 && !head_.Location().empty(); }

    CurlMulti& multi_;
    CURL* curl_ = nullptr; // made by the first request
    QTimer later_;
    std::optional<std::pair<std::int64_t, std::int64_t>> range_;
    bool busy_ = false;
    bool aborting_ = false;
    int redirects_ = 0;
    HttpAnswerHead head_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brelisko
