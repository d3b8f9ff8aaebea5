// The editor page's SAVE (the working directory as a new set in the documents
// folder) and IMPORT (a folder from elsewhere copied into it). Neither talks
// to the instrument; both end with the library showing the set written, which
// alone is read again: in a library of a thousand sets, a rescan of the whole
// would cost more than the set itself.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/folder_chooser.h"
#include "sorvex_gui/folder_copy.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/save_dialog.h"
#include "sorvex_gui/working_set.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QScopeGuard<std::function<void()>> sorvex_gui::hold_for_folder_write()
{
    // The boxes the press opens, and its wait for the disk, run event loops
    // of their own, in which the controls stay held.
    ungrey_editor_buttons(false);
    ++folder_writes_held;
    return QScopeGuard<std::function<void()>>([this] {
        QTimer::singleShot(0, this, [this] {
            ungrey_editor_buttons(true);
            if (--folder_writes_held > 0 || !cut_off_time_out_held)
                return;
            cut_off_time_out_held = false;
            // Unless a workflow that started meanwhile has ended it.
            if (session.cut_off())
                backup_nacked();
        });
    });
}

bool sorvex_gui::cp_dir(QString source, QString destination)
{
    return copy_preset_folder(source, destination);
}

void sorvex_gui::rescan_and_wait(QPointer<QThread>& slot)
{
    auto scan = std::make_shared<lists::list_helper::path_scan>();
    std::unique_ptr<QThread> owned(
        QThread::create([scan, folder = documentsFolder, known = library_names] {
            *scan = lists::list_helper::scan_path(folder, known);
        }));
    ungrey_editor_buttons(false);
    QThread* thread = owned.release();
    thread->setParent(this);
    // Connected before the start; handled once the waiting slot has returned
    // to the event loop, so the controls stay disabled for its whole run.
    connect(thread, &QThread::finished, this, [this, thread] {
        ungrey_editor_buttons(true);
        thread->deleteLater();
    });
    slot = thread;
    thread->start();
    thread->wait();
    // The rescan replaces every item of the library, a backup folder's too.
    parent_on_pc = nullptr;
    library_names = scan->names;
    lists::list_helper::apply_update(*ui->list_pc, *scan);
    ui->list_pc->repaint();
}

std::optional<lists::list_helper::entry_scan> sorvex_gui::write_in_worker(
    QPointer<QThread>& slot, const QString& name, std::function<bool()> write)
{
    auto written = std::make_shared<std::optional<lists::list_helper::entry_scan>>();
    std::unique_ptr<QThread> owned(QThread::create(
        [written, write = std::move(write), folder = documentsFolder, name, known = library_names] {
            if (write())
                *written = lists::list_helper::scan_entry_of(folder, name, known);
        }));
    QThread* thread = owned.release();
    thread->setParent(this);
    slot = thread;
    // Writing and syncing a set takes longer than the window may stand
    // still. Its loop goes on, without the user's input, which waits until
    // the press has returned: nothing the user does can overtake the set.
    QEventLoop waiting;
    connect(thread, &QThread::finished, &waiting, &QEventLoop::quit);
    thread->start();
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // A quitting application leaves every loop at once: the set is still
    // complete or not there before anything else happens.
    thread->wait();
    thread->deleteLater();
    return std::move(*written);
}

void sorvex_gui::show_written(
    QPointer<QThread>& slot, const lists::list_helper::entry_scan& written)
{
    // A backup names the items of its folder in the library as its presets
    // arrive: until a rescan replaces them, they show what it received, which
    // its folder may no longer hold (a backup cut off keeps an earlier one).
    const bool backup_named_items = filler_pc.folder_item() != nullptr;
    parent_on_pc = nullptr;
    library_names.add(written.scan.names);
    if (backup_named_items || !lists::list_helper::apply_entry(*ui->list_pc, written)) {
        rescan_and_wait(slot);
        return;
    }
    ui->list_pc->repaint();
}

