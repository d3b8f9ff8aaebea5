#pragma once

#include "sorvex_gui/message_box.h"

#include <QWidget>

class QMessageBox;

// What a second start of the program says before it stops. Another copy runs
// and holds the folders (see run_lock.h), so this one must not make its
// window, whose making seeds sets, renames drafts and settles replacements.
// The user is told in the program's own box that the open window is the one
// to use. The widget itself is never shown; it only owns the box.
class second_start : public QWidget, public message_box<second_start> {
public:
    // The line written to standard error.
    static const char* log_line() { return "another copy of the program runs; this one stops"; }

    // Builds the box, a child of this widget; the caller runs it.
    QMessageBox* make_box();
};
