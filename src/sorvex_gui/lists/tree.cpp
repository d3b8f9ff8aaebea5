/*
 * A QTreeWidget that reports a right-button release as right_click, carrying the first selected
 * item.
 */
#include "sorvex_gui/lists/tree.h"

#include <QDebug>
#include <QMouseEvent>

namespace lists {

tree::tree(QWidget* parent)
    : QTreeWidget(parent)
{
}

tree::~tree() = default;

void tree::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        qDebug() << "here;";
        const QList<QTreeWidgetItem*> selection = selectedItems();
        // With nothing selected no signal goes out, and the release still reaches QTreeWidget
        // below.
        if (!selection.isEmpty())
            emit right_click(selection.first());
    }
    QTreeWidget::mouseReleaseEvent(event);
}

} // namespace lists
