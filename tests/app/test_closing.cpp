// Closing the window: nothing asked when nothing runs and the working
// directory holds nothing unsaved; a question when work runs, whose NO leaves
// the window and the work going and whose OK closes after the pause, with the
// answer still on its way only closing the line; a question when the working
// directory holds renames or drops that no SAVE or SEND has taken.
#include "test_main.h"
#include "window_test_base.h"

#include <QElapsedTimer>

using namespace workflow_fixture;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::modal_helper;

namespace {

enum class work { nothing, startup_scan, backup, send, updater_backup, restore };

// The slot (backup) or message (send) the instrument holds back until the
// test has asked to close, unless a case holds back another.
constexpr int held_back = 10;

const char* question_of(work w)
{
    switch (w) {
    case work::backup:
        return "BACKUP IN PROGRESS\nARE YOU SURE YOU WANT TO QUIT?";
    case work::startup_scan:
    case work::send:
        return "RESTORE IN PROGRESS\nARE YOU SURE YOU WANT TO QUIT?";
    case work::updater_backup:
    case work::restore:
        return "WORK IN PROGRESS\nARE YOU SURE YOU WANT TO QUIT?";
    case work::nothing:
        break;
    }
    return "";
}

} // namespace

Q_DECLARE_METATYPE(work)

class test_closing : public window_test_base {
    Q_OBJECT

    std::vector<std::chrono::milliseconds> pauses;

    // A folder of the case's own: the last backup's would be asked about.
    static QString backup_folder()
    {
        return QStringLiteral("CLOSING ") + QLatin1String(QTest::currentDataTag());
    }

    void record_pauses(sorvex_gui& w)
    {
        access::set_closing_pause(w, [this](std::chrono::milliseconds p) { pauses.push_back(p); });
    }

    // Starts the work and returns once the instrument holds back its answer
    // to `held`.
    bool start(work w, int held)
    {
        modal_helper boxes;
        switch (w) {
        case work::backup:
            device->script_slot(held, reply::silence());
            boxes.expect(expect().kind("backup_dialog").answer(name_backup(backup_folder())));
            ui().button_backup->click();
            break;
        case work::send:
            device->script_message(held, reply::silence());
            expect_port_choice(boxes);
            boxes.expect(expect().title("IMPORT TO SORVEX"));
            ui().button_send->click();
            break;
        case work::updater_backup:
            device->script_slot(held, reply::silence());
            show_updater_page(*window);
            expect_port_choice(boxes);
            ui().button_backup2->click();
            break;
        case work::restore:
            app_fixture::write_bank_set(
                app_fixture::datesaves_folder() + QStringLiteral("/24_05_01_10_00"), "R");
            device->script_message(held, reply::silence());
            show_updater_page(*window);
            expect_port_choice(boxes);
            ui().button_send2->click();
            break;
        case work::nothing:
        case work::startup_scan:
            return true;
        }
        return boxes.wait() && device->wait_for_messages(held + 1, 10s);
    }

    // The answer held back, as the instrument would send it.
    QByteArray held_answer(work w, int held)
    {
        return w == work::backup || w == work::updater_backup
            ? emulator::export_message(device->slot_bytes(held))
            : answer_of(command::preset_import_succeeded);
    }

public:
    test_closing()
        : window_test_base(lifetime::shared)
    {
    }

private slots:
    void initTestCase()
    {
        window_test_base::initTestCase();
        qRegisterMetaType<work>();
    }

