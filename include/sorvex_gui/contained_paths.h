#pragma once

#include "sorvex_gui/folder_replacement.h"

#include <QString>
#include <QStringList>

// Where a path lies, told by its components rather than by its text, and
// removing what the user asks for and nothing beyond it: an entry is removed
// only when it lies inside the folder the program keeps, never by walking
// through a symbolic link.
namespace contained_paths {

// A path's components once it is made absolute and cleaned ("..", "." and
// repeated separators resolved): the root comes first ("" for "/", "C:" for
// "C:/") and no component after it is empty. Links are not resolved.
QStringList components(const QString& path);

// Whether `path` is `folder` or lies inside it, compared component by
// component, case-sensitively: a sibling whose name merely begins with the
// folder's name is not inside it. Links are not resolved. Empty paths lie
// nowhere.
bool at_or_below(const QString& path, const QString& folder);

// As at_or_below, but never the folder itself.
bool lies_below(const QString& path, const QString& folder);

enum class removal {
    removed, // nothing is left at the path (also when nothing was there)
    failed, // the file system refused: the entry, or part of it, is left
    refused, // not inside `folder`, or reached through a symbolic link
};

// Why the entry at `path` cannot be removed whole, as far as can be told
// before anything of it is: the errno value of the first folder that cannot
// be changed (its parent, or, for a folder, one inside it that cannot be
// listed or changed), or 0. Holds for root too, where a read-only disk or a
// folder that may not change stands in the way.
int removal_blocked(const QString& path, bool as_folder);

// Removes the entry at `path`: a folder with everything in it when
// `as_folder`, otherwise a file. Refused unless `path` lies below `folder`
// with no symbolic link between the two; an entry that is itself a link is
// removed as a link, its target untouched, and links inside a removed folder
// are removed likewise. Nothing is removed when removal_blocked() says
// why not. `report`, if given, tells what was removed and why the removal
// failed.
removal remove_below(const QString& path, const QString& folder, bool as_folder,
    folder_safety::removal_report* report = nullptr);

} // namespace contained_paths
