#pragma once

#include <QString>

namespace sorvex_paths {

// The user's documents location + "/Sorvex Preset Manager": the factory and
// initial sets, backups, saved and imported sets.
QString documents_folder();

// The application's writable data location + "/Sorvex Preset Manager": dated
// backups, drafts and scratch space. Needs the application object.
QString data_folder();

// The folder of the presets shipped with the program, whatever the current
// folder: "Resources" beside the program's own folder, which in a macOS
// application bundle is "Contents/Resources" beside "Contents/MacOS". Needs
// the application object.
QString shipped_resources();

// The most bytes a file or folder name may take on the file systems the
// program runs on (ext4 and APFS count UTF-8 bytes; NTFS counts UTF-16 code
// units, never more).
constexpr int max_name_bytes = 255;

// The longest start of `name` that takes at most `bytes` bytes in UTF-8, cut
// between two characters.
QString name_within(const QString& name, int bytes);

} // namespace sorvex_paths
