/*
 * A tree view that takes drags of presets, banks and folders, from itself or from another tree,
 * and applies them when they are dropped. On entering, the dragged item's kind and metadata are
 * recorded, and every item of a kind it may be dropped on is painted as a target. While the cursor
 * moves, the hovered target is painted too; hovering over any other item starts a one-second timer
 * that may expand it. A drop swaps contents within this list, or copies from another list into a
 * bank, over a preset or as a new top-level item. It then clears the colours and per-drag state
 * and always sets the drop action to ignore, so the source keeps what was dragged.
 */
#include "sorvex_gui/lists/drag_list.h"

#include <QDebug>
#include <QDropEvent>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace lists {

namespace {

using item_type = list_helper::item_type;

// The foreground given to items that may take the drop; dragMoveEvent recognises a target only by
// this exact brush.
const QColor target_text(Qt::green);
// The background of the target under the cursor; restore_background puts plain_background back.
const QColor hovered_target(Qt::yellow);
const QColor plain_background(47, 50, 52);

// Text, metadata and the user's rename change places; flags, colours and
// children stay.
void swap(QTreeWidgetItem& a, QTreeWidgetItem& b)
{
    for (const int role : {int(Qt::DisplayRole), int(Qt::UserRole), list_helper::renamed_role}) {
        const QVariant data = a.data(0, role);
        a.setData(0, role, b.data(0, role));
        b.setData(0, role, data);
    }
}

// A presets list may also be dropped on a bank; any other pair of different kinds is refused, e.g.
// a preset over a bank.
bool matches(item_type dragged, item_type target)
{
    return dragged == target || (dragged == item_type::presets_list && target == item_type::bank);
}

} // namespace

drag_list::drag_list(QWidget* parent)
    : tree(parent)
    , drag_expand_timer(new QTimer(this))
    , source_of([](const QDropEvent* e) -> QObject* { return e->source(); })
{
    drag_expand_timer->setObjectName(QStringLiteral("drag_expand_timer"));
}

drag_list::~drag_list() = default;

void drag_list::init()
{
    setDropIndicatorShown(false);
    setStyleSheet(styleSheet()
        + QStringLiteral("QTreeWidget::item:selected {background-color: rgb(45, 204, 211);};"));
    // Single-shot, so one hover expands at most once; each start in dragMoveEvent restarts the
    // full second.
    drag_expand_timer->setSingleShot(true);
    connect(drag_expand_timer, &QTimer::timeout, this, [this] { hover_action(); });
}

void drag_list::set_editable(bool a)
{
    // While false, dragEnterEvent leaves every drag unaccepted.
    is_wd_editable = a;
}

bool drag_list::is_editing() const
{
    return state() == QAbstractItemView::EditingState;
}

void drag_list::set_source_lookup(source_lookup lookup)
{
    source_of = std::move(lookup);
}

void drag_list::set_lost_drop_notice(std::function<void()> notice)
{
    lost_drop_notice = std::move(notice);
}

QTreeWidgetItem* drag_list::dragged_item(const QDropEvent* e) const
{
    // The dragged item is taken to be the first selected item of the source; a source that is not
    // a tree, or has an empty selection, gives null.
    const auto* source = qobject_cast<const tree*>(source_of(e));
    if (!source)
        return nullptr;
    const QList<QTreeWidgetItem*> selection = source->selectedItems();
    return selection.isEmpty() ? nullptr : selection.first();
}

QTreeWidgetItem* drag_list::dragged_item_at_drop(const QDropEvent* e) const
{
    QTreeWidgetItem* selected = dragged_item(e);
    if (!entered)
        return selected;
    // Same kind and path as at entry: the selection is still the item that was dragged.
    if (selected && list_helper::get_meta(*selected) == entered->meta)
        return selected;
    // A rescan of the library, or a backup's end, may have rebuilt the tree
    // while the drag ran: the entry is looked for again by what it stands
    // for. An item without a path (a slot a backup has not named) is nothing
    // to look for.
    auto* source = qobject_cast<tree*>(entered->source.data());
    if (!source || entered->meta.filePath.isEmpty())
        return nullptr;
    // Searches the whole source tree in pre-order; the first item whose kind and path both match
    // is taken.
    for (QTreeWidgetItemIterator it(source); *it; ++it) {
        if (list_helper::get_meta(**it) == entered->meta)
            return *it;
    }
    return nullptr;
}

void drag_list::restore_background(QTreeWidgetItem* item)
{
    item->setBackground(0, QBrush(plain_background));
}

void drag_list::dragEnterEvent(QDragEnterEvent* e)
{
    // Left unaccepted, the drag is refused.
    if (!is_wd_editable)
        return;
    list_helper helper;
    QTreeWidgetItem* dragged = dragged_item(e);
    if (!dragged)
        return;
    // Kept for the whole drag: the hover timer and the drop rely on it even if the source tree is
    // rebuilt meanwhile.
    entered = dragged_entry{source_of(e), list_helper::get_meta(*dragged)};
    item_type kind = list_helper::get_type(*dragged);
    // Banks are also the targets of a presets list, so banks are what gets painted.
    if (kind == item_type::presets_list)
        kind = item_type::bank;
    // A drag from this list moves internally; one from elsewhere uses drag and drop. Both paint
    // the same targets.
    if (source_of(e) == this) {
        current_drop_is_inner = true;
        setDragDropMode(QAbstractItemView::InternalMove);
        list_helper::highlight_type(*this, kind, target_text);
    } else {
        current_drop_is_inner = false;
        list_helper::highlight_type(*this, kind, target_text);
        setDragDropMode(QAbstractItemView::DragDrop);
    }
    e->accept();
}

