// The updater page's BACKUP: the instrument's presets into a dated folder of
// the data folder, "datesaves/yy_MM_dd_hh_mm", which the updater page's
// RESTORE later sends back. It asks nothing, names no tree item and cannot be
// cancelled; the updater page's information box shows how far it got. Here
// are its press and its endings; receiving the presets is
// preset_receiving.cpp's.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/updater_sets.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>

bool sorvex_gui::on_button_backup2_clicked()
{
    const auto port = begin_port_workflow();
    if (!port)
        return false;
    qDebug() << "maybe port" << port->name;

    // The clock is read once: a backup begun at the turn of a minute is
    // named by one minute only.
    const QString path
        = dataFolder + QStringLiteral("/datesaves/") + updater_sets::dated_folder_name(now());
    backupFolder = std::make_unique<QDir>(path);
    // Written beside its folder: a backup of the same minute made before
    // stays whole until this one is complete, and comes back if this one
    // fails.
    backup_replacement = std::make_unique<folder_replacement>(path);
    if (!backup_replacement->begin(preset_helper::bank_folders())) {
        const int error = backup_replacement->error();
        backup_replacement.reset();
        message_box_core(QStringLiteral("FOLDER ERROR"), QStringLiteral("BACKUP FAILED"),
            preset_sets::with_system_reason(
                QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(path), error))
            ->exec();
        return false;
    }

    current_preset_id = 0;
    session.begin(transfer_session::transfer::dated_backup);
    backup_visuals();
    if (!bind_port(*port)) {
        fail_unanswered_backup(cannot_open(*port));
        return false;
    }
    writer.write_export_request("00000000");
    session.asked_export(0, reader.reads());
    wait_to_backup->start(transfer_limits::export_answer);
    return true;
}

void sorvex_gui::ungrey_updater_buttons(bool enable)
{
    for (QWidget* button :
        {ui->button_backup2, ui->button_firmware, ui->button_send2, ui->button_toggler})
        button->setEnabled(enable);
}

void sorvex_gui::backup_visuals()
{
    ungrey_updater_buttons(false);
    active_info_box.take_important_action(updater_sets::progress_text(current_preset_id + 1), true);
}

void sorvex_gui::finish_dated_backup()
{
    qDebug() << "out of req";
    // Synced and swapped in before it says so: once "BACKUP SUCCEEDED"
    // shows, the backup is on disk under its name.
    if (!backup_replacement || !backup_replacement->commit()) {
        fail_dated_backup(preset_sets::with_system_reason(QStringLiteral("CANNOT WRITE ")
                + QDir::toNativeSeparators(backupFolder->absolutePath()),
            backup_replacement ? backup_replacement->error() : 0));
        return;
    }
    session.end();
    backup_replacement.reset();
    current_preset_id = 0;
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), QStringLiteral("BACKUP SUCCEEDED"));
    ungrey_updater_buttons(true);
    wait_to_backup->stop();
    disconnect_action();
}

void sorvex_gui::fail_dated_backup(const QString& why)
{
    session.end();
    wait_to_backup->stop();
    const QString extra = with_remains(why, settle_failed_backup_folder());
    current_preset_id = 0;
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), QStringLiteral("BACKUP FAILED"));
    ungrey_updater_buttons(true);
    disconnect_action();
    if (!extra.isEmpty())
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("BACKUP FAILED"), extra)->exec();
}
