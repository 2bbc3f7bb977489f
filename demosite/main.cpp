// SPDX-License-Identifier: GPL-3.0-or-later

// brelisko-demosite: the demo site on 127.0.0.1.
//   brelisko-demosite [--port N] [--data DIR] [--stop-on-stdin-eof]
//                     [--delay-page PATH=MS]... [--stall-page PATH]... [--trickle-page PATH]...
//                     [--storage-rate B]
// Prints the port it listens on as the first line of stdout, once it answers.
// --delay-page answers every request for PATH (e.g. /gsearch.php) MS
// milliseconds late; --stall-page takes the requests for PATH and never
// answers them while the site runs; --trickle-page answers them with their
// headers at once and then one byte of the body every half second;
// --storage-rate sends at most B body
// bytes a second on each answer of a storage host.
// Stops on SIGINT or SIGTERM, and with --stop-on-stdin-eof also when its
// standard input closes: a test that starts it holds that pipe, so the server
// ends with the test even when the test dies.

#include "DemoSite.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

std::filesystem::path DefaultDataFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0')
        return std::filesystem::path(cache) / "brelisko" / "demosite";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".cache" / "brelisko" / "demosite";
    return "brelisko-demosite-data";
}

int Usage(std::ostream& out = std::cerr, int status = 2)
{
    out << "usage: brelisko-demosite [--port N] [--data DIR] [--stop-on-stdin-eof]\n"
           "                         [--delay-page PATH=MS]... [--stall-page PATH]... [--trickle-page "
           "PATH]...\n"
           "                         [--storage-rate B]\n";
    return status;
}

// "PATH=MS" into the options; false when it is not of that form.
bool AddDelayedPath(std::string_view arg, brelisko::demosite::DemoSiteOptions& options)
{
    const std::size_t equals = arg.rfind('=');
    if (equals == std::string_view::npos || !arg.starts_with('/'))
        return false;
    const std::string_view digits = arg.substr(equals + 1);
    int ms = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || ms < 0)
        return false;
    options.delayedPaths[std::string(arg.substr(0, equals))] = std::chrono::milliseconds(ms);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    brelisko::demosite::DemoSiteOptions options;
    options.data = DefaultDataFolder();
    bool stopOnStdinEof = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            std::cout << "See brelisko-demosite(1).\n";
            return 0;
        }
        if (arg == "--version") {
            std::cout << "brelisko-demosite " BRELISKO_VERSION "\n";
            return 0;
        }
        if (arg == "--port" && i + 1 < argc)
            options.port = std::atoi(argv[++i]);
        else if (arg == "--data" && i + 1 < argc)
            options.data = argv[++i];
        else if (arg == "--stop-on-stdin-eof")
            stopOnStdinEof = true;
        else if (arg == "--delay-page" && i + 1 < argc && AddDelayedPath(argv[i + 1], options))
            ++i;
        else if (arg == "--stall-page" && i + 1 < argc && argv[i + 1][0] == '/')
            options.stalledPaths.insert(argv[++i]);
        else if (arg == "--trickle-page" && i + 1 < argc && argv[i + 1][0] == '/')
            options.trickledPaths.insert(argv[++i]);
        else if (arg == "--storage-rate" && i + 1 < argc && std::atoll(argv[i + 1]) > 0)
            options.storageRate = static_cast<std::size_t>(std::atoll(argv[++i]));
        else
            return Usage();
    }

    // Signals go to one waiting thread, which stops the server from outside
    // any signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        brelisko::demosite::DemoSite site(options);
        std::thread stopper([&site, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            site.Stop();
        });
        stopper.detach();
        if (stopOnStdinEof) {
            std::thread([&site] {
                char buffer[256];
                while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
                site.Stop();
            }).detach();
        }
        std::cout << site.Port() << std::endl;
        site.Run();
    } catch (const std::exception& error) {
        std::cerr << "brelisko-demosite: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
