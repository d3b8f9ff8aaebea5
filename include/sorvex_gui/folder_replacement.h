#pragma once

#include <QString>
#include <QStringList>

// Puts new content in the place of a folder only once that content is
// complete, so that a failure at any moment (a full disk, an unplugged
// instrument, a closed window, a crash) leaves the folder as it was.
//
// The new content is written into a scratch folder beside the target (same
// parent, so that the swap is a rename on one file system), hidden by its
// name: "<parent>/.<name>.new". commit() syncs every file and folder of it to
// disk, moves the target aside to "<parent>/.<name>.sorvex-old", renames the
// scratch folder into its place, syncs the parent and only then removes the
// old folder; when the rename fails, the old folder is put back. A target
// that does not exist yet is simply made by the rename.
//
// A name of more than 239 bytes in UTF-8 leaves those hidden names too
// little room (earlier versions cut it to fit, so that two long names could
// share them and they no longer said whose they were). It is replaced inside
// a hidden folder of its own, "<parent>/.<SHA-1 of the name>.sorvex-swap":
// the scratch folder is ".new" in it, and the old folder waits there under
// its own name. So every name has a scratch folder and an aside of its own,
// and the aside says whose it is.
//
// A crash between the two renames leaves the old folder aside, until the
// next start puts it back; a crash before them leaves the scratch folder,
// which the next start removes (settle_interrupted_replacements).
//
// A start removes only what it can tell is this program's own: begin()
// writes a marker file (marker_name()) into the scratch folder and the swap
// folder, and commit() writes it into the old folder just before it moves
// it aside. The new content takes the target's place without it, and an old
// folder put back loses it. Once the new content is in place, commit()
// renames the old folder's marker to replaced_marker_name(): from then on
// the old folder is only waiting to be removed, and a start removes it even
// when the user has deleted the new set in the meantime. A marked folder
// keeps its marker until everything else in it is gone (remove_tree()), so
// that a removal cut short leaves it marked.
//
// A replacement removes only what a start would remove as its own: a
// hidden folder in the way that is not (a folder of the user's named like a
// scratch folder, an old folder waiting to be put back) is left as it is,
// and the replacement uses the next free names, "<parent>/.<name>.new-1" and
// "<parent>/.<name>.sorvex-old-1" (or "<swap folder>-1"), and so on.
//
// Whoever writes into the scratch folder makes only folders one level below
// folders that exist (QDir::mkdir, never mkpath): should the scratch folder
// vanish (as another copy of the program once removed it at its start), the
// writing fails rather than make a new scratch folder that the commit would
// take for complete.
//
// Nothing here follows a symbolic link: a target that is one is refused, and
// whatever is removed is unlinked, never walked into.
//
//     folder_replacement replacement(target);
//     if (!replacement.begin({"BANK A", "BANK B"}))
//         return fail();
//     write everything below replacement.scratch() ...
//     if (!everything_written || !replacement.commit())
//         return fail(); // target as it was; the scratch folder is gone
//
// No widgets and no threads of its own; one object per replacement.
class folder_replacement {
public:
    explicit folder_replacement(QString target);
    // Abandons a replacement that was begun and neither committed nor
    // abandoned.
    ~folder_replacement();
    folder_replacement(const folder_replacement&) = delete;
    folder_replacement& operator=(const folder_replacement&) = delete;

    // Makes the scratch folder, empty but for its marker (a hidden file) and
    // `sub_folders`; a scratch folder that an earlier run left is removed
    // first, and one that is not the program's own is passed by. False, with
    // nothing made, when the target is a symbolic link or no folder, or the
    // scratch folder cannot be made.
    bool begin(const QStringList& sub_folders = {});
    // Where the new content is written until commit().
    const QString& scratch() const { return scratch_; }
    // Where commit() moves the old folder while it swaps the new one in; the
    // names are chosen by begin().
    const QString& aside() const { return aside_; }
    const QString& target() const { return target_; }
    // Whether begin() found the target holding anything (hidden entries and
    // links included): only then is something replaced.
    bool replaces_content() const { return replaces_content_; }
    // Between a begin() that succeeded and commit() or abandon().
    bool active() const { return active_; }
    // Why the last begin() or commit() failed, as the system said it (an
    // errno value: a read-only disk, no permission, a full disk); 0 when it
    // gave no reason, as for a target that is a link.
    int error() const { return error_; }

