#include "sorvex_gui/folder_copy.h"

#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Visible files and folders other than "." and ".."; a missing folder has none.
bool has_entries(const QString& path)
{
    return !QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
}

void note_failure(
    copy_failures* failures, const QString& source, const QString& destination, int error)
{
    if (failures)
        failures->append({source, destination, error});
}

std::atomic<permission_setter> permission_setter_in_use{nullptr};

bool set_permissions(QFileDevice& copy, QFileDevice::Permissions bits)
{
    if (const permission_setter setter = permission_setter_in_use.load())
        return setter(copy, bits);
    return copy.setPermissions(bits);
}

// Opens `file` for reading only when it is a regular file, a link resolved:
// opening a pipe would wait for a writer that never comes, and a device is no
// preset. Checked on what was opened, which may have changed since it was
// listed.
bool open_regular(QFile& file)
{
#ifdef Q_OS_WIN
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
#else
    const int fd
        = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}

// Copies the regular file `from` to `to`, a new file with the same
// permission bits where the disk takes them (a file that only its owner may
// read stays so); an existing file or link at `to` stays as it was, and
// nothing follows a link there. The copy is not synced: whoever makes a copy
// syncs it whole, each file once. False, with the system's reason in `error`
// (0 when it gave none), when nothing was copied (no half-written copy is
// left).
bool copy_file(const QString& from, const QString& to, int& error)
{
    error = 0;
    QFile source(from);
    errno = 0;
    if (!open_regular(source)) {
        error = errno;
        return false;
    }
    QFile copy(to);
    errno = 0;
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = errno;
        return false;
    }
    bool copied = true;
    while (copied && !source.atEnd()) {
        errno = 0;
        const QByteArray block = source.read(64 * 1024);
        copied = source.error() == QFileDevice::NoError && copy.write(block) == block.size();
        if (!copied)
            error = errno;
    }
    errno = 0;
    if (copied && !copy.flush()) {
        copied = false;
        error = errno;
    }
    // FAT and exFAT refuse permission bits: the copy is still whole.
    errno = 0;
    if (copied && !set_permissions(copy, source.permissions()))
        qWarning().noquote() << "copied" << from << "to" << to << "without its permission bits:"
                             << QString::fromLocal8Bit(std::strerror(errno));
    errno = 0;
    copy.close();
    if (copied && copy.error() != QFileDevice::NoError) {
        copied = false;
        error = errno;
    }
    if (!copied) {
        copy.remove();
        return false;
    }
    return true;
}

} // namespace

bool unreadable_folder(const QString& path)
{
#ifdef Q_OS_WIN
    return !QDir(path).isReadable();
#else
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        return true;
    ::closedir(folder);
    return false;
#endif
}

void set_permission_setter(permission_setter setter)
{
    permission_setter_in_use = setter;
}

void cp_dir_recursive_step(
    QString source, QString destination, bool& found_preset, copy_failures* failures)
{
    const QDir from(source);
    const auto sub_folders
        = from.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : sub_folders) {
        const QString sub_source = source + QLatin1Char('/') + name;
        const QString sub_destination = destination + QLatin1Char('/') + name;
        errno = 0;
        if (unreadable_folder(sub_source)) {
            note_failure(failures, sub_source, sub_destination, errno);
            continue;
        }
        if (!has_entries(sub_source))
            continue;
        // One level below a folder that exists, never more: when
        // `destination` is a scratch folder that has vanished, the copy must
        // fail rather than make it again (see folder_replacement.h).
        errno = 0;
        if (!QDir().mkdir(sub_destination)) {
            const int error = errno;
            if (!QFileInfo(sub_destination).isDir()) {
                note_failure(failures, sub_source, sub_destination, error);
                continue;
            }
        }
        cp_dir_recursive_step(sub_source, sub_destination, found_preset, failures);
    }

    const auto files
        = from.entryInfoList({QStringLiteral("*.sorvexpr")}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        // Regular files only, links resolved (see open_regular()).
        if (!preset_helper::fast_read(file) || !file.isFile())
            continue;
        found_preset = true;
        const QString copy = destination + QLatin1Char('/') + file.fileName();
        int error = 0;
        if (!copy_file(file.filePath(), copy, error) && !QFileInfo::exists(copy))
            note_failure(failures, file.filePath(), copy, error);
    }
}

bool copy_presets(const QString& source, const QString& destination, copy_failures* failures)
{
    errno = 0;
    if (unreadable_folder(source)) {
        note_failure(failures, source, destination, errno);
        return false;
    }
    bool found_preset = false;
    cp_dir_recursive_step(source, destination, found_preset, failures);
    return found_preset;
}

bool copy_preset_folder(const QString& source, const QString& destination, copy_failures* failures)
{
    const QString component = QFileInfo(QDir::cleanPath(source)).fileName();
    qDebug() << "CP DIR" << source;
    const QString target = destination + QLatin1Char('/') + component;
    if (!has_entries(source)) {
        // A folder that cannot be listed has entries for all one knows.
        errno = 0;
        if (QFileInfo(source).isDir() && unreadable_folder(source))
            note_failure(failures, source, target, errno);
        return false;
    }
    errno = 0;
    if (!QDir().mkpath(target)) {
        note_failure(failures, source, target, errno);
        return false;
    }
    const bool found_preset = copy_presets(source, target, failures);
    // Copied straight into its place, the copy is synced here.
    if (!folder_safety::sync_tree(target))
        qWarning().noquote() << "cannot sync" << target;
    return found_preset;
}
