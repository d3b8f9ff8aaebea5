#pragma once

#include "preset.pb.h"
#include "sorvex_gui/folder_copy.h"
#include "sorvex_gui/preset_helper.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>

// What saving the working directory as a set and importing a folder decide
// and do on disk, apart from the window and its boxes. Nothing here touches a
// widget, so the import's copy can run in a worker thread.
//
// Nothing here follows a symbolic link when it removes or replaces: a link is
// refused where a set would be replaced, never written through.
namespace preset_sets {

// Why a name typed into the save or the backup dialog cannot be a set of its
// own, directly in the documents folder: the line the "INVALID FOLDER NAME"
// box adds, or "" when it can. Refused are blank names, names holding "/" or
// "\" (a folder elsewhere), names beginning with "." ("." and "..", the
// documents folder itself and its parent, and hidden names, which the library
// never shows and the scratch folders beside a set take) and names longer
// than a file system takes.
QString set_name_refusal(const QString& name);

// What stands at a path, the path's own last component not followed if it is
// a link.
enum class entry_kind {
    nothing,
    folder,
    other, // a file, a link (even one to a folder), anything else
};
entry_kind entry_at(const QString& path);

// Why the entry at `path` cannot be made or replaced as a set: the text and
// the extra line of the "ERROR" box, which names the entry `shown_name`. A
// link (never followed, also a dangling one) and anything that is no folder
// are in the way; a folder, or nothing, is not (an empty text). The backup and
// the save dialog and the import all refuse with these words.
struct refusal {
    QString text;
    QString extra;
    bool refused() const { return !text.isEmpty(); }
};
refusal entry_in_the_way(const QString& path, const QString& shown_name);

// Whether `path`, cleaned, names an entry directly inside `folder`, cleaned
// (never the folder itself, its parent or something deeper).
bool is_direct_child(const QString& folder, const QString& path);

// Writes `count` presets as a bank set folder at `folder` ("BANK A" to
// "BANK D", one file per preset in the bank of its id), replacing whatever
// was there only once every file is written and on disk (folder_replacement).
// False when something could not be written, or when a file or a link is in
// the way; `folder` is then as it was. `error`, if given, then holds the
// errno the system gave for the step that failed (0 when it gave none).
// Presets of which one does not fit in a file (first_too_large) are refused
// before anything is written, with EFBIG.
bool write_bank_set(
    const proto::Preset* presets, std::size_t count, const QString& folder, int* error = nullptr);

// The position of the first of `count` presets that does not fit in a preset
// file (preset_helper::fits_in_file); nothing when every one does.
std::optional<std::size_t> first_too_large(const proto::Preset* presets, std::size_t count);
// The lines a box adds for such a preset: its 1-based position, the start of
// its name, and why.
QString too_large_text(std::size_t position, const std::string& name);

// What the system says of `error`, an errno value, in capitals as the boxes
// name a reason ("PERMISSION DENIED"); empty for 0.
QString system_reason(int error);
// `text`, and on a line of its own below it the reason of system_reason().
QString with_system_reason(const QString& text, int error);

// The text of the box for the first slot of the working directory that could
// not be read: its 1-based position, its path and why.
QString bad_slot_text(unsigned position, const QString& path, preset_helper::err reason);

// What an import does with the folder the user chose.
struct import_decision {
    enum class verdict {
        cancelled, // nothing chosen
        library_or_above, // the documents folder itself, or a folder holding it
        inside_library, // a folder inside the documents folder
        no_name, // a root that gives no folder name of its own
        hidden_name, // a name that begins with ".", which the library never shows
        import, // a folder elsewhere: copy it as documents + "/" + name
    };
    verdict result = verdict::cancelled;
    QString name;
};
// Decides by the paths' components, cleaned: "/a/Sorvex Preset Manager 2" is
// not inside "/a/Sorvex Preset Manager". Case-sensitive; no link is resolved.
import_decision decide_import(const QString& chosen, const QString& documents);

// The import's copy, for a worker thread. Copies the preset files of `chosen`
// (with its non-empty sub-folders) beside `target` and puts the copy in its
// place only once it is complete and on disk (folder_replacement). A copy
// that met no preset file replaces nothing; it is still moved in when nothing
// was at `target`, an empty folder structure as the plain copy would have
// left it.
struct import_result {
    bool found_preset = false;
    // What could not be copied, each destination named where the copy would
    // have been in `target`; when not empty, nothing was moved in.
    copy_failures failures;
    bool attempted_move = false;
    // The copy is at `target`; when not, what was there is as it was.
    bool moved_in = false;
    // Why the copy could not be moved in (an errno value; 0 when the system
    // gave no reason).
    int move_error = 0;
};
import_result import_copy(const QString& chosen, const QString& target);

} // namespace preset_sets
