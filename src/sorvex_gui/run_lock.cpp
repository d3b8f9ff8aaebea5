// The one lock file that lets a single running copy of the program settle and
// write its folders (see run_lock.h).
#include "sorvex_gui/run_lock.h"

#include <QDebug>
#include <QDir>
#include <QLockFile>

#include <map>
#include <memory>

namespace run_lock {

QString file_name()
{
    return QStringLiteral("running.lock");
}

outcome claim(const QString& data_folder)
{
    // Held until the process ends, whatever window claimed it; one per data
    // folder, so that a claim says nothing about another folder's.
    static std::map<QString, std::unique_ptr<QLockFile>> held;
    const QString path = QDir::cleanPath(data_folder) + QLatin1Char('/') + file_name();
    if (held.count(path) != 0)
        return outcome::held;
    QDir().mkpath(data_folder);
    auto lock = std::make_unique<QLockFile>(path);
    // Never taken over by age: a copy may run for days. A lock is stale only
    // when the process that wrote it runs no more.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return outcome::another_copy_runs;
        qWarning().noquote() << "cannot make the lock file" << path;
        return outcome::cannot_lock;
    }
    held.emplace(path, std::move(lock));
    return outcome::held;
}

} // namespace run_lock
