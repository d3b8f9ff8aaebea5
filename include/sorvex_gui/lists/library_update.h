#pragma once

#include "sorvex_gui/lists/list_helper.h"

#include <QList>
#include <QObject>
#include <QPersistentModelIndex>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace lists {

// Puts a scan of the documents folder into the computer library on the GUI
// thread. A library of a thousand bank sets is a quarter of a million items:
// making them takes longer than the event loop may stand still, and so does
// deleting the items they replace. So the new items are made a slice at a
// time between events, apart from the tree, which keeps showing its old items
// untouched; then one step takes the old items out and puts the new ones in;
// then the old items are deleted, again a slice at a time.
//
// An update lives as a child of its tree: closing the window drops it with
// whatever it has not made or deleted yet. It keeps no pointer to an item of
// the tree: the items it holds are its own, out of any tree.
//
// GUI thread only.
class library_update : public QObject {
    Q_OBJECT

public:
    using scan_ptr = std::shared_ptr<const list_helper::path_scan>;

    // How long a slice makes or deletes items before the event loop runs
    // again (it looks at the clock every few dozen items). Well below what a
    // step may take: the allocator merges the small blocks that deletions
    // free in bulk, in whichever later step asks it for memory, and at a
    // thousand sets that adds some tens of milliseconds to that step.
    static constexpr std::chrono::milliseconds slice{10};

    // Replaces what `tree` shows of scan->path, as list_helper::apply_update()
    // does, in slices between events. `done` runs in the step that shows the
    // new items, or, when a later update of the same tree comes first, right
    // before that one begins: the caller holds its controls until then.
    static void start(QTreeWidget& tree, scan_ptr scan, std::function<void()> done);
    // Whether `tree` still shows its old items while an update started with
    // start() makes the new ones.
    static bool pending(const QTreeWidget& tree);
    // Whether `tree` still has old items to delete, or new ones to make.
    static bool busy(const QTreeWidget& tree);

    // list_helper::apply_update(): the same replacement made at once, for the
    // callers that wait for it. Only the deletion of the old items is left
    // for later.
    static void apply_now(QTreeWidget& tree, const list_helper::path_scan& scan);
    // The items of `count` scanned entries from `first` on, made at once, out
    // of any tree.
    static QList<QTreeWidgetItem*> make_items(
        const list_helper::scanned_entry* first, std::size_t count);

    ~library_update() override;

private:
    // Scanned entries to make items of, one after the other.
    struct entries {
        const list_helper::scanned_entry* first;
        std::size_t count;
    };
    // What an update replaces, decided as it begins, as apply_update() does:
    // the item that holds the scanned path, or, when none does (the
    // documents folder has no item of its own), every item of the tree.
    struct target {
        bool whole_tree = true;
        // Invalid once the item has left the tree: then nothing is replaced.
        QPersistentModelIndex item;
        entries made_of(const list_helper::path_scan& scan) const;
    };
    class maker;
    class disposal;

    explicit library_update(QTreeWidget& tree);
    // Any update of `tree` still making items is dropped (its `done` runs).
    static void supersede(QTreeWidget& tree);
    static target target_of(QTreeWidget& tree, const list_helper::path_scan& scan);
    // The step that shows the new items; the old ones are returned, out of
    // the tree.
    static QList<QTreeWidgetItem*> replace(QTreeWidget& tree, const list_helper::path_scan& scan,
        const target& replaced, QList<QTreeWidgetItem*> made);
    void dispose_of(QList<QTreeWidgetItem*> old);
    void run_slice();
    void finish();

    QTreeWidget& tree_;
    QTimer* timer_;
    scan_ptr scan_;
    target target_;
    std::function<void()> done_;
    std::unique_ptr<maker> maker_;
    bool all_made_ = false;
    std::unique_ptr<disposal> disposal_;
};

} // namespace lists
