#pragma once

#include <QString>

// Removing what the user asks for, and nothing beyond it: an entry is removed
// only when it lies inside the folder the program keeps, never by walking
// through a symbolic link.
namespace contained_paths {

// Whether `path` names an entry strictly inside `folder`. Both are made
// absolute and cleaned ("..", "." and repeated separators resolved), then
// compared component by component, case-sensitively: a sibling whose name
// merely begins with the folder's name is not inside it. Links are not
// resolved.
bool lies_below(const QString& path, const QString& folder);

enum class removal {
    removed,
    failed, // the file system refused (or the entry was gone)
    refused, // not inside `folder`, or reached through a symbolic link
};

// Removes the entry at `path`: a folder with everything in it when
// `as_folder`, otherwise a file. Refused unless `path` lies below `folder`
// with no symbolic link between the two; an entry that is itself a link is
// removed as a link, its target untouched, and links inside a removed folder
// are removed likewise.
removal remove_below(const QString& path, const QString& folder, bool as_folder);

} // namespace contained_paths
