// The replacements of fsync() and fdatasync() that sync_log.h describes.
#include "sync_log.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set by a live sync_log and cleared by its destructor; while it is off, note() returns before
// touching the list, so syncs made outside a log are not recorded.
std::atomic<bool> noting{false};
std::atomic<long long> pause_ms{0};
std::mutex guard;
std::vector<std::string> synced;

void note(int fd)
{
    if (!noting.load())
        return;
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not terminate the buffer and returns -1 on failure, so the entry is built from
    // the returned length; a failed lookup is still noted, as an empty path, which keeps one entry
    // per call.
    const ssize_t size = ::readlink(link.c_str(), path, sizeof path);
    {
        const std::lock_guard<std::mutex> lock(guard);
        synced.emplace_back(path, size > 0 ? std::size_t(size) : 0);
    }
    // The pause runs after the guard is released, so a slow sync on one thread does not hold up
    // noting on another.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms.load()));
}

} // namespace

// The system's calls themselves, made directly: the names are taken.
extern "C" int fsync(int fd)
{
    note(fd);
    // Calling ::fsync here would re-enter this very replacement; syscall goes to the kernel
    // directly.
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    note(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

namespace sorvex_test {

sync_log::sync_log(std::chrono::milliseconds pause)
{
    pause_ms.store(pause.count());
    {
        const std::lock_guard<std::mutex> lock(guard);
        synced.clear();
    }
    // Turned on last, once the pause and the cleared list are in place.
    noting.store(true);
}

sync_log::~sync_log()
{
    noting.store(false);
}

QStringList sync_log::paths() const
{
    const std::lock_guard<std::mutex> lock(guard);
    QStringList paths;
    for (const std::string& path : synced)
        paths << QFile::decodeName(QByteArray::fromStdString(path));
    return paths;
}

} // namespace sorvex_test
