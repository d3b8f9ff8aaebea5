#include "sorvex_gui/lists/library_update.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace lists {

namespace {

using scanned_entry = list_helper::scanned_entry;

// How many items are made or deleted between two looks at the clock.
constexpr int items_between_checks = 64;

} // namespace

// Makes the items of scanned entries, parents before their children, each
// item put under its parent as soon as it is made: an item added with its
// children already below it would have them all walked again.
class library_update::maker {
public:
    explicit maker(entries made_of)
        : next_(made_of.first)
        , end_(made_of.first + made_of.count)
    {
    }
    ~maker() { qDeleteAll(made_); }
    maker(const maker&) = delete;
    maker& operator=(const maker&) = delete;

    // True once every item is made.
    bool make(const QDeadlineTimer& deadline)
    {
        for (int made = 1;; ++made) {
            const scanned_entry* entry = nullptr;
            QTreeWidgetItem* parent = nullptr;
            if (!open_.empty()) {
                open_folder& folder = open_.back();
                if (folder.next == folder.end) {
                    open_.pop_back();
                    continue;
                }
                entry = folder.next++;
                parent = folder.item;
            } else if (next_ != end_) {
                entry = next_++;
            } else {
                return true;
            }
            if (QTreeWidgetItem* item = list_helper::make_item(*entry)) {
                if (parent)
                    parent->addChild(item);
                else
                    made_.append(item);
                if (!entry->children.empty())
                    open_.push_back({entry->children.data(),
                        entry->children.data() + entry->children.size(), item});
            }
            if (made % items_between_checks == 0 && deadline.hasExpired())
                return false;
        }
    }

    // The items made for the entries, in their order, with everything below
    // them; the maker holds none of them afterwards.
    QList<QTreeWidgetItem*> take() { return std::exchange(made_, {}); }

private:
    struct open_folder {
        const scanned_entry* next;
        const scanned_entry* end;
        QTreeWidgetItem* item;
    };

    const scanned_entry* next_;
    const scanned_entry* end_;
    std::vector<open_folder> open_;
    QList<QTreeWidgetItem*> made_;
};

// Deletes items that are out of any tree, children before their parents:
// each item deleted is a leaf, so no deletion walks a subtree.
class library_update::disposal {
public:
    explicit disposal(const QList<QTreeWidgetItem*>& items)
        : pending_(items.cbegin(), items.cend())
    {
    }
    ~disposal()
    {
        // From the top down: the items above a root of its own are its
        // descendants, deleted with it.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            if (!(*it)->parent())
                delete *it;
        }
    }
    disposal(const disposal&) = delete;
    disposal& operator=(const disposal&) = delete;

    // True once every item is deleted.
    bool dispose(const QDeadlineTimer& deadline)
    {
        for (int deleted = 1; !pending_.empty(); ++deleted) {
            QTreeWidgetItem* item = pending_.back();
            if (const int children = item->childCount()) {
                pending_.push_back(item->child(children - 1));
                continue;
            }
            // The last child of its parent, if it has one, which it leaves.
            pending_.pop_back();
            delete item;
            if (deleted % items_between_checks == 0 && deadline.hasExpired())
                return false;
        }
        return true;
    }

private:
    // Roots of their own, then the line of last children below the last of
    // them.
    std::vector<QTreeWidgetItem*> pending_;
};

library_update::library_update(QTreeWidget& tree)
    : QObject(&tree)
    , tree_(tree)
    , timer_(new QTimer(this))
{
    // A zero timer fires once the events that wait have been handled.
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &library_update::run_slice);
}

library_update::~library_update() = default;

void library_update::start(QTreeWidget& tree, scan_ptr scan, std::function<void()> done)
{
    supersede(tree);
    qDebug().noquote() << scan->path;
    auto* update = new library_update(tree);
    update->target_ = target_of(tree, *scan);
    update->maker_ = std::make_unique<maker>(update->target_.made_of(*scan));
    update->scan_ = std::move(scan);
    update->done_ = std::move(done);
    update->timer_->start();
}

