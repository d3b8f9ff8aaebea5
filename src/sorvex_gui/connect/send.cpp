// The editor page's SEND: the working directory, as a batch of 256 presets,
// into the instrument one preset at a time; the batch is kept on disk as the
// last sent one, which the next start shows.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

constexpr int send_timeout_ms = 20000;
// The instrument answers each preset once, and an import answer names no
// preset: one answer too many (a repeated one) shifts every later answer onto
// the preset after its own, and shows only when the surplus arrives. So the
// send is done only once the line has stayed quiet after the last answer for
// twice the longest time an answer took, and at least this long.
constexpr int quiet_after_send_ms = 250;

} // namespace

bool sorvex_gui::on_button_send_clicked()
{
    current_preset_id = 0;
    const auto port = begin_port_workflow();
    if (!port)
        return true;
    if (!message_box_executor_2choices(QStringLiteral("IMPORT TO SORVEX"),
            QStringLiteral("THIS ACTION WILL OVERWRITE THE PRESETS IN SORVEX"),
            QStringLiteral("ARE YOU SURE YOU WANT TO PROCEED?")))
        return false;

    ungrey_editor_buttons(false);
    ui->label->setText(QStringLiteral("PREPARING PRESETS"));
    ui->label->repaint();
    lists::list_helper helper;
    current_preset_id = 0;

    auto result = lists::list_helper::make_batch(*ui->list_wd);
    if (const auto* bad = std::get_if<lists::list_helper::batch_failure>(&result)) {
        const auto& [position, path, reason] = *bad;
        message_box_core(
            QStringLiteral("ERROR"), preset_sets::bad_slot_text(position, path, reason), QString())
            ->exec();
        ungrey_editor_buttons(true);
        ui->label->setText(QStringLiteral(" "));
        return false;
    }
    const auto& batch = std::get<lists::list_helper::batch>(result);

    const QString last_batch = get_last_import_v2_file();
    QDir().mkpath(dataFolder + QStringLiteral("/drafts"));
    // The last sent batch is what the next start shows: a send that could
    // not keep it does not start.
    if (!save_a_batch(batch, last_batch)) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("SEND FAILED"),
            QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(last_batch))
            ->exec();
        ungrey_editor_buttons(true);
        ui->label->setText(QStringLiteral(" "));
        return false;
    }
    presets_to_send.assign(batch.begin(), batch.end());
    longest_answer_ms = 0;
    updater_transfer = false;

    bind_port(*port);
    send_preset(current_preset_id);
    return true;
}

void sorvex_gui::send_preset(std::size_t index)
{
    current_msg = preset_helper::byte_array_to_sys(
        preset_helper::preset_to_byteArray(presets_to_send.at(index)));
    writer.write_import(current_msg);
    await(updater_transfer ? awaited_answer::updater_import : awaited_answer::preset_import);
    wait_to_send->start(send_timeout_ms);
    since_preset_sent.start();
}

bool sorvex_gui::sending(awaited_answer import) const
{
    const bool quiet_wait_of_this_send = wait_to_confirm->isActive()
        && updater_transfer == (import == awaited_answer::updater_import);
    return awaited == import || quiet_wait_of_this_send;
}

void sorvex_gui::reject_stray_import_answer(awaited_answer import)
{
    if (sending(import))
        abandon_send(QStringLiteral("UNEXPECTED ANSWER FROM SORVEX"));
}

void sorvex_gui::abandon_send(const QString& why)
{
    awaited = awaited_answer::nothing;
    current_preset_id = 0;
    wait_to_send->stop();
    wait_to_confirm->stop();
    if (updater_transfer) {
        end_restore(QStringLiteral("ERROR\nRESTORE TERMINATED"));
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("RESTORE FAILED"), why)->exec();
        return;
    }
    ungrey_editor_buttons(true);
    ui->label->setText(QString());
    disconnect_action();
    message_box_core(QStringLiteral("ERROR"), QStringLiteral("SEND FAILED"), why)->exec();
}

void sorvex_gui::on_preset_import_succeeded()
{
    if (!answers(awaited_answer::preset_import)) {
        reject_stray_import_answer(awaited_answer::preset_import);
        return;
    }
    import_answered();
    ++current_preset_id;
    qDebug() << "Import " << current_preset_id << "and" << presets_to_send.size();
    ui->label->setText(QStringLiteral("SENDING PRESET:\n%1/256").arg(current_preset_id));
    send_next_or_wait(current_preset_id);
}

void sorvex_gui::import_answered()
{
    awaited = awaited_answer::nothing;
    longest_answer_ms = std::max(longest_answer_ms, since_preset_sent.elapsed());
    wait_to_send->stop();
}

void sorvex_gui::send_next_or_wait(std::size_t answered)
{
    if (answered >= presets_to_send.size()) {
        wait_to_confirm->start(
            int(std::clamp<qint64>(2 * longest_answer_ms, quiet_after_send_ms, send_timeout_ms)));
        return;
    }
    send_preset(answered);
}

void sorvex_gui::send_confirmed()
{
    if (updater_transfer) {
        end_restore(QStringLiteral("RESTORE SUCCEEDED"));
        return;
    }
    ui->label->setText(QString());
    ungrey_editor_buttons(true);
    message_box_core(
        QStringLiteral("NOTIFICATION"), QStringLiteral("ALL PRESETS RESTORED"), QString())
        ->exec();
    current_preset_id = 0;
    disconnect_action();
}

void sorvex_gui::on_preset_import_failed()
{
    if (!answers(awaited_answer::preset_import)) {
        reject_stray_import_answer(awaited_answer::preset_import);
        return;
    }
    import_answered();
    ++current_preset_id;
    qDebug() << presets_to_send.size() << "THE SIZE OF THE LIST";
    ungrey_editor_buttons(true);
    ui->label->setText(QString());
    disconnect_action();
    message_box_core(QStringLiteral("ERROR"),
        QStringLiteral("FAILED TO SEND PRESET NUMBER %1\nPROBABLY IT MISSES SOME "
                       "MANDATORY PARAMETERS")
            .arg(current_preset_id),
        QString())
        ->exec();
}

void sorvex_gui::send_nacked()
{
    current_preset_id = 0;
    awaited = awaited_answer::nothing;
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

template bool sorvex_gui::save_a_batch(const std::array<proto::Preset, 256>&, QString);
template bool sorvex_gui::save_a_batch(const std::vector<proto::Preset>&, QString);
