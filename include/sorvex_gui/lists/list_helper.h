#pragma once

#include "sorvex_gui/common.h"
#include "sorvex_gui/foreign_names.h"
#include "sorvex_gui/preset_dir.h"
#include "sorvex_gui/preset_helper.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <variant>
#include <vector>

class QDataStream;
class QModelIndex;
class QTreeWidget;
class QTreeWidgetItem;

namespace lists {

// What the items of the three preset trees stand for on disk, and the
// operations that fill the trees from folders, keep them in step with the disk
// and turn the working directory into the batch of 256 presets.
//
// Everything is static. Construct one list_helper (on the GUI thread) before
// the first item metadata is stored, dragged or read back from drag data: the
// constructor registers the metadata type and its stream operators once per
// process.
//
// Threads: scan_path() and is_valid_dir() only read the disk and may run on
// any thread. Everything that takes a QTreeWidget or a QTreeWidgetItem must run
// on the GUI thread.
class list_helper {
public:
    enum class item_type : std::uint8_t {
        preset = 0, // one preset file
        presets_list = 1, // a folder of presets only: at least one, not exactly 64
        bank = 2, // a folder of exactly 64 presets
        folder = 3, // a bank set: exactly four banks
        mega_file = 4, // any other folder
        // Adds nothing to its parent's kind (an empty folder, a file that is no
        // preset file, a path that does not exist). No item the trees show
        // stores it, except the unnamed skeleton slots of a backup in progress;
        // an item without metadata reads as this kind too.
        ignored = 5,
    };

    // Carried by every item on column 0 under Qt::UserRole.
    struct meta_data {
        item_type type = item_type::ignored;
        // Exactly as built; never normalised, always compared case-sensitively.
        QString filePath;
    };

    // Infers a folder's kind from the kinds of its entries, fed one at a time.
    // One inferer per folder and thread.
    class inferer {
    public:
        // Records one entry and returns the kind of all entries seen so far.
        item_type sync(item_type child_type);

    private:
        void validate(item_type child_type);
        item_type infer() const;

        std::uint32_t preset_count = 0;
        std::uint32_t bank_count = 0;
        bool has_folder = false;
        bool has_mega_file = false;
        bool has_presets_list = false;
        item_type current_inferred_type = item_type::ignored;
    };

    // A file or folder as read from disk, ready to become a tree item. A plain
    // value: no tree item is made while scanning.
    struct scanned_entry {
        enum class shape : std::uint8_t {
            nothing, // no item: an empty folder, a file that is no preset file, a missing path
            preset_file,
            folder,
        };
        shape what = shape::nothing;
        // Folder name, or the preset's name as preset_helper::shown_name()
        // gives it.
        QString text;
        QString path;
        // The kind the item stores: preset, or the inferred kind of a folder
        // (mega_file when none of its entries could be listed).
        item_type type = item_type::ignored;
        // Folders: at least one entry was listed (the item is then draggable
        // and stores the inferred kind).
        bool listed_any = false;
        // Preset items at any depth.
        unsigned preset_count = 0;
        // The entries that become items, in listing order.
        std::vector<scanned_entry> children;

        // The kind the parent folder's inference sees: `type`, or ignored for
        // an entry that makes no item.
        item_type reported() const;
    };

    // The result of scan_path(): the scanned path itself as an entry, whether it
    // exists, and its entries when it is a folder.
    struct path_scan {
        QString path;
        bool exists = false;
        bool is_dir = false;
        scanned_entry entry;
        // What the other tools' preset files met on the way held, for the
        // scans after this one (see scan_path()).
        foreign_names names;
    };

    // The result of scan_entry_of(): one entry of a folder, read again after
    // it was written, and the folder's listing beside it, which tells where a
    // scan of the whole folder would put the entry's item.
    struct entry_scan {
        QString folder;
        QString name;
        // folder + "/" + name.
        path_scan scan;
        // The folder's own entries, names only, in listing order.
        preset_dir::listing listed;
    };

    // The batch: position i holds the preset for slot i.
    using batch = std::array<proto::Preset, 256>;
    // The first preset that could not be read: its 1-based position, its path
    // (empty for an item without a path or a position the tree does not have)
    // and why.
    using batch_failure = std::tuple<unsigned, QString, preset_helper::err>;
    using batch_result = std::variant<batch, batch_failure>;

    static std::size_t first_init;

    list_helper();

