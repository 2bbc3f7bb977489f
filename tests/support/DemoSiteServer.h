// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The demo site as a child process, for tests that need a real HTTP peer:
// started on a free port, ready when the constructor returns, stopped by the
// destructor. DemoSiteTest shares one server among the tests of a suite.
// Extra start-up switches (such as {"--delay-page", "/gsearch.php=2000"})
// go to the site's command line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brelisko::testing {

class DemoSiteServer {
public:
    explicit DemoSiteServer(const std::vector<std::string>& switches = {});
    ~DemoSiteServer();
    DemoSiteServer(const DemoSiteServer&) = delete;
    DemoSiteServer& operator=(const DemoSiteServer&) = delete;

    int Port() const { return port_; }
    // "localhost:PORT": the main host, and the storage domain.
    std::string Domain() const;
    // "http://localhost:PORT" + path
    std::string MainUrl(const std::string& path) const;
    std::string LoginUrl(const std::string& path) const;
    std::string StorageUrl(int server, const std::string& path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int stdinPipe_ = -1;
};

class DemoSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static DemoSiteServer& Site() { return *site_; }

private:
    static std::unique_ptr<DemoSiteServer> site_;
};

} // namespace brelisko::testing
