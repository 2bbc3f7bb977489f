// SPDX-License-Identifier: GPL-3.0-or-later

#include "DemoSite.h"

#include "AudioFiles.h"
#include "Catalogue.h"
#include "Faults.h"
#include "HtmlEntities.h"
#include "LongAudio.h"
#include "RequestLog.h"
#include "SitePages.h"
#include "Windows1251.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace brelisko::demosite {
namespace {

// Answers the whole demo site from one HTTP server on the loopback address. Apart from a few
// control addresses, Handle logs each request, takes the fault switches out of its path, applies
// them, and dispatches by the Host header to the main pages, the sign-in host or the storage
// hosts. Files go out through SendSource or SendEndlessly, whose providers produce the body piece
// by piece after the handler has returned. Worker threads share the state in Impl, parts of which
// have their own mutexes. The constructor binds the port, Run serves until Stop, and Stop also
// wakes requests waiting in Hold.
constexpr const char* kHtml = "text/html; charset=windows-1251";

enum class HostKind { Main, Login, Storage, Unknown };

struct HostName {
    HostKind kind = HostKind::Unknown;
    int storage = 0; // N of csN
};

// The port is cut off first; without a colon rfind gives npos and the whole name stays.
// "cs12.localhost:8080" gives Storage with 12, while "cs.localhost" and "cs1x.localhost" stay
// Unknown, since a number must fill the part between "cs" and ".localhost".
HostName ClassifyHost(std::string_view host)
{
    const std::string_view name = host.substr(0, host.rfind(':'));
    if (name == "localhost" || name == "127.0.0.1")
        return {HostKind::Main};
    if (name == "login.localhost")
        return {HostKind::Login};
    if (name.starts_with("cs") && name.ends_with(".localhost")) {
        const std::string_view digits
            = name.substr(2, name.size() - 2 - std::string_view(".localhost").size());
        int number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return {HostKind::Storage, number};
    }
    return {};
}

// The number must fill all that follows the prefix: "/id12" after "/id" gives 12, while "/id12x",
// "/id" and a number too big for int give nothing. A minus sign is accepted, so callers that need
// a positive number check for it.
std::optional<int> NumberAfter(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string CookieValue(const httplib::Request& req, std::string_view name)
{
    const std::string cookies = req.get_header_value("Cookie");
    std::size_t start = 0;
    while (start < cookies.size()) {
        const std::size_t end = std::min(cookies.find(';', start), cookies.size());
        std::string_view pair(cookies.data() + start, end - start);
        while (pair.starts_with(' '))
            pair.remove_prefix(1);
        // The name must be followed at once by '=', so that looking for "remixsid" does not match
        // a cookie whose name only begins with it.
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// A read-only view of a whole file kept mapped for the server's life.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path.string());
        size_ = std::filesystem::file_size(path);
        // mmap refuses a length of zero, so an empty file keeps a null pointer, which the
        // destructor skips. The mapping outlives the descriptor, which can be closed at once.
        data_ = size_ == 0 ? nullptr : ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (data_ == MAP_FAILED)
            throw std::runtime_error("cannot map " + path.string());
    }
    ~MappedFile()
    {
        if (data_ != nullptr)
            ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Deterministic bytes for generated files: every 8 bytes hold their own
// offset, mixed, so a misplaced block never looks right by accident.
void FillGenerated(std::uint64_t firstWord, std::vector<std::uint64_t>& block)
{
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Depends only on the word's position in the file, so blocks filled one after another
        // equal one filled in a single go. The product wraps modulo 2^64.
        const std::uint64_t x = (firstWord + i) * 0x9E3779B97F4A7C15ULL;
        block[i] = x ^ (x >> 29);
    }
}

std::string GeneratedBytes(std::size_t bytes)
{
    // One word more than bytes / 8 covers a remainder: 20 bytes take 3 words, 24 bytes of which 20
    // are kept.
    std::vector<std::uint64_t> block(bytes / 8 + 1);
    FillGenerated(0, block);
    return std::string(reinterpret_cast<const char*>(block.data()), bytes);
}

void WriteLargeFile(const std::filesystem::path& path, std::size_t bytes)
{
    const std::filesystem::path partial = path.string() + ".part" + std::to_string(::getpid());
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::size_t offset = 0; offset < bytes;) {
        FillGenerated(offset / 8, block);
        const std::size_t n = std::min(bytes - offset, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        offset += n;
    }
    // Closed before the check, so that a failure to write out the last buffered bytes is seen
    // before the rename.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + partial.string());
    std::filesystem::rename(partial, path);
}

// What an answer's body is made of: bytes at hand, or bytes computed for
// the part asked.
struct ByteSource {
    std::size_t size;
    // Up to `length` bytes from `offset`, at least one while it is within
    // the size.
    std::function<std::string_view(std::size_t offset, std::size_t length)> piece;
};

struct Range {
    std::size_t first;
    std::size_t length;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n". nullopt: not satisfiable.
// Several ranges or a form this site never saw answer the whole file.
std::optional<std::optional<Range>> ParseRange(std::string_view header, std::size_t size)
{
    if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos)
        return std::optional<Range>();
    header.remove_prefix(6);
    const std::size_t dash = header.find('-');
    if (dash == std::string_view::npos)
        return std::optional<Range>();
    const auto number = [](std::string_view text) -> std::optional<std::size_t> {
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            return std::nullopt;
        return value;
    };
    const auto first = number(header.substr(0, dash));
    const auto last = number(header.substr(dash + 1));
    if (!first && last) { // the last n bytes
        if (*last == 0)
            return std::nullopt;
        // "bytes=-300" of 1000 bytes gives first 700 and length 300; a count above the size gives
        // the whole file as a range.
        const std::size_t n = std::min(*last, size);
        return std::optional<Range>(Range{size - n, n});
    }
    if (!first)
        return std::optional<Range>();
    if (*first >= size)
        return std::nullopt;
    // An end past the file is pulled back to the last byte: of 1000 bytes, "bytes=900-5000" gives
    // end 999 and length 100.
    const std::size_t end = last ? std::min(*last, size - 1) : size - 1;
    if (end < *first)
        return std::optional<Range>();
    return std::optional<Range>(Range{*first, end - *first + 1});
}

} // namespace

// One object shared by all worker threads. The catalogue, the mapped audio, its names and the
// search texts are ready when the constructor ends and only read afterwards, so they need no lock.
// Handlers and body providers keep `this`, so it must outlive the answers.
struct DemoSite::Impl {
    explicit Impl(const DemoSiteOptions& options);

    void Handle(const httplib::Request& req, httplib::Response& res);
    void ServeLog(const httplib::Request& req, httplib::Response& res);
    void ServeMain(const httplib::Request& req, httplib::Response& res, const std::string& path);
    void ServeLogin(const httplib::Request& req, httplib::Response& res);
    // The file over and over, as one answer that never ends.
    void SendEndlessly(httplib::Response& res, std::string_view bytes, const char* contentType);
    void ServeStorage(const httplib::Request& req, httplib::Response& res, const std::string& path,
        const Faults& faults, bool cutThisTime);
    void SendBytes(const httplib::Request& req, httplib::Response& res, std::string_view bytes,
        const char* contentType, const Faults& faults, bool cutThisTime);
    void SendSource(const httplib::Request& req, httplib::Response& res, ByteSource source,
        const char* contentType, const Faults& faults, bool cutThisTime);
    // /long/SECONDS/NAME: a demo MP3 repeated to SECONDS of audio.
    bool ServeLongAudio(const httplib::Request& req, httplib::Response& res, const std::string& path,
        const Faults& faults, bool cutThisTime);
    std::string_view LargeFile(std::size_t mebibytes);
    const Account* SignedIn(const httplib::Request& req);
    // The answer's body, one byte every half second.
    void Trickle(httplib::Response& res);
    // Waits `time`, or until the site stops when there is none; false when
    // the site stopped meanwhile.
    bool Hold(std::optional<std::chrono::milliseconds> time);
    std::string Site() const { return "http://localhost:" + std::to_string(port); }
    std::string Storage() const { return "localhost:" + std::to_string(port); }

    DemoSiteOptions options;
    const Catalogue& catalogue = DemoCatalogue();
    // In the order of PrepareAudio, so AudioFileIndex finds a track's file; `audioNames` runs
    // parallel to it.
    std::vector<std::unique_ptr<MappedFile>> audio;
    std::vector<std::string> audioNames;
    std::vector<std::string> searchableText; // per track: lower-case performer and title
    httplib::Server server;
    int port = 0;
    RequestLog log;
    // Body bytes of storage answers that the sockets took, since the log
    // was last emptied.
    // An answer of before the log was emptied may take its bytes back after.
    std::atomic<std::int64_t> bodyBytesSent = 0;
    // Storage answers in progress, by file (the path without its faults),
    // and the most files answered at once since the log was last emptied:
    // how many downloads a client runs at a time.
    std::mutex activeMutex;
    // Number of answers for each file. An entry is erased when it falls to zero, so size() is the
    // number of different files in progress.
    std::map<std::string, int> activeFiles;
    int activeAnswers = 0;
    int peakAnswers = 0;
    int peakFiles = 0;
    std::shared_ptr<void> Answering(const std::string& file);

    std::mutex mutex; // guards everything below
    std::map<std::string, int> tickets; // ticket -> account index
    std::map<std::string, int> sessions; // remixsid -> account index
    std::set<std::string> askedBefore; // URLs and ranges already asked with "once"
    std::map<std::string, std::chrono::steady_clock::time_point> outageFrom; // URLs cut with "outage"
    // Entries are not erased while the site lives, and the mappings lie behind pointers, so views
    // handed to answers stay valid after the lock is released.
    std::map<std::size_t, std::unique_ptr<MappedFile>> largeFiles;
    // Answers hold views into these strings after the lock is released. That works because a map
    // does not move its elements and a string is not changed once made.
    std::map<std::size_t, std::string> smallFiles;
    std::mt19937_64 random{std::random_device{}()};

    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopping = false;
};

DemoSite::Impl::Impl(const DemoSiteOptions& siteOptions) : options(siteOptions)
{
    for (const AudioFile& file : PrepareAudio(options.data / "audio")) {
        audio.push_back(std::make_unique<MappedFile>(file.path));
        audioNames.push_back(file.path.filename().string());
    }
    for (const Track& track : catalogue.tracks) {
        // Put in the form the search compares: Windows-1251, without entities, in lower case. The
        // line break keeps a one-line query from matching across the end of the performer and the
        // start of the title.
        searchableText.push_back(LowerWindows1251(DecodeHtmlEntities(Utf8ToWindows1251(track.performer)))
            + '\n' + LowerWindows1251(DecodeHtmlEntities(Utf8ToWindows1251(track.title))));
    }

    // Slow answers hold a worker each; a downloader, a player and a test
    // together never need this many.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_keep_alive_timeout(2);
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Delete(".*", handler);
    // Receives what a handler throws, such as std::stoul in ServeLog on a `from` that is no
    // number; the client gets 400 and the message.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string text = "error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = e.what();
            }
            res.status = 400;
            res.set_content(text + "\n", "text/plain");
        });

    // Port 0 lets the system choose a free one. Both ways of binding leave `port` at -1 on
    // failure, so one check serves both. Binding here rather than in Run makes Port() known before
    // serving starts.
    port = options.port == 0 ? server.bind_to_any_port("127.0.0.1") : options.port;
    if (options.port != 0 && !server.bind_to_port("127.0.0.1", options.port))
        port = -1;
    if (port <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port));
}

