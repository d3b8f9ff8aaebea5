// The editor page's BACKUP: all 256 presets of the instrument into a bank set
// folder of the documents folder, one request at a time, naming the device
// list (and the folder's library item) as they arrive. Here are its press,
// CANCEL, its endings, the time-out that both pages' backups share, and the
// record of the last export; receiving the presets is preset_receiving.cpp's.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

using transfer = transfer_session::transfer;

const QString documents_name = QStringLiteral("Sorvex Preset Manager");

} // namespace

bool sorvex_gui::on_button_backup_clicked()
{
    if (comm_state != communication_states::not_connected) {
        close_firmware_connection();
        return false;
    }
    if (session.running() == transfer::editor_backup && session.on_the_line()) {
        // CANCEL: the answer already asked for is still awaited; it ends the
        // backup.
        backup_ungrey_editor_buttons(true);
        wait_to_backup->stop();
        wait_for_export_end->stop();
        session.cancel();
        // The folder is settled now, not with that answer: the controls are
        // back, and another backup may start before it comes.
        if (settle_backup_folder().earlier_kept)
            show_kept_backup();
        return true;
    }

    const auto chosen = checkForPortAndFile();
    if (!chosen) {
        unable_to_connect();
        return false;
    }
    const auto& [port, folder_name] = *chosen;
    qDebug() << "file name after dialog" << folder_name;
    if (folder_name.isEmpty())
        return false;
    // Whichever way the press ends before the backup starts, the folder that
    // the dialog made for it does not stay.
    const auto unless_started = qScopeGuard([this] { drop_folder_made_for_backup(); });

    QDir().mkpath(documentsFolder);
    const QString path = documentsFolder + QLatin1Char('/') + folder_name;
    if (do_you_care_for_last_export_import(path))
        return false;

    current_preset_id = 0;
    backupFolder = std::make_unique<QDir>(path);
    const QString folder = backupFolder->absolutePath();
    if (!keep_working_directory_out_of(folder))
        return false;
    // The backup is written beside its folder and takes the folder's place
    // only once it is complete: until then an earlier backup there stays
    // whole, whatever happens to this one.
    backup_replacement = std::make_unique<folder_replacement>(folder);
    if (!backup_replacement->begin(preset_helper::bank_folders())) {
        const int error = backup_replacement->error();
        backup_replacement.reset();
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("BACKUP FAILED"),
            preset_sets::with_system_reason(
                QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(folder), error))
            ->exec();
        return false;
    }
    session.begin(transfer::editor_backup);
    // From here the backup's own endings settle its folder.
    folder_made_for_backup.clear();
    backup_ungrey_editor_buttons(false);
    set_last_export_file(folder);

    filler.reset(folder, QTreeWidgetItemIterator(ui->list_sorvex));
    parent_on_pc = lists::list_helper::find(folder, *ui->list_pc);
    if (parent_on_pc) {
        filler_pc.reset(parent_on_pc, *ui->list_pc);
        qDebug() << "PARENT FOUND" << parent_on_pc->text(0);
    } else {
        parent_on_pc
            = lists::list_helper::insert(folder_name, folder, documents_name, *ui->list_pc);
        if (parent_on_pc)
            filler_pc.reset(parent_on_pc, *ui->list_pc);
    }

    if (!bind_port(port)) {
        fail_unanswered_backup(cannot_open(port));
        return false;
    }
    qDebug() << "Able to open";

    writer.write_export_request("00000000");
    session.asked_export(0, reader.reads());
    wait_to_backup->start(transfer_limits::export_answer);
    return true;
}

void sorvex_gui::finish_cancelled_backup()
{
    session.end();
    qDebug() << "No more requests";
    current_preset_id = 0;
    ui->button_toggler->setEnabled(true);
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), QStringLiteral("BACKUP CANCELED"));
    rescan_library(true);
    ui->list_pc->repaint();
    disconnect_action();
}

void sorvex_gui::finish_backup()
{
    // Synced and swapped in before the box: once "BACKUP FINISHED" shows, the
    // backup is on disk in its folder.
    if (!backup_replacement || !backup_replacement->commit()) {
        fail_backup(preset_sets::with_system_reason(QStringLiteral("CANNOT WRITE ")
                + QDir::toNativeSeparators(backupFolder->absolutePath()),
            backup_replacement ? backup_replacement->error() : 0));
        return;
    }
    session.end();
    backup_replacement.reset();
    current_preset_id = 0;
    ui->button_toggler->setEnabled(true);
    ui->label->setText(QStringLiteral(" "));
    if (QTreeWidgetItem* set = ui->list_sorvex->topLevelItem(0)) {
        auto meta = lists::list_helper::get_meta(*set);
        meta.type = lists::list_helper::item_type::folder;
        lists::list_helper::set_meta(*set, meta);
    }
    message_box_core(
        QStringLiteral("BACKUP FINISHED"), QStringLiteral("ALL PRESETS RECEIVED"), QString())
        ->exec();
    wait_to_backup->stop();
    backup_ungrey_editor_buttons(true);
    disconnect_action();
    ungrey_editor_buttons(false);
    rescan_library(false);
}

