#pragma once

// What the whole-window workflow tests share: a window whose start-up has
// finished, the answers its dialogs need, its named timers and the checks of
// an idle editor page.
#include "app_fixture.h"
#include "modal_helper.h"
#include "sorvex_emulator.h"
#include "window_access.h"

#include "sorvex_gui/lists/drag_list.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace workflow_fixture {

using namespace std::chrono_literals;
using access = sorvex_gui_test_access;
using sorvex_emulator::emulator;
using sorvex_test::modal_answer;

// Lists the emulator's line as the only serial port, made by the instrument's
// maker, as the macOS flavour looks for it.
inline void list_only(const emulator& device)
{
    const QString port = device.port_name();
    serial_ports::set_source([port] {
        return QList<serial_port_entry>{{port, port, QStringLiteral("Zentorix")}};
    });
}

// A window whose start-up scan of the library has finished.
inline std::unique_ptr<sorvex_gui> ready_window()
{
    auto window = std::make_unique<sorvex_gui>();
    const bool ready = sorvex_emulator::pump_until(
        [&] { return access::ui(*window).button_send->isEnabled(); }, 20s);
    return ready ? std::move(window) : nullptr;
}

// The backup dialog filled with a folder name and OK clicked; its port is the
// one listed (the only one).
inline modal_answer name_backup(const QString& folder)
{
    return modal_answer::call([folder](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(folder);
        dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    });
}

// The save dialog filled with a set name and OK clicked.
inline sorvex_test::expected_box name_set(const QString& name)
{
    return sorvex_test::expect()
        .title("SELECT SORVEX")
        .answer(modal_answer::call([name](QWidget* dialog) {
            dialog->findChild<QLineEdit*>()->setText(name);
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("OK"))
                    return b->click();
            }
        }));
}

inline QTimer* timer(sorvex_gui& w, const char* name)
{
    return w.findChild<QTimer*>(QLatin1String(name));
}

// Expires a running workflow timer now, as its time-out would: a single-shot
// timer is no longer active when its timeout is delivered. False, and nothing
// fired, when it is not running.
inline bool fire(QTimer* t)
{
    if (!t || !t->isActive())
        return false;
    t->stop();
    QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
    return true;
}

// Time stands still once a send's last preset is answered: its wait for the
// line to stay quiet is stretched to an hour, so whatever the instrument still
// sends arrives before the send's verdict (fire() gives the verdict). Replaces
// the import-succeeded listener (`listener`, the editor page's by default)
// until the page's listeners are installed again.
inline void hold_the_quiet_after_a_send(
    sorvex_gui& w, void (*listener)(sorvex_gui&) = &access::on_preset_import_succeeded)
{
    sorvex_gui* const window = &w;
    access::reader(w).message_handler.set_preset_import_succeeded_listener([window, listener] {
        listener(*window);
        QTimer* quiet = timer(*window, "wait_to_confirm");
        if (quiet->isActive())
            quiet->start(3600000);
    });
}

// The same for the updater page's RESTORE.
inline void hold_the_quiet_after_a_restore(sorvex_gui& w)
{
    hold_the_quiet_after_a_send(w, &access::on_preset_import_succeeded_updater);
}

// Shows the updater page, whose listeners then answer the instrument.
inline void show_updater_page(sorvex_gui& w)
{
    if (!access::page(w))
        access::ui(w).button_toggler->click();
}

// Shows the editor page again.
inline void show_editor_page(sorvex_gui& w)
{
    if (access::page(w))
        access::ui(w).button_toggler->click();
}

// What the instrument is told to do, for the data tables.
struct line_script {
    std::function<void(emulator&)> apply;
};

// A box with only "OK", given as "TITLE|TEXT".
inline sorvex_test::expected_box box_of(const QString& title_and_text)
{
    const int bar = title_and_text.indexOf(QLatin1Char('|'));
    return sorvex_test::expect()
        .title(title_and_text.left(bar))
        .text(title_and_text.mid(bar + 1))
        .buttons({"OK"});
}

