#pragma once

#include "sorvex_gui/message_box.h"
#include "sorvex_gui/run_lock.h"

#include <QString>
#include <QWidget>

class QMessageBox;

// What a start says when it cannot hold the program's folders, before it
// stops. Mostly this is a second start: another copy runs and holds them (see
// run_lock.h), so this one must not make its window, whose making seeds sets,
// renames drafts and settles replacements, and the user is told in the
// program's own box that the open window is the one to use. Rarely no lock
// file can be made at all, and the box says why instead. Either way it names
// the lock file, so that whoever wonders which copy runs, or what is wrong
// with the folder, knows where to look. The widget itself is never shown; it
// only owns the box.
class second_start : public QWidget, public message_box<second_start> {
public:
    // `refusal` is the claim that did not hold.
    explicit second_start(run_lock::claim_result refusal);

    // The line written to standard error.
    QString log_line() const;

    // Builds the box, a child of this widget; the caller runs it.
    QMessageBox* make_box();

private:
    run_lock::claim_result refusal_;
};
