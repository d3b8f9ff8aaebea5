// The editor page's SEND against the instrument emulator, through the real
// window: the working directory, its batch on disk, the port and the boxes;
// and what it shares with the updater page's RESTORE, in tables with a page
// column: a refusal, silence, answers that fit no preset, and a last batch
// that cannot be kept. Built in both flavours.
#include "full_disk.h"
#include "test_main.h"
#include "window_test_base.h"

#include <QDir>
#include <QMessageBox>
#include <QScopeGuard>

#include <google/protobuf/util/message_differencer.h>

#include <functional>
#include <optional>

using namespace workflow_fixture;
using google::protobuf::util::MessageDifferencer;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_helper;
using item_type = lists::list_helper::item_type;

namespace {

// The page whose transfer runs: the editor page's SEND, or the updater
// page's RESTORE.
enum class page { editor, updater };

const char* name_of(page on)
{
    return on == page::editor ? "editor page" : "updater page";
}

expected_box question(modal_answer answer = modal_answer::ok())
{
    return expect()
        .title("IMPORT TO SORVEX")
        .text("THIS ACTION WILL OVERWRITE THE PRESETS IN SORVEX\nARE YOU SURE YOU WANT TO PROCEED?")
        .buttons({"OK", "NO"})
        .answer(std::move(answer));
}

expected_box restored_box()
{
    return expect().title("NOTIFICATION").text("ALL PRESETS RESTORED").buttons({"OK"});
}

// What the instrument must receive: each item's preset file, with its
// position as the id and its text as the name.
std::vector<proto::Preset> expected_batch(QTreeWidget& tree)
{
    std::vector<proto::Preset> batch;
    for (QTreeWidgetItem* item : preset_items(tree)) {
        QFile file(lists::list_helper::get_meta(*item).filePath);
        auto preset = preset_helper::preset_from_text(file);
        if (!preset)
            return {};
        preset->set_id(std::uint32_t(batch.size()));
        preset->set_name(item->text(0).toStdString());
        batch.push_back(*preset);
    }
    return batch;
}

QString last_batch_folder()
{
    return app_fixture::data_folder() + QStringLiteral("/drafts/last_import_v2");
}

bool all_imports(const std::vector<sorvex_emulator::received_message>& messages)
{
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        if (m.cmd != command::preset_import || m.error || m.slot != int(i)
            || !m.bytes.startsWith(QByteArray::fromHex("f0003f5a00040b"))
            || !m.bytes.endsWith(char(0xF7)))
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(page)

class test_send : public window_test_base {
    Q_OBJECT

    QTimer* send_timer() { return timer(*window, "wait_to_send"); }

    // A transfer on `on` is about to start: on the updater page, a dated
    // backup of presets named prefix + slot is the newest, and that page is
    // shown.
    void start_on(page on, const std::string& prefix)
    {
        if (on == page::editor)
            return;
        QVERIFY(QDir(app_fixture::datesaves_folder()).removeRecursively());
        app_fixture::write_bank_set(flavour_fixture::dated(flavour_fixture::a_minute_name), prefix);
        show_updater_page(*window);
    }

    // The boxes that start a transfer on `on`: the port choice, and the
    // editor page's question.
    void expect_start(page on, modal_helper& boxes)
    {
        expect_port_choice(boxes);
        if (on == page::editor)
            boxes.expect(question());
    }

    void press(page on) { (on == page::editor ? ui().button_send : ui().button_send2)->click(); }

    // Presses SEND or RESTORE with the boxes scripted; true when `messages`
    // were received.
    bool press_send(page on, std::size_t messages)
    {
        press(on);
        return device->wait_for_messages(messages, 10s);
    }

    // The transfer on `on` is over and the window idle; on the updater page
    // `outcome` shows.
    bool ends_with(page on, const QString& outcome)
    {
        return sorvex_emulator::pump_until(
            [&] {
                return (on == page::editor || notification() == outcome)
                    && updater_idle_problems(*window).isEmpty();
            },
            20s);
    }

    // Presses SEND with the boxes scripted; true when `messages` were received.
    bool press_send(std::size_t messages) { return press_send(page::editor, messages); }

    // Each preset after the answer to the one before (from `from` on: the
    // answers before it were not the emulator's own).
    void expect_sent_in_turn(
        const std::vector<sorvex_emulator::received_message>& messages, std::size_t from = 1)
    {
        for (std::size_t i = from; i < messages.size(); ++i) {
            QVERIFY(messages[i - 1].answered_at);
            QVERIFY2(messages[i].first_byte_at >= *messages[i - 1].answered_at,
                qPrintable(QStringLiteral("preset %1 went out before preset %2 was answered")
                               .arg(i)
                               .arg(i - 1)));
        }
    }

public:
    test_send()
        : window_test_base(lifetime::shared)
    {
    }

private slots:
    void initTestCase()
    {
        window_test_base::initTestCase();
        QCOMPARE(preset_items(*ui().list_wd).size(), 256);
    }

    void full_send()
    {
        QTreeWidgetItem* renamed = preset_items(*ui().list_wd).at(70);
        QVERIFY(rename_in_working_directory(*window, renamed, QStringLiteral("RENAMED")));
        const auto batch = expected_batch(*ui().list_wd);
        QCOMPARE(batch.size(), std::size_t(256));
        QDir(last_batch_folder()).removeRecursively();
        // Left from an earlier send: a full replacement drops it.
        QVERIFY(QDir().mkpath(last_batch_folder() + QStringLiteral("/BANK E")));
        QVERIFY(QFile(last_batch_folder() + QStringLiteral("/stale.sorvexpr"))
                    .open(QIODevice::WriteOnly));

        QStringList labels;
        sorvex_gui* const w = window.get();
        access::reader(*w).message_handler.set_preset_import_succeeded_listener([w, &labels] {
            access::on_preset_import_succeeded(*w);
            labels << access::ui(*w).label->text();
        });
        // The first answer is held back to look at the window meanwhile.
        device->script_message(0, reply::silence());

        bool open_at_box = false;
        modal_helper boxes(30000);
        expect_port_choice(boxes);
        boxes.expect(question());
        boxes.expect(restored_box().answer(modal_answer::call([&](QWidget* box) {
            open_at_box = access::port(*w).isOpen();
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        })));
        QVERIFY(press_send(1));

        // The batch is on disk before the first preset is answered (it is
        // written before the port opens), and only the batch.
        QStringList expected_files;
        for (const proto::Preset& p : batch)
            expected_files << preset_helper::bank_folder(p.id()) + '/'
                    + preset_helper::file_name(p.id(), p.name());
        expected_files.sort();
        QCOMPARE(app_fixture::files_below(last_batch_folder()), expected_files);
        QVERIFY(!QFileInfo::exists(last_batch_folder() + QStringLiteral("/BANK E")));
        for (const proto::Preset& p : batch) {
            QFile file(preset_helper::file_path(last_batch_folder(), p.id(), p.name()));
            const auto on_disk = preset_helper::preset_from_text(file);
            QVERIFY(on_disk);
            QVERIFY(MessageDifferencer::Equals(*on_disk, p));
        }
        QCOMPARE(ui().label->text(), QStringLiteral("PREPARING PRESETS"));
        QVERIFY(!ui().button_send->isEnabled());
        QVERIFY(!ui().button_backup->isEnabled());
        QVERIFY(!(renamed->flags() & Qt::ItemIsEnabled));
        QVERIFY(send_timer()->isActive());

        device->set_slot_bytes(0, device->messages().front().payload);
        device->send(answer_of(command::preset_import_succeeded));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(open_at_box);
        QVERIFY(device->wait_for_program_port(false, 5s));

        const auto messages = device->messages();
        QCOMPARE(messages.size(), std::size_t(256));
        QVERIFY(all_imports(messages));
        expect_sent_in_turn(messages, 2);
        for (std::size_t i = 0; i < 256; ++i) {
            proto::Preset received;
            QVERIFY(received.ParseFromArray(
                messages[i].payload.constData(), messages[i].payload.size()));
            QCOMPARE(received.id(), std::uint32_t(i));
            QCOMPARE(received.name(), batch[i].name());
            QVERIFY(MessageDifferencer::Equals(received, batch[i]));
            QCOMPARE(device->slot_bytes(int(i)), messages[i].payload);
        }
        QCOMPARE(device->preset(70)->name(), std::string("RENAMED"));

        QCOMPARE(labels.size(), 256);
        for (int k = 1; k <= 256; ++k)
            QCOMPARE(labels[k - 1], QStringLiteral("SENDING PRESET:\n%1/256").arg(k));
        QCOMPARE(ui().label->text(), QString());
        QCOMPARE(idle_problems(*w), QString());
        QCOMPARE(access::current_preset_id(*w), std::uint16_t(0));
    }

    void refused_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<int>("preset");
        for (const page on : {page::editor, page::updater}) {
            QTest::addRow("the first, %s", name_of(on)) << on << 0;
            QTest::addRow("the 38th, %s", name_of(on)) << on << 37;
        }
    }

    // A refusal ends the send, and on the updater page the restore, without
    // waiting: the editor page says which preset in a box, the updater page
    // says so in its information box. What went in before stays in the
    // instrument, and the next transfer starts again at the first preset.
    void refused()
    {
        QFETCH(page, on);
        QFETCH(int, preset);
        start_on(on, "R");
        device->script_slot(preset, reply::refuse());
        modal_helper boxes;
        expect_start(on, boxes);
        if (on == page::editor)
            boxes.expect(expect().title("ERROR").text(
                QStringLiteral("FAILED TO SEND PRESET NUMBER %1\nPROBABLY IT MISSES SOME MANDATORY "
                               "PARAMETERS")
                    .arg(preset + 1)));
        QVERIFY(press_send(on, std::size_t(preset + 1)));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(ends_with(on, QStringLiteral("ERROR\nRESTORE TERMINATED")));
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(device->message_count(), std::size_t(preset + 1));
        QVERIFY(all_imports(device->messages()));
        QCOMPARE(device->preset(preset)->name(), "P" + std::to_string(preset));
        if (preset > 0) {
            const std::string sent = on == page::editor
                ? preset_items(*ui().list_wd).at(preset - 1)->text(0).toStdString()
                : "R" + std::to_string(preset - 1);
            QCOMPARE(device->preset(preset - 1)->name(), sent);
        }
        QCOMPARE(access::session(*window).waits_for(), transfer_session::wait::nothing);
        if (on == page::editor)
            QCOMPARE(ui().label->text(), QString());

        device->clear_scripts();
        device->clear_record();
        expect_start(on, boxes);
        if (on == page::editor)
            boxes.expect(restored_box());
        QVERIFY(press_send(on, 256));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(ends_with(on, QStringLiteral("RESTORE SUCCEEDED")));
        QVERIFY(all_imports(device->messages()));
    }

    void silent_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("unplugged");
        for (const page on : {page::editor, page::updater}) {
            QTest::addRow("at the first, %s", name_of(on)) << on << 0 << false;
            QTest::addRow("at the 38th, %s", name_of(on)) << on << 37 << false;
            QTest::addRow("unplugged at the 38th, %s", name_of(on)) << on << 37 << true;
        }
    }

