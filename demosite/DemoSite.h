// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The demo site: one HTTP/1.1 server on 127.0.0.1 that plays every host of
// the site, told apart by the Host header: the main host localhost:PORT, the
// login host login.localhost:PORT and the storage hosts csN.localhost:PORT.
// Owned by main(); answers on a pool of worker threads.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace brelisko::demosite {

struct DemoSiteOptions {
    std::filesystem::path data; // where generated audio and large files live
    int port = 0; // 0: any free port
    // Requests for these paths (after any fault prefix, on any host) wait
    // this long before they are answered, or are never answered while the
    // site runs. Unlike the fault switches, these reach the URLs that the
    // program builds itself from its host settings.
    std::map<std::string, std::chrono::milliseconds> delayedPaths;
    std::set<std::string> stalledPaths;
    // Requests for these paths get their headers at once and then one byte
    // of the body every half second, so that a request never falls silent
    // for long and never ends soon.
    std::set<std::string> trickledPaths;
    // At most this many body bytes a second on every answer of a storage
    // host (0: no limit), so that downloads of the site's own track URLs
    // last long enough to be watched.
    std::size_t storageRate = 0;
};

class DemoSite {
public:
    // Makes missing audio files and binds the port; throws std::runtime_error
    // when the port cannot be had.
    explicit DemoSite(const DemoSiteOptions& options);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    int Port() const;
    // Answers requests until Stop().
    void Run();
    // Safe from any thread; also ends the waits of delayed, stalled and
    // trickled requests.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brelisko::demosite
