#pragma once

#include <QFileDevice>
#include <QList>
#include <QString>

// Copying preset folders by name: what the first start seeds into the
// documents folder and what an import brings in. Only the disk; no widgets,
// so a worker thread may run it.
//
// A copy made into a scratch folder is left in the system's cache: the
// replacement that swaps it in syncs it whole before (folder_replacement),
// each file once.

// What could not be copied: a folder that could not be listed or made, or a
// preset file that could not be copied.
struct copy_failure {
    QString source;
    // Where its copy was to be.
    QString destination;
    // Why, as the system said it (an errno value); 0 when it gave no reason.
    int error = 0;
};
using copy_failures = QList<copy_failure>;

// Copies the preset files of `source` (recognised by name alone; regular
// files only, links resolved; each keeps its permission bits where the disk
// takes them), keeping its sub-folders that have entries, into
// destination + "/" + the source's own name, and syncs the copy. True when a
// preset file was met and its copy attempted; nothing is made for a source
// without entries.
// When `failures` is given, everything that could not be copied is added to
// it (a file already at the destination is kept, which is no failure).
bool copy_preset_folder(
    const QString& source, const QString& destination, copy_failures* failures = nullptr);

// As copy_preset_folder, into `destination` itself, which must exist; the
// copy is not synced.
bool copy_presets(
    const QString& source, const QString& destination, copy_failures* failures = nullptr);

// A test seam: sets the permission bits of a copy (by default as
// QFileDevice::setPermissions does), so that a test can stand for a disk
// that refuses them, as FAT and exFAT do. Null restores the default.
using permission_setter = bool (*)(QFileDevice& copy, QFileDevice::Permissions bits);
void set_permission_setter(permission_setter setter);

// Whether the folder at `path` cannot be listed: it would list as empty.
// errno then says why.
bool unreadable_folder(const QString& path);

// The recursive step of copy_preset_folder: copies into `destination` itself,
// without syncing. Never replaces an existing file, nor writes through a link.
// Sets `found_preset` when it meets a preset file. `destination` must exist:
// folders are made only one level below folders that do, so that a scratch
// folder that vanishes is not made again (everything after is a failure).
void cp_dir_recursive_step(
    QString source, QString destination, bool& found_preset, copy_failures* failures = nullptr);
