// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A TCP port on 127.0.0.1 that listens and never answers: the target a
// hostile URL would aim at (a local Redis, a dictionary server). A test asks
// whether anything connected to it, and what was sent. Test thread.

#include <filesystem>
#include <string>
#include <vector>

namespace brelisko::testing {

class LocalListener {
public:
    LocalListener();
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    int Port() const { return port_; }
    // Takes every connection waiting so far and what it sent within
    // `waitMs`; "" when nobody connected.
    std::string Received(int waitMs = 200);
    bool Connected() const { return connections_ > 0; }

private:
    int socket_ = -1;
    int port_ = 0;
    int connections_ = 0;
};

// Links a hostile page could give a row: gopher, dict and ftp to `port` on
// 127.0.0.1, and a file URL of `fifo`.
std::vector<std::string> LinksOutOfHttp(int port, const std::filesystem::path& fifo);

// Nobody has the FIFO open for reading: a writer cannot open it.
bool NobodyReads(const std::filesystem::path& fifo);

} // namespace brelisko::testing
