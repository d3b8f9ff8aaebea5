// The window's reactions that are not transfers: the page toggle, the updater
// page's hover help, deleting computer-library entries, the trees' clicks and
// the questions asked when the window is closed during work or with changes
// in the working directory.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/contained_paths.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/working_set.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

bool is_folder_entry(lists::list_helper::item_type type)
{
    return type != lists::list_helper::item_type::preset;
}

QString counted(int count, const QString& one, const QString& more)
{
    return QStringLiteral("%1 ").arg(count) + (count == 1 ? one : more);
}

// What a delete that stopped half way removed of the entry.
QString removed_text(const folder_safety::removal_report& report)
{
    QStringList removed;
    if (report.files > 0)
        removed << counted(report.files, QStringLiteral("FILE"), QStringLiteral("FILES"));
    if (report.folders > 0)
        removed << counted(report.folders, QStringLiteral("FOLDER"), QStringLiteral("FOLDERS"));
    if (removed.isEmpty())
        return QStringLiteral("NOTHING WAS REMOVED");
    return QStringLiteral("REMOVED FROM IT: ") + removed.join(QStringLiteral(", "));
}

// The library's item of the entry at `path`, found again after a question's
// event loop, during which a rescan may have replaced every item; null when
// the library shows no such entry (as a file or as a folder, like the one
// asked about) any more.
QTreeWidgetItem* item_of(QTreeWidget& library, const QString& path, bool as_folder)
{
    QTreeWidgetItem* item = lists::list_helper::find(path, library);
    return item && is_folder_entry(lists::list_helper::get_type(*item)) == as_folder ? item
                                                                                     : nullptr;
}

// Whether `inner` is `outer` or lies below it.
bool within(const QTreeWidgetItem* outer, const QTreeWidgetItem* inner)
{
    if (outer == inner)
        return true;
    for (int i = 0; i < outer->childCount(); ++i) {
        if (within(outer->child(i), inner))
            return true;
    }
    return false;
}

// The line edit of a preset name being edited in the working directory, when
// it has the focus: taking the focus from it ends the edit.
QWidget* open_name_editor(QWidget* focused)
{
    return focused && focused->accessibleName() == QLatin1String("wd_line_edit") ? focused
                                                                                 : nullptr;
}

// What closing asks about when the working directory holds renames or drops
// that no SAVE or SEND has taken.
QString working_directory_changes()
{
    return QStringLiteral("THE WORKING DIRECTORY HAS CHANGES");
}

// A click in one tree clears the selections of the other two, in the order
// given, takes the focus from the widgets given and lets the clicked tree
// take the focus from then on.
void follow_click(QTreeWidget& clicked, std::initializer_list<QTreeWidget*> cleared,
    std::initializer_list<QWidget*> unfocused)
{
    for (QTreeWidget* tree : cleared)
        tree->clearSelection();
    for (QWidget* widget : unfocused) {
        if (widget)
            widget->clearFocus();
    }
    clicked.setFocusPolicy(Qt::StrongFocus);
}

void toggle_expansion(QTreeWidget& tree, const QModelIndex& index)
{
    if (tree.isExpanded(index))
        tree.collapse(index);
    else
        tree.expand(index);
}

} // namespace

void sorvex_gui::connect_window_events()
{
    for (QWidget* button : {ui->button_backup2, ui->button_send2, ui->button_firmware})
        button->installEventFilter(this);
    connect(ui->list_pc, &QTreeWidget::clicked, this, &sorvex_gui::expandItemPC);
    connect(ui->list_wd, &QTreeWidget::clicked, this, &sorvex_gui::expandItemWD);
    connect(ui->list_sorvex, &QTreeWidget::clicked, this, &sorvex_gui::expandItemSorvex);
    connect(ui->list_pc, &lists::tree::right_click, this, &sorvex_gui::list_pc_right_clicked);
}

bool sorvex_gui::on_button_toggler_clicked()
{
    if (!page) {
        ui->pages->setCurrentWidget(ui->page_button);
        ui->pages_up->setCurrentWidget(ui->page_up_updater);
        init_preset_handlers2();
        ui->button_toggler->setStyleSheet(QStringLiteral("Font:12pt"));
        ui->button_toggler->setText(QStringLiteral("BACK"));
    } else {
        ui->pages->setCurrentWidget(ui->page_list);
        ui->pages_up->setCurrentWidget(ui->page_up_editor);
        init_preset_handlers();
        ui->button_toggler->setStyleSheet(QStringLiteral("Font:10pt"));
        ui->button_toggler->setText(editor_page_caption());
    }
    ui->button_toggler->repaint();
    page = !page;
    return true;
}

