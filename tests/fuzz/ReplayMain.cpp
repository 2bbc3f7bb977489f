// SPDX-License-Identifier: GPL-3.0-or-later

// A fuzz target without libFuzzer: runs its LLVMFuzzerTestOneInput once on
// every file of the directories (or on the files) it is given, in the order
// of their names, so that the seeds and the inputs a fuzzer once failed on
// are checked in every build. A directory that is not there is passed over
// (a target with no failed inputs has none); no input at all is a mistake.
// A failed check aborts, as under the fuzzer.
//
// usage: fuzz_<name>_replay DIRECTORY_OR_FILE...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by the targets that prepare something once.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> Inputs(const std::filesystem::path& place)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error))
        return {place};
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(place, error))
        return files;
    // Seeds may be links to files elsewhere in the tree.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(place)) {
        if (std::filesystem::is_regular_file(entry.path(), error))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::filesystem::path& file : Inputs(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes{
                std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            // A copy of its own, so that a read past the input's end is one
            // past an allocation of exactly its size.
            std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
            std::fprintf(stderr, "replaying %s\n", file.c_str());
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++count;
        }
    }
    if (count == 0) {
        std::fputs("no input to replay\n", stderr);
        return 1;
    }
    std::fprintf(stderr, "replayed %zu inputs\n", count);
    return 0;
}