    // Metadata of an item; a default meta_data (kind ignored, empty path) when
    // it carries none.
    static meta_data get_meta(const QTreeWidgetItem& item);
    static void set_meta(QTreeWidgetItem& item, const meta_data& meta);
    static item_type get_type(const QTreeWidgetItem& item);

    // On column 0 of a preset item of the working directory: true once the
    // user has renamed it in the working directory's name editor, which sets
    // it when it commits a text other than the one the item showed. Only
    // then does the batch take the item's text as the preset's name: what an
    // item shows otherwise (the name's file-name form, a name as received)
    // may differ from the name its file holds without anybody renaming
    // anything, and a file it is pointed at anew (a copy kept in the drafts)
    // may show something else again. It goes wherever the working
    // directory's drops take the item's text; no other list sets it.
    static constexpr int renamed_role = Qt::UserRole + 1;
    static bool is_renamed(const QTreeWidgetItem& item);

    // Column-0 text colour of every item of kind `type`, hidden ones included.
    static void highlight_type(QTreeWidget& tree, item_type type, QColor c);
    // The normal text colour on every item.
    static void bluen(QTreeWidget& tree);
    static QColor normal_text_colour();

    // Loading folders.
    static enums::dir_outcomes is_valid_dir(const QString& dir_name);
    static enums::dir_outcomes insert_known_dir(
        QTreeWidget& my_tree, const QString& dir_name, bool is_editable);
    static void rename_top_level(QTreeWidget& tree, const QString& name, std::size_t index);
    // The entries of `dir_name` as top-level items, folders recursively, kinds
    // inferred; the number of preset items added. Same as
    // apply_on_root(tree, scan_path(dir_name)).
    static unsigned insert_all_on_root(QTreeWidget& tree, const QString& dir_name);
    // One path as the last child of `parent`: the entry's kind for the
    // parent's inference and the number of preset items added.
    static std::tuple<item_type, unsigned> insert_generic_file(
        QTreeWidgetItem& parent, const QString& dir_name);
    // Removes an item; a removed child downgrades its bank and bank set.
    static void remove_item(QTreeWidget& tree, QTreeWidgetItem* it);
    static bool remove_by_path(QTreeWidget& tree, const QString& path);
    // Re-reads a path: replaces the item that holds it, or, when none does,
    // rebuilds the whole tree from the folder. Same as
    // apply_update(tree, scan_path(path)).
    static void update_path(QTreeWidget& tree, const QString& path);
    static QTreeWidgetItem* find(const QString& path, QTreeWidget& tree);
    // A QTreeWidget makes the model indexes of its items only for itself;
    // these build the same index from the item's rows, and find the item of
    // such an index again (null for an index no longer valid). Kept as a
    // QPersistentModelIndex, the index follows its item through changes to
    // the tree without pointing at it.
    static QModelIndex index_of(QTreeWidget& tree, QTreeWidgetItem& item);
    static QTreeWidgetItem* item_at(QTreeWidget& tree, const QModelIndex& index);
    // A new folder item under the first item whose text is `dest_name`. It is
    // a mega_file: the backup that fills it makes it a bank set only once it
    // has completed (by the rescan that follows).
    static QTreeWidgetItem* insert(
        const QString& name, const QString& path, const QString& dest_name, QTreeWidget& tree);

    // Folder work off the GUI thread. scan_path() reads the disk only
    // (listings and file names; a preset file only where its name is not
    // the program's own, see preset_helper::shown_name()) and returns a plain
    // value; it is safe on any thread and keeps no state. What other tools'
    // files held is its caller's to keep: the scan opens only the files that
    // `known` (what the scan before gave, in scan.names) has nothing for as
    // they are now, and its own `names` hold every such file it met, and no
    // other. Whoever shows the scan keeps those in place of the old ones, so
    // they never outgrow the library. The apply functions make the items
    // and must run on the GUI thread:
    //
    //   - the start-up fill:  apply_on_root(list_pc, scan)  == insert_all_on_root
    //   - a rescan:           apply_update(list_pc, scan)   == update_path
    //
    // with `scan = scan_path(documentsFolder)` computed in the worker. A
    // large library's items take longer to make than the event loop may
    // stand still; library_update::start() makes them between events, e.g.
    //
    //   auto scan = std::make_shared<list_helper::path_scan>();
    //   worker = QThread::create(
    //       [scan, folder, known = names] { *scan = list_helper::scan_path(folder, known); });
    //   connect(worker, &QThread::finished, this, [this, scan] {
    //       names = scan->names;
    //       library_update::start(*ui->list_pc, scan, [this] { ungrey_editor_buttons(true); });
    //   });
    //   worker->start();
    //
    // The worker captures nothing of the window (`known` is a copy, which
    // costs a reference), so a window closed during a scan only has to keep
    // the QThread object alive until it has finished (wait for it, or let
    // finished delete it); the connection dies with the window and the scan
    // is dropped.
    static path_scan scan_path(const QString& path, const foreign_names& known = {});
    static unsigned apply_on_root(QTreeWidget& tree, const path_scan& scan);
    static void apply_update(QTreeWidget& tree, const path_scan& scan);