// Answers a box with OK once the instrument has sent `bytes` while it was up:
// a late answer that must change nothing.
inline modal_answer ok_after_the_instrument_sent(emulator& device, const QByteArray& bytes)
{
    return modal_answer::call([&device, bytes](QWidget* box) {
        device.send(bytes);
        device.wait_until_sent(5s);
        QTest::qWait(20);
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
}

// Ends a backup of either page whose request for `slot` is left unanswered,
// by its time-out: when `unplug` names its box ("TITLE|TEXT"), the instrument
// goes away first. The time-out's box `failed` is answered once slot's answer
// has come too late. Check QTest::currentTestFailed() afterwards.
inline void time_out_a_backup(sorvex_gui& w, emulator& device, sorvex_test::modal_helper& seen,
    int slot, const QString& unplug, const QString& failed)
{
    if (!unplug.isEmpty()) {
        seen.expect(box_of(unplug));
        emit access::port(w).errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(!access::port(w).isOpen());
    }
    seen.expect(box_of(failed).answer(
        ok_after_the_instrument_sent(device, emulator::export_message(device.slot_bytes(slot)))));
    QVERIFY(fire(timer(w, "wait_to_backup")));
}

inline QByteArray export_request(int slot)
{
    return QByteArray::fromHex("f0003f5a000408") + preset_helper::slot_to_sys(std::uint16_t(slot))
        + char(0xF7);
}

inline QByteArray answer_of(sorvex_emulator::command cmd)
{
    return emulator::message(cmd);
}

// Small presets (well under a hundred bytes on the line), named name + slot.
inline std::vector<proto::Preset> small_presets(const std::string& name = "P")
{
    std::vector<proto::Preset> presets;
    for (std::uint32_t slot = 0; slot < 256; ++slot)
        presets.push_back(app_fixture::make_preset(slot, name + std::to_string(slot)));
    return presets;
}

// The files a backup writes for slots [0, count) of `presets`, relative to the
// backup folder, sorted.
inline QStringList files_for(const std::vector<proto::Preset>& presets, int count)
{
    QStringList files;
    for (int slot = 0; slot < count; ++slot)
        files << preset_helper::bank_folder(std::uint32_t(slot)) + QLatin1Char('/')
                + preset_helper::file_name(std::uint32_t(slot), presets[std::size_t(slot)].name());
    files.sort();
    return files;
}

inline QList<QPushButton*> editor_buttons(Ui::sorvex& ui)
{
    return {ui.button_toggler, ui.button_send, ui.button_save, ui.button_browse, ui.button_backup};
}

// Nothing runs: no transfer and no scan of the library (a scan that nobody
// waits for leaves the controls as they were), the editor controls are back,
// BACKUP reads "BACKUP", the port is closed and no transfer's timer runs.
// Empty when so, else what is not.
inline QString idle_problems(sorvex_gui& w)
{
    Ui::sorvex& ui = access::ui(w);
    QStringList problems;
    if (access::session(w).running() != transfer_session::transfer::none)
        problems << QStringLiteral("a transfer runs");
    if (access::folder_work_running(w))
        problems << QStringLiteral("a scan of the library runs");
    for (QPushButton* button : editor_buttons(ui)) {
        if (!button->isEnabled())
            problems << button->objectName() + QStringLiteral(" disabled");
    }
    if (ui.button_backup->text() != QLatin1String("BACKUP"))
        problems << QStringLiteral("button_backup reads ") + ui.button_backup->text();
    if (access::port(w).isOpen())
        problems << QStringLiteral("port open");
    for (QTimer* t : access::transfer_timers(w)) {
        if (t->isActive())
            problems << t->objectName() + QStringLiteral(" running");
    }
    for (QTreeWidgetItemIterator it(ui.list_wd); *it; ++it) {
        if (!((*it)->flags() & Qt::ItemIsEnabled)) {
            problems << QStringLiteral("working directory items disabled");
            break;
        }
    }
    return problems.join(QStringLiteral(", "));
}

inline QList<QPushButton*> updater_buttons(Ui::sorvex& ui)
{
    return {ui.button_firmware, ui.button_send2, ui.button_backup2};
}

// As idle_problems, and the updater page's controls back and its information
// box running no action.
inline QString updater_idle_problems(sorvex_gui& w)
{
    QStringList problems;
    const QString editor = idle_problems(w);
    if (!editor.isEmpty())
        problems << editor;
    for (QPushButton* button : updater_buttons(access::ui(w))) {
        if (!button->isEnabled())
            problems << button->objectName() + QStringLiteral(" disabled");
    }
    if (access::active_box(w).current_state() == info_box::state::action)
        problems << QStringLiteral("an action runs in the information box");
    return problems.join(QStringLiteral(", "));
}

// The device list's slots that show a preset, in tree order.
inline QList<QTreeWidgetItem*> shown_slots(QTreeWidget& tree)
{
    QList<QTreeWidgetItem*> found;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (!(*it)->isHidden()
            && lists::list_helper::get_type(**it) == lists::list_helper::item_type::preset)
            found << *it;
    }
    return found;
}

// A tree's preset items, in slot order (the working directory's: position
// n holds slot n).
inline QList<QTreeWidgetItem*> preset_items(QTreeWidget& tree)
{
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (lists::list_helper::get_type(**it) == lists::list_helper::item_type::preset)
            items << *it;
    }
    return items;
}