// The steps run in this order: control addresses, log, delay, outage, error status, redirects,
// extra cookies, then the host's own answer. A fault that makes an answer of its own returns at
// once, so with several switches the earlier step wins.
void DemoSite::Impl::Handle(const httplib::Request& req, httplib::Response& res)
{
    // Ranges are answered here, so that the fault switches can bend them;
    // the library must not slice the answer a second time.
    const_cast<httplib::Request&>(req).ranges.clear();

    // The raw target still has its percent-encoding and its switches, as the log and a redirect to
    // the same address need; req.path is the decoded path.
    const std::size_t question = req.target.find('?');
    const std::string query = question == std::string::npos ? "" : req.target.substr(question + 1);
    const std::string rawPath = req.target.substr(0, question);
    // Control addresses come before the log and the faults, so that watching the site neither adds
    // entries nor meets a delay.
    if (req.path == "/__log") {
        ServeLog(req, res);
        return;
    }
    if (req.path == "/__active") {
        const std::lock_guard lock(activeMutex);
        res.set_content("{\"answers\":" + std::to_string(activeAnswers) + ",\"files\":"
                + std::to_string(activeFiles.size()) + ",\"peakAnswers\":" + std::to_string(peakAnswers)
                + ",\"peakFiles\":" + std::to_string(peakFiles) + "}\n",
            "application/json");
        return;
    }
    if (req.path == "/__sent") {
        // Bytes taken back after the counter was reset can push it below zero; the client then
        // sees 0.
        res.set_content(std::to_string(std::max<std::int64_t>(bodyBytesSent.load(), 0)) + "\n", "text/plain");
        return;
    }
    const std::string host = req.get_header_value("Host");
    LoggedRequest entry{req.method, host, rawPath, query, {}, req.body};
    for (const auto& [name, value] : req.headers) {
        // The library files the connection's addresses among the headers.
        if (name != "LOCAL_ADDR" && name != "LOCAL_PORT" && name != "REMOTE_ADDR" && name != "REMOTE_PORT")
            entry.headers.emplace_back(name, value);
    }
    log.Add(std::move(entry));

    const FaultedPath faulted = TakeFaults(req.path);
    Faults faults = faulted.faults;
    const HostName hostName = ClassifyHost(host);
    const std::string suffix = query.empty() ? "" : "?" + query;

    // Delays add up: 200 ms from the options and 300 ms from the switch hold the request for 500
    // ms. For a stalled path Hold gets no time and waits until the site stops.
    std::optional<std::chrono::milliseconds> hold;
    if (const auto delayed = options.delayedPaths.find(faulted.path); delayed != options.delayedPaths.end())
        hold = delayed->second;
    if (faults.delayMs > 0)
        hold = hold.value_or(std::chrono::milliseconds(0)) + std::chrono::milliseconds(faults.delayMs);
    const bool stalled = options.stalledPaths.contains(faulted.path);
    if ((hold || stalled) && !Hold(stalled ? std::nullopt : hold)) {
        res.status = 503;
        res.set_content("stopping\n", "text/plain");
        return;
    }
    // A switch with "once" acts on the first request for a URL and range
    // only: the same request asked again gets the plain answer.
    bool firstTime = true;
    bool outage = false;
    if (faults.once) {
        const std::lock_guard lock(mutex);
        // `second` tells whether the key is new. The range is part of the key, so each part of a
        // file has its own first time.
        firstTime = askedBefore.insert(host + rawPath + suffix + " " + req.get_header_value("Range")).second;
        // The outage is kept by URL alone, so while it lasts requests for other ranges of the file
        // fail too.
        const std::string url = host + rawPath + suffix;
        const auto now = std::chrono::steady_clock::now();
        // Starts with the first cut request and is not started anew by later ones: with an outage
        // of 2000 ms, a request 1.5 s later gets 503, and one 2.5 s later is past it.
        if (faults.outageMs > 0 && faults.cutAfter != 0 && firstTime && !outageFrom.contains(url))
            outageFrom[url] = now;
        else if (const auto from = outageFrom.find(url); from != outageFrom.end())
            outage = now < from->second + std::chrono::milliseconds(faults.outageMs);
    }
    if (outage) {
        res.status = 503;
        res.set_content(MessagePage("Ошибка", "Ошибка 503"), kHtml);
        return;
    }
    // `rangeStatus` takes precedence for requests with a Range header and ignores `once`; `status`
    // applies only to a first time, which without `once` is every request.
    if (const int status = req.has_header("Range") && faults.rangeStatus != 0 ? faults.rangeStatus
            : firstTime                                                       ? faults.status
                                                                              : 0;
        status != 0) {
        res.status = status;
        res.set_content(MessagePage("Ошибка", "Ошибка " + std::to_string(status)), kHtml);
        return;
    }
    if (faults.loop) {
        res.status = 302;
        res.set_header("Location", "http://" + host + rawPath + suffix);
        res.set_content(MessagePage("Moved", "Moved"), kHtml);
        return;
    }
    if (faults.redirects > 0) {
        std::string target = host;
        // Each hop from a storage host moves to the next one, cs5 to cs6. The files are found
        // there too, since ServeStorage does not look at the number.
        if (hostName.kind == HostKind::Storage)
            target = "cs" + std::to_string(hostName.storage + 1) + "." + Storage();
        --faults.redirects;
        res.status = 302;
        res.set_header("Location", "http://" + target + faults.Prefix() + faulted.path.substr(1) + suffix);
        res.set_content(MessagePage("Moved", "Moved"), kHtml);
        return;
    }
    if (faults.gopherPort != 0) {
        res.status = 302;
        res.set_header("Location",
            "gopher://127.0.0.1:" + std::to_string(faults.gopherPort) + "/_SET%20pwned%201%0D%0A");
        res.set_content(MessagePage("Moved", "Moved"), kHtml);
        return;
    }
    if (faults.location200) {
        // Cleared first, so that a client which follows the Location of this page is not sent the
        // same page again.
        faults.location200 = false;
        res.set_header("Location", "http://" + host + faults.Prefix() + faulted.path.substr(1) + suffix);
        res.set_content(MessagePage("Moved", "Перемещено"), kHtml);
        return;
    }
    if (faults.foreignCookie) {
        res.set_header("Set-Cookie", "remixforeign=1; path=/; domain=.example.test");
        res.set_header("Set-Cookie", "remixnear=1; path=/; domain=localhost.example.test");
    }

    // One cut per URL and range with "once": a part fetched again after a
    // break asks the same range and gets it whole.
    const bool cutThisTime = faults.cutAfter != 0 && firstTime;

    switch (hostName.kind) {
    case HostKind::Main:
        ServeMain(req, res, faulted.path);
        break;
    case HostKind::Login:
        ServeLogin(req, res);
        break;
    case HostKind::Storage:
        if (faults.rate == 0)
            faults.rate = options.storageRate;
        ServeStorage(req, res, faulted.path, faults, cutThisTime);
        // In progress until its body is sent or refused: the provider, and
        // the mark with it, goes with the answer.
        if (res.content_provider_) {
            // The old provider is moved into the new one together with the mark. The provider may
            // be called many times, but Answering runs once, when the lambda is made. Answers with
            // a body set whole, such as 404 and 416, have no provider and are not counted.
            res.content_provider_
                = [provider = std::move(res.content_provider_),
                      mark = Answering(std::to_string(hostName.storage) + faulted.path)](std::size_t offset,
                      std::size_t length, httplib::DataSink& sink) { return provider(offset, length, sink); };
        }
        break;
    case HostKind::Unknown:
        res.status = 404;
        res.set_content("no such host: " + host + "\n", "text/plain");
        break;
    }
    // Comes after the switch, because Trickle takes over the body the page has set.
    if (options.trickledPaths.contains(faulted.path))
        Trickle(res);
}