    // One entry written into a library of a thousand sets need not cost a
    // scan of the thousand. scan_entry_of() reads the entry `name` of
    // `folder` and the folder's listing (any thread), other tools' names as
    // scan_path() does (the caller adds written.scan.names to what it keeps);
    // apply_entry() puts the entry's item into `tree`, which shows `folder`
    // whole (the computer library and the documents folder), exactly where
    // and as a scan of the whole folder would show it: in place of the item
    // that stood for the entry, or where the name order puts it, or nowhere
    // when the entry makes no item; the folder's own kind is inferred again.
    //
    // That holds only while the rest of the tree still shows what the folder
    // holds, which is checked as far as the listing tells: apply_entry()
    // leaves the tree unchanged and returns false when an item it shows is
    // no longer listed, or out of the listing's order, or stands for no entry
    // of the folder; when an entry it does not show would make an item (a
    // preset file, or a folder that holds anything); when the entry is not
    // listed itself (gone, hidden, or named otherwise on disk); or when an
    // update of the tree is still making its items. The caller then scans
    // the whole folder. What changed inside the folders that items show is
    // not seen.
    static entry_scan scan_entry_of(
        const QString& folder, const QString& name, const foreign_names& known = {});
    static bool apply_entry(QTreeWidget& tree, const entry_scan& written);

    // The working directory as the batch of 256 presets, or the first preset
    // that fails to read. Slots follow the order of the preset items; an
    // item the user renamed (is_renamed) gives its text as the name, any
    // other keeps the name its file holds, whatever it shows. The tree is not
    // changed.
    static batch_result make_batch(QTreeWidget& tree);

    // The preset that fills empty slots: "INITIAL.sorvexpr" in the program's
    // shipped Resources folder.
    static QString placeholder_path();
    static QString placeholder_text();
    // Repairs of items copied into the working directory.
    static void fix_preset(QTreeWidgetItem& item);
    static void fix_bank(QTreeWidgetItem& item);
    static void fix(QTreeWidgetItem& item);
    // Copies the presets of `src_item` onto the children of `destination`
    // position by position, at most 64 and no further than `destination` has
    // children; source children without a file are skipped. Each copy shows
    // its source's text and is renamed exactly when its source was.
    static void drop_bank(const QTreeWidgetItem& src_item, QTreeWidgetItem& destination);

private:
    // Makes the items of the computer library a slice at a time.
    friend class library_update;

    // scan_path(), its names made with room for as many as `room_for` holds.
    static path_scan scan_path(
        const QString& path, const foreign_names& known, const foreign_names& room_for);
    // A childless item out of any tree for a scanned entry, with the kind and
    // flags it ends with, or null when the entry makes no item.
    static QTreeWidgetItem* make_item(const scanned_entry& entry);
    // A folder's item as first made: undraggable, a mega_file.
    static QTreeWidgetItem* add_child_on_recurse(const scanned_entry& folder);
    // Once any of its entries was listed, the folder's item (or the tree's
    // invisible root item) is draggable and holds the kind inferred.
    static void store_inferred_kind(QTreeWidgetItem& item, const scanned_entry& folder);
    static void on_delete_change_parents(QTreeWidgetItem* it);
};

bool operator==(const list_helper::meta_data& a, const list_helper::meta_data& b);
bool operator!=(const list_helper::meta_data& a, const list_helper::meta_data& b);

// The kind as one unsigned byte, then the path in QDataStream's string form.
QDataStream& operator<<(QDataStream& out, const list_helper::meta_data& meta);
QDataStream& operator>>(QDataStream& in, list_helper::meta_data& meta);

} // namespace lists

Q_DECLARE_METATYPE(lists::list_helper::meta_data)