    // No answer: the time-out that both pages share ends the transfer, also
    // after the instrument went away. Every control comes back, and an
    // answer that comes too late sends nothing.
    void silent()
    {
        QFETCH(page, on);
        QFETCH(int, preset);
        QFETCH(bool, unplugged);
        start_on(on, "S");
        device->script_slot(preset, reply::silence());
        // The time-out gives the updater page's buttons back too.
        if (on == page::editor) {
            for (QPushButton* button : updater_buttons(ui()))
                button->setEnabled(false);
        }
        modal_helper boxes;
        expect_start(on, boxes);
        QVERIFY(press_send(on, std::size_t(preset + 1)));
        SORVEX_VERIFY_MODALS(boxes);
        if (unplugged) {
            boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED"));
            emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
            SORVEX_VERIFY_MODALS(boxes);
            QVERIFY(!access::port(*window).isOpen());
            for (QPushButton* button : updater_buttons(ui()))
                QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        }
        boxes.expect(box_of(QStringLiteral("|SEND FAILED"))
                         .answer(ok_after_the_instrument_sent(
                             *device, answer_of(command::preset_import_succeeded))));
        QVERIFY(fire(send_timer()));
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(notification(), QStringLiteral("ERROR\nSEND FAILED"));
        QCOMPARE(updater_idle_problems(*window), QString());
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(device->message_count(), std::size_t(preset + 1));
        QCOMPARE(ui().label->text(), QString());
        QCOMPARE(access::current_preset_id(*window), std::uint16_t(0));
    }