std::shared_ptr<void> DemoSite::Impl::Answering(const std::string& file)
{
    {
        const std::lock_guard lock(activeMutex);
        ++activeAnswers;
        ++activeFiles[file];
        peakAnswers = std::max(peakAnswers, activeAnswers);
        peakFiles = std::max(peakFiles, static_cast<int>(activeFiles.size()));
    }
    // The pointer is null; only the deleter matters, which uncounts the answer when the last copy
    // goes. shared_ptr runs it even for a null pointer, and can be copied, as std::function
    // requires of what it holds.
    return std::shared_ptr<void>(nullptr, [this, file](void*) {
        const std::lock_guard lock(activeMutex);
        --activeAnswers;
        if (--activeFiles[file] == 0)
            activeFiles.erase(file);
    });
}

void DemoSite::Impl::Trickle(httplib::Response& res)
{
    if (res.body.empty())
        return; // only pages set whole are trickled
    const std::string body = std::move(res.body);
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    // The full length is announced at once, then each call sends one byte: a page of 1200 bytes
    // takes ten minutes. The lambda owns its copy of the body, since it runs after this function
    // has returned.
    res.set_content_provider(
        body.size(), type, [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (!Hold(std::chrono::milliseconds(500)))
                return false; // the site stops
            return sink.write(body.data() + offset, 1);
        });
}

