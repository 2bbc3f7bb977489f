// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A saved file's tags as mutagen reads them (read-tags.py), a reader this
// project did not write: the ID3v2 version, its frames with their text
// encodings, whether ID3v1 and APE tags are there, and where the audio lies.

#include <nlohmann/json.hpp>

#include <filesystem>

namespace brelisko::testing {

// Fails the running test when the reader does not answer.
nlohmann::json ReadTags(const std::filesystem::path& file);

} // namespace brelisko::testing
