#include "sorvex_gui/contained_paths.h"

#include "sorvex_gui/folder_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace contained_paths {

namespace {

QStringList components(const QString& path)
{
    // The leading empty component of an absolute path stays, so that the
    // root itself compares like any other component.
    return QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'));
}

bool starts_with(const QStringList& path, const QStringList& folder)
{
    if (path.size() <= folder.size())
        return false;
    for (int i = 0; i < folder.size(); ++i) {
        if (path[i] != folder[i])
            return false;
    }
    return true;
}

} // namespace

bool lies_below(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return starts_with(components(path), components(folder));
}

removal remove_below(const QString& path, const QString& folder, bool as_folder)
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
    bool removed = false;
    if (!as_folder || info.isSymLink())
        removed = QFile::remove(entry);
    else
        removed = info.isDir() && folder_safety::remove_tree(entry);
    return removed ? removal::removed : removal::failed;
}

} // namespace contained_paths