void drag_list::dragMoveEvent(QDragMoveEvent* e)
{
    QTreeWidgetItem* item = itemAt(e->pos());
    // Work is done only when the hovered item changes, so moving within one item repeats nothing.
    if (prev_hover && prev_hover != item)
        restore_background(prev_hover);
    if (item != prev_hover) {
        prev_hover = item;
        // A green foreground marks a target painted at entry. For example, a preset dragged over a
        // painted preset turns that preset yellow; over a folder it starts the expand timer
        // instead.
        if (item && item->foreground(0) == QBrush(target_text)) {
            item->setBackground(0, QBrush(hovered_target));
        } else if (entered) {
            // The kind it entered with: its tree may have been rebuilt since.
            src_kind_on_move = entered->meta.type;
            // The timer restarts on each change to a non-target item, so expansion needs one
            // second over the same item.
            drag_expand_timer->start(1000);
        }
    }
    QTreeWidget::dragMoveEvent(e);
    // After the base: its refusal must not stand.
    e->accept();
}

void drag_list::hover_action()
{
    qDebug() << "HI FROM HOVER";
    if (!prev_hover) {
        qDebug() << "PREV HOVER DOESNT EXIST VERRY VERRY BAD";
        return;
    }
    if (!src_kind_on_move)
        return;
    const item_type hovered = list_helper::get_type(*prev_hover);
    const item_type dragged = *src_kind_on_move;
    // A bank or presets list opens a hovered folder so its banks can be reached; a preset opens
    // whatever it hovers over.
    if ((dragged == item_type::bank || dragged == item_type::presets_list)
        && hovered == item_type::folder)
        prev_hover->setExpanded(true);
    if (dragged == item_type::preset)
        prev_hover->setExpanded(true);
}

void drag_list::dragLeaveEvent(QDragLeaveEvent* e)
{
    list_helper helper;
    const QColor normal = list_helper::normal_text_colour();
    // Every kind that a drag can paint goes back to the normal colour.
    list_helper::highlight_type(*this, item_type::preset, normal);
    list_helper::highlight_type(*this, item_type::bank, normal);
    list_helper::highlight_type(*this, item_type::folder, normal);
    if (prev_hover)
        restore_background(prev_hover);
    drag_expand_timer->stop();
    prev_hover = nullptr;
    // With entered cleared, dragMoveEvent no longer arms the timer until the next enter.
    entered.reset();
    e->accept();
}

void drag_list::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* target = itemAt(event->pos());
    QTreeWidgetItem* dragged = dragged_item_at_drop(event);
    // Dropped where it would have been taken, but it is gone: said, so that
    // the drop does not silently do nothing.
    const bool lost = target && !dragged && entered
        && matches(entered->meta.type, list_helper::get_type(*target));
    // The target it was shown over was painted as one.
    if (lost && prev_hover)
        restore_background(prev_hover);
    bool changed = false;
    if (target && dragged) {
        const item_type source_kind = list_helper::get_type(*dragged);
        const item_type target_kind = list_helper::get_type(*target);
        if (matches(source_kind, target_kind)) {
            // Dropped onto itself, an item changes nothing.
            changed = !current_drop_is_inner || target != dragged;
            if (current_drop_is_inner) {
                qDebug().noquote() << "Item  dest, source" << target->text(0) << dragged->text(0);
                // Banks swap their whole child lists. Both lists are taken out before either is
                // put back, so neither bank receives its own children.
                if (target_kind == item_type::bank) {
                    const QList<QTreeWidgetItem*> from_dragged = dragged->takeChildren();
                    const QList<QTreeWidgetItem*> from_target = target->takeChildren();
                    dragged->insertChildren(0, from_target);
                    target->insertChildren(0, from_dragged);
                } else {
                    // Other kinds swap text, metadata and rename, and each item keeps its place.
                    swap(*target, *dragged);
                }
                if (prev_hover) {
                    qDebug().noquote() << "prev hover" << prev_hover->text(0);
                    restore_background(prev_hover);
                }
            } else if (target_kind == item_type::bank) {
                // Copies the presets into the target bank's slots one by one; the bank keeps its
                // own text and path.
                list_helper::drop_bank(*dragged, *target);
                restore_background(target);
            } else if (target_kind == item_type::preset) {
                // A top-level target's parent is the invisible root.
                QTreeWidgetItem* parent = target->parent() ? target->parent() : invisibleRootItem();
                QTreeWidgetItem* copy = dragged->clone();
                list_helper::fix_preset(*copy);
                // The copy is inserted before the target, at the target's row. For a target at row
                // 3, the copy takes row 3 and the target moves to row 4; deleting the target then
                // leaves the copy where the target was.
                parent->insertChild(parent->indexOfChild(target), copy);
                copy->setExpanded(true);
                delete target;
            } else if (target_kind == item_type::folder) {
                QTreeWidgetItem* copy = dragged->clone();
                // fix gives a folder's banks, or a bank, editable flags and fills any empty or
                // missing slots with the placeholder preset.
                list_helper::fix(*copy);
                copy->setText(0, QStringLiteral("TEMPORARY"));
                // The copy goes to the end of the top level, not to the replaced folder's row.
                addTopLevelItem(copy);
                copy->setExpanded(true);
                delete target;
            }
        }
    }
    // Nothing is ever moved: the source must not remove what was dragged, also
    // for a drag within this list.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    list_helper helper;
    // Every item goes back to the normal colour, the painted targets included.
    list_helper::bluen(*this);
    drag_expand_timer->stop();
    prev_hover = nullptr;
    entered.reset();
    qDebug() << "finished drop";
    // The notice runs after the state is cleared, so a handler finds the list ready for another
    // drag.
    if (lost && lost_drop_notice)
        lost_drop_notice();
    if (changed)
        emit changed_by_drop();
}

} // namespace lists