    // A window that a case closed is made anew (its start finds the sets
    // seeded already), and shown.
    void init()
    {
        pauses.clear();
        window_test_base::init();
        if (QTest::currentTestFailed())
            return;
        show_editor_page(*window);
        QVERIFY(QDir(app_fixture::datesaves_folder()).removeRecursively()
            && QDir().mkpath(app_fixture::datesaves_folder()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // A window that a case left busy, or closed, is made anew by the next
    // case.
    void cleanup()
    {
        if (window && !idle_problems(*window).isEmpty()) {
            sorvex_test::modal_helper::close_all_modals();
            window.reset();
        }
    }

    void closing_data()
    {
        QTest::addColumn<work>("running");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("held");
        QTest::newRow("idle") << work::nothing << true << held_back;
        for (const bool ok : {false, true}) {
            const char* answer = ok ? "OK" : "NO";
            QTest::addRow("during the start-up scan, %s", answer)
                << work::startup_scan << ok << held_back;
            QTest::addRow("during a backup, %s", answer) << work::backup << ok << held_back;
            QTest::addRow("during a send, %s", answer) << work::send << ok << held_back;
            QTest::addRow("during an updater backup, %s", answer)
                << work::updater_backup << ok << held_back;
            QTest::addRow("during a restore, %s", answer) << work::restore << ok << held_back;
        }
        // Nothing has arrived: no folder may be left, empty, where RESTORE
        // would take it for the newest backup.
        QTest::newRow("during a backup waiting for slot 0, OK") << work::backup << true << 0;
        QTest::newRow("during an updater backup waiting for slot 0, OK")
            << work::updater_backup << true << 0;
    }

    void closing()
    {
        QFETCH(work, running);
        QFETCH(bool, ok);
        QFETCH(int, held);
        if (running == work::startup_scan) {
            // A window just made: its scan's result is applied only from the
            // event loop, so its controls are still held.
            window.reset();
            window = std::make_unique<sorvex_gui>();
            window->show();
            QVERIFY(!ui().button_backup->isEnabled());
        }
        record_pauses(*window);
        QVERIFY(start(running, held));
        const std::size_t requests = device->message_count();

        modal_helper boxes;
        if (running != work::nothing)
            boxes.expect(expect()
                             .title("")
                             .text(question_of(running))
                             .buttons({"OK", "NO"})
                             .answer(ok ? modal_answer::ok() : modal_answer::no()));
        QCOMPARE(window->close(), ok);
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(window->isVisible(), !ok);
        QCOMPARE(pauses,
            (running != work::nothing && ok ? std::vector<std::chrono::milliseconds>{1000ms}
                                            : std::vector<std::chrono::milliseconds>{}));

        if (!ok) {
            // The work goes on to its end.
            if (running == work::backup)
                boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
            if (running == work::send)
                boxes.expect(expect().title("NOTIFICATION").text("ALL PRESETS RESTORED"));
            if (running != work::startup_scan)
                device->send(held_answer(running, held));
            SORVEX_VERIFY_MODALS(boxes);
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return updater_idle_problems(*window).isEmpty(); }, 20s));
            QCOMPARE(device->message_count(), running == work::startup_scan ? 0 : std::size_t(256));
            return;
        }
        if (running != work::nothing && running != work::startup_scan) {
            // The answer still on its way reaches the closing listener, which
            // only closes the line: nothing more is asked, sent or written.
            device->send(held_answer(running, held));
            QVERIFY(
                sorvex_emulator::pump_until([&] { return !access::port(*window).isOpen(); }, 5s));
            QVERIFY(device->wait_for_program_port(false, 5s));
            QCOMPARE(device->message_count(), requests);
        }
        window.reset();
        // A backup into a new folder that the closing cut short keeps what
        // it received, once the window has gone; when nothing had arrived,
        // there is no folder.
        if (running == work::backup) {
            const QString folder
                = app_fixture::documents_folder() + QLatin1Char('/') + backup_folder();
            QCOMPARE(app_fixture::files_below(folder).size(), held);
            QCOMPARE(QFileInfo::exists(folder), held > 0);
        }
        if (running == work::updater_backup) {
            QCOMPARE(app_fixture::files_below(app_fixture::datesaves_folder()).size(), held);
            QCOMPARE(flavour_fixture::datesaves_entries().size(), held > 0 ? 1 : 0);
        }
        // Whatever still arrives finds nobody: no connection of the window
        // outlives it (the sanitizer build would see the call).
        device->send(held_answer(work::backup, held_back));
        QVERIFY(device->wait_until_sent(2s));
        QCoreApplication::processEvents();
    }

    void closing_with_changes_data()
    {
        // What the user did since the start, in order: "rename", "drop",
        // "save", "send", "delete" (the library's set that the working
        // directory shows), "backup" and "sending" (left running).
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("question"); // empty: none
        QTest::addColumn<bool>("ok");
        const QString changes
            = QStringLiteral("THE WORKING DIRECTORY HAS CHANGES\nARE YOU SURE YOU WANT TO QUIT?");
        QTest::newRow("untouched") << QStringList{} << QString() << true;
        QTest::newRow("a rename, NO") << QStringList{"rename"} << changes << false;
        QTest::newRow("a rename, OK") << QStringList{"rename"} << changes << true;
        QTest::newRow("a drop, NO") << QStringList{"drop"} << changes << false;
        QTest::newRow("a rename, then SAVE") << QStringList{"rename", "save"} << QString() << true;
        QTest::newRow("a rename, then SEND") << QStringList{"rename", "send"} << QString() << true;
        QTest::newRow("a SAVE, then a drop") << QStringList{"save", "drop"} << changes << true;
        // Its presets kept in the drafts, the working directory shows and
        // sends what it did: nothing the user did.
        QTest::newRow("its set deleted from the library")
            << QStringList{"delete"} << QString() << true;
        QTest::newRow("a rename, then a backup running, OK")
            << QStringList{"rename", "backup"} << "BACKUP IN PROGRESS\n" + changes << true;
        // The batch kept for the next start holds the rename once a send has
        // begun, whatever becomes of the send.
        QTest::newRow("a rename, then a send running, OK")
            << QStringList{"rename", "sending"} << question_of(work::send) << true;
    }

