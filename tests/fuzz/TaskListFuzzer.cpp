// SPDX-License-Identifier: GPL-3.0-or-later

// The download list read from any bytes: it gives tasks or refuses the file
// with TaskListError, nothing else. Every task CheckTaskPlace lets through
// names one file right inside its folder, and what was read, written again,
// reads the same.

#include "FuzzFolder.h"
#include "TaskFile.h"
#include "TaskListFile.h"
#include "Windows1251.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool Same(const brelisko::SavedTask& a, const brelisko::SavedTask& b)
{
    return a.folder == b.folder && a.name == b.name && a.url == b.url && a.contentLength == b.contentLength
        && a.receivedCount == b.receivedCount && a.failed == b.failed && a.queued == b.queued
        && a.performer == b.performer && a.title == b.title && a.roomBefore == b.roomBefore;
}

// The place the task's file takes is one name right inside its folder.
void CheckInside(const brelisko::SavedTask& task)
{
    const std::string name = brelisko::Windows1251ToUtf8(task.name);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos)
        Fail("a task whose place was let through names no file of its folder");
    const std::filesystem::path file = brelisko::TaskFilePath(task.folder, task.name);
    if (!task.folder.is_absolute() || file.filename() != name
        || file.parent_path().lexically_normal() / "" != task.folder.lexically_normal() / "")
        Fail("a task whose place was let through names a file outside its folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = brelisko::fuzz::FuzzFolder() / "downloads.list";
    brelisko::fuzz::WriteBytes(file, std::string(reinterpret_cast<const char*>(data), size));
    std::vector<brelisko::SavedTask> tasks;
    try {
        tasks = brelisko::LoadTaskList(file);
    } catch (const brelisko::TaskListError&) {
        return 0;
    }
    for (const brelisko::SavedTask& task : tasks) {
        if (task.url.empty() || task.contentLength < 0 || task.receivedCount < 0 || task.roomBefore < 0)
            Fail("a task read with figures no list holds");
        try {
            brelisko::CheckTaskPlace(task);
        } catch (const brelisko::TaskListError&) {
            continue;
        }
        CheckInside(task);
    }
    brelisko::SaveTaskList(file, tasks);
    const std::vector<brelisko::SavedTask> again = brelisko::LoadTaskList(file);
    if (again.size() != tasks.size())
        Fail("a list written again holds another count of tasks");
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!Same(tasks[i], again[i]))
            Fail("a task written again reads otherwise");
    }
    return 0;
}