void sorvex_gui::on_button_save_clicked()
{
    lists::list_helper helper;
    QString target;
    {
        save_dialog dialog(this);
        dialog.init(usuzi);
        dialog.set_working_directory_check(
            [this](const QString& folder) { return working_directory_uses(folder); });
        dialog.exec();
        target = dialog.get_res();
    }
    if (target.isEmpty())
        return;

    ui->label->setText(QStringLiteral("SAVING PRESETS..."));
    ui->label->repaint();
    QDir().mkpath(documentsFolder);

    ungrey_editor_buttons(false);
    const auto result = lists::list_helper::make_batch(*ui->list_wd);
    ungrey_editor_buttons(true);
    if (const auto* bad = std::get_if<lists::list_helper::batch_failure>(&result)) {
        const auto& [position, path, reason] = *bad;
        message_box_core(
            QStringLiteral("ERROR"), preset_sets::bad_slot_text(position, path, reason), QString())
            ->exec();
        ui->label->setText(QStringLiteral(" "));
        return;
    }
    const auto& batch = std::get<lists::list_helper::batch>(result);

    const auto fail = [this](const QString& why) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("SAVE FAILED"), why)->exec();
        ui->label->setText(QStringLiteral(" "));
    };
    // What the dialog returns is replaced below: never the documents folder
    // itself, anything outside it, or what a link there points to.
    if (!preset_sets::is_direct_child(documentsFolder, target)
        || preset_sets::entry_at(target) == preset_sets::entry_kind::other)
        return fail(
            QStringLiteral("THE FOLDER ") + native(target) + QStringLiteral(" CANNOT BE REPLACED"));

    // Written beside the set it replaces, on the same disk, which goes only
    // once the new one is complete and on disk in its place.
    qDebug() << "Save a batch" << target;
    const auto held = hold_for_folder_write();
    backupFolder = std::make_unique<QDir>(target);
    // The worker is waited for: the batch and the error outlive it.
    int error = 0;
    const auto written = write_in_worker(worker, QFileInfo(target).fileName(),
        [&batch, &error, folder = backupFolder->absolutePath()] {
            return preset_sets::write_bank_set(batch.data(), batch.size(), folder, &error);
        });
    if (!written) {
        // A set that no reader would take back whole is refused before it
        // is written: the box names the preset that makes it so.
        if (const auto too_large = preset_sets::first_too_large(batch.data(), batch.size()))
            return fail(preset_sets::too_large_text(*too_large + 1, batch[*too_large].name()));
        return fail(preset_sets::with_system_reason(
            QStringLiteral("CANNOT WRITE ") + native(target), error));
    }
    // The set just written holds exactly what the working directory shows;
    // the files it showed may have been the replaced set's.
    point_working_directory_at(working_set::saved_paths(batch.data(), batch.size(), target));
    working_directory_changed = false;
    library_folder_replaced(target);

    message_box_core(QString(), QStringLiteral("SAVE COMPLETED"), QString())->exec();
    ui->label->setText(QString());
    show_written(worker, *written);
}