QString sorvex_gui::editor_page_caption()
{
    return QStringLiteral("UPDATE TO ") + version_text.section(QLatin1Char(' '), -1);
}

bool sorvex_gui::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        if (watched == ui->button_backup2)
            passive_info_box.take_notification_action(backup_info_title, backup_info_text);
        else if (watched == ui->button_firmware)
            passive_info_box.take_notification_action(update_info_title, update_info_text);
        else if (watched == ui->button_send2)
            passive_info_box.take_notification_action(restore_info_title, restore_info_text);
    } else if (event->type() == QEvent::Leave) {
        if (watched == ui->button_backup2 || watched == ui->button_firmware
            || watched == ui->button_send2)
            passive_info_box.finish(info_box::state::notification);
    }
    return false;
}

void sorvex_gui::keyReleaseEvent(QKeyEvent* event)
{
    const QList<QTreeWidgetItem*> selection = ui->list_pc->selectedItems();
    QTreeWidgetItem* item = selection.isEmpty() ? nullptr : selection.first();
    const bool delete_key = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    // Only an entry the user can see: in the viewport (not under the header
    // or the frame) of a library that is shown (not behind the updater page).
    if (item && delete_key && ui->list_pc->isVisible()
        && ui->list_pc->visualItemRect(item).intersects(ui->list_pc->viewport()->rect())
        && !ui->list_wd->is_editing())
        delete_pc_item(item);
}

void sorvex_gui::list_pc_right_clicked(QTreeWidgetItem* item)
{
    delete_pc_item(item);
}

bool sorvex_gui::is_any_work_running() const
{
    // A cancelled backup only waits for its answer, and an update is work
    // once its request is out.
    return session.busy() || folder_work_running();
}

void sorvex_gui::delete_pc_item(QTreeWidgetItem* item)
{
    // A running workflow may be filling this very entry, or writing into its
    // folder: nothing is asked and nothing changes.
    if (!item || is_any_work_running())
        return;
    // What the user agrees to delete is an entry on disk: from here on it is
    // known by its path, never by this item, which a rescan during the
    // question may replace.
    const QString path = lists::list_helper::get_meta(*item).filePath;
    const bool as_folder = is_folder_entry(lists::list_helper::get_type(*item));
    QString extra = item->text(0);
    if (working_directory_uses(path))
        extra += QLatin1Char('\n') + working_set::kept_note();
    if (!message_box_executor_2choices(
            QString(), QStringLiteral("ARE YOU SURE YOU WANT TO DELETE"), extra))
        return;
    const auto nothing_deleted = [this](const QString& why) {
        message_box_core(QString(), QStringLiteral("NOTHING WAS DELETED"), why)->exec();
    };
    if (is_any_work_running())
        return nothing_deleted(QStringLiteral("WORK IN PROGRESS\nTRY AGAIN ONCE IT HAS ENDED"));
    // Held while no event is handled: every box below ends the delete.
    QTreeWidgetItem* shown = item_of(*ui->list_pc, path, as_folder);
    if (!shown)
        return nothing_deleted(
            QDir::toNativeSeparators(path) + QStringLiteral("\nIS NO LONGER IN THE LIBRARY"));
    // `report` is null when the program refused (a link on the way) and the
    // disk was not asked.
    const auto delete_failed = [&](const folder_safety::removal_report* report) {
        qDebug() << "not removed:" << path;
        QString why = QStringLiteral("CANNOT REMOVE ") + QDir::toNativeSeparators(path);
        if (report)
            why = preset_sets::with_system_reason(why, report->error) + QLatin1Char('\n')
                + removed_text(*report);
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("DELETE FAILED"), why)->exec();
    };
    // Asked before the working directory is kept out of it, and before
    // anything is removed.
    if (const int error = contained_paths::removal_blocked(path, as_folder)) {
        folder_safety::removal_report report;
        report.error = error;
        return delete_failed(&report);
    }
    if (!keep_working_directory_out_of(path))
        return;

    folder_safety::removal_report report;
    const auto outcome = contained_paths::remove_below(path, documentsFolder, as_folder, &report);
    const bool touched
        = outcome == contained_paths::removal::removed || report.files + report.folders > 0;
    if (touched)
        library_folder_replaced(path);
    if (outcome != contained_paths::removal::removed) {
        delete_failed(outcome == contained_paths::removal::refused ? nullptr : &report);
        // Some of it may be gone: the library shows what is left.
        rescan_library(true);
        return;
    }
    if (parent_on_pc && within(shown, parent_on_pc))
        parent_on_pc = nullptr;
    lists::list_helper::remove_item(*ui->list_pc, shown);
}

