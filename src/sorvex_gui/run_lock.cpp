// The lock files that let a single running copy of the program settle and
// write its folders (see run_lock.h).
#include "sorvex_gui/run_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace {

using run_lock::claim_result;
using run_lock::outcome;

#ifdef Q_OS_UNIX

// An open lock file with the flock() on it, let go when this goes.
class held_lock {
public:
    held_lock(int fd, bool writable)
        : fd_(fd)
        , writable_(writable)
    {
    }
    ~held_lock() { ::close(fd_); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

    // Whether the file at `path` is still the one this locks: a lock on a
    // file removed or replaced since guards nothing that a new start finds.
    bool still_at(const QString& path) const
    {
        struct stat locked { };
        struct stat there { };
        return ::fstat(fd_, &locked) == 0 && ::lstat(QFile::encodeName(path), &there) == 0
            && locked.st_dev == there.st_dev && locked.st_ino == there.st_ino;
    }

    // Writes who holds the lock, for a person who reads the file; the lock
    // never reads it, and holds whether or not this can be written.
    void name_holder() const
    {
        if (!writable_)
            return;
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const QByteArray text
            = QByteArray::number(qint64(::getpid())) + '\n' + QByteArray(host) + '\n';
        const bool written = ::ftruncate(fd_, 0) == 0
            && ::pwrite(fd_, text.constData(), size_t(text.size()), 0) == text.size();
        Q_UNUSED(written)
    }

private:
    int fd_;
    bool writable_;
};

#else

// A QLockFile, which a process that holds it keeps open.
class held_lock {
public:
    explicit held_lock(std::unique_ptr<QLockFile> lock)
        : lock_(std::move(lock))
    {
    }

    bool still_at(const QString& path) const { return QFileInfo::exists(path); }
    // QLockFile writes its own.
    void name_holder() const { }

private:
    std::unique_ptr<QLockFile> lock_;
};

#endif

struct taken {
    outcome result;
    int error = 0;
    std::unique_ptr<held_lock> lock;
};

taken not_taken(outcome result, int error = 0)
{
    return {result, error, nullptr};
}

#ifdef Q_OS_UNIX

// What the system would say of a lock file of this kind, which is no
// regular file.
int why_no_lock_file(mode_t kind)
{
    if (S_ISDIR(kind))
        return EISDIR;
    if (S_ISLNK(kind))
        return ELOOP;
    return ENOTSUP;
}

taken take(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Not through a link, which may lead out of the folder; never a pipe or
    // a device, whose opening may wait or act.
    const int how = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    struct stat there { };
    if (::lstat(name.constData(), &there) == 0 && !S_ISREG(there.st_mode))
        return not_taken(outcome::cannot_lock, why_no_lock_file(there.st_mode));
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | how, 0644);
    const bool writable = fd >= 0;
    if (!writable && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A lock file in a read-only folder, or one that is read-only
        // itself, still takes a lock; only a missing one cannot be made.
        const int why = errno;
        fd = ::open(name.constData(), O_RDONLY | how);
        if (fd < 0 && errno == ENOENT)
            errno = why;
    }
    if (fd < 0)
        return not_taken(outcome::cannot_lock, errno);
    auto lock = std::make_unique<held_lock>(fd, writable);
    struct stat opened { };
    if (::fstat(fd, &opened) != 0)
        return not_taken(outcome::cannot_lock, errno);
    if (!S_ISREG(opened.st_mode))
        return not_taken(outcome::cannot_lock, why_no_lock_file(opened.st_mode));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return not_taken(outcome::another_copy_runs);
        return not_taken(outcome::cannot_lock, errno);
    }
    return {outcome::held, 0, std::move(lock)};
}

#else

taken take(const QString& path)
{
    auto lock = std::make_unique<QLockFile>(path);
    // Never taken over by age or by what the file says: a copy may run for
    // days, and a file cut short says nothing.
    lock->setStaleLockTime(0);
    bool locked = lock->tryLock(0);
    // Removing succeeds only when no process keeps the file open, that is
    // when no running copy holds it.
    if (!locked && lock->error() == QLockFile::LockFailedError && lock->removeStaleLockFile())
        locked = lock->tryLock(0);
    if (locked)
        return {outcome::held, 0, std::make_unique<held_lock>(std::move(lock))};
    if (lock->error() == QLockFile::LockFailedError)
        return not_taken(outcome::another_copy_runs);
    return not_taken(
        outcome::cannot_lock, lock->error() == QLockFile::PermissionError ? EACCES : 0);
}

#endif

// Keyed by the lock file's real path: one file reached by two paths is one
// lock, and a second open file description of it, even in this process,
// would find it taken.
std::map<QString, std::unique_ptr<held_lock>>& held_locks()
{
    static std::map<QString, std::unique_ptr<held_lock>> locks;
    return locks;
}

// Claims one lock file; `taken_now` gets its real path when this call took
// it.
claim_result claim_one(const QString& lock_file, QStringList& taken_now)
{
    const QFileInfo given(lock_file);
    // Nothing that mkpath calls after the mkdir that failed fails itself, so
    // errno still says why.
    errno = 0;
    if (!QDir().mkpath(given.path()))
        return {outcome::cannot_lock, lock_file, errno};
    const QString folder = QFileInfo(given.path()).canonicalFilePath();
    if (folder.isEmpty())
        return {outcome::cannot_lock, lock_file, errno};
    const QString real = folder + QLatin1Char('/') + given.fileName();
    auto& locks = held_locks();
    if (const auto it = locks.find(real); it != locks.end()) {
        if (it->second->still_at(real))
            return {};
        locks.erase(it);
    }
    taken lock = take(real);
    if (lock.result != outcome::held)
        return {lock.result, real, lock.error};
    locks.emplace(real, std::move(lock.lock));
    taken_now << real;
    return {};
}

} // namespace

namespace run_lock {

QString data_lock(const QString& data_folder)
{
    return data_folder + QStringLiteral("/running.lock");
}

QString documents_lock(const QString& documents_folder)
{
    return documents_folder + QStringLiteral("/.running.lock");
}

QStringList lock_files(const QString& data_folder, const QString& documents_folder)
{
    return {data_lock(data_folder), documents_lock(documents_folder)};
}

claim_result claim(const QStringList& lock_files)
{
    // Another running copy's lock file exists: trying those first, a start
    // that it stops has made no folder and no file.
    QStringList order = lock_files;
    std::stable_partition(
        order.begin(), order.end(), [](const QString& file) { return QFileInfo(file).exists(); });
    QStringList taken_now;
    for (const QString& file : order) {
        const claim_result one = claim_one(file, taken_now);
        if (one.result != outcome::held) {
            for (const QString& taken : taken_now)
                held_locks().erase(taken);
            return one;
        }
    }
    for (const QString& taken : taken_now)
        held_locks().at(taken)->name_holder();
    return {};
}

} // namespace run_lock
