// The editor page's BACKUP: all 256 presets of the instrument into a bank set
// folder of the documents folder, one request at a time, naming the device
// list (and the folder's library item) as they arrive.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int backup_timeout_ms = 10000;
// How often a flowing answer winds the time-out again: often enough that a
// stalled answer fails close to 10 s after its last byte, rarely enough to
// cost nothing per byte.
constexpr int rewind_interval_ms = 100;

const QString documents_name = QStringLiteral("Sorvex Preset Manager");

bool holds_files(const QString& folder)
{
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return it.hasNext();
}

// A failure's box says when the folder still holds the backup made before.
QString with_kept_note(const QString& extra, const QDir& folder)
{
    const QString note
        = QStringLiteral("THE EARLIER BACKUP IN ") + folder.dirName() + QStringLiteral(" IS KEPT");
    return extra.isEmpty() ? note : extra + QLatin1Char('\n') + note;
}

} // namespace

void sorvex_gui::init_preset_handlers()
{
    sysex_parser& parser = reader.message_handler;
    parser.set_preset_export_start_listener([this] { on_preset_export_start(); });
    parser.set_preset_export_end_listener([this] { on_preset_export_end(); });
    parser.set_preset_export_data_listener(
        [this](zentorix::writable_byte_span bytes) { on_preset_export_data(bytes); });
    parser.set_preset_export_request_nacked_listener([this] { on_preset_export_request_nacked(); });
    parser.set_preset_import_succeeded_listener([this] { on_preset_import_succeeded(); });
    parser.set_preset_import_failed_listener([this] { on_preset_import_failed(); });
    parser.set_message_interrupted_listener(
        [this](sysex_parser::sysex_command command) { on_message_interrupted(command); });
}

bool sorvex_gui::on_button_backup_clicked()
{
    if (comm_state != communication_states::not_connected) {
        close_firmware_connection();
        return false;
    }
    if (ui->button_backup->text() == QLatin1String("CANCEL")) {
        // The answer already asked for is still awaited; it ends the backup.
        backup_ungrey_editor_buttons(true);
        wait_to_backup->stop();
        // The folder is settled now, not with that answer: the controls are
        // back, and another backup may start before it comes.
        if (settle_backup_folder())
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

    QDir().mkpath(documentsFolder);
    const QString path = documentsFolder + QLatin1Char('/') + folder_name;
    if (do_you_care_for_last_export_import(path))
        return false;

    current_preset_id = 0;
    updater_transfer = false;
    backupFolder = std::make_unique<QDir>(path);
    const QString folder = backupFolder->absolutePath();
    settle_cut_off_backup();
    if (!keep_working_directory_out_of(folder))
        return false;
    // The backup is written beside its folder and takes the folder's place
    // only once it is complete: until then an earlier backup there stays
    // whole, whatever happens to this one.
    backup_replacement = std::make_unique<folder_replacement>(folder);
    if (!backup_replacement->begin(preset_helper::bank_folders())) {
        backup_replacement.reset();
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("BACKUP FAILED"),
            QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(folder))
            ->exec();
        return false;
    }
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

    bind_port(port);
    if (m_serial->isOpen())
        qDebug() << "Able to open";

    writer.write_export_request("00000000");
    await(awaited_answer::preset_export);
    wait_to_backup->start(backup_timeout_ms);
    return true;
}

void sorvex_gui::await(awaited_answer answer)
{
    awaited = answer;
    request_read = reader.reads();
}

bool sorvex_gui::same_message(awaited_answer a, awaited_answer b)
{
    const auto message = [](awaited_answer answer) {
        switch (answer) {
        case awaited_answer::updater_export:
            return awaited_answer::preset_export;
        case awaited_answer::updater_import:
            return awaited_answer::preset_import;
        default:
            return answer;
        }
    };
    return message(a) == message(b);
}

bool sorvex_gui::answers(awaited_answer answer)
{
    if (awaited != answer || reader.message_began_in() <= request_read)
        return false;
    // Owed to the workflow before, of either page: the same message.
    if (stale_answer != awaited_answer::nothing && same_message(stale_answer, answer)) {
        stale_answer = awaited_answer::nothing;
        return false;
    }
    return true;
}