bool DemoSite::Impl::Hold(std::optional<std::chrono::milliseconds> time)
{
    std::unique_lock lock(stopMutex);
    // wait_for gives the value of `stopping` at the end, so a full wait returns true and a stop
    // returns false. The flag is also checked before waiting, so a time of zero just asks whether
    // the site has stopped.
    if (time)
        return !stopped.wait_for(lock, *time, [this] { return stopping; });
    stopped.wait(lock, [this] { return stopping; });
    return false;
}

void DemoSite::Impl::ServeLog(const httplib::Request& req, httplib::Response& res)
{
    if (req.method == "DELETE") {
        log.Clear();
        bodyBytesSent = 0;
        {
            const std::lock_guard lock(activeMutex);
            // The peaks restart from what is in progress now, not from zero, since those answers
            // are still running.
            peakAnswers = activeAnswers;
            peakFiles = static_cast<int>(activeFiles.size());
        }
        res.set_content("[]", "application/json");
        return;
    }
    std::size_t from = 0;
    if (req.has_param("from"))
        from = static_cast<std::size_t>(std::stoul(req.get_param_value("from")));
    res.set_content(log.Json(from), "application/json");
}

// Null without a known session. A request without the cookie looks up an empty string, which is
// never a key. The pointer leads into the catalogue, which does not change, so it may be used
// after the lock is released.
const Account* DemoSite::Impl::SignedIn(const httplib::Request& req)
{
    const std::string session = CookieValue(req, "remixsid");
    const std::lock_guard lock(mutex);
    const auto found = sessions.find(session);
    return found == sessions.end() ? nullptr : &catalogue.accounts[static_cast<std::size_t>(found->second)];
}

