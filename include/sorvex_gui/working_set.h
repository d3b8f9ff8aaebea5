#pragma once

#include "preset.pb.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// The working directory shows the presets the user arranged as the files its
// items point at, wherever those lie: in a set of the library, a backup, the
// drafts. It must keep showing (and sending) exactly them when a folder they
// lie in is replaced or removed. This is the disk's part of that; the window
// reads its items' paths and sets the new ones:
//
//     const auto paths = working_set::keep(old_paths, folder_about_to_go, kept);
//     if (!paths)
//         return refuse(); // nothing changed; the folder must stay too
//     point the items at *paths, then replace or remove the folder
//
// No widgets; links in the way are never followed.
namespace working_set {

// The line a question adds when the working directory shows presets of the
// folder it asks about.
QString kept_note();

// Whether any of `paths` is `folder` or lies inside it.
bool uses(const QStringList& paths, const QString& folder);

// Copies the files of `paths` that lie at or below `leaving`, or in `kept`
// (the folder an earlier call filled), into a new `kept` folder, which takes
// the earlier one's place once complete and on disk, and returns `paths` with
// those files' new paths. A path that is no regular file (the working
// directory cannot read it now either) stays as it is. Nothing when the
// copies could not be made: nothing has changed then.
std::optional<QStringList> keep(
    const QStringList& paths, const QString& leaving, const QString& kept);

// The files of the set that write_bank_set wrote at `folder` from `presets`,
// in their order.
QStringList saved_paths(const proto::Preset* presets, std::size_t count, const QString& folder);

} // namespace working_set
