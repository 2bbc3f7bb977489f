// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Files as tests read them back.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brelisko::testing {

// Every byte of the file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace brelisko::testing
