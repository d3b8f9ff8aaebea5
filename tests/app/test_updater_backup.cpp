// The updater page's BACKUP against the instrument emulator, through the real
// window: its button, its port, the updater page's information box and the
// dated folders it writes into the data folder.
#include "flavour_fixture.h"
#include "full_disk.h"
#include "test_main.h"

#include "sorvex_gui/updater_sets.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace workflow_fixture;
using sorvex_emulator::command;
using sorvex_emulator::garbage;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_helper;

namespace {

enum class ending {
    by_itself, // the answer ends the backup
    time_out, // the backup's timer is fired
    unplug_then_time_out, // the instrument goes away, then the timer is fired
};

// The minute the tests' backups are made in, unless a case says otherwise.
const QDateTime a_minute(QDate(2024, 5, 1), QTime(10, 0, 5));
const QString a_minute_name = QStringLiteral("24_05_01_10_00");

QString dated(const QString& name)
{
    return app_fixture::datesaves_folder() + QLatin1Char('/') + name;
}

// Every entry of the dated backups' folder, hidden ones included.
QStringList datesaves_entries()
{
    return QDir(app_fixture::datesaves_folder())
        .entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString progress(int number)
{
    return QStringLiteral("WORK IN PROGRESS\n%1/256").arg(number);
}

// The export of a preset that has no id.
QByteArray answer_without_id(std::uint32_t slot)
{
    proto::Preset preset = app_fixture::make_preset(slot, "NO ID");
    preset.clear_id();
    return emulator::export_message(preset_helper::preset_to_byteArray(preset));
}

} // namespace

class test_updater_backup : public QObject {
    Q_OBJECT

    instrument_and_window rig;
    std::unique_ptr<emulator>& device = rig.device;
    std::unique_ptr<sorvex_gui>& window = rig.window;

    Ui::sorvex& ui() { return access::ui(*window); }
    QTimer* backup_timer() { return timer(*window, "wait_to_backup"); }
    QString notification() { return ui().active_info_text->text(); }

    void set_clock(const QDateTime& at)
    {
        access::set_clock(*window, [at] { return at; });
    }

    // Presses BACKUP and waits for `requests` requests; `boxes` is armed.
    bool press_backup(modal_helper& boxes, std::size_t requests)
    {
        flavour_fixture::expect_port_choice(boxes);
        ui().button_backup2->click();
        return device->wait_for_messages(requests, 10s);
    }

    // A backup that runs to its end; its outcome is in the information box.
    // `boxes` is armed, with nothing else to come.
    bool backup_completes(modal_helper& boxes)
    {
        device->clear_record();
        if (!press_backup(boxes, 256) || !boxes.wait()) {
            qWarning().noquote() << boxes.report();
            return false;
        }
        return sorvex_emulator::pump_until(
            [&] {
                return notification() == QLatin1String("BACKUP SUCCEEDED")
                    && updater_idle_problems(*window).isEmpty();
            },
            10s);
    }

    void expect_requests(std::size_t count)
    {
        const auto messages = device->messages();
        QCOMPARE(messages.size(), count);
        for (std::size_t slot = 0; slot < count; ++slot)
            QCOMPARE(messages[slot].bytes, export_request(int(slot)));
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<line_script>();
        const QString problem = flavour_fixture::open(rig);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        flavour_fixture::begin_updater_case(rig, small_presets());
        set_clock(a_minute);
    }

    void cleanup() { flavour_fixture::end_updater_case(rig); }

    void cleanupTestCase() { rig.close(); }

