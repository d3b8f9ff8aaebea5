// The updater page's RESTORE against the instrument emulator, through the
// real window: which set it sends, its questions, the last sent batch, the
// updater page's information box, and how it ends. How it fails, and what it
// shares with the editor page's SEND, is tested with that one's cases.
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/preset_dir.h"

#include <QDir>
#include <QMessageBox>

using namespace workflow_fixture;
using flavour_fixture::dated;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_helper;

namespace {

QString last_batch_folder()
{
    return app_fixture::data_folder() + QStringLiteral("/drafts/last_import_v2");
}

QString progress(std::uint32_t number)
{
    return QStringLiteral("WORK IN PROGRESS\n%1/256").arg(number);
}

// The presets of a folder in the order a restore sends them.
std::vector<proto::Preset> presets_in(const QString& folder)
{
    std::vector<proto::Preset> presets;
    for (const auto& bank : preset_dir::folder_to_preset_list(folder))
        presets.insert(presets.end(), bank.begin(), bank.end());
    return presets;
}

// Presets with these ids, named prefix + id, written into their bank folders.
void write_presets(
    const QString& folder, const std::string& prefix, const std::vector<std::uint32_t>& ids)
{
    for (const QString& bank : preset_helper::bank_folders())
        QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + bank));
    for (const std::uint32_t id : ids)
        QVERIFY(preset_helper::preset_to_text(
            app_fixture::make_preset(id, prefix + std::to_string(id)), folder));
}

expected_box question(const QString& text, modal_answer answer = modal_answer::ok())
{
    return expect().title("").text(text).buttons({"OK", "NO"}).answer(std::move(answer));
}

expected_box no_backup_question(modal_answer answer)
{
    return question(
        QStringLiteral("NO BACKUP FOUND\nTHE FACTORY PRESETS WILL BE SEND"), std::move(answer));
}

QString too_few(int count)
{
    return QStringLiteral("NOT ENOUGH PRESETS\nONLY %1 PRESETS FOUND ON YOUR LAST BACKUP\nARE YOU "
                          "SURE?")
        .arg(count);
}

bool all_imports(const std::vector<sorvex_emulator::received_message>& messages)
{
    for (const auto& m : messages) {
        if (m.cmd != command::preset_import || m.error)
            return false;
    }
    return true;
}

} // namespace

class test_restore : public window_test_base {
    Q_OBJECT

    QTimer* send_timer() { return timer(*window, "wait_to_send"); }

    bool ends_with(const QString& outcome)
    {
        return sorvex_emulator::pump_until(
            [&] { return notification() == outcome && updater_idle_problems(*window).isEmpty(); },
            20s);
    }

    // A restore that is answered to its end, after `boxes` (the port choice
    // comes first).
    bool restore_succeeds(modal_helper& boxes)
    {
        ui().button_send2->click();
        if (!boxes.wait()) {
            qWarning().noquote() << boxes.report();
            return false;
        }
        return ends_with(QStringLiteral("RESTORE SUCCEEDED"));
    }

    // Nothing was sent, nothing bound, nothing written.
    void expect_nothing_done(const QMap<QString, QByteArray>& data_before)
    {
        QCOMPARE(updater_idle_problems(*window), QString());
        QVERIFY(ui().button_toggler->isEnabled());
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!device->program_port_open());
        QCOMPARE(app_fixture::file_contents(app_fixture::data_folder()), data_before);
    }

    // What went out is `presets`, one import each, in order, each after the
    // answer to the one before.
    void expect_sent(const std::vector<proto::Preset>& presets)
    {
        const auto messages = device->messages();
        QCOMPARE(messages.size(), presets.size());
        QVERIFY(all_imports(messages));
        for (std::size_t i = 0; i < presets.size(); ++i) {
            QCOMPARE(messages[i].payload, preset_helper::preset_to_byteArray(presets[i]));
            QCOMPARE(messages[i].slot, int(presets[i].id()));
            // An answer the test sent by hand is not in the emulator's record.
            if (i > 0 && messages[i - 1].answered_at)
                QVERIFY(messages[i].first_byte_at >= *messages[i - 1].answered_at);
        }
    }

public:
    test_restore()
        : window_test_base(lifetime::shared, true, "INSTRUMENT")
    {
    }

