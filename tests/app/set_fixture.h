#pragma once

// What the tests of saving, importing and deleting sets share: the whole
// state of a folder, a folder on another file system, and permission bits
// that hold for root too.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// While it lives, the permission bits hold for this thread and the threads it
// starts, as they do for a user: root's capabilities that override them are
// set aside (CI runs the tests as root) and given back at the end.
class permission_bits_hold {
public:
    permission_bits_hold()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~permission_bits_hold()
    {
        if (ok_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    permission_bits_hold(const permission_bits_hold&) = delete;
    permission_bits_hold& operator=(const permission_bits_hold&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
    bool ok_ = false;
};

} // namespace set_fixture
