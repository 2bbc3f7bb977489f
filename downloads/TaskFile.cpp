#include "TaskFile.h"

#include "Windows1251.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brelisko {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, const std::string& reason)
{
    // An error text ends at a NUL: the path shows it as "\0".
    std::string shown;
    for (const char c : path)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw std::runtime_error(std::string(what) + " \"" + shown + "\". " + Utf8ToWindows1251(reason));
}

// Opens, locks and hands the descriptor to a QFile that closes it (and so
// releases the lock) with the stream.
std::unique_ptr<QFile> OpenLocked(
    const std::string& folder, const std::string& name, int flags, bool empty, const char* what)
{
    const std::string path = folder + name;
    if (name.find('/') != std::string::npos)
        Fail(what, path, "File names cannot hold \"/\"");
    if (path.find('\0') != std::string::npos)
        Fail(what, path, "File names cannot hold a NUL character");
    const int descriptor = ::open(DiskPath(path).c_str(), flags | O_CLOEXEC, 0666);
    if (descriptor < 0)
        Fail(what, path, std::strerror(errno));
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        Fail(what, path,
            error == EWOULDBLOCK ? "The file is in use by another download" : std::strerror(error));
    }
    // Emptied only once it is ours: never under another task's feet.
    if (empty && ::ftruncate(descriptor, 0) != 0) {
        const int error = errno;
        ::close(descriptor);
        Fail(what, path, std::strerror(error));
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        Fail(what, path, file->errorString().toStdString());
    }
    return file;
}

} // namespace

std::string DiskPath(const std::string& path)
{
    return Windows1251ToUtf8(path);
}

std::unique_ptr<QFile> CreateTaskFile(const std::string& folder, const std::string& name)
{
    return OpenLocked(folder, name, O_RDWR | O_CREAT, true, "Cannot create file");
}

std::unique_ptr<QFile> OpenTaskFile(const std::string& folder, const std::string& name)
{
    return OpenLocked(folder, name, O_RDWR, false, "Cannot open file");
}

} // namespace brelisko