private slots:
    void the_newest_backup_data()
    {
        QTest::addColumn<QStringList>("backups");
        QTest::addColumn<QString>("restored");
        QTest::newRow("two dated backups")
            << QStringList{"24_05_01_10_00", "24_05_02_09_00"} << "24_05_02_09_00";
        QTest::newRow("letters after digits")
            << QStringList{"24_05_02_09_00", "Backup"} << "Backup";
        QTest::newRow("upper case before lower case")
            << QStringList{"backup", "Backup", "24_05_02_09_00"} << "backup";
    }

    // The last name in character-code order is restored, whole: every preset
    // of it goes out with the slot its file holds, the last sent batch is
    // that set, and the instrument's slots end up equal to its files.
    void the_newest_backup()
    {
        QFETCH(QStringList, backups);
        QFETCH(QString, restored);
        for (const QString& name : backups)
            app_fixture::write_bank_set(dated(name), name.toStdString() + "_");
        const QString folder = dated(restored);
        // Slot order, each preset as write_bank_set() wrote it.
        std::vector<proto::Preset> expected;
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            expected.push_back(app_fixture::make_preset(
                slot, restored.toStdString() + "_" + std::to_string(slot)));

        QStringList texts;
        sorvex_gui* const w = window.get();
        access::reader(*w).message_handler.set_preset_import_succeeded_listener([w, &texts] {
            access::on_preset_import_succeeded_updater(*w);
            texts << access::ui(*w).active_info_text->text();
        });
        // The first answer is held back to look at the window meanwhile.
        device->script_message(0, reply::silence());
        modal_helper boxes;
        expect_port_choice(boxes);
        ui().button_send2->click();
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(device->wait_for_messages(1, 5s));
        QCOMPARE(notification(), progress(1));
        for (QPushButton* button : updater_buttons(ui()) + QList<QPushButton*>{ui().button_toggler})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(access::is_any_work_running(*w));
        QVERIFY(send_timer()->isActive());
        // The last sent batch is on disk before the first answer.
        QCOMPARE(
            app_fixture::file_contents(last_batch_folder()), app_fixture::file_contents(folder));

        device->set_slot_bytes(0, device->messages().front().payload);
        device->send(answer_of(command::preset_import_succeeded));
        QVERIFY(ends_with(QStringLiteral("RESTORE SUCCEEDED")));
        QVERIFY(device->wait_for_program_port(false, 5s));
        QVERIFY(ui().button_toggler->isEnabled());

        expect_sent(expected);
        QCOMPARE(texts.size(), 256);
        for (std::uint32_t k = 0; k < 255; ++k)
            QCOMPARE(texts[int(k)], progress(k + 2));
        QCOMPARE(texts.last(), progress(256));
        // The instrument holds the backup, byte for byte.
        const auto files = app_fixture::file_contents(folder);
        for (std::uint32_t slot = 0; slot < 256; ++slot) {
            const QString file = preset_helper::bank_folder(slot) + QLatin1Char('/')
                + preset_helper::file_name(
                    slot, restored.toStdString() + "_" + std::to_string(slot));
            QVERIFY2(files.contains(file), qPrintable(file));
            QCOMPARE(device->slot_bytes(int(slot)), files.value(file));
        }
        QCOMPARE(app_fixture::file_contents(last_batch_folder()), files);
    }

    void no_backup_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("NO") << false;
    }

    // No backup: the factory set, when the user agrees. The macOS flavour
    // finds it only inside an application bundle, which the tests lack.
    void no_backup()
    {
        QFETCH(bool, ok);
        const auto before = app_fixture::file_contents(app_fixture::data_folder());
        modal_helper boxes;
        expect_port_choice(boxes);
        boxes.expect(no_backup_question(ok ? modal_answer::ok() : modal_answer::no()));
#ifdef SORVEX_MACOS
        const bool factory_found = false;
#else
        const bool factory_found = true;
#endif
        if (ok && !factory_found)
            boxes.expect(question(too_few(0)));
        if (!ok || !factory_found) {
            ui().button_send2->click();
            SORVEX_VERIFY_MODALS(boxes);
            expect_nothing_done(before);
            return;
        }
        QVERIFY(restore_succeeds(boxes));
        const QString factory = app_fixture::shipped_resources() + QStringLiteral("/temporary");
        expect_sent(presets_in(factory));
        const auto files = app_fixture::file_contents(factory);
        QCOMPARE(app_fixture::file_contents(last_batch_folder()), files);
        for (const proto::Preset& preset : presets_in(factory))
            QCOMPARE(
                device->slot_bytes(int(preset.id())), preset_helper::preset_to_byteArray(preset));
    }

    void too_few_presets_data()
    {
        QTest::addColumn<int>("readable");
        QTest::addColumn<bool>("ok");
        QTest::newRow("200, OK") << 200 << true;
        QTest::newRow("200, NO") << 200 << false;
        QTest::newRow("none readable, OK") << 0 << true;
    }

    // A backup with fewer presets asks first; OK sends exactly those, each to
    // the slot its file holds, and the progress follows those slots.
    void too_few_presets()
    {
        QFETCH(int, readable);
        QFETCH(bool, ok);
        const QString folder = dated(QStringLiteral("24_05_01_10_00"));
        std::vector<std::uint32_t> ids;
        for (std::uint32_t bank = 0; bank < 4 && int(ids.size()) < readable; ++bank) {
            for (std::uint32_t i = 0; i < 50; ++i)
                ids.push_back(bank * 64 + 5 + i);
        }
        write_presets(folder, "FEW", ids);
        // Files that hold no preset only lower the count.
        for (const char* junk : {"BANK A/001.JUNK.sorvexpr", "BANK C/notes.txt"}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(junk));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\xff\xff not a preset");
        }
        const auto before = app_fixture::file_contents(app_fixture::data_folder());
        QStringList texts;
        sorvex_gui* const w = window.get();
        access::reader(*w).message_handler.set_preset_import_succeeded_listener([w, &texts] {
            access::on_preset_import_succeeded_updater(*w);
            texts << access::ui(*w).active_info_text->text();
        });

        modal_helper boxes;
        expect_port_choice(boxes);
        boxes.expect(question(too_few(readable), ok ? modal_answer::ok() : modal_answer::no()));
        if (!ok || readable == 0) {
            ui().button_send2->click();
            SORVEX_VERIFY_MODALS(boxes);
            expect_nothing_done(before);
            return;
        }
        QVERIFY(restore_succeeds(boxes));
        const auto expected = presets_in(folder);
        QCOMPARE(expected.size(), std::size_t(readable));
        expect_sent(expected);
        for (std::size_t i = 0; i + 1 < expected.size(); ++i)
            QCOMPARE(texts[int(i)], progress(expected[i + 1].id() + 1));
        QCOMPARE(expected.front().id(), 5u);
        QCOMPARE(app_fixture::files_below(last_batch_folder()),
            app_fixture::files_below(folder).filter(QStringLiteral("FEW")));
    }

    void too_many_presets_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("NO") << false;
    }

    // 300 presets: after OK the first 256 of them, in bank folder and then
    // file name order, are kept as the last batch and sent.
    void too_many_presets()
    {
        QFETCH(bool, ok);
        const QString folder = dated(QStringLiteral("24_05_01_10_00"));
        app_fixture::write_bank_set(folder, "P");
        std::vector<std::uint32_t> extra;
        for (std::uint32_t id = 0; id < 44; ++id)
            extra.push_back(id);
        write_presets(folder, "EXTRA", extra);
        // Bank A's files in name order, "000.EXTRA0" before "000.P0", then
        // the other banks' until 256 are reached.
        std::vector<proto::Preset> first;
        for (std::uint32_t id = 0; id < 64; ++id) {
            if (id < 44)
                first.push_back(app_fixture::make_preset(id, "EXTRA" + std::to_string(id)));
            first.push_back(app_fixture::make_preset(id, "P" + std::to_string(id)));
        }
        for (std::uint32_t id = 64; first.size() < 256; ++id)
            first.push_back(app_fixture::make_preset(id, "P" + std::to_string(id)));
        const auto before = app_fixture::file_contents(app_fixture::data_folder());

        modal_helper boxes;
        expect_port_choice(boxes);
        boxes.expect(
            question(QStringLiteral("TOO MANY PRESETS\nONLY THE FIRST 256 PRESETS WILL BE SEND"),
                ok ? modal_answer::ok() : modal_answer::no()));
        if (!ok) {
            ui().button_send2->click();
            SORVEX_VERIFY_MODALS(boxes);
            expect_nothing_done(before);
            return;
        }
        QVERIFY(restore_succeeds(boxes));
        expect_sent(first);
        QStringList kept;
        for (const proto::Preset& preset : first)
            kept << preset_helper::bank_folder(preset.id()) + QLatin1Char('/')
                    + preset_helper::file_name(preset.id(), preset.name());
        kept.sort();
        QCOMPARE(app_fixture::files_below(last_batch_folder()), kept);
    }

    // The editor page's send awaits answers of its own: on the updater page
    // an acknowledgement of it sends nothing and ends nothing.
    void another_pages_answers_are_not_the_restores()
    {
        const QString port = device->port_name();
        access::bind_port(*window, {port, port, QStringLiteral("Zentorix")});
        transfer_session& session = access::session(*window);
        session.begin(transfer_session::transfer::send);
        session.sent_preset(access::reader(*window).reads());
        const std::uint64_t before = access::reader(*window).reads();
        modal_helper nothing_asked;
        device->send(
            answer_of(command::preset_import_succeeded) + answer_of(command::preset_import_failed));
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return access::reader(*window).reads() > before; }, 5s));
        QTest::qWait(20);
        SORVEX_VERIFY_MODALS(nothing_asked);
        QCOMPARE(session.running(), transfer_session::transfer::send);
        QCOMPARE(session.waits_for(), transfer_session::wait::preset_import);
        QVERIFY(access::port(*window).isOpen());
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!send_timer()->isActive());
        access::disconnect_action(*window);
        session.end();
    }

    void a_press_during_a_firmware_connection_only_closes_it_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("BACKUP") << "button_backup2";
        QTest::newRow("RESTORE") << "button_send2";
    }

    // A connection that a firmware update left open is only closed by the
    // next press: nothing is asked, sent or written.
    void a_press_during_a_firmware_connection_only_closes_it()
    {
        QFETCH(QString, button);
        app_fixture::write_bank_set(dated(QStringLiteral("24_05_01_10_00")), "C");
        const QString port = device->port_name();
        access::bind_port(*window, {port, port, QStringLiteral("Zentorix")});
        access::comm_state(*window) = communication_states::connection_acked;
        const auto before = app_fixture::file_contents(app_fixture::data_folder());
        modal_helper nothing_asked;
        window->findChild<QPushButton*>(button)->click();
        SORVEX_VERIFY_MODALS(nothing_asked);
        QVERIFY(access::comm_state(*window) == communication_states::not_connected);
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(device->message_count(), std::size_t(0));
        QCOMPARE(app_fixture::file_contents(app_fixture::data_folder()), before);
        QCOMPARE(updater_idle_problems(*window), QString());
    }

    void no_instrument_data()
    {
        a_press_during_a_firmware_connection_only_closes_it_data();
    }

    // No instrument to be found: the box says so, and nothing changes.
    void no_instrument()
    {
        QFETCH(QString, button);
        serial_ports::set_source([] { return QList<serial_port_entry>{}; });
        const auto before = app_fixture::file_contents(app_fixture::data_folder());
        modal_helper boxes;
        expect_port_choice(boxes);
        boxes.expect(expect().title("ERROR").text("SORVEX NOT CONNECTED!"));
        window->findChild<QPushButton*>(button)->click();
        SORVEX_VERIFY_MODALS(boxes);
        expect_nothing_done(before);
    }

    void a_time_out_belongs_to_its_workflow_data()
    {
        QTest::addColumn<bool>("backup_first");
        QTest::newRow("a backup's, during a restore") << true;
        QTest::newRow("a restore's, during a backup") << false;
    }

    // The instrument went away during one workflow, whose time-out still
    // runs; another that starts before it comes stops it, and is not ended
    // by it. A backup cut off so keeps what it received.
    void a_time_out_belongs_to_its_workflow()
    {
        QFETCH(bool, backup_first);
        const QString earlier = QStringLiteral("24_05_01_09_00");
        app_fixture::write_bank_set(dated(earlier), "EARLIER");
        const QDateTime now(QDate(2024, 5, 1), QTime(10, 0));
        access::set_clock(*window, [now] { return now; });
        const QString cut_off = QStringLiteral("24_05_01_10_00");
        device->script_slot(3, reply::silence());

        modal_helper boxes;
        expect_port_choice(boxes);
        window->findChild<QPushButton*>(backup_first ? "button_backup2" : "button_send2")->click();
        QVERIFY(device->wait_for_messages(4, 10s));
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED"));
        emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(boxes);
        QTimer* pending = timer(*window, backup_first ? "wait_to_backup" : "wait_to_send");
        QVERIFY(pending->isActive());

        device->clear_record();
        device->clear_scripts();
        device->script_message(0, reply::silence());
        expect_port_choice(boxes);
        // Cut off after three presets, the backup kept them: the restore finds
        // it as the newest.
        if (backup_first)
            boxes.expect(question(too_few(3)));
        window->findChild<QPushButton*>(backup_first ? "button_send2" : "button_backup2")->click();
        QVERIFY(device->wait_for_messages(1, 5s));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!pending->isActive());
        if (backup_first)
            QCOMPARE(app_fixture::files_below(dated(cut_off)),
                files_for(small_presets("INSTRUMENT"), 3));
        device->send(backup_first ? answer_of(command::preset_import_succeeded)
                                  : emulator::export_message(device->slot_bytes(0)));
        QVERIFY(ends_with(backup_first ? QStringLiteral("RESTORE SUCCEEDED")
                                       : QStringLiteral("BACKUP SUCCEEDED")));
        QCOMPARE(device->message_count(), std::size_t(backup_first ? 3 : 256));
        // Nothing is left half-written beside the backups.
        QCOMPARE(QDir(app_fixture::datesaves_folder())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{earlier, cut_off}));
    }
};

SORVEX_TEST_MAIN(test_restore)
#include "test_restore.moc"
