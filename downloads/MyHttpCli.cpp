// SPDX-License-Identifier: GPL-3.0-or-later

#include "MyHttpCli.h"

#include "WebUrl.h"

#include <QTimer>

#include <string_view>

namespace brelisko {
TMyHttpCli::TMyHttpCli(CurlMulti& multi, int index) : Index(index), multi_(multi)
{
    later_.setSingleShot(true);
    QObject::connect(&later_, &QTimer::timeout, [this] { Get(); });
}

TMyHttpCli::~TMyHttpCli()
{
    *alive_ = false;
    if (busy_)
        multi_.Remove(curl_);
    busy_ = false;
    ReleaseHandle();
}

void TMyHttpCli::ReleaseHandle()
{
    if (busy_ || curl_ == nullptr)
        return;
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
}

void TMyHttpCli::Get()
{
    later_.stop();
    if (busy_)
        return;
    redirects_ = 0;
    Send();
}

void TMyHttpCli::Send()
{
    busy_ = true;
    aborting_ = false;
    head_ = HttpAnswerHead();

    if (curl_ == nullptr)
        curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        // Reported from the event loop, as every end of a request is.
        QTimer::singleShot(0, [this, alive = alive_] {
            if (*alive && busy_)
                Report(CURLE_FAILED_INIT, 0);
        });
        return;
    }
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    LimitToWeb(curl_);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &TMyHttpCli::HeaderLine);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &TMyHttpCli::BodyBlock);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, BlockSize);
    // A part's connection serves one request: a part that has ended keeps
    // no idle connection open.
    curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
    // A stalled connection is given up after a minute, as a dead server
    // would otherwise hold the part forever.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 60L);
    if (range_) {
        const std::string range = std::to_string(range_->first) + "-" + std::to_string(range_->second);
        curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());
        range_.reset();
    }
    multi_.Add(curl_, [this, alive = alive_](CURLcode result) {
        if (*alive)
            Ended(result);
    });
}

void TMyHttpCli::GetAfter(int delayMs)
{
    later_.start(delayMs);
}

void TMyHttpCli::Abort()
{
    later_.stop();
    if (!busy_ || aborting_)
        return;
    aborting_ = true;
    // libcurl forbids removing a transfer from inside its callbacks, and
    // Abort is often called from one; the removal waits for the event loop.
    QTimer::singleShot(0, [this, alive = alive_] {
        if (!*alive || !busy_ || !aborting_)
            return;
        multi_.Remove(curl_);
        Report(kAbortedError, StatusCode());
    });
}

std::size_t TMyHttpCli::HeaderLine(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<TMyHttpCli*>(self);
    const std::size_t bytes = size * count;
    if (client->aborting_)
        return 0;
    const std::string_view line(data, bytes);
    client->head_.Read(line);
    // The end of the headers of a final answer; interim ones (100) do not
    // count.
    if (client->head_.Complete() && line.find_first_not_of("\r\n") == std::string_view::npos) {
        if (client->StatusCode() >= 200 && client->OnHeaderEnd)
            client->OnHeaderEnd();
        return client->aborting_ ? 0 : bytes;
    }
    return bytes;
}

std::size_t TMyHttpCli::BodyBlock(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<TMyHttpCli*>(self);
    if (client->aborting_)
        return 0;
    // A redirect's body counts toward the speed limit too: it crosses the
    // same link.
    if (!client->multi_.Admit(client->curl_, size * count))
        return CURL_WRITEFUNC_PAUSE;
    const bool redirect = client->IsRedirect();
    if (!redirect && client->OnDocData)
        client->OnDocData(data, size * count);
    return client->aborting_ ? 0 : size * count;
}

void TMyHttpCli::Ended(CURLcode result)
{
    if (aborting_) {
        Report(kAbortedError, StatusCode());
        return;
    }
    if (result == CURLE_OK && IsRedirect() && redirects_ < kMaxRedirects) {
        const std::optional<std::string> next = ResolveLocation(URL, head_.Location());
        if (!next) {
            // A redirect to another scheme is refused as libcurl refuses
            // such a URL itself.
            Report(CURLE_UNSUPPORTED_PROTOCOL, StatusCode());
            return;
        }
        ++redirects_;
        URL = *next;
        if (OnLocationChange)
            OnLocationChange();
        Send();
        return;
    }
    Report(static_cast<int>(result), StatusCode());
}

void TMyHttpCli::Report(int error, int status)
{
    busy_ = false;
    aborting_ = false;
    // A copy: the handler may release this client, and its own callable
    // with it.
    if (const auto handler = OnRequestDone)
        handler(error, status);
}

} // namespace brelisko