void sorvex_gui::on_preset_export_start()
{
    // The same on both pages: the backup of either may await it.
    receiving_export
        = answers(awaited == awaited_answer::updater_export ? awaited_answer::updater_export
                                                            : awaited_answer::preset_export);
    if (!receiving_export)
        return;
    current_msg.clear();
    if (current_preset_id <= 255 && wait_to_backup->isActive()) {
        wait_to_backup->start(backup_timeout_ms);
        since_backup_timer_wound.start();
    }
}

void sorvex_gui::on_preset_export_data(zentorix::writable_byte_span bytes)
{
    if (!receiving_export)
        return;
    current_msg.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    if (wait_to_backup->isActive() && since_backup_timer_wound.elapsed() >= rewind_interval_ms) {
        wait_to_backup->start(backup_timeout_ms);
        since_backup_timer_wound.start();
    }
}

void sorvex_gui::on_preset_export_end()
{
    if (!receiving_export || awaited != awaited_answer::preset_export)
        return;
    receiving_export = false;
    awaited = awaited_answer::nothing;
    // The answer is complete; the next request winds the timer again.
    wait_to_backup->stop();

    if (ui->button_backup->text() == QLatin1String("BACKUP")) {
        qDebug() << "No more requests";
        current_preset_id = 0;
        ui->button_toggler->setEnabled(true);
        active_info_box.finish(info_box::state::action);
        active_info_box.take_notification_action(QString(), QStringLiteral("BACKUP CANCELED"));
        rescan_library(true);
        ui->list_pc->repaint();
        disconnect_action();
        return;
    }

    // Only the preset asked for is written: bytes that are no preset, or a
    // preset of another slot, end the backup like a refusal.
    const auto preset = preset_helper::byteArray_to_preset(current_msg);
    if (!preset || preset->id() != current_preset_id) {
        qDebug() << "preset id:" << (preset ? int(preset->id()) : -1) << "at ending of receive";
        abandon_backup(QStringLiteral("CONNECTION ERROR"),
            QStringLiteral("SOMETHING WENT WRONG..."), QString());
        return;
    }
    proto::Preset received = *preset;
    qDebug() << "preset id:" << received.id() << "at ending of receive";
    if (!preset_to_text(received)) {
        abandon_backup(QStringLiteral("ERROR"), QStringLiteral("BACKUP FAILED"),
            QStringLiteral("CANNOT WRITE ")
                + QDir::toNativeSeparators(preset_helper::file_path(
                    backupFolder->absolutePath(), received.id(), received.name())));
        return;
    }
    filler.next(received.name());
    if (parent_on_pc)
        filler_pc.next(received.name());

    if (received.id() <= 254) {
        ui->label->setText(QStringLiteral("RECEIVING PRESET:\n%1/256").arg(received.id() + 1));
        request_next();
    } else {
        finish_backup();
    }
}

