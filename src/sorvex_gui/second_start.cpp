// The box and the log line of a start that finds another copy of the program
// running, or cannot lock the folders at all.
#include "sorvex_gui/second_start.h"

#include "sorvex_gui/preset_sets.h"

#include <QDir>
#include <QMessageBox>

#include <cstring>
#include <utility>

second_start::second_start(run_lock::claim_result refusal)
    : refusal_(std::move(refusal))
{
}

QString second_start::log_line() const
{
    const QString path = QDir::toNativeSeparators(refusal_.lock_file);
    if (refusal_.result == run_lock::outcome::another_copy_runs)
        return QStringLiteral("another copy of the program runs; this one stops; it holds the "
                              "lock file ")
            + path;
    const QString reason = refusal_.error == 0
        ? QStringLiteral("the system gives no reason")
        : QString::fromLocal8Bit(std::strerror(refusal_.error));
    return QStringLiteral("cannot take the lock file (%1); this one stops: %2").arg(reason, path);
}

QMessageBox* second_start::make_box()
{
    // On a line of its own, which the box breaks after a separator when it
    // is long.
    const QString path = QDir::toNativeSeparators(refusal_.lock_file);
    if (refusal_.result == run_lock::outcome::another_copy_runs)
        return message_box_core(QStringLiteral("ERROR"),
            QStringLiteral("SORVEX MANAGER IS ALREADY RUNNING"),
            QStringLiteral("USE THE WINDOW THAT IS OPEN\nIT HOLDS THE LOCK FILE\n") + path);
    return message_box_core(QStringLiteral("ERROR"), QStringLiteral("SORVEX MANAGER CANNOT START"),
        preset_sets::with_system_reason(
            QStringLiteral("CANNOT TAKE THE LOCK FILE\n") + path, refusal_.error));
}