    void bad_slot_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QString>("text");
        const QString documents = app_fixture::documents_folder();
        QTest::newRow("a missing file")
            << 70 << documents + QStringLiteral("/GONE/BANK B/070.Gone.sorvexpr") << false
            << "PRESET 71 IS MISSING!\nLOCATION:\nGONE > BANK B > 070.Gone.sorvexpr\nFIX THE PATH "
               "OR TRY AGAIN WITH ANOTHER";
        QTest::newRow("a broken file")
            << 2 << documents + QStringLiteral("/BROKEN/BANK A/002.Bad.sorvexpr") << true
            << "PRESET 3 IS INVALID!\nLOCATION:\nBROKEN > BANK A > 002.Bad.sorvexpr\nFIX THE PATH "
               "OR TRY AGAIN WITH ANOTHER";
        const QString elsewhere
            = QDir::tempPath() + QStringLiteral("/sorvex-elsewhere/001.X.sorvexpr");
        QTest::newRow("a missing file elsewhere")
            << 1 << elsewhere << false
            << QStringLiteral("PRESET 2 IS MISSING!\nLOCATION:\n%1\nFIX THE PATH OR TRY AGAIN WITH "
                              "ANOTHER")
                   .arg(QString(elsewhere).replace('/', QStringLiteral(" > ")));
    }

    // A working directory that cannot make a batch sends nothing and writes
    // nothing.
    void bad_slot()
    {
        QFETCH(int, position);
        QFETCH(QString, path);
        QFETCH(bool, broken);
        QFETCH(QString, text);
        if (broken) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\xff\xff\xff not a preset");
        }
        QTreeWidgetItem* item = preset_items(*ui().list_wd).at(position);
        const auto saved = lists::list_helper::get_meta(*item);
        lists::list_helper::set_meta(*item, {item_type::preset, path});
        const auto before = app_fixture::file_contents(app_fixture::data_folder());

        modal_helper boxes;
        expect_port_choice(boxes);
        boxes.expect(question());
        boxes.expect(expect().title("ERROR").text(text).buttons({"OK"}));
        ui().button_send->click();
        const bool seen = boxes.wait();
        lists::list_helper::set_meta(*item, saved);
        QVERIFY2(seen, qPrintable(boxes.report()));

        QCOMPARE(idle_problems(*window), QString());
        QCOMPARE(ui().label->text(), QStringLiteral(" "));
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!device->program_port_open());
        QCOMPARE(app_fixture::file_contents(app_fixture::data_folder()), before);
    }

    void nothing_happens_data()
    {
        QTest::addColumn<QStringList>("answers"); // port chooser, question
        QTest::addColumn<QString>("box");
        QTest::newRow("NO to the question") << QStringList{"OK", "NO"} << QString();
#ifndef SORVEX_MACOS
        // Only the Windows flavour has a port chooser.
        QTest::newRow("port choice cancelled") << QStringList{"CANCEL"} << QString();
        QTest::newRow("port choice escaped")
            << QStringList{"Escape"} << QStringLiteral("SORVEX NOT CONNECTED!");
#endif
    }

    void nothing_happens()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, box);
        ui().label->setText(QStringLiteral("UNCHANGED"));
        const auto before = app_fixture::file_contents(app_fixture::data_folder());
        const auto as_answer = [](const QString& a) {
            return a == QLatin1String("Escape") ? modal_answer::escape() : modal_answer::button(a);
        };

        modal_helper boxes;
