#include "sorvex_gui/contained_paths.h"

#include "sorvex_gui/folder_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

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
    if (!as_folder || info.isSymLink())
        QFile::remove(entry);
    else if (info.isDir())
        folder_safety::remove_tree(entry);
    // A removal that stopped half way has removed what it could.
    const QFileInfo left(entry);
    return left.exists() || left.isSymLink() ? removal::failed : removal::removed;
}

} // namespace contained_paths
