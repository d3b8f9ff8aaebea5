// Where the port workflows meet: a time-out left running by a workflow that
// the instrument's going away ended, and the window closed while a workflow
// talks to the instrument.
#include "test_main.h"
#include "window_test_base.h"

#include <QMessageBox>

using namespace workflow_fixture;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;

class test_workflow_crossing : public window_test_base {
    Q_OBJECT

    void unplug(modal_helper& boxes)
    {
        boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED"));
        emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
    }

    void expect_send_boxes(modal_helper& boxes)
    {
        boxes.expect(expect().title("SELECT SORVEX"));
        boxes.expect(expect().title("IMPORT TO SORVEX"));
    }

public:
    test_workflow_crossing()
        : window_test_base(lifetime::first_start)
    {
    }

private slots:
    // Unplugged while slot 0 is awaited, the backup still fails by its time-out
    // (and removes its empty folder)...
    void a_time_out_after_an_unplug_ends_its_own_workflow()
    {
        device->script_slot(0, reply::silence());
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("GONE"))));
        ui().button_backup->click();
        QVERIFY(device->wait_for_messages(1, 5s));
        unplug(boxes);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!access::port(*window).isOpen());

        boxes.expect(expect().title("").text("ERROR BACKUP FAILED"));
        QVERIFY(fire(timer(*window, "wait_to_backup")));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!QFileInfo::exists(app_fixture::documents_folder() + QStringLiteral("/GONE")));
        QCOMPARE(idle_problems(*window), QString());
    }

    // ...and likewise a send.
    void a_send_time_out_after_an_unplug_ends_the_send()
    {
        device->script_slot(4, reply::silence());
        modal_helper boxes;
        expect_send_boxes(boxes);
        ui().button_send->click();
        QVERIFY(device->wait_for_messages(5, 5s));
        unplug(boxes);
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(expect().title("").text("SEND FAILED"));
        QVERIFY(fire(timer(*window, "wait_to_send")));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(idle_problems(*window), QString());
    }

    // ...but once another workflow has bound the port, the time-out of the
    // one that went before never closes its connection.
    void a_stale_backup_time_out_never_ends_a_send()
    {
        device->script_slot(0, reply::silence());
        modal_helper boxes(30000);
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("STALE"))));
        ui().button_backup->click();
        QVERIFY(device->wait_for_messages(1, 5s));
        unplug(boxes);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(timer(*window, "wait_to_backup")->isActive());

        device->clear_record();
        device->script_message(0, reply::silence());
        expect_send_boxes(boxes);
        ui().button_send->click();
        QVERIFY(device->wait_for_messages(1, 5s));
        // The send's first preset is out and unanswered: an expiry of the
        // backup's timer now would close the send's port and, with nothing
        // received, remove the backup folder, which now is "last_import_v2".
        QVERIFY(!timer(*window, "wait_to_backup")->isActive());
        QVERIFY(timer(*window, "wait_to_send")->isActive());

        boxes.expect(expect().title("NOTIFICATION").text("ALL PRESETS RESTORED"));
        device->send(answer_of(command::preset_import_succeeded));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(device->message_count(), std::size_t(256));
        QCOMPARE(app_fixture::files_below(
                     app_fixture::data_folder() + QStringLiteral("/drafts/last_import_v2"))
                     .size(),
            256);
        QCOMPARE(idle_problems(*window), QString());
    }

    void a_hung_up_line_is_an_unplug_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("a backup") << "backup";
        QTest::newRow("a send") << "send";
        QTest::newRow("the wait after a cancelled backup") << "cancelled backup";
        QTest::newRow("the quiet after the last answer of a send") << "sent";
    }

    // An instrument that goes away may only hang up its end of the line: the
    // port then reports read errors for as long as it stays open. That is an
    // unplug, seen once, and the port is closed at once, not left spinning.
    void a_hung_up_line_is_an_unplug()
    {
        QFETCH(QString, during);
        device->script_slot(3, reply::silence());
        modal_helper boxes;
        QTimer* pending = nullptr;
        QString failed;
        if (during == QLatin1String("sent")) {
            // The line goes before it has been quiet long enough to say that
            // every preset went in: nothing claims it did.
            device->clear_scripts();
            hold_the_quiet_after_a_send(*window);
            expect_send_boxes(boxes);
            ui().button_send->click();
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return timer(*window, "wait_to_confirm")->isActive(); }, 10s));
        } else if (during == QLatin1String("send")) {
            expect_send_boxes(boxes);
            ui().button_send->click();
            pending = timer(*window, "wait_to_send");
            failed = QStringLiteral("SEND FAILED");
        } else {
            boxes.expect(
                expect().kind("backup_dialog").answer(name_backup(QStringLiteral("HUNG_UP"))));
            ui().button_backup->click();
            pending = timer(*window, "wait_to_backup");
            failed = QStringLiteral("ERROR BACKUP FAILED\n3 PRESETS KEPT IN HUNG_UP");
        }
        QVERIFY(device->wait_for_messages(4, 5s));
        SORVEX_VERIFY_MODALS(boxes);
        if (during == QLatin1String("cancelled backup")) {
            ui().button_backup->click();
            QCOMPARE(ui().button_backup->text(), QStringLiteral("BACKUP"));
            pending = nullptr;
        }
        QSerialPort& port = access::port(*window);
        QVERIFY(port.isOpen());

        int errors = 0;
        int errors_while_the_box_is_up = -1;
        QObject counting;
        connect(&port, &QSerialPort::errorOccurred, &counting, [&] { ++errors; });
        boxes.expect(expect()
                         .title("ERROR")
                         .text("SORVEX DISCONNECTED")
                         .buttons({"OK"})
                         .answer(modal_answer::call([&](QWidget* box) {
                             QTest::qWait(100);
                             errors_while_the_box_is_up = errors;
                             qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                         })));
        device->hang_up();
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!port.isOpen());
        // The port was closed before the box came up, and reported nothing more.
        QVERIFY2(errors_while_the_box_is_up <= 1, qPrintable(QString::number(errors)));
        const int after_the_box = errors;
        QTest::qWait(100);
        QCOMPARE(errors, after_the_box);
        QVERIFY2(errors >= 1 && errors <= 2, qPrintable(QString::number(errors)));
        for (QPushButton* button : editor_buttons(ui())
                + QList<QPushButton*>{ui().button_firmware, ui().button_send2, ui().button_backup2})
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QCOMPARE(ui().button_backup->text(), QStringLiteral("BACKUP"));

        // A workflow that waited for an answer still ends by its time-out,
        // as after an unplug.
        if (pending) {
            boxes.expect(expect().title("").text(failed));
            QVERIFY(fire(pending));
            SORVEX_VERIFY_MODALS(boxes);
        }
        QCOMPARE(idle_problems(*window), QString());
    }

    void a_stale_send_time_out_never_ends_a_backup()
    {
        device->script_slot(0, reply::silence());
        modal_helper boxes(30000);
        expect_send_boxes(boxes);
        ui().button_send->click();
        QVERIFY(device->wait_for_messages(1, 5s));
        unplug(boxes);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(timer(*window, "wait_to_send")->isActive());

        device->clear_scripts();
        device->clear_record();
        device->script_message(0, reply::silence());
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("AFTER"))));
        ui().button_backup->click();
        QVERIFY(device->wait_for_messages(1, 5s));
        QVERIFY(!timer(*window, "wait_to_send")->isActive());
        QVERIFY(timer(*window, "wait_to_backup")->isActive());

        boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
        device->send(emulator::export_message(device->slot_bytes(0)));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(
            app_fixture::files_below(app_fixture::documents_folder() + QStringLiteral("/AFTER"))
                .size(),
            256);
        QVERIFY(sorvex_emulator::pump_until([&] { return idle_problems(*window).isEmpty(); }, 20s));
    }

    void after_cancel_of_a_silent_slot_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("silent");
        QTest::newRow("BACKUP") << "button_backup" << 5;
        QTest::newRow("BACKUP, slot 0 silent") << "button_backup" << 0;
        QTest::newRow("the updater page's BACKUP") << "button_backup2" << 5;
        QTest::newRow("SEND") << "button_send" << 5;
        QTest::newRow("RESTORE") << "button_send2" << 5;
        QTest::newRow("UPDATE") << "button_firmware" << 5;
    }

    // A request the instrument never answered is the usual reason to press
    // CANCEL. The port stays open for that answer, and whichever workflow
    // starts next on it must not fail for want of it.
    void after_cancel_of_a_silent_slot()
    {
        QFETCH(QString, button);
        QFETCH(int, silent);
        device->script_slot(silent, reply::silence());
        modal_helper boxes(30000);
        boxes.expect(
            expect().kind("backup_dialog").answer(name_backup(QStringLiteral("CANCELLED"))));
        ui().button_backup->click();
        QVERIFY(device->wait_for_messages(std::size_t(silent + 1), 5s));
        SORVEX_VERIFY_MODALS(boxes);
        ui().button_backup->click();
        QCOMPARE(ui().button_backup->text(), QStringLiteral("BACKUP"));
        QVERIFY(access::port(*window).isOpen());
        device->clear_record();

        const bool updater_page
            = button != QLatin1String("button_backup") && button != QLatin1String("button_send");
        if (updater_page)
            show_updater_page(*window);
        if (button == QLatin1String("button_send2"))
            app_fixture::write_bank_set(
                app_fixture::datesaves_folder() + QStringLiteral("/24_05_01_10_00"), "R");
        QString outcome; // in the updater page's information box
        if (button == QLatin1String("button_backup")) {
            boxes.expect(
                expect().kind("backup_dialog").answer(name_backup(QStringLiteral("AFTER"))));
            boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
        } else if (button == QLatin1String("button_send")) {
            expect_send_boxes(boxes);
            boxes.expect(expect().title("NOTIFICATION").text("ALL PRESETS RESTORED"));
        } else {
            boxes.expect(expect().title("SELECT SORVEX"));
            outcome = button == QLatin1String("button_backup2")
                ? QStringLiteral("BACKUP SUCCEEDED")
                : QStringLiteral("RESTORE SUCCEEDED");
        }
        window->findChild<QPushButton*>(button)->click();
        SORVEX_VERIFY_MODALS(boxes);
        if (button == QLatin1String("button_firmware")) {
            QVERIFY(sorvex_emulator::pump_until(
                [&] {
                    return access::comm_state(*window) == communication_states::connection_acked;
                },
                5s));
            // The next press only closes the connection.
            window->findChild<QPushButton*>(button)->click();
        } else if (!outcome.isEmpty()) {
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return ui().active_info_text->text() == outcome; }, 20s));
        }
        QVERIFY(sorvex_emulator::pump_until([&] { return idle_problems(*window).isEmpty(); }, 20s));
        // What the cancelled backup had received stays.
        QCOMPARE(app_fixture::files_below(
                     app_fixture::documents_folder() + QStringLiteral("/CANCELLED")),
            files_for(small_presets(), silent));
    }

    void closing_the_window_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<bool>("stalled");
        QTest::newRow("during a backup") << true << false;
        QTest::newRow("during a backup, an answer half in") << true << true;
        QTest::newRow("during a send") << false << false;
    }

    // The window goes (the program quits) while answers are on their way.
    void closing_the_window()
    {
        QFETCH(bool, backup);
        QFETCH(bool, stalled);
        std::vector<proto::Preset> presets;
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            presets.push_back(
                sorvex_emulator::full_preset(slot, "Closing " + std::to_string(slot)));
        device->set_presets(presets);
        const auto cmd = backup ? command::preset_export_request : command::preset_import;
        device->script_command(
            cmd, reply::answer().split_every(64, 1ms).for_requests(reply::unlimited));
        if (stalled)
            device->script_slot(20, reply::answer().stall_after(2500));

        modal_helper boxes;
        if (backup) {
            boxes.expect(
                expect().kind("backup_dialog").answer(name_backup(QStringLiteral("CLOSED"))));
            ui().button_backup->click();
        } else {
            expect_send_boxes(boxes);
            ui().button_send->click();
        }
        QVERIFY(device->wait_for_messages(21, 10s));
        SORVEX_VERIFY_MODALS(boxes);
        if (stalled)
            QVERIFY(
                sorvex_emulator::pump_until([&] { return access::receiving_export(*window); }, 5s));
        // Quitting is confirmed, so the window goes with its closing
        // listeners installed.
        boxes.expect(expect().title("").text(backup
                ? "BACKUP IN PROGRESS\nARE YOU SURE YOU WANT TO QUIT?"
                : "RESTORE IN PROGRESS\nARE YOU SURE YOU WANT TO QUIT?"));
        access::set_closing_pause(*window, [](std::chrono::milliseconds) {});
        QVERIFY(window->close());
        SORVEX_VERIFY_MODALS(boxes);
        QCoreApplication::processEvents();
        window.reset();
        QVERIFY(device->wait_for_program_port(false, 5s));
        // Whatever was still on its way finds nobody.
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }
};

SORVEX_TEST_MAIN(test_workflow_crossing)
#include "test_workflow_crossing.moc"
