#pragma once

// The files of download tasks. A task's path is Windows-1251 text, like all
// text of the program; on disk it is UTF-8, so a Cyrillic performer gives a
// name a file manager shows in Cyrillic. A file a task holds is locked for
// it alone: no other task and no other running copy of the program can open
// it while the task's stream is open. UI thread.

#include <QFile>

#include <memory>
#include <string>

namespace brelisko {

// The path as the file system takes it (UTF-8).
std::string DiskPath(const std::string& path);

// Creates folder + name anew for reading and writing: an existing file of
// that name is emptied, once this task holds it. Throws std::runtime_error
// "Cannot create file \"<folder + name>\". <reason>" when it cannot: a name
// holding "/" or NUL (which would reach into another folder or cut the
// name short), a folder that is missing or not writable, or a file another
// task holds.
std::unique_ptr<QFile> CreateTaskFile(const std::string& folder, const std::string& name);

// Opens the existing folder + name for writing, as it is. Throws
// std::runtime_error "Cannot open file \"<folder + name>\". <reason>" when
// it cannot, the file being held by another task (or by this one, while it
// transfers) included.
std::unique_ptr<QFile> OpenTaskFile(const std::string& folder, const std::string& name);

} // namespace brelisko
