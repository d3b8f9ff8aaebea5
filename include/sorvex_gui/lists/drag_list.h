#pragma once

#include "sorvex_gui/lists/tree.h"

#include <functional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QTimer;

namespace lists {

// The working directory: the program's only drop target.
class drag_list : public tree
{
public:
    explicit drag_list(QWidget* parent = nullptr);
    ~drag_list() override;

    void init();
    void set_editable(bool a);
    // Whether a preset name is being edited in place.
    bool is_editing() const;

    // Where a drag came from. The toolkit's own answer, QDropEvent::source(),
    // is the default; synthetic drag events carry no source.
    using source_lookup = std::function<QObject*(const QDropEvent*)>;
    void set_source_lookup(source_lookup lookup);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* event) override;

private:
    void hover_action();

    bool is_wd_editable = true;
    bool current_drop_is_inner = false;
    QTreeWidgetItem* prev_hover = nullptr;
    QTimer* drag_expand_timer = nullptr;
    QTreeWidgetItem* src_item_on_move = nullptr;
    source_lookup source_of;
};

} // namespace lists
