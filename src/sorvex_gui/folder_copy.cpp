#include "sorvex_gui/folder_copy.h"

#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void note_failure(QStringList* failures, const QString& path)
{
    if (failures)
        failures->append(path);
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
// permission bits (a file that only its owner may read stays so); an
// existing file or link at `to` stays as it was, and nothing follows a link
// there. The copy is not synced: whoever makes a copy syncs it whole, each
// file once. False when nothing was copied (no half-written copy is left).
bool copy_file(const QString& from, const QString& to)
{
    QFile source(from);
    if (!open_regular(source))
        return false;
    QFile copy(to);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool copied = true;
    while (copied && !source.atEnd()) {
        const QByteArray block = source.read(64 * 1024);
        copied = source.error() == QFileDevice::NoError && copy.write(block) == block.size();
    }
    copied = copied && copy.flush() && copy.setPermissions(source.permissions());
    copy.close();
    if (!copied || copy.error() != QFileDevice::NoError) {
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

void cp_dir_recursive_step(
    QString source, QString destination, bool& found_preset, QStringList* failures)
{
    const QDir from(source);
    const auto sub_folders
        = from.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : sub_folders) {
        const QString sub_source = source + QLatin1Char('/') + name;
        if (unreadable_folder(sub_source)) {
            note_failure(failures, sub_source);
            continue;
        }
        if (!has_entries(sub_source))
            continue;
        const QString sub_destination = destination + QLatin1Char('/') + name;
        // One level below a folder that exists, never more: when
        // `destination` is a scratch folder that has vanished, the copy must
        // fail rather than make it again (see folder_replacement.h).
        if (!QDir().mkdir(sub_destination) && !QFileInfo(sub_destination).isDir()) {
            note_failure(failures, sub_destination);
            continue;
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
        if (!copy_file(file.filePath(), copy) && !QFileInfo::exists(copy))
            note_failure(failures, copy);
    }
}

bool copy_presets(const QString& source, const QString& destination, QStringList* failures)
{
    if (unreadable_folder(source)) {
        note_failure(failures, source);
        return false;
    }
    bool found_preset = false;
    cp_dir_recursive_step(source, destination, found_preset, failures);
    return found_preset;
}

bool copy_preset_folder(const QString& source, const QString& destination, QStringList* failures)
{
    const QString component = QFileInfo(QDir::cleanPath(source)).fileName();
    qDebug() << "CP DIR" << source;
    if (!has_entries(source)) {
        // A folder that cannot be listed has entries for all one knows.
        if (QFileInfo(source).isDir() && unreadable_folder(source))
            note_failure(failures, source);
        return false;
    }
    const QString target = destination + QLatin1Char('/') + component;
    if (!QDir().mkpath(target)) {
        note_failure(failures, target);
        return false;
    }
    const bool found_preset = copy_presets(source, target, failures);
    // Copied straight into its place, the copy is synced here.
    if (!folder_safety::sync_tree(target))
        qWarning().noquote() << "cannot sync" << target;
    return found_preset;
}
