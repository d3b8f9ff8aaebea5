#include "sorvex_gui/lists/drag_list.h"

#include <QDropEvent>
#include <QTimer>

namespace lists {

drag_list::drag_list(QWidget* parent)
    : tree(parent)
    , drag_expand_timer(new QTimer(this))
    , source_of([](const QDropEvent* e) -> QObject* { return e->source(); })
{
}

drag_list::~drag_list() = default;

void drag_list::init() { }

void drag_list::set_editable(bool a) { is_wd_editable = a; }

bool drag_list::is_editing() const { return state() == QAbstractItemView::EditingState; }

void drag_list::set_source_lookup(source_lookup lookup) { source_of = std::move(lookup); }

void drag_list::dragEnterEvent(QDragEnterEvent*) { }
void drag_list::dragMoveEvent(QDragMoveEvent*) { }
void drag_list::dragLeaveEvent(QDragLeaveEvent*) { }
void drag_list::dropEvent(QDropEvent*) { }
void drag_list::hover_action() { }

} // namespace lists
