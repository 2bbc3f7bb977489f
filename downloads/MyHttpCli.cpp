// SPDX-License-Identifier: GPL-3.0-or-later

#include "MyHttpCli.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace brelisko {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string Resolve(const std::string& base, const std::string& location)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    char* resolved = nullptr;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK
        || curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
        return location;
    std::string result(resolved);
    curl_free(resolved);
    return result;
}

// "bytes FIRST-LAST/TOTAL": FIRST and TOTAL, -1 for what is missing.
std::pair<std::int64_t, std::int64_t> ParseContentRange(std::string_view value)
{
    const auto number = [](std::string_view text) -> std::int64_t {
        std::int64_t result = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
        return error == std::errc() && end == text.data() + text.size() && !text.empty() ? result : -1;
    };
    if (!value.starts_with("bytes "))
        return {-1, -1};
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return {-1, -1};
    return {number(value.substr(0, dash)), number(value.substr(slash + 1))};
}

} // namespace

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
    status_ = 0;
    contentLength_ = -1;
    rangeFirst_ = -1;
    rangeTotal_ = -1;
    location_.clear();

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
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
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
        Report(kAbortedError, status_);
    });
}

std::size_t TMyHttpCli::HeaderLine(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<TMyHttpCli*>(self);
    const std::size_t bytes = size * count;
    if (client->aborting_)
        return 0;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        int status = 0;
        if (space != std::string::npos)
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
        client->status_ = status;
        client->contentLength_ = -1;
        client->rangeFirst_ = -1;
        client->rangeTotal_ = -1;
        client->location_.clear();
        return bytes;
    }
    if (line.empty()) {
        if (client->status_ >= 200 && client->OnHeaderEnd)
            client->OnHeaderEnd();
        return client->aborting_ ? 0 : bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return bytes;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (name == "content-length") {
        std::int64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && length >= 0)
            client->contentLength_ = length;
    } else if (name == "content-range") {
        std::tie(client->rangeFirst_, client->rangeTotal_) = ParseContentRange(value);
    } else if (name == "location") {
        client->location_ = value;
    }
    return bytes;
}

std::size_t TMyHttpCli::BodyBlock(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<TMyHttpCli*>(self);
    if (client->aborting_)
        return 0;
    const bool redirect = client->status_ >= 300 && client->status_ < 400 && !client->location_.empty();
    if (!redirect && client->OnDocData)
        client->OnDocData(data, size * count);
    return client->aborting_ ? 0 : size * count;
}

void TMyHttpCli::Ended(CURLcode result)
{
    if (aborting_) {
        Report(kAbortedError, status_);
        return;
    }
    const bool redirect = result == CURLE_OK && status_ >= 300 && status_ < 400 && !location_.empty();
    if (redirect && redirects_ < kMaxRedirects) {
        ++redirects_;
        URL = Resolve(URL, location_);
        if (OnLocationChange)
            OnLocationChange();
        Send();
        return;
    }
    Report(static_cast<int>(result), status_);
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
