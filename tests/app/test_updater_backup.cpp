// The updater page's BACKUP against the instrument emulator, through the real
// window: its button, its port, the updater page's information box and the
// dated folders it writes into the data folder. How it fails, and what it
// shares with the editor page's backup, is tested with that one's cases.
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/updater_sets.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace workflow_fixture;
using flavour_fixture::a_minute;
using flavour_fixture::a_minute_name;
using flavour_fixture::dated;
using flavour_fixture::datesaves_entries;
using sorvex_emulator::garbage;
using sorvex_emulator::reply;
using sorvex_test::modal_helper;

namespace {

QString progress(int number)
{
    return QStringLiteral("WORK IN PROGRESS\n%1/256").arg(number);
}

} // namespace

class test_updater_backup : public window_test_base {
    Q_OBJECT

    QTimer* backup_timer() { return timer(*window, "wait_to_backup"); }

    void set_clock(const QDateTime& at)
    {
        access::set_clock(*window, [at] { return at; });
    }

    // Presses BACKUP and waits for `requests` requests; `boxes` is armed.
    bool press_backup(modal_helper& boxes, std::size_t requests)
    {
        expect_port_choice(boxes);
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

public:
    test_updater_backup()
        : window_test_base(lifetime::shared, true)
    {
    }

private slots:
    void init()
    {
        window_test_base::init();
        if (!QTest::currentTestFailed())
            set_clock(a_minute);
    }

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
            // However the second fails, its box says that the first is kept.
            const QString first_kept
                = QStringLiteral("\nTHE EARLIER BACKUP IN ") + a_minute_name + " IS KEPT";
            expect_port_choice(boxes);
            if (!time_out)
                boxes.expect(box_of(QStringLiteral("ERROR|BACKUP FAILED") + first_kept));
            ui().button_backup2->click();
            QVERIFY(device->wait_for_messages(1, 10s));
            SORVEX_VERIFY_MODALS(boxes);
            if (time_out) {
                QVERIFY(sorvex_emulator::pump_until(
                    [&] { return device->message_count() == 11; }, 10s));
                boxes.expect(box_of(QStringLiteral("|ERROR BACKUP FAILED") + first_kept));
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
        expect_port_choice(boxes);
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
};

SORVEX_TEST_MAIN(test_updater_backup)
#include "test_updater_backup.moc"
