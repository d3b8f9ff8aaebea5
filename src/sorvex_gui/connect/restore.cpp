// The updater page's RESTORE: the newest dated backup, or the factory set,
// into the instrument. It is the editor page's send of another list: each
// preset keeps the slot stored in its file, the list is kept as the last sent
// batch, and the updater page's information box shows how far it got. Here
// are its press and its endings; sending the presets is preset_sending.cpp's.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/preset_dir.h"
#include "sorvex_gui/updater_sets.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>

bool sorvex_gui::on_button_send2_clicked()
{
    const auto port = begin_port_workflow();
    if (!port)
        return true;
    presets_to_send.clear();

    const QString datesaves = dataFolder + QStringLiteral("/datesaves");
    const auto newest = updater_sets::newest_backup(datesaves);
    QString source;
    if (newest) {
        source = datesaves + QLatin1Char('/') + *newest;
    } else {
        if (!message_box_executor_2choices(QString(), QStringLiteral("NO BACKUP FOUND"),
                QStringLiteral("THE FACTORY PRESETS WILL BE SEND")))
            return false;
        source = shipped_factory();
    }
    for (auto& bank : preset_dir::folder_to_preset_list(source))
        presets_to_send.insert(presets_to_send.end(), std::make_move_iterator(bank.begin()),
            std::make_move_iterator(bank.end()));

    if (const auto question = updater_sets::count_question(presets_to_send.size())) {
        if (!message_box_executor_2choices(QString(), question->text, question->extra))
            return false;
        if (presets_to_send.size() > transfer_limits::slot_count)
            presets_to_send.resize(transfer_limits::slot_count);
    } else {
        qDebug() << (newest ? *newest : QString());
    }
    if (presets_to_send.empty())
        return false;

    session.begin(transfer_session::transfer::restore);
    ungrey_updater_buttons(false);
    // The last sent batch is what the next start shows: a restore that could
    // not keep it does not start.
    const QString last_batch = get_last_import_v2_file();
    QDir().mkpath(dataFolder + QStringLiteral("/drafts"));
    if (!save_a_batch(presets_to_send, last_batch)) {
        session.end();
        ungrey_updater_buttons(true);
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("RESTORE FAILED"),
            QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(last_batch))
            ->exec();
        return false;
    }

    longest_answer_ms = 0;
    preset_to_send_index = presets_to_send.begin();
    active_info_box.take_important_action(
        updater_sets::progress_text(presets_to_send.front().id() + 1), true);
    if (!bind_port(*port)) {
        fail_restore(cannot_open(*port));
        return false;
    }
    send_preset(0);
    return true;
}

void sorvex_gui::finish_restore()
{
    session.end();
    show_restore_outcome(QStringLiteral("RESTORE SUCCEEDED"));
}

void sorvex_gui::fail_restore(const QString& why)
{
    session.end();
    current_preset_id = 0;
    wait_to_send->stop();
    wait_to_confirm->stop();
    show_restore_outcome(QStringLiteral("ERROR\nRESTORE TERMINATED"));
    if (!why.isEmpty())
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("RESTORE FAILED"), why)->exec();
}

void sorvex_gui::show_restore_outcome(const QString& outcome)
{
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), outcome);
    ungrey_updater_buttons(true);
    disconnect_action();
}