#ifndef SORVEX_MACOS
        boxes.expect(expect().title("SELECT SORVEX").answer(as_answer(answers[0])));
#endif
        if (answers.size() > 1)
            boxes.expect(question(as_answer(answers[1])));
        if (!box.isEmpty())
            boxes.expect(expect().title("ERROR").text(box));
        ui().button_send->click();
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(idle_problems(*window), QString());
        QCOMPARE(ui().label->text(), QStringLiteral("UNCHANGED"));
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!device->program_port_open());
        QCOMPARE(app_fixture::file_contents(app_fixture::data_folder()), before);
        QCOMPARE(access::current_preset_id(*window), std::uint16_t(0));
        ui().label->setText(QStringLiteral(" "));
    }

    void last_batch_not_written_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<QString>("obstacle"); // "a file", "a full disk" or "a preset too large"
        for (const page on : {page::editor, page::updater}) {
            QTest::addRow("a file where the batch goes, %s", name_of(on)) << on << "a file";
            QTest::addRow("a disk that takes no more, %s", name_of(on)) << on << "a full disk";
        }
        // A name far longer than the editor lets anybody type, set through
        // the item: the batch would be written, and then read by nobody.
        QTest::addRow("a preset too large to read back, %s", name_of(page::editor))
            << page::editor << "a preset too large";
    }

    // The last sent batch is what the next start shows: a send or a restore
    // that cannot keep it sends nothing, and leaves the batch sent before as
    // it was.
    void last_batch_not_written()
    {
        QFETCH(page, on);
        QFETCH(QString, obstacle);
        start_on(on, "B");
        QDir(last_batch_folder()).removeRecursively();
        if (obstacle == "a file") {
            QFile file(last_batch_folder());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            app_fixture::write_bank_set(last_batch_folder(), "EARLIER");
        }
        QString why
            = QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(last_batch_folder());
        QTreeWidgetItem* slot_71 = preset_items(*ui().list_wd).at(70);
        const QString text_71 = slot_71->text(0);
        const QVariant renamed_71 = slot_71->data(0, lists::list_helper::renamed_role);
        const auto restore_71 = qScopeGuard([&] {
            slot_71->setText(0, text_71);
            slot_71->setData(0, lists::list_helper::renamed_role, renamed_71);
        });
        if (obstacle == "a preset too large") {
            slot_71->setText(0, QString(int(preset_helper::max_file_bytes), QLatin1Char('L')));
            slot_71->setData(0, lists::list_helper::renamed_role, true);
            why = QStringLiteral("PRESET 71 \"LLLLLLLLLLLL...\"\nIS TOO LARGE FOR A PRESET FILE");
        }
        const auto before = app_fixture::file_contents(app_fixture::data_folder());
        const QString label = ui().label->text();
        modal_helper boxes;
        expect_start(on, boxes);
        boxes.expect(expect().title("ERROR").text(
            (on == page::editor ? QStringLiteral("SEND FAILED") : QStringLiteral("RESTORE FAILED"))
            + QLatin1Char('\n') + why));

        bool seen = false;
        {
            std::optional<sorvex_test::full_disk> disk;
            if (obstacle == "a full disk") {
                disk.emplace(1);
                QVERIFY(disk->ok());
            }
            press(on);
            seen = boxes.wait();
        }
        const auto after = app_fixture::file_contents(app_fixture::data_folder());
        if (obstacle == "a file")
            QFile::remove(last_batch_folder());
        QVERIFY2(seen, qPrintable(boxes.report()));

        QCOMPARE(updater_idle_problems(*window), QString());
        QCOMPARE(ui().label->text(), on == page::editor ? QStringLiteral(" ") : label);
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!device->program_port_open());
        QCOMPARE(after, before);
        QVERIFY(!QFileInfo::exists(
            app_fixture::data_folder() + QStringLiteral("/drafts/.last_import_v2.new")));
    }

    // The instrument's unrequested export messages are no answer to a preset
    // and change nothing; after the send's verdict nothing more counts.
    void unrequested_exports_change_nothing()
    {
        const QByteArray intruder = emulator::export_message(
            preset_helper::preset_to_byteArray(app_fixture::make_preset(3, "INTRUDER")));
        device->script_slot(3, reply::answer().followed_by(intruder));
        device->script_slot(
            7, reply::answer().followed_by(answer_of(command::preset_export_request_nacked)));

        modal_helper boxes(30000);
        expect_port_choice(boxes);
        boxes.expect(question());
        // While the last box is open the port is still bound.
        boxes.expect(restored_box().answer(modal_answer::call([&](QWidget* box) {
            device->send(intruder + answer_of(command::preset_import_succeeded)
                + answer_of(command::preset_import_failed));
            device->wait_until_sent(5s);
            QTest::qWait(50);
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        })));
        QVERIFY(press_send(256));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(device->wait_for_program_port(false, 5s));

        const auto messages = device->messages();
        QCOMPARE(messages.size(), std::size_t(256));
        QVERIFY(all_imports(messages));
        expect_sent_in_turn(messages);
        for (const QString& root : {app_fixture::documents_folder(), app_fixture::data_folder()}) {
            for (const QString& file : app_fixture::files_below(root))
                QVERIFY2(!file.contains(QLatin1String("INTRUDER")), qPrintable(file));
        }
        QCOMPARE(idle_problems(*window), QString());
    }

    void answers_that_fit_no_preset_fail_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<line_script>("script");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("sent");
        const auto at = [](std::initializer_list<std::pair<int, reply>> replies) {
            std::vector<std::pair<int, reply>> all(replies);
            return line_script{[all](emulator& d) {
                for (const auto& [slot, r] : all)
                    d.script_slot(slot, r);
            }};
        };
        const reply succeeded = reply::answer();
        const QString unexpected = QStringLiteral("UNEXPECTED ANSWER FROM SORVEX");
        const QString cut_short = QStringLiteral("AN ANSWER OF SORVEX WAS CUT SHORT");
        const QByteArray note = QByteArray::fromHex("903c40");
        // Each later answer is taken for the preset after its own: only the
        // surplus at the end tells, and the refusal of the last preset would
        // pass for a success.
        const reply late = succeeded.late(20ms);
        struct row {
            const char* name;
            line_script script;
            QString why;
            int sent;
        };
        const row rows[] = {
            {"an answer twice in one go", at({{5, succeeded.copies(2)}}), unexpected, 6},
            {"three times", at({{11, succeeded.copies(3)}}), unexpected, 12},
            {"a refusal after a success",
                at({{9, succeeded.followed_by(answer_of(command::preset_import_failed))}}),
                unexpected, 10},
            {"late answers, one repeated apart",
                at({{250, late.copies(2).split_at({8}, 5ms)}, {251, late}, {252, late}, {253, late},
                    {254, late}, {255, reply::refuse().late(20ms)}}),
                unexpected, 256},
            {"the last answer twice", at({{255, succeeded.copies(2).split_at({8}, 30ms)}}),
                unexpected, 256},
            {"a refusal after the last answer",
                at({{255,
                    succeeded.followed_by(answer_of(command::preset_import_failed))
                        .split_at({8}, 30ms)}}),
                unexpected, 256},
            {"a success cut short",
                at({{7,
                    reply::raw(answer_of(command::preset_import_succeeded).chopped(1) + note)}}),
                cut_short, 8},
            {"a refusal cut short",
                at({{0, reply::raw(answer_of(command::preset_import_failed).chopped(1) + note)}}),
                cut_short, 1},
        };
        for (const page on : {page::editor, page::updater}) {
            for (const row& r : rows)
                QTest::addRow("%s, %s", r.name, name_of(on)) << on << r.script << r.why << r.sent;
        }
    }

    // 0x0C and 0x0D name no preset: an answer that cannot be the one to the
    // preset in flight means answers and presets may have come apart, and
    // the send (on the updater page, the restore) fails rather than report
    // what it cannot know. Nothing steps past the end of the list, and no
    // further preset goes out.
    void answers_that_fit_no_preset_fail()
    {
        QFETCH(page, on);
        QFETCH(line_script, script);
        QFETCH(QString, why);
        QFETCH(int, sent);
        start_on(on, "F");
        script.apply(*device);
        if (on == page::editor)
            hold_the_quiet_after_a_send(*window);
        else
            hold_the_quiet_after_a_restore(*window);

        modal_helper boxes;
        expect_start(on, boxes);
        boxes.expect(expect()
                         .title("ERROR")
                         .text((on == page::editor ? QStringLiteral("SEND FAILED\n")
                                                   : QStringLiteral("RESTORE FAILED\n"))
                             + why)
                         .buttons({"OK"}));
        press(on);
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(updater_idle_problems(*window), QString());
        if (on == page::editor)
            QCOMPARE(ui().label->text(), QString());
        else
            QCOMPARE(notification(), QStringLiteral("ERROR\nRESTORE TERMINATED"));
        QCOMPARE(access::current_preset_id(*window), std::uint16_t(0));
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(device->message_count(), std::size_t(sent));
        QVERIFY(all_imports(device->messages()));
    }

    // While a send runs, the working directory takes no drop: it shows the
    // batch on its way to the instrument.
    void the_working_directory_refuses_drops_during_a_send()
    {
        device->script_slot(3, reply::silence());
        modal_helper boxes;
        expect_port_choice(boxes);
        boxes.expect(question());
        QVERIFY(press_send(4));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!a_library_preset_drop_takes(*window));

        boxes.expect(expect().title("").text("SEND FAILED"));
        QVERIFY(fire(send_timer()));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(a_library_preset_drop_takes(*window));
    }
};

SORVEX_TEST_MAIN(test_send)
#include "test_send.moc"
