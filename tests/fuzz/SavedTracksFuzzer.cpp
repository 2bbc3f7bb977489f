// SPDX-License-Identifier: GPL-3.0-or-later

// The record of saved tracks read from any bytes: it keeps what it can and
// writes itself anew without the rest, never anything else; what it wrote
// then reads whole, the same records, and is not written again.

#include "FuzzFolder.h"
#include "SavedTracks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every damaged input says so in a line of std::cerr; the fuzzer and the
    // sanitizers report on stderr by other means, which stay.
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = brelisko::fuzz::FuzzFolder() / "saved.list";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::size_t kept = brelisko::SavedTracks(file).Count();
    const std::string written = Read(file);
    if (brelisko::SavedTracks(file).Count() != kept || Read(file) != written) {
        std::fputs("a record written anew reads otherwise\n", stderr);
        std::abort();
    }
    return 0;
}