    // Renames and drops in the working directory that no SAVE or SEND has
    // taken are asked about before the window closes them away: one question,
    // the one about running work when there is some. NO keeps the window.
    void closing_with_changes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, question);
        QFETCH(bool, ok);
        // Fresh from its start, which loaded the working directory.
        window.reset();
        window = ready_window();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        record_pauses(*window);
        const QString set = app_fixture::documents_folder() + QStringLiteral("/CLOSING SET");

        for (const QString& step : steps) {
            if (step == "backup" || step == "sending") {
                QVERIFY(start(step == "backup" ? work::backup : work::send, held_back));
                continue;
            }
            modal_helper boxes(30000);
            if (step == "rename") {
                // A case before may have sent or saved it as "MINE", which the
                // start shows again.
                QTreeWidgetItem* fourth = preset_items(*ui().list_wd).at(3);
                QVERIFY(rename_in_working_directory(*window, fourth,
                    fourth->text(0) == "MINE" ? QStringLiteral("OURS") : QStringLiteral("MINE")));
            } else if (step == "drop") {
                QVERIFY(a_library_preset_drop_takes(*window));
            } else if (step == "save") {
                QVERIFY(QDir(app_fixture::documents_folder() + QStringLiteral("/CLOSING SAVE"))
                            .removeRecursively());
                boxes.expect(name_set(QStringLiteral("CLOSING SAVE")));
                boxes.expect(expect().text("SAVE COMPLETED"));
                ui().button_save->click();
            } else if (step == "send") {
                expect_port_choice(boxes);
                boxes.expect(expect().title("IMPORT TO SORVEX"));
                boxes.expect(expect().title("NOTIFICATION").text("ALL PRESETS RESTORED"));
                ui().button_send->click();
            } else if (step == "delete") {
                // Shown as a start shows a set: no change of the user's.
                app_fixture::write_bank_set(set, "C");
                access::rescan_library(*window);
                delete ui().list_wd->takeTopLevelItem(0);
                QCOMPARE(lists::list_helper::insert_known_dir(*ui().list_wd, set, true),
                    enums::dir_outcomes::ok);
                QTreeWidgetItem* entry = lists::list_helper::find(set, *ui().list_pc);
                QVERIFY(entry);
                ui().list_pc->setCurrentItem(entry);
                boxes.expect(expect().text("ARE YOU SURE YOU WANT TO DELETE\nCLOSING SET\n"
                                           "THE WORKING DIRECTORY KEEPS ITS PRESETS"));
                QTest::mouseRelease(ui().list_pc->viewport(), Qt::RightButton, {}, QPoint(5, 5));
            }
            SORVEX_VERIFY_MODALS(boxes);
            QTRY_COMPARE(idle_problems(*window), QString());
        }
        if (steps.contains("delete"))
            QVERIFY(!QFileInfo::exists(set));

        modal_helper boxes;
        if (!question.isEmpty())
            boxes.expect(expect()
                             .title("")
                             .text(question)
                             .buttons({"OK", "NO"})
                             .answer(ok ? modal_answer::ok() : modal_answer::no()));
        QCOMPARE(window->close(), ok);
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(window->isVisible(), !ok);
        // Only work left running is given its moment.
        const bool backup = steps.contains("backup");
        const bool running = backup || steps.contains("sending");
        QCOMPARE(pauses,
            (running ? std::vector<std::chrono::milliseconds>{1000ms}
                     : std::vector<std::chrono::milliseconds>{}));
        if (running) {
            device->send(held_answer(backup ? work::backup : work::send, held_back));
            QVERIFY(
                sorvex_emulator::pump_until([&] { return !access::port(*window).isOpen(); }, 5s));
        }
        window.reset();
    }

    // The pause really holds the GUI thread for a second.
    void the_pause_blocks_for_a_second()
    {
        window.reset();
        window = std::make_unique<sorvex_gui>();
        window->show();
        QElapsedTimer since_ok;
        modal_helper boxes;
        boxes.expect(expect()
                         .text(question_of(work::startup_scan))
                         .answer(modal_answer::call([&](QWidget* box) {
                             since_ok.start();
                             qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                         })));
        QVERIFY(window->close());
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY2(since_ok.elapsed() >= 1000, qPrintable(QString::number(since_ok.elapsed())));
    }
};

SORVEX_TEST_MAIN(test_closing)
#include "test_closing.moc"
