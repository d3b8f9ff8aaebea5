#pragma once

#include <QTreeWidget>

class QMouseEvent;

namespace lists {

// The computer library and the device list. Reports a right-button release
// over its selection so that the window can offer to delete the entry.
class tree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit tree(QWidget* parent = nullptr);
    ~tree() override;

signals:
    void right_click(QTreeWidgetItem* item) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace lists