void sorvex_gui::finish_backup()
{
    // Synced and swapped in before the box: once "BACKUP FINISHED" shows, the
    // backup is on disk in its folder.
    if (!backup_replacement || !backup_replacement->commit()) {
        abandon_backup(QStringLiteral("ERROR"), QStringLiteral("BACKUP FAILED"),
            QStringLiteral("CANNOT WRITE ")
                + QDir::toNativeSeparators(backupFolder->absolutePath()));
        return;
    }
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

void sorvex_gui::on_preset_export_request_nacked()
{
    if (!answers(awaited_answer::preset_export))
        return;
    abandon_backup(
        QStringLiteral("CONNECTION ERROR"), QStringLiteral("SOMETHING WENT WRONG..."), QString());
}

void sorvex_gui::abandon_backup(const QString& title, const QString& text, const QString& extra)
{
    awaited = awaited_answer::nothing;
    receiving_export = false;
    wait_to_backup->stop();
    const bool kept = settle_backup_folder();
    message_box_core(title, text, kept ? with_kept_note(extra, *backupFolder) : extra)->exec();
    if (kept)
        show_kept_backup();
    else
        filler.reset(backupFolder->absolutePath(), QTreeWidgetItemIterator(ui->list_sorvex));
    backup_ungrey_editor_buttons(true);
    disconnect_action();
}

bool sorvex_gui::settle_backup_folder()
{
    if (!backup_replacement)
        return false;
    const bool earlier = backup_replacement->replaces_content();
    if (backup_replacement->active() && (earlier || !backup_replacement->commit()))
        backup_replacement->abandon();
    backup_replacement.reset();
    return earlier;
}

void sorvex_gui::settle_cut_off_backup()
{
    if (!wait_to_backup->isActive())
        return;
    wait_to_backup->stop();
    settle_failed_backup_folder();
}

bool sorvex_gui::settle_failed_backup_folder()
{
    // Slot 0 is still awaited: nothing arrived.
    if (current_preset_id == 0 && backup_replacement)
        backup_replacement->abandon();
    return settle_backup_folder();
}

void sorvex_gui::show_kept_backup()
{
    filler.reset(backupFolder->absolutePath(), QTreeWidgetItemIterator(ui->list_sorvex));
    rescan_library(true);
}

void sorvex_gui::request_next()
{
    qDebug() << "req next" << current_preset_id;
    if (current_preset_id > 254)
        return;
    ++current_preset_id;
    const quint16 slot = current_preset_id;
    QByteArray nibbles;
    for (const int shift : {0, 4, 8, 12})
        nibbles.append(char((slot >> shift) & 0x0F));
    writer.write_prenibled(nibbles);
    await(updater_transfer ? awaited_answer::updater_export : awaited_answer::preset_export);
    wait_to_backup->start(backup_timeout_ms);
}

bool sorvex_gui::preset_to_text(proto::Preset& preset)
{
    if (!backup_replacement || !backup_replacement->active())
        return false;
    // Left to the disk's own pace: the whole backup is synced once, before
    // it takes its folder's place.
    const QString folder = backup_replacement->scratch();
    const QString file_name = preset_helper::file_name(preset.id(), preset.name());
    const QString drafts_bank
        = dataFolder + QStringLiteral("/drafts/") + preset_helper::bank_folder(preset.id());
    qDebug() << "saved also on drafts location:" << drafts_bank + '/';
    if (!preset_helper::preset_to_text(preset, folder, preset_helper::durability::deferred))
        return false;
    // The drafts bank folders are the user's to create; an existing file is
    // never replaced, and nothing is written through a link out of the data
    // folder. Look first: QFile::copy makes and syncs a whole copy in the
    // temporary folder before it finds there is nowhere to put it, which
    // would double the cost of every received preset.
    const QFileInfo drafts_info(drafts_bank);
    const QString copy = drafts_bank + '/' + file_name;
    if (drafts_info.isDir() && !drafts_info.isSymLink() && !QFileInfo::exists(copy))
        QFile::copy(preset_helper::file_path(folder, preset.id(), preset.name()), copy);
    return true;
}

void sorvex_gui::backup_nacked()
{
    const bool nothing_received = current_preset_id == 0;
    // Settled while the counter still tells whether anything arrived: a new
    // folder that received nothing is never made, rather than made, synced
    // and removed again.
    const bool kept = settle_failed_backup_folder();
    current_preset_id = 0;
    awaited = awaited_answer::nothing;
    receiving_export = false;
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), QStringLiteral("ERROR\nBACKUP FAILED"));
    message_box_core(QString(), QStringLiteral("ERROR BACKUP FAILED"),
        kept ? with_kept_note(QString(), *backupFolder) : QString())
        ->exec();
    for (QWidget* button : {ui->button_firmware, ui->button_send2, ui->button_backup2})
        button->setEnabled(true);
    backup_ungrey_editor_buttons(true);
    ui->label->setText(QStringLiteral(" "));
    // A dated backup names no tree item, and no library item shows it.
    if (kept && !updater_transfer)
        show_kept_backup();
    disconnect_action();
    wait_to_backup->stop();
    // Only a folder this backup left empty goes: one that holds files (an
    // earlier backup) stays.
    if (backupFolder && nothing_received && backupFolder->exists()
        && !holds_files(backupFolder->absolutePath()))
        folder_safety::remove_tree(backupFolder->absolutePath());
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
    if (get_last_export_file() == path) {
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
