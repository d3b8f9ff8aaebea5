// Receiving presets, for the backups of both pages: the listeners each page
// installs, one request at a time, the answer's bytes, one handling of an
// exported preset and what is left of a backup's folder when it ends early. Whether a message is
// the answer awaited is the session's to say; each page's press and endings are in backup.cpp and
// updater_backup.cpp.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/updater_sets.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>

namespace {

using verdict = transfer_session::verdict;
using transfer = transfer_session::transfer;

bool holds_files(const QString& folder)
{
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return it.hasNext();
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
    parser.set_message_interrupted_listener([this](sysex_parser::sysex_command command) {
        on_message_interrupted(listener_page::editor, command);
    });
}

void sorvex_gui::init_preset_handlers2()
{
    // The export start and data listeners are the same on both pages.
    sysex_parser& parser = reader.message_handler;
    parser.set_preset_export_end_listener([this] { on_preset_export_end_updater(); });
    parser.set_preset_export_request_nacked_listener(
        [this] { on_preset_export_request_nacked_updater(); });
    parser.set_preset_import_succeeded_listener([this] { on_preset_import_succeeded_updater(); });
    parser.set_preset_import_failed_listener([this] { on_preset_import_failed_updater(); });
    parser.set_message_interrupted_listener([this](sysex_parser::sysex_command command) {
        on_message_interrupted(listener_page::updater, command);
    });
}

void sorvex_gui::request_next()
{
    qDebug() << "req next" << current_preset_id;
    if (current_preset_id >= transfer_limits::last_slot)
        return;
    ++current_preset_id;
    writer.write_prenibled(preset_helper::slot_to_sys(current_preset_id));
    session.asked_export(current_preset_id, reader.reads());
    wait_to_backup->start(transfer_limits::export_answer);
}

void sorvex_gui::on_preset_export_start()
{
    if (!session.export_begins(shown_page(), reader.message_began_in()))
        return;
    current_msg.clear();
    if (wait_to_backup->isActive()) {
        wait_to_backup->start(transfer_limits::export_answer);
        since_backup_timer_wound.start();
        wait_for_export_end->start(transfer_limits::whole_export);
    }
}

void sorvex_gui::on_preset_export_data(zentorix::writable_byte_span bytes)
{
    if (!session.collecting())
        return;
    current_msg.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    if (wait_to_backup->isActive()
        && since_backup_timer_wound.elapsed() >= transfer_limits::export_rewind.count()) {
        wait_to_backup->start(transfer_limits::export_answer);
        since_backup_timer_wound.start();
    }
}

void sorvex_gui::on_preset_export_end()
{
    handle_export_end(listener_page::editor);
}

void sorvex_gui::on_preset_export_end_updater()
{
    handle_export_end(listener_page::updater);
}

void sorvex_gui::on_preset_export_request_nacked()
{
    handle_export_refused(listener_page::editor);
}

void sorvex_gui::on_preset_export_request_nacked_updater()
{
    handle_export_refused(listener_page::updater);
}

void sorvex_gui::handle_export_end(listener_page heard_on)
{
    wait_for_export_end->stop();
    const auto preset
        = session.collecting() ? preset_helper::byteArray_to_preset(current_msg) : std::nullopt;
    const auto slot = preset ? std::optional<std::uint32_t>(preset->id()) : std::nullopt;
    switch (session.export_ends(heard_on, slot)) {
    case verdict::answer:
        break;
    case verdict::cancelled:
        finish_cancelled_backup();
        return;
    case verdict::stray:
        // Only the preset asked for is written: bytes that are no preset, or
        // a preset of another slot, end the backup like a refusal.
        qDebug() << "preset id:" << (slot ? int(*slot) : -1) << "asked for" << session.asked_slot();
        fail_receiving(QString());
        return;
    case verdict::owed:
        qDebug() << "dropped the answer owed to an earlier request for slot"
                 << (slot ? int(*slot) : -1);
        return;
    case verdict::not_ours:
        return;
    }
    // The answer is complete; the next request winds the timer again.
    wait_to_backup->stop();
    proto::Preset received = *preset;
    qDebug() << "preset id:" << received.id() << "at ending of receive";
    if (int error = 0; !preset_to_text(received, error)) {
        fail_receiving(preset_sets::with_system_reason(QStringLiteral("CANNOT WRITE ")
                + QDir::toNativeSeparators(preset_helper::file_path(
                    backupFolder->absolutePath(), received.id(), received.name())),
            error));
        return;
    }
    const bool last = received.id() >= transfer_limits::last_slot;
    const bool dated = session.running() == transfer::dated_backup;
    if (dated) {
        active_info_box.take_important_action(
            updater_sets::progress_text(current_preset_id + 1), false);
    } else {
        filler.next(received.name());
        if (parent_on_pc)
            filler_pc.next(received.name());
        if (!last)
            ui->label->setText(QStringLiteral("RECEIVING PRESET:\n%1/256").arg(received.id() + 1));
    }
    if (!last)
        request_next();
    else if (dated)
        finish_dated_backup();
    else
        finish_backup();
}

void sorvex_gui::handle_export_refused(listener_page heard_on)
{
    if (session.heard(
            heard_on, transfer_session::message::export_refused, reader.message_began_in())
        == verdict::answer)
        fail_receiving(QString());
}

void sorvex_gui::fail_receiving(const QString& why)
{
    if (session.running() == transfer::dated_backup)
        fail_dated_backup(why);
    else
        fail_backup(why);
}

void sorvex_gui::export_overdue()
{
    // Ended meanwhile, or heard only by the other page's listeners: then it
    // is nobody's to time out.
    if (session.collecting())
        fail_unanswered_backup(QStringLiteral("THE ANSWER OF SORVEX DID NOT END"));
}

bool sorvex_gui::preset_to_text(proto::Preset& preset, int& error)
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
    // A file that cannot be written fails at its open or its write; only
    // calls that succeed follow, so errno still says why.
    errno = 0;
    if (!preset_helper::preset_to_text(preset, folder, preset_helper::durability::deferred)) {
        error = errno;
        return false;
    }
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

QString sorvex_gui::with_remains(const QString& why, const backup_remains& remains)
{
    // By the folder's own name: the set's, as the library shows it, or the
    // dated folder's.
    const QString name = QFileInfo(remains.folder).fileName();
    QString left;
    if (remains.earlier_kept)
        left = QStringLiteral("THE EARLIER BACKUP IN ") + name + QStringLiteral(" IS KEPT");
    else if (remains.presets_kept == 1)
        left = QStringLiteral("1 PRESET KEPT IN ") + name;
    else if (remains.presets_kept > 1)
        left = QStringLiteral("%1 PRESETS KEPT IN ").arg(remains.presets_kept) + name;
    if (why.isEmpty() || left.isEmpty())
        return why + left;
    return why + QLatin1Char('\n') + left;
}

sorvex_gui::backup_remains sorvex_gui::settle_backup_folder()
{
    if (!backup_replacement)
        return {};
    backup_remains remains{backupFolder->absolutePath()};
    remains.earlier_kept = backup_replacement->replaces_content();
    if (backup_replacement->active()) {
        // Every request before the one awaited was answered, and its preset
        // written: that many are kept once the folder takes them.
        if (remains.earlier_kept || !backup_replacement->commit())
            backup_replacement->abandon();
        else
            remains.presets_kept = current_preset_id;
    }
    backup_replacement.reset();
    return remains;
}

sorvex_gui::backup_remains sorvex_gui::settle_failed_backup_folder()
{
    if (!backup_replacement)
        return {};
    // Slot 0 is still awaited: nothing arrived.
    const bool nothing_received = current_preset_id == 0;
    if (nothing_received)
        backup_replacement->abandon();
    const backup_remains remains = settle_backup_folder();
    // Nor does the folder that the backup dialog made for it stay behind,
    // empty; one that holds files (an earlier backup) does.
    const QString folder = backupFolder->absolutePath();
    const QFileInfo info(folder);
    if (nothing_received && info.isDir() && !info.isSymLink() && !holds_files(folder))
        folder_safety::remove_tree(folder);
    return remains;
}

void sorvex_gui::settle_cut_off_backup()
{
    const bool dated = session.running() == transfer::dated_backup;
    const bool backup = dated || session.running() == transfer::editor_backup;
    if (!backup || !session.cut_off())
        return;
    // Nothing more can arrive, so what has is settled now: the next press
    // may reset the counter, point backupFolder elsewhere or make its own
    // scratch folder beside this one's.
    const backup_remains remains = settle_failed_backup_folder();
    const bool kept_any = remains.earlier_kept || remains.presets_kept > 0;
    cut_off_kept_in = kept_any ? remains.folder : QString();
    cut_off_presets_kept = remains.presets_kept;
    // The presets the lists named were not kept.
    if (remains.earlier_kept && !dated)
        show_kept_backup();
    else if (!dated)
        show_ended_backup_folder();
}