void sorvex_gui::fail_backup(const QString& why)
{
    session.end();
    wait_to_backup->stop();
    const backup_remains remains = settle_backup_folder();
    // The instrument's refusal, or an answer that was none, is "SOMETHING
    // WENT WRONG..." as a refusal is.
    const QString title
        = why.isEmpty() ? QStringLiteral("CONNECTION ERROR") : QStringLiteral("ERROR");
    const QString text = why.isEmpty() ? QStringLiteral("SOMETHING WENT WRONG...")
                                       : QStringLiteral("BACKUP FAILED");
    message_box_core(title, text, with_remains(why, remains))->exec();
    if (remains.earlier_kept) {
        show_kept_backup();
    } else {
        filler.reset(backupFolder->absolutePath(), QTreeWidgetItemIterator(ui->list_sorvex));
        show_ended_backup_folder();
    }
    backup_ungrey_editor_buttons(true);
    disconnect_action();
}

void sorvex_gui::show_kept_backup()
{
    filler.reset(backupFolder->absolutePath(), QTreeWidgetItemIterator(ui->list_sorvex));
    rescan_library(true);
}

void sorvex_gui::show_ended_backup_folder()
{
    // The library named the folder's items as presets arrived, when it showed
    // the folder at all: a new folder had no item to name.
    const QString folder = backupFolder->absolutePath();
    if (preset_sets::entry_at(folder) == preset_sets::entry_kind::nothing
        && !lists::list_helper::find(folder, *ui->list_pc))
        return;
    show_written(
        worker, lists::list_helper::scan_entry_of(documentsFolder, backupFolder->dirName()));
}

void sorvex_gui::backup_nacked()
{
    // A SAVE or an IMPORT may be replacing the folder that a cut-off backup
    // says it kept: its report waits until that press has returned.
    if (folder_writes_held > 0 && session.cut_off()) {
        cut_off_time_out_held = true;
        return;
    }
    // Not a byte since the first request: nothing on the chosen port
    // answers. (A line that went has had its own box, and reads nothing.)
    const bool nothing_came
        = !session.cut_off() && session.asked_slot() == 0 && reader.reads() == session.asked_in();
    fail_unanswered_backup(
        nothing_came ? QStringLiteral("NO ANSWER FROM ") + bound_port_name : QString());
}

void sorvex_gui::fail_unanswered_backup(const QString& why)
{
    wait_to_backup->stop();
    const bool dated = session.running() == transfer::dated_backup;
    // One that the line's going cut off was settled then.
    const bool cut_off = session.cut_off();
    // Settled while the counter still tells whether anything arrived: a new
    // folder that received nothing is never made, rather than made, synced
    // and removed again.
    const backup_remains settled = settle_failed_backup_folder();
    // What a cut-off one kept was recorded then, unless its folder has been
    // replaced since.
    backup_remains remains = settled;
    if (cut_off && !cut_off_kept_in.isEmpty())
        remains = {cut_off_kept_in, cut_off_presets_kept == 0, cut_off_presets_kept};
    session.end();
    current_preset_id = 0;
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), QStringLiteral("ERROR\nBACKUP FAILED"));
    message_box_core(QString(), QStringLiteral("ERROR BACKUP FAILED"), with_remains(why, remains))
        ->exec();
    for (QWidget* button : {ui->button_firmware, ui->button_send2, ui->button_backup2})
        button->setEnabled(true);
    backup_ungrey_editor_buttons(true);
    ui->label->setText(QStringLiteral(" "));
    // A dated backup names no tree item, and no library item shows it. A
    // cut-off one's folder was shown when the line went.
    if (settled.earlier_kept && !dated)
        show_kept_backup();
    else if (!dated && !cut_off)
        show_ended_backup_folder();
    disconnect_action();
}

bool sorvex_gui::do_you_care_for_last_export_import(QString path)
{
    bool abort = false;
    const auto take_out_top_level = [this](const QString& text) {
        for (int i = ui->list_pc->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* item = ui->list_pc->topLevelItem(i);
            if (item->childCount() > 0 && item->text(0) == text)
                delete ui->list_pc->takeTopLevelItem(i);
        }
    };
    // A folder that the backup dialog has just made held no export: the
    // record names one that has gone since.
    if (path != folder_made_for_backup && get_last_export_file() == path) {
        abort = !message_box_executor_2choices(QString(),
            QStringLiteral("THIS WAS THE LAST EXPORT\nARE YOU SURE YOU WANT TO REPLACE IT? "),
            QString());
        if (!abort)
            take_out_top_level(QStringLiteral("LAST EXPORT"));
    }
    if (path == get_last_import_v2_file())
        take_out_top_level(QStringLiteral("LAST IMPORT"));
    qDebug() << "was last:" << abort;
    return abort;
}

std::optional<QString> sorvex_gui::get_last_export_file()
{
    QFile record(dataFolder + QStringLiteral("/drafts/last_export_file.txt"));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString path = QString::fromUtf8(record.readAll());
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

void sorvex_gui::set_last_export_file(QString path)
{
    QSaveFile record(dataFolder + QStringLiteral("/drafts/last_export_file.txt"));
    if (record.open(QIODevice::WriteOnly)) {
        record.write(path.toUtf8());
        record.commit();
    }
}

QString sorvex_gui::get_last_import_v2_file()
{
    return dataFolder + QStringLiteral("/drafts/last_import_v2");
}