    // The main road: 256 presets into the folder of the minute, one request
    // at a time, the progress in the information box.
    void full_backup()
    {
        std::vector<proto::Preset> presets;
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            presets.push_back(sorvex_emulator::full_preset(slot, "Dated " + std::to_string(slot)));
        device->set_presets(presets);
        QStringList texts;
        sorvex_gui* const w = window.get();
        access::reader(*w).message_handler.set_preset_export_end_listener([w, &texts] {
            access::on_preset_export_end_updater(*w);
            texts << access::ui(*w).active_info_text->text();
        });
        // Slot 0's answer is held back to look at the window meanwhile.
        device->script_slot(0, reply::silence());

        modal_helper boxes;
        QVERIFY(press_backup(boxes, 1));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(notification(), progress(1));
        QVERIFY(access::active_box(*w).current_state() == info_box::state::action);
        for (QPushButton* button : updater_buttons(ui()) + QList<QPushButton*>{ui().button_toggler})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        // Work runs: nothing in the library may be deleted, and closing asks.
        QVERIFY(access::is_any_work_running(*w));
        QVERIFY(backup_timer()->isActive());
        // Nothing shows under the folder's name before the backup is complete.
        QCOMPARE(datesaves_entries(), QStringList{QLatin1Char('.') + a_minute_name + ".new"});

        device->send(emulator::export_message(device->slot_bytes(0)));
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return notification() == QLatin1String("BACKUP SUCCEEDED"); }, 20s));
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(updater_idle_problems(*w), QString());
        QVERIFY(ui().button_toggler->isEnabled());
        QCOMPARE(access::current_preset_id(*w), std::uint16_t(0));

        // Each request after the last byte of the answer before.
        expect_requests(256);
        const auto messages = device->messages();
        for (std::size_t slot = 2; slot < 256; ++slot) {
            QVERIFY(messages[slot - 1].answered_at);
            QVERIFY(messages[slot].first_byte_at >= *messages[slot - 1].answered_at);
        }

        QCOMPARE(texts.size(), 256);
        for (int slot = 0; slot < 255; ++slot)
            QCOMPARE(texts[slot], progress(slot + 1));
        QCOMPARE(texts.last(), QStringLiteral("BACKUP SUCCEEDED"));

        // One folder, named by the minute, every slot byte for byte.
        QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
        const QString folder = dated(a_minute_name);
        QCOMPARE(app_fixture::files_below(folder), files_for(presets, 256));
        for (std::uint32_t slot = 0; slot < 256; ++slot) {
            QFile file(preset_helper::file_path(folder, slot, presets[slot].name()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), device->slot_bytes(int(slot)));
        }
        // No tree names it, and nothing records it as the last export.
        QVERIFY(!lists::list_helper::find(folder, *ui().list_pc));
        QVERIFY(!QFileInfo::exists(
            app_fixture::data_folder() + QStringLiteral("/drafts/last_export_file.txt")));
    }

    void failures_data()
    {
        QTest::addColumn<line_script>("script");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("how");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("notification");

        const auto at = [](int slot, reply r) {
            return line_script{[slot, r](emulator& d) { d.script_slot(slot, r); }};
        };
        const int itself = int(ending::by_itself);
        const int time_out = int(ending::time_out);
        const QStringList none;
        const QStringList timed_out{QStringLiteral("|ERROR BACKUP FAILED")};
        const QString failed = QStringLiteral("BACKUP FAILED");
        const QString failed_in_time = QStringLiteral("ERROR\nBACKUP FAILED");
        const QByteArray note = QByteArray::fromHex("903c40");

        for (const int slot : {0, 10}) {
            const QByteArray tag = " at slot " + QByteArray::number(slot);
            QTest::newRow("refused" + tag)
                << at(slot, reply::refuse()) << slot << itself << none << failed;
            QTest::newRow("silent" + tag)
                << at(slot, reply::silence()) << slot << time_out << timed_out << failed_in_time;
            QTest::newRow("an answer without id" + tag)
                << at(slot, reply::raw(answer_without_id(std::uint32_t(slot)))) << slot << itself
                << none << failed;
        }
        QTest::newRow("stalled at slot 10") << at(10, reply::answer().stall_after(1500)) << 10
                                            << time_out << timed_out << failed_in_time;
        QTest::newRow("unparseable at slot 10")
            << at(10, reply::garbled(garbage::unparseable_payload)) << 10 << itself << none
            << failed;
        QTest::newRow("another slot's preset at slot 10")
            << at(10, reply::garbled(garbage::wrong_preset_id)) << 10 << itself << none << failed;
        const QByteArray answer_10
            = emulator::export_message(preset_helper::preset_to_byteArray(small_presets()[10]));
        QTest::newRow("cut short after the id at slot 10")
            << at(10, reply::raw(answer_10.left(7 + 4) + note)) << 10 << itself << none << failed;
        QTest::newRow("a refusal cut short at slot 0")
            << at(0, reply::raw(answer_of(command::preset_export_request_nacked).chopped(1) + note))
            << 0 << itself << none << failed;
        QTest::newRow("unplugged at slot 10")
            << at(10, reply::silence()) << 10 << int(ending::unplug_then_time_out)
            << (QStringList{QStringLiteral("ERROR|SORVEX DISCONNECTED")} + timed_out)
            << failed_in_time;
    }

    // Every way a backup can fail ends it: never "BACKUP SUCCEEDED", the
    // controls back, the port closed. A new folder keeps what had arrived,
    // and none appears when nothing had.
    void failures()
    {
        QFETCH(line_script, script);
        QFETCH(int, slot);
        QFETCH(int, how);
        QFETCH(QStringList, boxes);
        QFETCH(QString, notification);
        auto presets = small_presets();
        if (QByteArray(QTest::currentDataTag()).startsWith("stalled")) {
            presets[std::size_t(slot)] = sorvex_emulator::full_preset(std::uint32_t(slot), "Long");
            device->set_preset(presets[std::size_t(slot)]);
        }
        script.apply(*device);

        modal_helper seen;
        const auto end = ending(how);
        if (end == ending::by_itself) {
            for (const QString& box : boxes)
                seen.expect(box_of(box));
        }
        QVERIFY(press_backup(seen, std::size_t(slot + 1)));
        if (end != ending::by_itself) {
            SORVEX_VERIFY_MODALS(seen);
            // The answer that comes too late, while the box is up, is not
            // written.
            time_out_a_backup(*window, *device, seen, slot,
                end == ending::unplug_then_time_out ? boxes.first() : QString(), boxes.last());
            if (QTest::currentTestFailed())
                return;
        }
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return updater_idle_problems(*window).isEmpty(); }, 10s));

        QCOMPARE(this->notification(), notification);
        QCOMPARE(updater_idle_problems(*window), QString());
        QVERIFY(ui().button_toggler->isEnabled());
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(access::current_preset_id(*window), std::uint16_t(0));
        expect_requests(std::size_t(slot + 1));
        if (slot == 0) {
            QCOMPARE(datesaves_entries(), QStringList{});
        } else {
            QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
            QCOMPARE(app_fixture::files_below(dated(a_minute_name)), files_for(presets, slot));
        }

        // The next backup starts afresh at slot 0, and replaces what is left.
        device->clear_scripts();
        QVERIFY(backup_completes(seen));
        expect_requests(256);
        QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
        QCOMPARE(app_fixture::files_below(dated(a_minute_name)), files_for(presets, 256));
    }

    void a_second_backup_data()
    {
        QTest::addColumn<QDateTime>("second_at");
        QTest::addColumn<line_script>("script");
        QTest::addColumn<bool>("time_out");
        QTest::addColumn<bool>("succeeds");

        const auto at = [](int slot, reply r) {
            return line_script{[slot, r](emulator& d) { d.script_slot(slot, r); }};
        };
        const line_script answered{[](emulator&) {}};
        QTest::newRow("in the same minute") << a_minute << answered << false << true;
        QTest::newRow("in the same minute, refused at slot 10")
            << a_minute << at(10, reply::refuse()) << false << false;
        QTest::newRow("in the same minute, refused at slot 0")
            << a_minute << at(0, reply::refuse()) << false << false;
        QTest::newRow("in the same minute, unparseable at slot 10")
            << a_minute << at(10, reply::garbled(garbage::unparseable_payload)) << false << false;
        QTest::newRow("in the same minute, silent at slot 10")
            << a_minute << at(10, reply::silence()) << true << false;
        QTest::newRow("in the next minute") << a_minute.addSecs(60) << answered << false << true;
    }

    // A second backup in the same minute replaces the first, but only once
    // it is complete: until then the first stays whole, and however the
    // second fails, the first is there as it was. One in another minute
    // leaves it alone.
    void a_second_backup()
    {
        QFETCH(QDateTime, second_at);
        QFETCH(line_script, script);
        QFETCH(bool, time_out);
        QFETCH(bool, succeeds);
        const auto first = small_presets("FIRST");
        device->set_presets(first);
        modal_helper boxes;
        QVERIFY(backup_completes(boxes));
        const auto first_files = app_fixture::file_contents(dated(a_minute_name));
        QCOMPARE(first_files.size(), 256);

        // The dated backups are no tree's: nothing there changes.
        const auto tree_state = [this] {
            QStringList state;
            for (QTreeWidget* tree : {ui().list_sorvex, ui().list_pc}) {
                for (QTreeWidgetItemIterator it(tree); *it; ++it)
                    state << (*it)->text(0) + lists::list_helper::get_meta(**it).filePath
                            + ((*it)->isHidden() ? "" : "+");
            }
            return state;
        };
        const QStringList trees_before = tree_state();
        const auto second = small_presets("SECOND");
        device->set_presets(second);
        device->clear_record();
        script.apply(*device);
        set_clock(second_at);
        const QString second_name = updater_sets::dated_folder_name(second_at);
        if (succeeds) {
            QVERIFY(backup_completes(boxes));
        } else {
            QVERIFY(press_backup(boxes, 1));
            SORVEX_VERIFY_MODALS(boxes);
            if (time_out) {
                QVERIFY(sorvex_emulator::pump_until(
                    [&] { return device->message_count() == 11; }, 10s));
                boxes.expect(box_of(QStringLiteral("|ERROR BACKUP FAILED\nTHE EARLIER BACKUP IN ")
                    + a_minute_name + QStringLiteral(" IS KEPT")));
                QVERIFY(fire(backup_timer()));
                SORVEX_VERIFY_MODALS(boxes);
            }
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return updater_idle_problems(*window).isEmpty(); }, 10s));
            QVERIFY(notification().endsWith(QLatin1String("BACKUP FAILED")));
        }

        QCOMPARE(tree_state(), trees_before);
        QStringList names{a_minute_name};
        if (second_name != a_minute_name)
            names << second_name;
        QCOMPARE(datesaves_entries(), names);
        if (succeeds)
            QCOMPARE(app_fixture::files_below(dated(second_name)), files_for(second, 256));
        if (!succeeds || second_name != a_minute_name)
            QCOMPARE(app_fixture::file_contents(dated(a_minute_name)), first_files);
    }

    void unwritable_data()
    {
        QTest::addColumn<bool>("earlier"); // a backup of the same minute is there
        QTest::newRow("a new folder") << false;
        QTest::newRow("over a backup of the same minute") << true;
    }

    // A preset that cannot be written fails the backup, with a box that says
    // which: "BACKUP SUCCEEDED" means that every slot is on disk.
    void unwritable()
    {
        QFETCH(bool, earlier);
        const int slot = 70;
        auto presets = small_presets();
        const QString folder = dated(a_minute_name);
        if (earlier)
            app_fixture::write_bank_set(folder, "OLD");
        const auto before = app_fixture::file_contents(folder);
        presets[std::size_t(slot)] = sorvex_emulator::full_preset(std::uint32_t(slot), "Big");
        device->set_preset(presets[std::size_t(slot)]);

        modal_helper boxes;
        flavour_fixture::expect_port_choice(boxes);
        boxes.expect(box_of(QStringLiteral("ERROR|BACKUP FAILED\nCANNOT WRITE ")
            + QDir::toNativeSeparators(preset_helper::file_path(folder, 70, "Big"))));
        sorvex_test::full_disk disk(512);
        QVERIFY(disk.ok());
        ui().button_backup2->click();
        const bool seen = boxes.wait();
        disk.lift();
        QVERIFY2(seen, qPrintable(boxes.report()));

        QCOMPARE(notification(), QStringLiteral("BACKUP FAILED"));
        QCOMPARE(updater_idle_problems(*window), QString());
        QCOMPARE(device->message_count(), std::size_t(slot + 1));
        QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
        if (earlier)
            QCOMPARE(app_fixture::file_contents(folder), before);
        else
            QCOMPARE(app_fixture::files_below(folder), files_for(presets, slot));
    }

    void an_unusable_folder_data()
    {
        QTest::addColumn<bool>("link"); // a link, else a file, where the folder goes
        QTest::newRow("a link where the folder goes") << true;
        QTest::newRow("a file where the folder goes") << false;
    }

    // Nothing is written through a link, nor over a file, that stands at the
    // minute's name: the backup does not start.
    void an_unusable_folder()
    {
        QFETCH(bool, link);
        QTemporaryDir elsewhere;
        const QString folder = dated(a_minute_name);
        if (link) {
            app_fixture::write_bank_set(elsewhere.path(), "ELSEWHERE");
            QVERIFY(QFile::link(elsewhere.path(), folder));
        } else {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto outside = app_fixture::file_contents(elsewhere.path());

        modal_helper boxes;
        flavour_fixture::expect_port_choice(boxes);
        boxes.expect(box_of(QStringLiteral("FOLDER ERROR|BACKUP FAILED\nCANNOT WRITE ")
            + QDir::toNativeSeparators(folder)));
        ui().button_backup2->click();
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(updater_idle_problems(*window), QString());
        QVERIFY(ui().button_toggler->isEnabled());
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!device->program_port_open());
        QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
        QCOMPARE(QFileInfo(folder).isSymLink(), link);
        QCOMPARE(app_fixture::file_contents(elsewhere.path()), outside);
    }

    // The instrument's unrequested or repeated messages write nothing, send
    // nothing and count nothing.
    void unrequested_and_repeated_messages()
    {
        const auto presets = small_presets();
        device->script_slot(
            5, reply::answer().followed_by(answer_of(command::preset_import_succeeded)));
        device->script_slot(6,
            reply::answer().followed_by(answer_of(command::preset_import_failed)
                + answer_of(command::preset_export_request_nacked)));
        device->script_slot(7, reply::answer().copies(2));
        device->script_slot(8,
            reply::answer().followed_by(emulator::export_message(
                preset_helper::preset_to_byteArray(app_fixture::make_preset(8, "INTRUDER")))));
        modal_helper boxes;
        QVERIFY(backup_completes(boxes));
        expect_requests(256);
        QCOMPARE(app_fixture::files_below(dated(a_minute_name)), files_for(presets, 256));
    }

    // A cancelled editor-page backup leaves the port open for its answer; a
    // dated backup started before it comes gets it first, and must not take
    // it for the answer to its own first request.
    void a_cancelled_editor_backups_answer_is_no_dated_backups()
    {
        const auto presets = small_presets();
        show_editor_page(*window);
        const int cancelled_at = 5;
        device->script_slot(cancelled_at, reply::silence());
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("EDITOR"))));
        ui().button_backup->click();
        QVERIFY(device->wait_for_messages(cancelled_at + 1, 10s));
        SORVEX_VERIFY_MODALS(boxes);
        ui().button_backup->click();
        QVERIFY(access::port(*window).isOpen());

        show_updater_page(*window);
        const QByteArray late = emulator::export_message(device->slot_bytes(cancelled_at));
        const QByteArray own = emulator::export_message(device->slot_bytes(0));
        device->script_message(
            cancelled_at + 1, reply::raw(late + own).split_at({int(late.size())}, 20ms));
        QVERIFY(press_backup(boxes, std::size_t(cancelled_at + 1 + 256)));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return notification() == QLatin1String("BACKUP SUCCEEDED"); }, 10s));
        QCOMPARE(app_fixture::files_below(dated(a_minute_name)), files_for(presets, 256));
        QCOMPARE(
            app_fixture::files_below(app_fixture::documents_folder() + QStringLiteral("/EDITOR")),
            files_for(presets, cancelled_at));
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return updater_idle_problems(*window).isEmpty(); }, 20s));
    }
};

SORVEX_TEST_MAIN(test_updater_backup)
#include "test_updater_backup.moc"