void DemoSite::Impl::ServeMain(const httplib::Request& req, httplib::Response& res, const std::string& path)
{
    if (path == "/login.php" && req.get_param_value("op") == "slogin") {
        // The third post of the sign-in: a good ticket becomes a session,
        // set by the redirect answer itself.
        int account = -1;
        {
            const std::lock_guard lock(mutex);
            const auto ticket = tickets.find(req.get_param_value("s"));
            if (ticket != tickets.end()) {
                account = ticket->second;
                // A ticket works once: sent again it is unknown, and the client is sent to
                // /index.php?m=1, which shows the sign-in page with an error.
                tickets.erase(ticket);
            }
        }
        res.status = 302;
        if (account < 0) {
            res.set_header("Location", Site() + "/index.php?m=1");
        } else {
            const std::string session = std::to_string(random()) + std::to_string(random());
            {
                const std::lock_guard lock(mutex);
                sessions[session] = account;
            }
            res.set_header("Set-Cookie",
                "remixsid=" + session + "; expires=Fri, 31 Dec 2038 23:59:59 GMT; path=/; domain=.localhost");
            res.set_header("Location",
                Site() + "/id"
                    + std::to_string(catalogue.accounts[static_cast<std::size_t>(account)].userId));
        }
        res.set_content(MessagePage("Moved", "Moved"), kHtml);
        return;
    }
    if (path == "/login.php") {
        res.set_header("Set-Cookie", "remixchk=5; path=/; domain=.localhost");
        res.set_content(SignInPage(), kHtml);
        return;
    }
    if (path == "/" || path == "/index.php") {
        res.set_content(SignInPage(req.has_param("m") ? "Не удается войти." : ""), kHtml);
        return;
    }

    const Account* account = SignedIn(req);
    if (account == nullptr) {
        res.set_content(SignInPage(), kHtml);
        return;
    }
    if (const auto id = NumberAfter(path, "/id")) {
        const auto person = catalogue.people.find(*id);
        if (person == catalogue.people.end()) {
            res.status = 404;
            res.set_content(MessagePage("Ошибка", "Страница не найдена"), kHtml);
        } else {
            res.set_content(
                *id == account->userId ? ProfilePage(person->second) : PersonPage(person->second), kHtml);
        }
        return;
    }
    if (path == "/groups.php") {
        res.set_content(GroupsPage(catalogue, *account), kHtml);
        return;
    }
    if (path == "/friends.php") {
        res.set_content(FriendsPage(catalogue, *account), kHtml);
        return;
    }
    if (path == "/audio.php") {
        // `gid` takes precedence over `id`. A group or person that is not found leaves this empty
        // and gives a page without tracks; atoi turns a missing `id` into 0, which no person has.
        std::vector<int> tracks;
        int kind = 2;
        if (req.has_param("gid")) {
            kind = 1;
            const std::string gid = req.get_param_value("gid");
            for (const Group& group : catalogue.groups) {
                if (std::to_string(group.id) == gid)
                    tracks = group.tracks;
            }
        } else if (const auto owned = catalogue.userTracks.find(std::atoi(req.get_param_value("id").c_str()));
                   owned != catalogue.userTracks.end()) {
            tracks = owned->second;
        }
        res.set_content(OwnerAudioPage(catalogue, tracks, kind, Storage()), kHtml);
        return;
    }
    if (path == "/gsearch.php") {
        const std::string query = req.get_param_value("c[q]");
        const std::string needle = LowerWindows1251(query);
        std::vector<int> matches;
        for (std::size_t i = 0; i < searchableText.size(); ++i) {
            if (searchableText[i].find(needle) != std::string::npos)
                matches.push_back(static_cast<int>(i));
        }
        const int offset = std::atoi(req.get_param_value("offset").c_str());
        res.set_content(SearchPage(catalogue, query, matches, offset), kHtml);
        return;
    }
    res.status = 404;
    res.set_content(MessagePage("Ошибка", "Страница не найдена"), kHtml);
}

