#pragma once

// The demo site: one HTTP/1.1 server on 127.0.0.1 that plays every host of
// the site, told apart by the Host header: the main host localhost:PORT, the
// login host login.localhost:PORT and the storage hosts csN.localhost:PORT.
// Owned by main(); answers on a pool of worker threads.

#include <filesystem>
#include <memory>

namespace brelisko::demosite {

struct DemoSiteOptions {
    std::filesystem::path data; // where generated audio and large files live
    int port = 0; // 0: any free port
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
    // Safe from any thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brelisko::demosite
