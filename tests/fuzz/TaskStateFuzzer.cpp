// SPDX-License-Identifier: GPL-3.0-or-later

// The state file reader on any bytes: it takes a state or refuses it with
// TaskStateError, nothing else, and what it takes the writer writes back so
// that it reads the same.

#include "TaskStateFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    brelisko::TaskState state;
    try {
        state = brelisko::ParseTaskState(text);
    } catch (const brelisko::TaskStateError&) {
        return 0;
    }
    brelisko::CheckTaskState(state);
    if (brelisko::ParseTaskState(brelisko::TaskStateText(state, text)) != state) {
        std::fprintf(stderr, "a state written back reads otherwise\n");
        std::abort();
    }
    return 0;
}
