#pragma once

#include <QComboBox>
#include <QString>

class QPaintEvent;

// The backup dialog's port box, which the dialog's fixed width keeps narrow.
// A port may be named by a long path (the emulator's line in a checkout ends
// ".../build/emulator-line"), and two such paths differ in their ends, which
// a box cut at its right edge hides. So a path too long for the box loses
// its middle, keeping where it starts and what it ends in; the tooltip gives
// the whole path, and the open list drops the middle of its long entries too.
class path_combo_box : public QComboBox {
    Q_OBJECT

public:
    explicit path_combo_box(QWidget* parent = nullptr);

    // The current text as the box draws it: whole when it fits, else with
    // its middle elided.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
