// SPDX-License-Identifier: GPL-3.0-or-later

#include "DemoSiteServer.h"

#include "TestHttp.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the demo site as a child process for the tests and stops it again. The constructor spawns
// the program with pipes on its input and output, reads the port it prints and then polls over
// HTTP until it answers. The URL methods build addresses from that port. DemoSiteTest holds one
// such server in a static member for the tests of a suite.
extern char** environ;

namespace brelisko::testing {
namespace {

// The first start on a new data folder encodes the audio, which takes a
// while in a sanitizer build.
constexpr int kStartSeconds = 180;

std::string ReadFirstLine(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Waits at most 200 ms at a time so that the deadline is checked again. A timeout and an
        // interrupted call both lead to another try.
        if (::poll(&ready, 1, 200) <= 0)
            continue;
        char c = 0;
        // One byte at a time, so nothing after the newline is consumed. End of file arrives here
        // if the server exits early, because the constructor has closed its own copy of the write
        // end.
        if (::read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    throw std::runtime_error("the demo site printed no port");
}

} // namespace

DemoSiteServer::DemoSiteServer(const std::vector<std::string>& switches)
{
    int out[2];
    int in[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // stay open. If the child inherited the write end of its own input, it would never see that
    // input close.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const std::string program = BRELISKO_DEMOSITE;
    // Port 0 lets the system pick a free port, which is why it has to be read back from the
    // output.
    std::vector<std::string> args
        = {program, "--port", "0", "--data", BRELISKO_DEMOSITE_DATA, "--stop-on-stdin-eof"};
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // Held until the destructor; if this process dies first, the server
    // sees its input close and stops.
    stdinPipe_ = in[1];
    // posix_spawn returns the error number itself; no child exists in this case, so there is
    // nothing to kill or reap.
    if (spawned != 0) {
        ::close(out[0]);
        ::close(stdinPipe_);
        throw std::runtime_error("cannot start " + program);
    }
    // The destructor does not run for an object whose constructor throws, so the child is killed
    // and reaped here. This also covers a first line that is not a number, where stoi throws.
    try {
        port_ = std::stoi(ReadFirstLine(out[0]));
    } catch (...) {
        ::close(out[0]);
        ::close(stdinPipe_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw;
    }
    ::close(out[0]);

    // Up to 100 tries with 50 ms between them, about five seconds plus the time of the requests.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Http({.url = MainUrl("/__log")}).status == 200)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the demo site does not answer");
}

DemoSiteServer::~DemoSiteServer()
{
    // kill with 0 or a negative number would signal a whole group of processes.
    if (pid_ <= 0)
        return;
    ::close(stdinPipe_);
    ::kill(pid_, SIGTERM);
    // Gives the server about five seconds to end by itself before SIGKILL. waitpid returns 0 while
    // it still runs, and its process id once it has ended and been reaped.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string DemoSiteServer::Domain() const
{
    return "localhost:" + std::to_string(port_);
}

std::string DemoSiteServer::MainUrl(const std::string& path) const
{
    return "http://" + Domain() + path;
}

std::string DemoSiteServer::LoginUrl(const std::string& path) const
{
    return "http://login." + Domain() + path;
}

std::string DemoSiteServer::StorageUrl(int server, const std::string& path) const
{
    return "http://cs" + std::to_string(server) + "." + Domain() + path;
}

std::unique_ptr<DemoSiteServer> DemoSiteTest::site_;

void DemoSiteTest::SetUpTestSuite()
{
    // A server already in site_ is kept, not replaced.
    if (!site_)
        site_ = std::make_unique<DemoSiteServer>();
}

void DemoSiteTest::TearDownTestSuite()
{
    // Runs the destructor now, so the process ends with its suite and the next suite starts a new
    // one.
    site_.reset();
}

} // namespace brelisko::testing
