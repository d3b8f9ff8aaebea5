// The connection the port workflows share: the editor controls, binding and
// closing the port, the port each workflow opens, and what happens when the
// instrument goes away or its port cannot be opened.
#include "test_main.h"
#include "window_test_base.h"

#include <QTemporaryDir>

using namespace workflow_fixture;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::modal_helper;

namespace {

// Every working-directory item enabled (or not), in the matching colour.
bool items_are(QTreeWidget& tree, bool enabled)
{
    // The expected foreground is RGB (45, 204, 211) when enabled and Qt::gray otherwise. An item
    // passes only when both its enabled flag and its column-0 colour match, so an item that is
    // enabled but still painted grey fails.
    const QColor colour = enabled ? QColor(45, 204, 211) : QColor(Qt::gray);
    // QTreeWidgetItemIterator visits every item depth-first, children included, so nested
    // working-directory entries are checked too. An empty tree returns true.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (bool((*it)->flags() & Qt::ItemIsEnabled) != enabled
            || (*it)->foreground(0).color() != colour)
            return false;
    }
    return true;
}

// Lists `path` as the only serial port, made by the instrument's maker, as
// the macOS flavour looks for it.
void list_only(const QString& path)
{
    // The lambda captures `path` by value, so the listing stays valid after the caller's string is
    // gone. The entry repeats `path` in its first two fields.
    serial_ports::set_source([path] {
        return QList<serial_port_entry>{{path, path, QStringLiteral("Zentorix")}};
    });
}

// How an earlier workflow leaves its line open.
enum class left_open { by_a_rejected_update, by_a_cancelled_backup };

} // namespace

// Registering `left_open` lets it serve as a QTest data column and be read back with QFETCH in
// the_port_chosen_is_the_one_used.
Q_DECLARE_METATYPE(left_open)

