#pragma once

#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/lists/tree.h"

#include <QPointer>

#include <functional>
#include <optional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QTimer;

namespace lists {

// The working directory: the program's only drop target. Presets, banks and
// whole bank sets dragged from the other trees are copied in; presets and
// banks dragged within it change places. Nothing is ever moved out of a
// source tree. While a drag runs, valid targets show green text, the hovered
// target a yellow background, and an item rested on for a second expands.
//
// The hover timer is a child named "drag_expand_timer".
class drag_list : public tree {
    Q_OBJECT

public:
    explicit drag_list(QWidget* parent = nullptr);
    ~drag_list() override;

    // Once, after the form is built and before any drag.
    void init();
    // Drops are refused while false (during transfers and folder work).
    void set_editable(bool a);
    // Whether a preset name is being edited in place.
    bool is_editing() const;

    // Where a drag came from. The toolkit's own answer, QDropEvent::source(),
    // is the default; synthetic drag events carry no source.
    using source_lookup = std::function<QObject*(const QDropEvent*)>;
    void set_source_lookup(source_lookup lookup);

    // Called when a drop onto a target it matches changes nothing because
    // what was dragged has gone: its tree was rebuilt during the drag, and
    // no longer shows it.
    void set_lost_drop_notice(std::function<void()> notice);

signals:
    // A drop has changed what the working directory holds: something was
    // copied in, or two of its presets or banks changed places.
    void changed_by_drop();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* event) override;

private:
    void hover_action();
    // The first selected item of the drag's source, when the source is one of
    // the program's trees.
    QTreeWidgetItem* dragged_item(const QDropEvent* e) const;
    // The item the running drag carries, at its drop: the one it entered
    // with, found again in its tree by kind and path when a rebuild of that
    // tree has taken it (and the selection) away. Null when it is gone.
    QTreeWidgetItem* dragged_item_at_drop(const QDropEvent* e) const;
    void restore_background(QTreeWidgetItem* item);

    bool is_wd_editable = true;
    bool current_drop_is_inner = false;
    QTreeWidgetItem* prev_hover = nullptr;
    QTimer* drag_expand_timer = nullptr;
    // The dragged kind when the hover timer was last started. Kept as a kind,
    // not as the source item: the other trees may be rebuilt while a drag runs.
    std::optional<list_helper::item_type> src_kind_on_move;
    source_lookup source_of;
    // What the running drag carries, from its accepted enter to its drop or
    // leave: its tree and its metadata, never an item of that tree.
    struct dragged_entry {
        QPointer<QObject> source;
        list_helper::meta_data meta;
    };
    std::optional<dragged_entry> entered;
    std::function<void()> lost_drop_notice;
};

} // namespace lists
