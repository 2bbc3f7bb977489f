// SPDX-License-Identifier: GPL-3.0-or-later

#include "LocalListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace brelisko::testing {

// Listens on a loopback port and looks only later at who called. The kernel completes connections
// into the backlog by itself, so a client can connect and send before anything is accepted.
// Received does the accepting and counting, so Connected stays false until it has run.
LocalListener::LocalListener()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The zeroed address asks for port 0, which lets the kernel pick a free one; getsockname
    // writes the choice back.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::listen(socket_, 16) != 0
        || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

LocalListener::~LocalListener()
{
    ::close(socket_);
}

std::string LocalListener::Received(int waitMs)
{
    std::string received;
    for (;;) {
        // The listening socket does not block, so an empty queue fails at once and ends the loop.
        const int peer = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return received;
        ++connections_;
        pollfd readable{peer, POLLIN, 0};
        char buffer[4096];
        // The wait restarts after each read: at 200, a peer sending every 150 ms is read on until
        // it pauses or closes.
        while (::poll(&readable, 1, waitMs) > 0) {
            const ssize_t got = ::read(peer, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(peer);
    }
}

std::vector<std::string> LinksOutOfHttp(int port, const std::filesystem::path& fifo)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return {
        "gopher://" + host + "/_SET%20pwned%201%0D%0A",
        "dict://" + host + "/d:pwned",
        "ftp://" + host + "/track.mp3",
        "file://" + fifo.string(),
    };
}

bool NobodyReads(const std::filesystem::path& fifo)
{
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // ENXIO is the answer for a FIFO without a reader. Another failure, such as a missing path,
    // gives false.
    if (writer < 0)
        return errno == ENXIO;
    ::close(writer);
    return false;
}

} // namespace brelisko::testing
