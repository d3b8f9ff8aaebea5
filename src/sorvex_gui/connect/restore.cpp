// The updater page's RESTORE: the newest dated backup, or the factory set,
// into the instrument. It is the editor page's send of another list: each
// preset keeps the slot stored in its file, the list is kept as the last sent
// batch, and the updater page's information box shows how far it got.
#include "sorvex_gui/sorvex_gui.h"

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
        if (presets_to_send.size() > updater_sets::slot_count)
            presets_to_send.resize(updater_sets::slot_count);
    } else {
        qDebug() << (newest ? *newest : QString());
    }
    if (presets_to_send.empty())
        return false;

    ungrey_updater_buttons(false);
    // The last sent batch is what the next start shows: a restore that could
    // not keep it does not start.
    const QString last_batch = get_last_import_v2_file();
    QDir().mkpath(dataFolder + QStringLiteral("/drafts"));
    if (!save_a_batch(presets_to_send, last_batch)) {
        ungrey_updater_buttons(true);
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("RESTORE FAILED"),
            QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(last_batch))
            ->exec();
        return false;
    }

    updater_transfer = true;
    longest_answer_ms = 0;
    preset_to_send_index = presets_to_send.begin();
    active_info_box.take_important_action(
        updater_sets::progress_text(presets_to_send.front().id() + 1), true);
    bind_port(*port);
    send_preset(0);
    return true;
}

// An answer counts here only when the restore asked for it: an import
// acknowledgement that another workflow awaits, or that nobody asked for,
// must never send a further preset nor end a send. One that comes while the
// restore runs fails it: answers and presets may have come apart.

void sorvex_gui::on_preset_import_succeeded_updater()
{
    if (!answers(awaited_answer::updater_import)) {
        reject_stray_import_answer(awaited_answer::updater_import);
        return;
    }
    import_answered();
    ++preset_to_send_index;
    const auto answered = std::size_t(preset_to_send_index - presets_to_send.begin());
    // The end is tested before the next preset is read. The progress counts
    // by the slot of the preset in flight, as its file gave it.
    if (answered < presets_to_send.size())
        active_info_box.take_important_action(
            updater_sets::progress_text(preset_to_send_index->id() + 1), false);
    send_next_or_wait(answered);
}

void sorvex_gui::on_preset_import_failed_updater()
{
    if (!answers(awaited_answer::updater_import)) {
        reject_stray_import_answer(awaited_answer::updater_import);
        return;
    }
    import_answered();
    ++preset_to_send_index;
    qDebug() << "NEXT FAILED";
    end_restore(QStringLiteral("ERROR\nRESTORE TERMINATED"));
}

void sorvex_gui::end_restore(const QString& outcome)
{
    active_info_box.finish(info_box::state::action);
    active_info_box.take_notification_action(QString(), outcome);
    ungrey_updater_buttons(true);
    disconnect_action();
}