// Whether the device list is its hidden skeleton again: nothing below the set
// item is shown.
inline bool device_list_reset(QTreeWidget& tree)
{
    QTreeWidgetItem* set = tree.topLevelItem(0);
    if (!set)
        return false;
    for (QTreeWidgetItemIterator it(set); *it; ++it) {
        if (*it != set && !(*it)->isHidden())
            return false;
    }
    return true;
}

// Drags `dragged`, an item of `source` (the library or the device list), onto
// `target` in the working directory, as the toolkit delivers a drag: enter,
// move, drop. Synthetic drag events carry no source, so the working directory
// is told it for the drag. `meanwhile`, when given, runs between the move
// and the drop, as events that reach the window during a drag do. True when
// the working directory accepted the drag.
inline bool drag_onto_working_directory(sorvex_gui& w, QTreeWidget& source,
    QTreeWidgetItem* dragged, QTreeWidgetItem* target, const std::function<void()>& meanwhile = {})
{
    lists::drag_list& wd = *access::ui(w).list_wd;
    if (!w.isVisible()) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
    }
    for (QTreeWidgetItem* parent = target->parent(); parent; parent = parent->parent())
        parent->setExpanded(true);
    wd.scrollToItem(target, QAbstractItemView::PositionAtCenter);
    const QPoint at = wd.visualItemRect(target).center();
    source.clearSelection();
    source.setCurrentItem(dragged);
    const std::unique_ptr<QMimeData> data(
        source.model()->mimeData(source.selectionModel()->selectedIndexes()));
    wd.set_source_lookup([&source](const QDropEvent*) -> QObject* { return &source; });
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wd.viewport(), &enter);
    const bool accepted = enter.isAccepted();
    if (accepted) {
        QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wd.viewport(), &move);
        if (meanwhile)
            meanwhile();
        QDropEvent drop(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wd.viewport(), &drop);
    }
    wd.set_source_lookup([](const QDropEvent* e) -> QObject* { return e->source(); });
    return accepted;
}

// Renames a preset of the working directory as the user does: its name editor
// opened, the name typed (the editor's rule applies) and Return pressed. True
// when the item then shows the name typed, in upper case, and showed another
// before.
inline bool rename_in_working_directory(sorvex_gui& w, QTreeWidgetItem* item, const QString& name)
{
    if (item->text(0) == name.toUpper())
        return false;
    lists::drag_list& wd = *access::ui(w).list_wd;
    wd.editItem(item);
    // Closed editors are hidden at once and deleted later.
    QLineEdit* editor = nullptr;
    for (QLineEdit* open : wd.viewport()->findChildren<QLineEdit*>()) {
        if (!open->isHidden() && open->accessibleName() == QLatin1String("wd_line_edit"))
            editor = open;
    }
    if (!editor)
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    return item->text(0) == name.toUpper();
}

// Whether a drop takes in the working directory now: a preset of FACTORY in
// the library is dragged onto the working directory's sixth preset, which
// then shows its name.
inline bool a_library_preset_drop_takes(sorvex_gui& w)
{
    Ui::sorvex& ui = access::ui(w);
    QTreeWidgetItem* bank = lists::list_helper::find(
        app_fixture::documents_folder() + QStringLiteral("/FACTORY/BANK A"), *ui.list_pc);
    if (!bank || !ui.list_wd->topLevelItem(0))
        return false;
    QTreeWidgetItem* dragged = bank->child(0);
    const auto target = [&] { return ui.list_wd->topLevelItem(0)->child(0)->child(5); };
    if (target()->text(0) == dragged->text(0))
        target()->setText(0, QStringLiteral("NOT ") + dragged->text(0));
    return drag_onto_working_directory(w, *ui.list_pc, dragged, target())
        && target()->text(0) == dragged->text(0);
}

// An emulated instrument and a ready window on a first start, with its line
// listed as the only port: what the cases of one test class share.
struct instrument_and_window {
    std::unique_ptr<emulator> device;
    std::unique_ptr<sorvex_gui> window;

    // Why they could not be set up; empty when they were.
    QString open()
    {
        app_fixture::reset_user_folders();
        device = std::make_unique<emulator>();
        if (!device->ok())
            return device->error_string();
        list_only(*device);
        window = ready_window();
        return window ? QString() : QStringLiteral("the window's start-up did not finish");
    }

    // Between cases: the line listed again and the editor page's listeners
    // back; a window that a failed case left busy is replaced, so that the
    // next case does not start inside a running workflow.
    void settle()
    {
        list_only(*device);
        access::init_preset_handlers(*window);
        if (!idle_problems(*window).isEmpty()) {
            sorvex_test::modal_helper::close_all_modals();
            window.reset();
            window = ready_window();
        }
    }

    void close()
    {
        sorvex_test::modal_helper::close_all_modals();
        window.reset();
        device.reset();
        serial_ports::set_source({});
    }
};

} // namespace workflow_fixture

Q_DECLARE_METATYPE(workflow_fixture::line_script)