class test_connection : public window_test_base {
    Q_OBJECT

public:
    // With lifetime::per_case, every case gets its own window and emulated instrument. Cases here
    // leave ports bound or the window destroyed, and none of that may reach the next case.
    test_connection()
        : window_test_base(lifetime::per_case)
    {
    }

private slots:
    void editor_controls_both_ways()
    {
        Ui::sorvex& ui = this->ui();

        // The call reports success as a bool, so it is checked as well as its effect. QVERIFY2
        // names the failing button by its object name.
        QVERIFY(access::ungrey_editor_buttons(*window, false));
        for (QPushButton* button : editor_buttons(ui))
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, false));

        QVERIFY(access::ungrey_editor_buttons(*window, true));
        for (QPushButton* button : editor_buttons(ui))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, true));
    }

    void backup_keeps_its_button_as_cancel()
    {
        Ui::sorvex& ui = this->ui();

        // The backup variant keeps button_backup usable but relabelled CANCEL, and shows the
        // progress label starting at 1/256. The other four editor buttons and the tree are greyed.
        QVERIFY(access::backup_ungrey_editor_buttons(*window, false));
        QVERIFY(ui.button_backup->isEnabled());
        QCOMPARE(ui.button_backup->text(), QStringLiteral("CANCEL"));
        QCOMPARE(ui.label->text(), QStringLiteral("RECEIVING PRESET:\n1/256"));
        for (QPushButton* button :
            {ui.button_toggler, ui.button_send, ui.button_save, ui.button_browse})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, false));

        // Passing true undoes all of it: the caption goes back to BACKUP and the label to a single
        // space, not an empty string.
        QVERIFY(access::backup_ungrey_editor_buttons(*window, true));
        QCOMPARE(ui.button_backup->text(), QStringLiteral("BACKUP"));
        QCOMPARE(ui.label->text(), QStringLiteral(" "));
        for (QPushButton* button : editor_buttons(ui))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, true));
    }

    void unplugged_instrument()
    {
        Ui::sorvex& ui = this->ui();
        QSerialPort& port = access::port(*window);

        // The port name comes from the emulator, and the other two fields of the entry are left
        // empty. The emulator's own view of the port confirms that the open really happened.
        QVERIFY(access::bind_port(*window, {device->port_name(), {}, {}}));
        QVERIFY(port.isOpen());
        QVERIFY(device->wait_for_program_port(true, 5s));
        // Every busy marker is set first: both greying calls, the updater buttons and an active
        // info box. The checks after the error can then prove that the disconnect handler resets
        // each one.
        access::backup_ungrey_editor_buttons(*window, false);
        access::ungrey_editor_buttons(*window, false);
        for (QPushButton* button : updater_buttons(ui))
            button->setEnabled(false);
        access::active_box(*window).take_important_action(QStringLiteral("WORKING"), true);

        {
            modal_helper boxes;
            boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED").buttons({"OK"}));
            // Emitting ResourceError directly drives the window's disconnect handling without
            // unplugging anything. Exactly one ERROR box with a single OK button must appear.
            emit port.errorOccurred(QSerialPort::ResourceError);
            SORVEX_VERIFY_MODALS(boxes);
        }
        QVERIFY(!port.isOpen());
        QVERIFY(device->wait_for_program_port(false, 5s));
        for (QPushButton* button : editor_buttons(ui) + updater_buttons(ui))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QCOMPARE(ui.button_backup->text(), QStringLiteral("BACKUP"));
        QCOMPARE(ui.label->text(), QStringLiteral(" "));
        QVERIFY(items_are(*ui.list_wd, true));
        // The info box must return to inactive with empty text, not keep WORKING.
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::inactive);
        QCOMPARE(ui.active_info_text->text(), QString());

        // The window stopped listening: a further report shows nothing.
        modal_helper none;
        emit port.errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(none);
    }

    // The errors travel as int because the data column is declared as int. They are cast back to
    // SerialPortError when emitted.
    void other_port_errors_change_nothing_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("read") << int(QSerialPort::ReadError);
        QTest::newRow("write") << int(QSerialPort::WriteError);
        QTest::newRow("time-out") << int(QSerialPort::TimeoutError);
        QTest::newRow("permission") << int(QSerialPort::PermissionError);
        QTest::newRow("unknown") << int(QSerialPort::UnknownError);
    }

    void other_port_errors_change_nothing()
    {
        QFETCH(int, error);
        Ui::sorvex& ui = this->ui();
        QSerialPort& port = access::port(*window);
        QVERIFY(access::bind_port(*window, {device->port_name(), {}, {}}));
        access::ungrey_editor_buttons(*window, false);

        modal_helper none;
        emit port.errorOccurred(QSerialPort::SerialPortError(error));
        SORVEX_VERIFY_MODALS(none);
        // None of these errors closes the port or re-enables the greyed buttons. disconnect_action
        // then shows the port was still bound and can be closed normally.
        QVERIFY(port.isOpen());
        QVERIFY(!ui.button_send->isEnabled());
        access::disconnect_action(*window);
        QVERIFY(!port.isOpen());
    }

    // One whole export message and half of another are written while no port is open. After
    // binding, one fresh message must yield exactly one export. A count of 1 shows the late whole
    // message was not parsed, and the half one did not corrupt the new one.
    void stale_input_never_reaches_a_new_connection()
    {
        int exports = 0;
        access::reader(*window).message_handler.set_preset_export_end_listener([&] { ++exports; });
        // A late answer written while the port was closed, and half of another.
        const QByteArray late = sorvex_emulator::emulator::export_message(
            preset_helper::preset_to_byteArray(app_fixture::make_preset(3, "LATE")));
        device->send(late);
        device->send(late.left(late.size() / 2));
        // Waiting until the emulator has flushed ensures the late bytes really predate the bind.
        QVERIFY(device->wait_until_sent(5s));

        QVERIFY(access::bind_port(*window, {device->port_name(), {}, {}}));
        device->send(late);
        QVERIFY(sorvex_emulator::pump_until([&] { return exports > 0; }, 5s));
        // The short wait gives a possible second export time to arrive before the count is
        // compared.
        QTest::qWait(50);
        QCOMPARE(exports, 1);
        access::disconnect_action(*window);
    }

    void a_press_during_a_firmware_connection_only_closes_it()
    {
        QVERIFY(access::bind_port(*window, {device->port_name(), {}, {}}));
        // The state is forced to connection_acked, as an UPDATE connection leaves it. A further
        // port press must then only tear the line down: it returns false, shows no box, resets the
        // state and closes the port.
        access::comm_state(*window) = communication_states::connection_acked;

        modal_helper none;
        QVERIFY(!access::begin_port_workflow(*window));
        SORVEX_VERIFY_MODALS(none);
        QCOMPARE(access::comm_state(*window), communication_states::not_connected);
        QVERIFY(!access::port(*window).isOpen());
    }

    void closing_with_the_port_open()
    {
        QVERIFY(access::bind_port(*window, {device->port_name(), {}, {}}));
        QVERIFY(device->wait_for_program_port(true, 5s));
        // Bytes on their way while the window goes.
        device->send(sorvex_emulator::emulator::export_message(
            preset_helper::preset_to_byteArray(app_fixture::make_preset(1, "GONE"))));
        // The window is destroyed with its port open and an export in flight. The emulator must
        // see the port close. The processEvents call then delivers any queued events after
        // destruction.
        window.reset();
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCoreApplication::processEvents();
    }

    void a_port_that_does_not_open_data()
    {
        QTest::addColumn<QString>("button");
        // The boxes before the port is opened: "backup dialog", "port" (the
        // chooser, which only one flavour shows) or a question's "TITLE|TEXT",
        // answered OK.
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("failure"); // "TITLE|TEXT" before the reason
        QTest::addColumn<QString>("outcome"); // the updater page's information box
        const QString send_question = QStringLiteral("IMPORT TO SORVEX|THIS ACTION WILL OVERWRITE "
                                                     "THE PRESETS IN SORVEX\nARE YOU SURE YOU "
                                                     "WANT TO PROCEED?");
        const QString restore_question
            = QStringLiteral("|NO BACKUP FOUND\nTHE FACTORY PRESETS WILL BE SEND");
        // Example row BACKUP. failure "|ERROR BACKUP FAILED" has no trailing bar, so a newline is
        // added before "CANNOT OPEN". The UPDATE row's "ERROR|" ends in a bar, so the reason
        // follows it directly.
        QTest::newRow("BACKUP") << "button_backup" << QStringList{"backup dialog"}
                                << "|ERROR BACKUP FAILED"
                                << "ERROR\nBACKUP FAILED";
        QTest::newRow("SEND") << "button_send" << QStringList{"port", send_question}
                              << "ERROR|SEND FAILED" << QString();
        QTest::newRow("BACKUP of the updater page")
            << "button_backup2" << QStringList{"port"} << "|ERROR BACKUP FAILED"
            << "ERROR\nBACKUP FAILED";
        QTest::newRow("RESTORE") << "button_send2" << QStringList{"port", restore_question}
                                 << "ERROR|RESTORE FAILED"
                                 << "ERROR\nRESTORE TERMINATED";
        QTest::newRow("UPDATE") << "button_firmware" << QStringList{"port"} << "ERROR|"
                                << "UPDATE FAILED";
    }

    // A port that cannot be opened (held by another program, no permission,
    // or as here no terminal at all) ends the workflow at once, with a box
    // that names the port and the reason the system gives: nothing is sent
    // into a closed port to fail at a time-out, and no backup folder is left.
    void a_port_that_does_not_open()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, asked);
        QFETCH(QString, failure);
        QFETCH(QString, outcome);
        // An ordinary empty file is listed as the only port. It exists but is not a terminal, so
        // opening it as a serial port fails with the system's reason, which the expected box
        // carries.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("not-a-terminal"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        list_only(path);
        // These snapshots are compared at the end to prove that no backup folder, hidden entry or
        // file was created.
        const QStringList documents_before
            = app_fixture::files_below(app_fixture::documents_folder());
        const QStringList library_before
            = QDir(app_fixture::documents_folder())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        auto* pressed = window->findChild<QPushButton*>(button);
        // Updater-page buttons are only reachable once that page is shown, so it is switched to
        // first.
        if (updater_buttons(ui()).contains(pressed))
            show_updater_page(*window);

        modal_helper boxes;
        for (const QString& box : asked) {
            if (box == QLatin1String("backup dialog")) {
                boxes.expect(
                    expect().kind("backup_dialog").answer(name_backup(QStringLiteral("UNOPENED"))));
            } else if (box == QLatin1String("port")) {
                expect_port_choice(boxes);
            } else {
                // The question splits at its first bar into title and text. restore_question
                // starts with a bar, so its title is expected empty.
                const int bar = box.indexOf(QLatin1Char('|'));
                boxes.expect(expect().title(box.left(bar)).text(box.mid(bar + 1)));
            }
        }
        boxes.expect(box_of(failure + (failure.endsWith('|') ? QString() : QStringLiteral("\n"))
            + "CANNOT OPEN " + path + "\nINAPPROPRIATE IOCTL FOR DEVICE"));
        pressed->click();
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(updater_idle_problems(*window), QString());
        QCOMPARE(notification(), outcome);
        QCOMPARE(access::comm_state(*window), communication_states::not_connected);
        QCOMPARE(access::session(*window).running(), transfer_session::transfer::none);
        QCOMPARE(app_fixture::files_below(app_fixture::documents_folder()), documents_before);
        QCOMPARE(QDir(app_fixture::documents_folder())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            library_before);
        QCOMPARE(flavour_fixture::datesaves_entries(), QStringList{});
        // The file that is no terminal was never written to.
        QCOMPARE(QFileInfo(path).size(), qint64(0));
    }

    void the_port_chosen_is_the_one_used_data()
    {
        QTest::addColumn<left_open>("before");
        QTest::newRow("after \"CONNECTION REJECTED!\"") << left_open::by_a_rejected_update;
        QTest::newRow("after CANCEL") << left_open::by_a_cancelled_backup;
    }

    // A workflow leaves its line open (a rejected update, or a backup
    // cancelled while its answer is awaited); the next workflow, for which
    // the user chose another port, closes that line and runs on the port
    // chosen. What the first line still owed is not awaited on the second.
    void the_port_chosen_is_the_one_used()
    {
        // Example: tag "after \"CONNECTION REJECTED!\"" gives "SECOND after CONNECTION REJECTED!".
        // That string names the second backup's folder and is checked below.
        QFETCH(left_open, before);
        const QString second
            = QStringLiteral("SECOND ") + QString::fromLatin1(QTest::currentDataTag()).remove('"');
        // A second emulator gives the window another port holding the same presets.
        workflow_fixture::emulator other;
        QVERIFY2(other.ok(), qPrintable(other.error_string()));
        other.set_presets(instrument_presets());

        modal_helper boxes;
        if (before == left_open::by_a_rejected_update) {
            // With no acknowledgement, firing wait_to_update produces CONNECTION REJECTED but
            // leaves the line open, which is asserted after both branches.
            device->script_command(command::connection_request, reply::silence());
            show_updater_page(*window);
            expect_port_choice(boxes);
            ui().button_firmware->click();
            QVERIFY(device->wait_for_messages(1, 5s));
            SORVEX_VERIFY_MODALS(boxes);
            boxes.expect(box_of(QStringLiteral("ERROR|CONNECTION REJECTED!")));
            QVERIFY(fire(timer(*window, "wait_to_update")));
            SORVEX_VERIFY_MODALS(boxes);
            show_editor_page(*window);
        } else {
            // Slot 3 is silenced so the backup stalls once four requests are out. The second
            // click, on the button now labelled CANCEL, cancels it while its answer is still
            // awaited.
            device->script_slot(3, reply::silence());
            boxes.expect(
                expect().kind("backup_dialog").answer(name_backup(QStringLiteral("FIRST"))));
            ui().button_backup->click();
            QVERIFY(device->wait_for_messages(4, 5s));
            SORVEX_VERIFY_MODALS(boxes);
            ui().button_backup->click();
            QCOMPARE(ui().button_backup->text(), QStringLiteral("BACKUP"));
        }
        QVERIFY(access::port(*window).isOpen());
        // The first device's message count is recorded to prove the next backup sends it nothing.
        const std::size_t first_line_messages = device->message_count();

        // Only the other emulator's port is listed from here on, so the next workflow must choose
        // it.
        list_only(other.port_name());
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(second)));
        boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
        ui().button_backup->click();
        // Seeing the first port closed on the emulator's side proves the window dropped the old
        // line before the backup ran.
        QVERIFY(device->wait_for_program_port(false, 5s));
        SORVEX_VERIFY_MODALS(boxes);
        // All 256 requests go to the other instrument, and its files land in the SECOND folder.
        QCOMPARE(other.message_count(), std::size_t(256));
        QCOMPARE(device->message_count(), first_line_messages);
        QCOMPARE(app_fixture::files_below(app_fixture::documents_folder() + '/' + second),
            files_for(instrument_presets(), 256));
        // The wait lasts up to 20 s, until the window reports no leftover problems.
        QVERIFY(sorvex_emulator::pump_until([&] { return idle_problems(*window).isEmpty(); }, 20s));
        // The first line's late answer finds no line to come by.
        device->send(before == left_open::by_a_rejected_update
                ? answer_of(command::connection_request_acked)
                : emulator::export_message(device->slot_bytes(3)));
        QVERIFY(device->wait_until_sent(5s));
        QTest::qWait(20);
        QCOMPARE(access::comm_state(*window), communication_states::not_connected);
        QCOMPARE(idle_problems(*window), QString());
    }
};

SORVEX_TEST_MAIN(test_connection)
#include "test_connection.moc"
