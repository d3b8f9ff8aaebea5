#include "sorvex_gui/contained_paths.h"

#include "sorvex_gui/folder_replacement.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace contained_paths {

QStringList components(const QString& path)
{
    // The leading empty component of an absolute path stays, so that the
    // root itself compares like any other component; the root alone ("/")
    // would split into two empty ones.
    QStringList parts = QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'));
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

bool at_or_below(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QStringList inner = components(path);
    const QStringList outer = components(folder);
    if (inner.size() < outer.size())
        return false;
    return std::equal(outer.cbegin(), outer.cend(), inner.cbegin());
}

bool lies_below(const QString& path, const QString& folder)
{
    return at_or_below(path, folder) && components(path).size() > components(folder).size();
}

#ifndef Q_OS_WIN
namespace {

// The errno value that keeps this process from `access` to the folder at
// `path`, or 0. Asked with the process's effective rights, as the removal
// itself will use them.
int denied(const QString& path, int access)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), access, AT_EACCESS) == 0
        ? 0
        : errno;
}

} // namespace
#endif

int removal_blocked(const QString& path, bool as_folder)
{
#ifdef Q_OS_WIN
    // Windows says no more than the removal will.
    Q_UNUSED(path)
    Q_UNUSED(as_folder)
    return 0;
#else
    const QFileInfo entry(path);
    // Taking an entry out of a folder changes that folder.
    if (const int error = denied(entry.absolutePath(), W_OK | X_OK))
        return error;
    if (!as_folder || entry.isSymLink() || !entry.isDir())
        return 0;
    // Each folder inside is listed and emptied; links are not walked into.
    if (const int error = denied(path, R_OK | W_OK | X_OK))
        return error;
    QDirIterator it(path, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        if (it.fileInfo().isSymLink())
            continue;
        if (const int error = denied(folder, R_OK | W_OK | X_OK))
            return error;
    }
    return 0;
#endif
}

removal remove_below(const QString& path, const QString& folder, bool as_folder,
    folder_safety::removal_report* report)
{
    if (!lies_below(path, folder))
        return removal::refused;
    const QStringList parts = components(path);
    const int inside_from = components(folder).size() + 1;
    // A link on the way would take the removal out of the folder.
    for (int length = inside_from; length < parts.size(); ++length) {
        if (QFileInfo(parts.mid(0, length).join(QLatin1Char('/'))).isSymLink())
            return removal::refused;
    }
    const QString entry = parts.join(QLatin1Char('/'));
    const QFileInfo info(entry);
    if (!info.exists() && !info.isSymLink())
        return removal::removed;
    // Rather nothing than a part: a delete that cannot finish would
    // otherwise remove the presets first and leave their folders.
    if (const int error = removal_blocked(entry, as_folder)) {
        if (report)
            report->error = error;
        return removal::failed;
    }
    // An entry that is no longer what the user was shown is not removed.
    if (!info.isSymLink() && info.isDir() != as_folder) {
        if (report)
            report->error = as_folder ? ENOTDIR : EISDIR;
        return removal::failed;
    }
    return folder_safety::remove_tree(entry, report) ? removal::removed : removal::failed;
}

} // namespace contained_paths