bool library_update::pending(const QTreeWidget& tree)
{
    const auto updates = tree.findChildren<library_update*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(updates.cbegin(), updates.cend(),
        [](const library_update* update) { return update->maker_ != nullptr; });
}

bool library_update::busy(const QTreeWidget& tree)
{
    const auto updates = tree.findChildren<library_update*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(updates.cbegin(), updates.cend(),
        [](const library_update* update) { return update->timer_->isActive(); });
}

void library_update::supersede(QTreeWidget& tree)
{
    for (library_update* update :
        tree.findChildren<library_update*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!update->maker_)
            continue;
        std::function<void()> done = std::move(update->done_);
        delete update;
        if (done)
            done();
    }
}

void library_update::apply_now(QTreeWidget& tree, const list_helper::path_scan& scan)
{
    supersede(tree);
    qDebug().noquote() << scan.path;
    const target replaced = target_of(tree, scan);
    maker items(replaced.made_of(scan));
    items.make(QDeadlineTimer(QDeadlineTimer::Forever));
    QList<QTreeWidgetItem*> old = replace(tree, scan, replaced, items.take());
    if (old.isEmpty())
        return;
    auto* update = new library_update(tree);
    update->dispose_of(std::move(old));
}

QList<QTreeWidgetItem*> library_update::make_items(const scanned_entry* first, std::size_t count)
{
    maker items({first, count});
    items.make(QDeadlineTimer(QDeadlineTimer::Forever));
    return items.take();
}

library_update::target library_update::target_of(
    QTreeWidget& tree, const list_helper::path_scan& scan)
{
    target replaced;
    if (QTreeWidgetItem* item = list_helper::find(scan.path, tree)) {
        replaced.whole_tree = false;
        replaced.item = list_helper::index_of(tree, *item);
    }
    return replaced;
}

library_update::entries library_update::target::made_of(const list_helper::path_scan& scan) const
{
    // The item that holds the path gives way to the scanned entry's own
    // item; the whole tree, to the items of the entry's entries.
    if (!whole_tree)
        return scan.exists ? entries{&scan.entry, 1} : entries{nullptr, 0};
    return {scan.entry.children.data(), scan.entry.children.size()};
}

QList<QTreeWidgetItem*> library_update::replace(QTreeWidget& tree,
    const list_helper::path_scan& scan, const target& replaced, QList<QTreeWidgetItem*> made)
{
    if (!replaced.whole_tree) {
        QTreeWidgetItem* item = list_helper::item_at(tree, replaced.item);
        if (!item) {
            qDeleteAll(made);
            return {};
        }
        QTreeWidgetItem* parent = item->parent() ? item->parent() : tree.invisibleRootItem();
        parent->removeChild(item);
        parent->addChildren(made);
        return {item};
    }
    QList<QTreeWidgetItem*> old = tree.invisibleRootItem()->takeChildren();
    qDebug().noquote() << "before inserting all on root" << scan.path;
    if (scan.is_dir) {
        tree.invisibleRootItem()->addChildren(made);
        list_helper::store_inferred_kind(*tree.invisibleRootItem(), scan.entry);
    }
    return old;
}

void library_update::dispose_of(QList<QTreeWidgetItem*> old)
{
    disposal_ = std::make_unique<disposal>(old);
    timer_->start();
}

void library_update::run_slice()
{
    const QDeadlineTimer deadline(slice);
    if (maker_ && !all_made_) {
        // Shown in a step of its own: the last slice may have used its time.
        all_made_ = maker_->make(deadline);
        return;
    }
    if (maker_) {
        const QList<QTreeWidgetItem*> old = replace(tree_, *scan_, target_, maker_->take());
        maker_.reset();
        // The old items, and the scan, wait for the next slice: this one has
        // shown the new items.
        if (old.isEmpty())
            finish();
        else
            disposal_ = std::make_unique<disposal>(old);
        if (std::function<void()> done = std::move(done_))
            done();
        return;
    }
    scan_.reset();
    if (disposal_->dispose(deadline))
        finish();
}

void library_update::finish()
{
    timer_->stop();
    deleteLater();
}

} // namespace lists