void DemoSite::Impl::ServeLogin(const httplib::Request& req, httplib::Response& res)
{
    // Stays empty when no account matches; ServeMain then finds no such ticket and refuses the
    // sign-in.
    std::string ticket;
    if (req.get_param_value("act") == "login") {
        const std::string email = req.get_param_value("email");
        const std::string password = req.get_param_value("pass");
        for (std::size_t i = 0; i < catalogue.accounts.size(); ++i) {
            const Account& account = catalogue.accounts[i];
            // Compared as Windows-1251 bytes, the encoding the site's pages are sent in and their
            // forms post.
            if (Utf8ToWindows1251(account.email) == email
                && Utf8ToWindows1251(account.password) == password) {
                static constexpr char kDigits[] = "0123456789abcdef";
                const std::lock_guard lock(mutex);
                for (int k = 0; k < 32; ++k)
                    ticket += kDigits[random() % 16];
                tickets[ticket] = static_cast<int>(i);
            }
        }
    }
    res.set_content(LoginHostPage(Site(), ticket), kHtml);
}

// Tries the forms of address one after another: /big/, /bytes/, /files/, /long/ and a track's own.
// A path that does not fit one falls through to the next, and what fits none gets 404.
void DemoSite::Impl::ServeStorage(const httplib::Request& req, httplib::Response& res,
    const std::string& path, const Faults& faults, bool cutThisTime)
{
    // Cuts off "m.bin" before reading the number: "/big/100m.bin" leaves "/big/100", so 100 MiB.
    // The std::min keeps the subtraction from wrapping around on a path shorter than the ending.
    if (const auto mebibytes
        = NumberAfter(path.substr(0, path.size() - std::min<std::size_t>(path.size(), 5)), "/big/");
        mebibytes && path.ends_with("m.bin") && *mebibytes > 0 && *mebibytes <= 1024) {
        SendBytes(req, res, LargeFile(static_cast<std::size_t>(*mebibytes)), "application/octet-stream",
            faults, cutThisTime);
        return;
    }
    if (const auto bytes
        = NumberAfter(path.substr(0, path.size() - std::min<std::size_t>(path.size(), 4)), "/bytes/");
        bytes && path.ends_with(".bin") && *bytes > 0 && *bytes <= (64 << 20)) {
        std::string_view content;
        {
            const std::lock_guard lock(mutex);
            std::string& made = smallFiles[static_cast<std::size_t>(*bytes)];
            // The size is above 0, so an empty string can only mean a new entry.
            if (made.empty())
                made = GeneratedBytes(static_cast<std::size_t>(*bytes));
            content = made;
        }
        SendBytes(req, res, content, "application/octet-stream", faults, cutThisTime);
        return;
    }
    // /files/<name>: a demo MP3 by its file name, for tests and benchmarks
    // of the player that want one particular file.
    if (path.starts_with("/files/")) {
        const std::string_view name = std::string_view(path).substr(7);
        for (std::size_t i = 0; i < audioNames.size(); ++i) {
            if (audioNames[i] == name) {
                SendBytes(req, res, audio[i]->Bytes(), "audio/mpeg", faults, cutThisTime);
                return;
            }
        }
    }
    if (ServeLongAudio(req, res, path, faults, cutThisTime))
        return;
    // /u<user>/audio/<file>.mp3
    const std::size_t audioAt = path.find("/audio/");
    if (path.starts_with("/u") && audioAt != std::string::npos && path.ends_with(".mp3")) {
        const auto user = NumberAfter(std::string_view(path).substr(0, audioAt), "/u");
        // Skips the 7 characters of "/audio/" and leaves out the 4 of ".mp3": in
        // "/u1005/audio/4321000000.mp3" `audioAt` is 6, so the name starts at 13 and is 27 - 6 - 7
        // - 4 = 10 long.
        const std::string file = path.substr(audioAt + 7, path.size() - audioAt - 7 - 4);
        if (const Track* track = user ? catalogue.FindFile(*user, file) : nullptr) {
            SendBytes(req, res, audio[AudioFileIndex(track->audio, track->tags)]->Bytes(), "audio/mpeg",
                faults, cutThisTime);
            return;
        }
    }
    res.status = 404;
    res.set_content("404 Not Found\n", "text/plain");
}

