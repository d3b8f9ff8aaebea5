#pragma once

// What the tests of saving and importing sets share: the whole state of a
// folder, a disk that takes nothing more, and a folder on another file
// system.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace set_fixture {

// Every entry below `folder` (hidden ones and links too, links not followed)
// with the contents of its files; folders and links map to "<folder>" and
// "<link>". Two equal states mean nothing below `folder` changed.
inline QMap<QString, QByteArray> state_of(const QString& folder)
{
    QMap<QString, QByteArray> state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isSymLink()) {
            state.insert(name, "<link>");
        } else if (it.fileInfo().isDir()) {
            state.insert(name, "<folder>");
        } else {
            QFile file(path);
            state.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
        }
    }
    return state;
}

// While alive, no file of this process can grow beyond one byte: writes fail
// as on a full disk, for root too.
class full_disk {
public:
    full_disk()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved_;
        tiny.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~full_disk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    full_disk(const full_disk&) = delete;
    full_disk& operator=(const full_disk&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// A temporary folder in memory (/dev/shm), on another file system than
// `here`; null when there is none such.
inline std::unique_ptr<QTemporaryDir> elsewhere_than(const QString& here)
{
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/sorvex-test-XXXXXX"));
    struct stat ours { };
    struct stat theirs { };
    if (!dir->isValid() || ::stat(QFile::encodeName(here).constData(), &ours) != 0
        || ::stat(QFile::encodeName(dir->path()).constData(), &theirs) != 0
        || ours.st_dev == theirs.st_dev)
        return nullptr;
    return dir;
}

} // namespace set_fixture