bool sorvex_gui::on_button_browse_clicked()
{
    const QString chosen
        = folder_chooser::choose(this, QStringLiteral("Select a preset folder "), documentsFolder);
    qDebug() << "DIR NAME" << chosen;

    auto decision = preset_sets::decide_import(chosen, documentsFolder);
    if (decision.result == preset_sets::import_decision::verdict::import) {
        // A link may lead into the library under another name.
        const QString real_chosen = QFileInfo(chosen).canonicalFilePath();
        const QString real_library = QFileInfo(documentsFolder).canonicalFilePath();
        if (!real_chosen.isEmpty() && !real_library.isEmpty()) {
            const auto real = preset_sets::decide_import(real_chosen, real_library);
            if (real.result != preset_sets::import_decision::verdict::import)
                decision.result = real.result;
        }
    }
    const auto cannot_import = [this](const QString& why) {
        message_box_core(
            QStringLiteral("ERROR"), QStringLiteral("THIS FOLDER CANNOT BE IMPORTED"), why)
            ->exec();
        return false;
    };
    switch (decision.result) {
    case preset_sets::import_decision::verdict::cancelled:
    case preset_sets::import_decision::verdict::library_or_above:
        rescan_and_wait(worker2);
        return false;
    case preset_sets::import_decision::verdict::inside_library:
        message_box_core(QString(),
            QStringLiteral("THIS FOLDER IS ALREADY\nIN SORVEX MANAGER'S SAVES"), QString())
            ->exec();
        rescan_and_wait(worker2);
        return false;
    case preset_sets::import_decision::verdict::no_name:
        return cannot_import(QStringLiteral("IT HAS NO NAME OF ITS OWN"));
    case preset_sets::import_decision::verdict::hidden_name:
        return cannot_import(QStringLiteral("ITS NAME BEGINS WITH A DOT"));
    case preset_sets::import_decision::verdict::import:
        break;
    }

    const QString target = documentsFolder + QLatin1Char('/') + decision.name;
    // Refused before the question, as the dialogs refuse it: a link or a file
    // of that name in the library is no set the import may replace.
    if (const auto in_the_way = preset_sets::entry_in_the_way(target, native(target));
        in_the_way.refused()) {
        message_box_core(QStringLiteral("ERROR"), in_the_way.text, in_the_way.extra)->exec();
        return false;
    }
    const bool replacing = preset_sets::entry_at(target) != preset_sets::entry_kind::nothing;
    if (replacing
        && !message_box_executor_2choices(QString(),
            QStringLiteral("FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?"),
            working_directory_uses(target) ? working_set::kept_note() : QString())) {
        rescan_and_wait(worker2);
        return true;
    }
    // Asked only now, after the question: the folder may have gone meanwhile.
    if (!QFileInfo(chosen).isDir()) {
        rescan_and_wait(worker2);
        return true;
    }
    // One that cannot be listed is no empty folder: the copy says so.
    if (!unreadable_folder(chosen)
        && QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
        message_box_core(
            QString(), QStringLiteral("FOLDER ") + chosen + QStringLiteral(" IS EMPTY"), QString())
            ->exec();
        return false;
    }

    if (replacing && !keep_working_directory_out_of(target))
        return false;
    // The copy is made beside the library and replaces the folder there only
    // once complete, so a failing copy leaves the library as it was.
    const auto held = hold_for_folder_write();
    auto copied = std::make_shared<preset_sets::import_result>();
    const auto written = write_in_worker(worker2, decision.name, [copied, chosen, target] {
        *copied = preset_sets::import_copy(chosen, target);
        return copied->found_preset && copied->moved_in;
    });
    if (written)
        show_written(worker2, *written);

    if (!copied->failures.isEmpty()) {
        const copy_failure& first = copied->failures.first();
        QString why = preset_sets::with_system_reason(QStringLiteral("CANNOT COPY ")
                + native(first.source) + QStringLiteral("\nTO ") + native(first.destination),
            first.error);
        if (copied->failures.size() > 1)
            why += QStringLiteral("\nAND %1 MORE").arg(copied->failures.size() - 1);
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("IMPORT FAILED"),
            why + QStringLiteral("\nNOTHING WAS IMPORTED"))
            ->exec();
        return false;
    }
    if (!copied->found_preset && replacing) {
        message_box_core(QString(),
            QStringLiteral("FOLDER ") + chosen + QStringLiteral(" HOLDS NO PRESET FILES"),
            QStringLiteral("NOTHING WAS REPLACED"))
            ->exec();
        return false;
    }
    if (copied->attempted_move && !copied->moved_in) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("IMPORT FAILED"),
            preset_sets::with_system_reason(
                QStringLiteral("CANNOT MOVE THE COPY TO ") + native(target), copied->move_error)
                + QStringLiteral("\nNOTHING WAS CHANGED"))
            ->exec();
        rescan_and_wait(worker2);
        return false;
    }
    if (copied->moved_in)
        library_folder_replaced(target);
    if (replacing && copied->found_preset)
        qDebug() << "AFfter recursivley remove)";
    return true;
}
