// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A folder of the fuzz target's own for the files it hands the reader,
// made once and removed when the process ends. In memory where the system
// has /dev/shm, so that a write and a read of a few KB per input cost no
// disk.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace brelisko::fuzz {

inline const std::filesystem::path& FuzzFolder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::error_code error;
            const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
            std::string name = (base / "brelisko-fuzz-XXXXXX").string();
            if (::mkdtemp(name.data()) == nullptr)
                std::abort();
            path = name;
        }
        ~Folder()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        std::abort();
}

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace brelisko::fuzz
