// The editor page's SEND: the working directory, as a batch of 256 presets,
// into the instrument one preset at a time; the batch is kept on disk as the
// last sent one, which the next start shows. Here are its press and its
// endings; sending the presets is preset_sending.cpp's.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "ui_mainwindow.h"

#include <QTimer>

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

    session.begin(transfer_session::transfer::send);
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
        session.end();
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
        // Refused whole when a preset would not read back: the box names it.
        const auto too_large = preset_sets::first_too_large(batch.data(), batch.size());
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("SEND FAILED"),
            too_large ? preset_sets::too_large_text(*too_large + 1, batch[*too_large].name())
                      : QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(last_batch))
            ->exec();
        session.end();
        ungrey_editor_buttons(true);
        ui->label->setText(QStringLiteral(" "));
        return false;
    }
    // The next start shows this batch, renames and all, whatever becomes of
    // the send: closing loses nothing the user arranged from here on.
    working_directory_changed = false;
    presets_to_send.assign(batch.begin(), batch.end());
    longest_answer_ms = 0;

    if (!bind_port(*port)) {
        fail_send(cannot_open(*port));
        return false;
    }
    send_preset(current_preset_id);
    return true;
}

void sorvex_gui::finish_send()
{
    session.end();
    ui->label->setText(QString());
    ungrey_editor_buttons(true);
    message_box_core(
        QStringLiteral("NOTIFICATION"), QStringLiteral("ALL PRESETS RESTORED"), QString())
        ->exec();
    current_preset_id = 0;
    disconnect_action();
}

void sorvex_gui::fail_send(const QString& why)
{
    session.end();
    wait_to_send->stop();
    wait_to_confirm->stop();
    ungrey_editor_buttons(true);
    ui->label->setText(QString());
    disconnect_action();
    if (why.isEmpty()) {
        // Refused: the counter is the preset's number, counted from 1.
        message_box_core(QStringLiteral("ERROR"),
            QStringLiteral("FAILED TO SEND PRESET NUMBER %1\nPROBABLY IT MISSES SOME "
                           "MANDATORY PARAMETERS")
                .arg(current_preset_id),
            QString())
            ->exec();
        return;
    }
    current_preset_id = 0;
    message_box_core(QStringLiteral("ERROR"), QStringLiteral("SEND FAILED"), why)->exec();
}