// The lock is held from start to end, so two requests for the same size do not write the file
// twice; meanwhile others that need `mutex` wait.
std::string_view DemoSite::Impl::LargeFile(std::size_t mebibytes)
{
    const std::lock_guard lock(mutex);
    auto& mapped = largeFiles[mebibytes];
    if (!mapped) {
        const std::filesystem::path path = options.data / ("big-" + std::to_string(mebibytes) + "m.bin");
        if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != mebibytes << 20)
            WriteLargeFile(path, mebibytes << 20);
        mapped = std::make_unique<MappedFile>(path);
    }
    return mapped->Bytes();
}

// Returns false when the path is not of this form, the length is out of range or the name is
// unknown, so that ServeStorage goes on; true means `res` is set.
bool DemoSite::Impl::ServeLongAudio(const httplib::Request& req, httplib::Response& res,
    const std::string& path, const Faults& faults, bool cutThisTime)
{
    if (!path.starts_with("/long/"))
        return false;
    const std::size_t slash = path.find('/', 6);
    if (slash == std::string::npos)
        return false;
    const auto seconds = NumberAfter(std::string_view(path).substr(0, slash), "/long/");
    const std::string_view name = std::string_view(path).substr(slash + 1);
    // Up to 100 hours: past 2^32 bytes of the file at the highest bit rate.
    if (!seconds || *seconds <= 0 || *seconds > 360'000)
        return false;
    for (std::size_t i = 0; i < audioNames.size(); ++i) {
        if (audioNames[i] != name)
            continue;
        auto file
            = std::make_shared<const LongAudio>(audio[i]->Bytes(), static_cast<std::uint64_t>(*seconds));
        if (faults.endless) {
            SendEndlessly(res, file->Piece(0, static_cast<std::size_t>(file->Size())), "audio/mpeg");
            return true;
        }
        SendSource(req, res,
            {static_cast<std::size_t>(file->Size()),
                [file](std::size_t offset, std::size_t length) { return file->Piece(offset, length); }},
            "audio/mpeg", faults, cutThisTime);
        return true;
    }
    return false;
}

// Only a view is passed on, so the bytes must stay in place until the answer has been sent; the
// mapped files and `smallFiles` provide that.
void DemoSite::Impl::SendBytes(const httplib::Request& req, httplib::Response& res, std::string_view bytes,
    const char* contentType, const Faults& faults, bool cutThisTime)
{
    if (faults.endless) {
        SendEndlessly(res, bytes, contentType);
        return;
    }
    SendSource(req, res,
        {bytes.size(),
            [bytes](std::size_t offset, std::size_t length) { return bytes.substr(offset, length); }},
        contentType, faults, cutThisTime);
}

void DemoSite::Impl::SendSource(const httplib::Request& req, httplib::Response& res, ByteSource source,
    const char* contentType, const Faults& faults, bool cutThisTime)
{
    const std::size_t size = source.size;
    std::size_t first = 0;
    std::size_t length = size;
    if (!faults.ignoreRange) {
        res.set_header("Accept-Ranges", "bytes");
        if (req.has_header("Range")) {
            const auto range = ParseRange(req.get_header_value("Range"), size);
            if (!range) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", "text/plain");
                return;
            }
            if (*range) {
                // The shift moves the start and is stated in Content-Range: 200-299 of 1000 bytes
                // with a shift of 10 is answered as 210-309. The limits keep the start at the last
                // byte at most and the length within the content.
                first = std::min((*range)->first + faults.rangeShift, size - 1);
                length = std::min((*range)->length, size - first);
                res.status = 206;
                res.set_header("Content-Range",
                    "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/"
                        + std::to_string(size));
            }
        }
    }
    const std::size_t cut = cutThisTime ? std::min(faults.cutAfter, length) : length;
    // A cut at or past the end is no cut. With a length of 100 and `cutAfter` 40, 40 bytes go out
    // and the connection breaks.
    const bool cutShort = cutThisTime && faults.cutAfter < length;
    const std::size_t rate = faults.rate;
    const auto started = std::chrono::steady_clock::now();

    // Writes from `offset` on, within the cut and the rate; false closes the
    // connection, as a broken transfer does.
    auto write = [this, piece = std::move(source.piece), first, cut, cutShort, rate, started](
                     std::size_t offset, httplib::DataSink& sink) {
        if (offset >= cut)
            return !cutShort;
        std::size_t n = std::min<std::size_t>(cut - offset, 64 * 1024);
        if (rate != 0) {
            // At most a twentieth of a second's worth per write, so a slow answer flows evenly:
            // 100000 bytes a second go out in pieces of 5000. At least one byte, or a rate below
            // 20 would never advance.
            n = std::min(n, std::max<std::size_t>(rate / 20, 1));
            // Reckoned from the start of the answer, not from the last write, so delays do not add
            // up: at 100000 bytes a second, offset 50000 is due after 0.5 s.
            const auto due = started + std::chrono::duration<double>(static_cast<double>(offset) / rate);
            std::this_thread::sleep_until(due);
        }
        const std::string_view bytes = piece(first + offset, n);
        n = bytes.size();
        // Counted before they go, so that a client that has them finds them
        // counted; taken back when the socket refuses them.
        bodyBytesSent += static_cast<std::int64_t>(n);
        const bool sent = sink.write(bytes.data(), n);
        if (!sent)
            bodyBytesSent -= static_cast<std::int64_t>(n);
        return sent;
    };

    if (faults.noLength) {
        res.set_chunked_content_provider(
            contentType, [write, cut, cutShort](std::size_t offset, httplib::DataSink& sink) {
                // Without a length the client knows the end only by the closing chunk, which
                // done() sends; a cut leaves without it, so the break can be noticed.
                if (offset >= cut) {
                    if (cutShort)
                        return false;
                    sink.done();
                    return true;
                }
                return write(offset, sink);
            });
        return;
    }
    // The full `length` is announced even when the answer will be cut, so the client can tell that
    // bytes are missing.
    res.set_content_provider(length, contentType,
        [write](std::size_t offset, std::size_t, httplib::DataSink& sink) { return write(offset, sink); });
}

