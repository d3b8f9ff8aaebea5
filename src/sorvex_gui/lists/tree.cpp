#include "sorvex_gui/lists/tree.h"

#include <QMouseEvent>

namespace lists {

tree::tree(QWidget* parent)
    : QTreeWidget(parent)
{
}

tree::~tree() = default;

void tree::mouseReleaseEvent(QMouseEvent* event) { QTreeWidget::mouseReleaseEvent(event); }

} // namespace lists
