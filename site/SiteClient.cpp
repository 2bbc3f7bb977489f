// SPDX-License-Identifier: GPL-3.0-or-later

#include "SiteClient.h"

#include "HttpAnswerHead.h"
#include "WebUrl.h"

#include <curl/curl.h>

#include <chrono>

namespace brelisko {
namespace {

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Adds one header line to the list, which keeps owning all its nodes; curl_slist_append copies the
// text, so line may be a temporary.
void Append(Slist& list, const std::string& line)
{
    // On failure this returns null and leaves the old chain intact, still owned by list.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr)
        throw std::bad_alloc();
    // For a list that is not empty, grown is the same head pointer list already holds; reset alone
    // would free the chain it is about to keep.
    list.release();
    list.reset(grown);
}

} // namespace

// What Perform gathers for one request: OnHeaderLine fills head, Watch::OnBody fills body, and
// status is set once the transfer is over.
struct SiteClient::Answer {
    long status = 0;
    HttpAnswerHead head;
    std::string body;
};

// What ends a call before its answer is complete: a stop asked for by the
// runner, the call's overall limit, an answer past the page limit.
struct SiteClient::Watch {
    std::stop_token stop;
    // Set once per call of Request and shared by its redirects, on a steady clock that changes of
    // the system time do not move.
    std::chrono::steady_clock::time_point deadline;
    std::size_t maxPage = 0;
    std::string* body = nullptr;
    // The callbacks can only tell libcurl to abort, so these flags keep the reason for Perform to
    // turn into the right exception.
    bool cancelled = false;
    bool late = false;
    bool tooLarge = false;

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // libcurl calls this at least once a second, also while nothing
        // arrives, so a stop is seen within that.
        auto* watch = static_cast<Watch*>(self);
        watch->cancelled = watch->stop.stop_requested();
        watch->late = std::chrono::steady_clock::now() > watch->deadline;
        return watch->cancelled || watch->late ? 1 : 0;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* watch = static_cast<Watch*>(self);
        // Checked before appending, so the body never grows past maxPage; a body of exactly that
        // size is accepted.
        if (watch->body->size() + size * count > watch->maxPage) {
            watch->tooLarge = true;
            // A count other than the one offered makes libcurl end the transfer with a write
            // error.
            return 0;
        }
        watch->body->append(data, size * count);
        return size * count;
    }
};

std::size_t SiteClient::OnHeaderLine(char* data, std::size_t size, std::size_t count, void* target)
{
    // An interim answer (100 Continue) is followed by the real one, whose
    // status line starts the head anew.
    static_cast<Answer*>(target)->head.Read(std::string_view(data, size * count));
    return size * count;
}

void SiteClient::CurlDeleter::operator()(void* curl) const
{
    curl_easy_cleanup(static_cast<CURL*>(curl));
}

SiteClient::SiteClient() : curl_(curl_easy_init())
{
    if (!curl_)
        throw NetworkError("libcurl could not start");
}

SiteClient::~SiteClient() = default;

std::string SiteClient::Get(const std::string& url)
{
    return Run("GET", url, {});
}

std::string SiteClient::Post(const std::string& url, const FormFields& fields)
{
    return Run("POST", url, EncodeFormBody(fields));
}

std::string SiteClient::Run(const std::string& method, const std::string& url, const std::string& body)
{
    if (!runner_)
        return Request(method, url, body, {});
    // The redirects and the cookies they set belong to the request, so the
    // runner carries out all of it.
    std::string page;
    // The lambda writes to page and reads the arguments by reference, so the runner must not
    // return before the request has ended.
    runner_([&](std::stop_token stop) { page = Request(method, url, body, stop); });
    return page;
}

std::string SiteClient::Request(
    const std::string& method, std::string url, const std::string& body, const std::stop_token& stop)
{
    Watch watch{.stop = stop,
        .deadline = std::chrono::steady_clock::now() + limits_.total,
        .maxPage = limits_.maxPage};
    for (int request = 1; request <= kMaxRequests; ++request) {
        if (stop.stop_requested())
            throw RequestCancelled("The site request was cancelled");
        const Answer answer = Perform(method, url, body, watch);
        // url is still the address that gave this answer; it must not advance before the cookies
        // are stored, as their domain and default path are judged by it.
        for (const std::string& header : answer.head.Cookies())
            cookies_.Store(url, header);
        const std::string& location = answer.head.Location();
        // A 200 or 201 with a Location is followed like a 302. A 304 without one is no redirect
        // and fails the 200..299 test below.
        const bool redirect
            = (answer.status >= 300 && answer.status < 400 && answer.status != 304) || !location.empty();
        if (!redirect) {
            if (answer.status < 200 || answer.status > 299)
                throw HttpError(answer.head.StatusLine());
            return answer.body;
        }
        if (location.empty())
            throw HttpError(answer.head.StatusLine()); // a redirect with nowhere to go
        const std::optional<std::string> next = ResolveLocation(url, location);
        if (!next)
            throw NetworkError(
                "The site redirects to an address that is not an http or https link: \"" + location + "\"");
        url = *next;
    }
    return {};
}

SiteClient::Answer SiteClient::Perform(
    const std::string& method, const std::string& url, const std::string& body, Watch& watch)
{
    CURL* curl = static_cast<CURL*>(curl_.get());
    // Clears the options of the last request, among them pointers to its finished locals, while
    // open connections stay with the handle for reuse.
    curl_easy_reset(curl);
    Answer answer;
    watch.body = &answer.body;

    Slist headers;
    // Host comes from the URL; libcurl writes it itself.
    Append(headers, "User-Agent: " + headers_.UserAgent);
    Append(headers, "Referer: " + headers_.Referer);
    Append(headers, "Content-Type: " + headers_.ContentType);
    Append(headers, "Accept-Language: " + headers_.AcceptLanguage);
    Append(headers, "Accept: " + headers_.Accept);
    if (const std::string cookies = cookies_.HeaderFor(url); !cookies.empty())
        Append(headers, "Cookie: " + cookies);
    Append(headers, "Expect:"); // post at once, without waiting for 100 Continue

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // The runner may use another thread, where libcurl's signal-based timeouts must not be used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
    // Less than a byte a second for the whole stall time: nothing arrived.
    // A slow answer that keeps coming is never cut.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall.count()));
    // Request follows redirects itself, because cookies must be stored and chosen anew between the
    // hops.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    LimitToWeb(curl);
    // Null sends no Accept-Encoding and turns decoding off, so the body is kept byte for byte.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Watch::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &watch);
    // Without this libcurl never calls OnProgress, and neither a stop nor the deadline would end a
    // running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Watch::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &SiteClient::OnHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size has to be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes at
        // once.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(curl);
    // error is a local array and the handle outlives it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // The flags are tested before result, where an abort from a callback shows only as a general
    // libcurl error.
    if (watch.cancelled)
        throw RequestCancelled("The site request was cancelled");
    if (watch.late)
        throw NetworkError(
            "The site did not answer within " + std::to_string(limits_.total.count()) + " seconds");
    if (watch.tooLarge)
        throw NetworkError(
            "The site's page is larger than " + std::to_string(limits_.maxPage >> 20) + " MiB");
    if (result != CURLE_OK)
        throw NetworkError(error[0] != '\0' ? error : curl_easy_strerror(result));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

} // namespace brelisko