void sorvex_gui::on_list_sorvex_itemClicked(QTreeWidgetItem*, int)
{
    follow_click(*ui->list_sorvex, {ui->list_pc, ui->list_wd},
        {open_name_editor(focusWidget()), ui->list_wd});
}

void sorvex_gui::on_list_pc_itemClicked(QTreeWidgetItem*, int)
{
    follow_click(*ui->list_pc, {ui->list_sorvex, ui->list_wd},
        {open_name_editor(focusWidget()), ui->list_wd});
}

void sorvex_gui::on_list_wd_itemClicked(QTreeWidgetItem*, int)
{
    follow_click(*ui->list_wd, {ui->list_pc, ui->list_sorvex}, {ui->list_pc, ui->list_sorvex});
}

void sorvex_gui::expandItemPC(const QModelIndex& index)
{
    toggle_expansion(*ui->list_pc, index);
}

void sorvex_gui::expandItemWD(const QModelIndex& index)
{
    toggle_expansion(*ui->list_wd, index);
}

void sorvex_gui::expandItemSorvex(const QModelIndex& index)
{
    toggle_expansion(*ui->list_sorvex, index);
}

void sorvex_gui::on_list_sorvex_itemEntered(QTreeWidgetItem* item, int column)
{
    if (item)
        qDebug() << "Item Entered" << item << "Column is" << column;
}

void sorvex_gui::on_list_sorvex_currentItemChanged(
    QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (current)
        qDebug() << "Current" << current->text(0);
    if (previous)
        qDebug() << "Prev" << previous->text(0);
}

void sorvex_gui::closeEvent(QCloseEvent* event)
{
    bool asked = false;
    const auto ask = [&](const QString& what) {
        asked = true;
        if (message_box_executor_2choices(
                QString(), what + QStringLiteral("\nARE YOU SURE YOU WANT TO QUIT?"), QString()))
            return true;
        event->ignore();
        return false;
    };
    // One question is enough: the first one about work says too that the
    // working directory's changes go with the window.
    const auto quit_anyway = [&](const QString& work) {
        return ask(asked || !working_directory_changed
                ? work
                : work + QLatin1Char('\n') + working_directory_changes());
    };
    bool leaves_work = false;
    sysex_parser& parser = reader.message_handler;
    // Work that the line's going ended waits only for its time-out; a
    // cancelled backup only for its answer. Neither is asked about.
    const auto running = [this](transfer_session::transfer kind) {
        return session.on_the_line() && session.running() == kind;
    };
    using transfer = transfer_session::transfer;

    // Each question is asked only when its own work runs at that moment: the
    // work goes on while a question is open.
    if (running(transfer::editor_backup)) {
        if (!quit_anyway(QStringLiteral("BACKUP IN PROGRESS")))
            return;
        leaves_work = true;
        parser.set_preset_export_end_listener([this] { on_preset_export_end_closing_backup(); });
    }
    if (running(transfer::dated_backup) || running(transfer::restore) || session.update_running()) {
        if (!quit_anyway(QStringLiteral("WORK IN PROGRESS")))
            return;
        leaves_work = true;
        parser.set_preset_import_succeeded_listener(
            [this] { on_preset_import_succeeded_closing_work(); });
        parser.set_preset_export_end_listener([this] { on_preset_export_end_closing_work(); });
    }
    // The editor page's other work: a send, or a scan of the library (the
    // one at start-up among them).
    if (running(transfer::send) || folder_work_running()) {
        if (!quit_anyway(QStringLiteral("RESTORE IN PROGRESS")))
            return;
        leaves_work = true;
        parser.set_preset_import_succeeded_listener(
            [this] { on_preset_import_succeeded_closing_restore(); });
    }
    if (!asked && working_directory_changed && !ask(working_directory_changes()))
        return;
    // Gives the instrument a moment to finish the answer it is sending.
    if (leaves_work)
        closing_pause(transfer_limits::closing_pause);
    event->accept();
}

void sorvex_gui::on_preset_export_end_closing_backup()
{
    disconnect_action();
}

void sorvex_gui::on_preset_import_succeeded_closing_work()
{
    disconnect_action();
}

void sorvex_gui::on_preset_export_end_closing_work()
{
    disconnect_action();
}

void sorvex_gui::on_preset_import_succeeded_closing_restore()
{
    disconnect_action();
}

void sorvex_gui::block_gui_thread(std::chrono::milliseconds pause)
{
    QThread::msleep(static_cast<unsigned long>(pause.count()));
}