    // Syncs the new content and swaps it in. False when it could not (the
    // scratch folder lost its marker, too): the target then holds what it
    // held before, and the scratch folder is gone.
    bool commit();
    // Removes the scratch folder; the target is not touched.
    void abandon();

private:
    // Removes the scratch folder, and the swap folder when nothing but its
    // marker is left in it.
    void remove_scratch();
    // Sets the scratch folder, the aside and the swap folder to the names of
    // the `slot`th choice (0 for the first).
    void use_names(int slot);
    // Whether the names of the current choice are free, or taken only by
    // what this program may remove.
    bool names_usable() const;
    // Runs `call`, a step that sets errno when it fails, and keeps the
    // reason of the first step that failed.
    template <typename Call> bool attempt(Call call);

    QString target_;
    // The names in use: those of the first choice until begin() has chosen.
    QString scratch_;
    QString aside_;
    // The hidden folder that holds the scratch folder and the aside of a
    // long name; empty for the others.
    QString swap_folder_;
    bool replaces_content_ = false;
    bool active_ = false;
    int error_ = 0;
};

namespace folder_safety {

// What a removal did: the entries below the removed path that are gone, and
// why it stopped (an errno value; 0 when it did not, or the system gave no
// reason).
struct removal_report {
    int files = 0; // files, links and special files
    int folders = 0;
    int error = 0;
};

// Removes `path` with everything below it without ever following a symbolic
// link: a link, at the top or anywhere below, is removed itself and what it
// points at stays. In each folder the marker files go after everything else,
// and the folder itself last. Stops at the first entry that cannot be
// removed. True when nothing is left at `path`.
bool remove_tree(const QString& path, removal_report* report = nullptr);

// A test seam: when set, called with each entry that remove_tree() is about
// to remove; an errno value other than 0 makes that removal fail with it, as
// the disk would. Null (the default) removes as the disk does.
using removal_hook = int (*)(const QString& path);
void set_removal_hook(removal_hook hook);

// Syncs every file and folder below `folder`, and the folder itself, to disk.
// Links are not followed. False when anything could not be synced.
bool sync_tree(const QString& folder);

// Syncs one folder's own entries (names, not contents) to disk.
bool sync_folder_entries(const QString& folder);

// The name of the marker file that says a hidden folder is this program's
// own (see folder_replacement).
QString marker_name();
// The name the marker of an old folder takes once its replacement has
// arrived: the folder is then only waiting to be removed.
QString replaced_marker_name();

// For the start, before anything reads or writes `folders`: settles what
// replacements that a crash cut short left in each of them (their own
// entries only). Only one running copy of the program may call it (see
// run_lock.h): another copy's replacements under way look just the same.
//  - An old folder moved aside is removed when it holds the marker of a
//    replacement that arrived, whatever is at its name now. Otherwise it is
//    put back when its replacement never arrived (an earlier version's too,
//    which has no marker, unless it is empty or has a name no earlier version
//    gave), and removed when a folder of its name is there again, but only
//    when it holds the marker. One that an earlier version moved aside under
//    a name cut to fit (240 to 243 bytes) may be another set's: it is put
//    back when nothing is at its name, and left alone otherwise.
//  - A scratch folder never took its target's place, so it may hold any part
//    of the new content: it is removed when it holds the marker and nothing
//    that no replacement writes (anything but folders, preset files and the
//    temporary files of a copy), and left alone otherwise.
//  - In a swap folder, an old folder is settled only when the swap folder's
//    name is made from its name.
// Links, and hidden entries of other names, are left alone. Whatever is left
// alone is named in the log.
void settle_interrupted_replacements(const QStringList& folders);

} // namespace folder_safety
