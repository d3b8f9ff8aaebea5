// Sending a preset list, for the editor page's SEND and the updater page's
// RESTORE: one preset in flight at a time, the instrument's answers heard by
// each page's listeners, the wait for the line to stay quiet after the last
// answer, the shared time-out, and the batch kept on disk. Whether an answer
// is the one to the preset in flight is the session's to say; each page's
// press and endings are in send.cpp and restore.cpp.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/updater_sets.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

using verdict = transfer_session::verdict;
using transfer = transfer_session::transfer;

} // namespace

void sorvex_gui::send_preset(std::size_t index)
{
    current_msg = preset_helper::byte_array_to_sys(
        preset_helper::preset_to_byteArray(presets_to_send.at(index)));
    writer.write_import(current_msg);
    session.sent_preset(reader.reads());
    wait_to_send->start(transfer_limits::import_answer);
    since_preset_sent.start();
}

void sorvex_gui::on_preset_import_succeeded()
{
    handle_import_answer(listener_page::editor, true);
}

void sorvex_gui::on_preset_import_failed()
{
    handle_import_answer(listener_page::editor, false);
}

void sorvex_gui::on_preset_import_succeeded_updater()
{
    handle_import_answer(listener_page::updater, true);
}

void sorvex_gui::on_preset_import_failed_updater()
{
    handle_import_answer(listener_page::updater, false);
}

void sorvex_gui::handle_import_answer(listener_page heard_on, bool taken)
{
    switch (session.heard(
        heard_on, transfer_session::message::import_answer, reader.message_began_in())) {
    case verdict::answer:
        break;
    case verdict::stray:
        // An answer to no preset in flight: from here on answers and presets
        // may have come apart, so the send fails rather than trust them.
        fail_sending(QStringLiteral("UNEXPECTED ANSWER FROM SORVEX"));
        return;
    default:
        return;
    }
    import_answered();
    if (session.running() == transfer::restore) {
        ++preset_to_send_index;
        const auto answered = std::size_t(preset_to_send_index - presets_to_send.begin());
        if (!taken) {
            qDebug() << "NEXT FAILED";
            fail_restore(QString());
            return;
        }
        // The end is tested before the next preset is read. The progress
        // counts by the slot of the preset in flight, as its file gave it.
        if (answered < presets_to_send.size())
            active_info_box.take_important_action(
                updater_sets::progress_text(preset_to_send_index->id() + 1), false);
        send_next_or_wait(answered);
        return;
    }
    ++current_preset_id;
    if (!taken) {
        qDebug() << presets_to_send.size() << "THE SIZE OF THE LIST";
        fail_send(QString());
        return;
    }
    qDebug() << "Import " << current_preset_id << "and" << presets_to_send.size();
    ui->label->setText(QStringLiteral("SENDING PRESET:\n%1/256").arg(current_preset_id));
    send_next_or_wait(current_preset_id);
}

void sorvex_gui::import_answered()
{
    longest_answer_ms = std::max(longest_answer_ms, since_preset_sent.elapsed());
    wait_to_send->stop();
}

void sorvex_gui::send_next_or_wait(std::size_t answered)
{
    if (answered < presets_to_send.size()) {
        send_preset(answered);
        return;
    }
    session.sent_all_presets();
    const std::chrono::milliseconds longest(longest_answer_ms);
    wait_to_confirm->start(std::clamp<std::chrono::milliseconds>(
        2 * longest, transfer_limits::quiet_after_send, transfer_limits::import_answer));
}

void sorvex_gui::send_confirmed()
{
    if (session.running() == transfer::restore)
        finish_restore();
    else
        finish_send();
}

void sorvex_gui::fail_sending(const QString& why)
{
    if (session.running() == transfer::restore)
        fail_restore(why);
    else
        fail_send(why);
}

void sorvex_gui::send_nacked()
{
    session.end();
    current_preset_id = 0;
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), QStringLiteral("ERROR\nSEND FAILED"));
    message_box_core(QString(), QStringLiteral("SEND FAILED"), QString())->exec();
    for (QWidget* button : {ui->button_firmware, ui->button_send2, ui->button_backup2})
        button->setEnabled(true);
    ui->label->setText(QString());
    ungrey_editor_buttons(true);
    disconnect_action();
    wait_to_send->stop();
}

template <typename T> bool sorvex_gui::save_a_batch(const T& batch, QString folder)
{
    backupFolder = std::make_unique<QDir>(folder);
    // Written beside its folder, the batch takes the folder's place only once
    // it is complete: one that cannot be written leaves the batch before it
    // as it was. (A broken last batch would be what the next start moves over
    // the batch it keeps from the session before, and then cannot load.)
    return preset_sets::write_bank_set(batch.data(), batch.size(), backupFolder->absolutePath());
}

template bool sorvex_gui::save_a_batch(const lists::list_helper::batch&, QString);
template bool sorvex_gui::save_a_batch(const std::vector<proto::Preset>&, QString);