void DemoSite::Impl::SendEndlessly(httplib::Response& res, std::string_view bytes, const char* contentType)
{
    res.status = 200;
    res.set_header("Content-Range", "bytes 0-1/2");
    res.set_chunked_content_provider(contentType, [this, bytes](std::size_t offset, httplib::DataSink& sink) {
        // A wait of zero, only to notice a stop; apart from a failed write, nothing else here ends
        // the body.
        if (!Hold(std::chrono::milliseconds(0)))
            return false; // the site stops
        // Starts the bytes over when they run out, so they must not be empty: of 100000 bytes the
        // second piece, at 65536, has 34464, and the third starts at 0 again.
        const std::size_t at = offset % bytes.size();
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 64 * 1024);
        bodyBytesSent += static_cast<std::int64_t>(n);
        const bool sent = sink.write(bytes.data() + at, n);
        if (!sent)
            bodyBytesSent -= static_cast<std::int64_t>(n);
        return sent;
    });
}

// Making the files and binding the port both happen in Impl's constructor, so their failures are
// thrown from here.
DemoSite::DemoSite(const DemoSiteOptions& options) : impl_(std::make_unique<Impl>(options))
{
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
DemoSite::~DemoSite() = default;

int DemoSite::Port() const
{
    return impl_->port;
}

void DemoSite::Run()
{
    impl_->server.listen_after_bind();
}

void DemoSite::Stop()
{
    {
        const std::lock_guard lock(impl_->stopMutex);
        // Set under the lock, so that Hold cannot check the flag, miss the change and then sleep
        // past the notification.
        impl_->stopping = true;
    }
    // Run returns only when the workers are done, so requests waiting in Hold have to be woken.
    impl_->stopped.notify_all();
    impl_->server.stop();
}

} // namespace brelisko::demosite
