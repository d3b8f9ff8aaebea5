// The editor page's BACKUP against the instrument emulator, through the real
// window: its button, its dialogs, its port, its trees and its files; and
// what both pages' backups share, in tables with a page column: how they
// fail, what the instrument sends unasked, a preset that cannot be written,
// and a backup after CANCEL. Built in both flavours.
#include "full_disk.h"
#include "set_fixture.h"
#include "sync_log.h"
#include "test_files.h"
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/folder_chooser.h"
#include "sorvex_gui/folder_replacement.h"

#include <QDir>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>

using namespace workflow_fixture;
using flavour_fixture::a_minute;
using flavour_fixture::a_minute_name;
using flavour_fixture::dated;
using flavour_fixture::datesaves_entries;
using sorvex_emulator::command;
using sorvex_emulator::garbage;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_helper;
using item_type = lists::list_helper::item_type;

namespace {

enum class way_to_end { completes, refused, time_out, unplugged, cancelled, window_closed };

// The page whose BACKUP runs.
enum class page { editor, updater };

enum class ending {
    by_itself, // the failure's box comes without help
    time_out, // the backup's timer is fired
    unplug_then_time_out, // the instrument goes away, then the timer is fired
    answer_deadline, // the answer has begun; the bound on its whole length is fired
};

// Names that a file system or a naive path builder could trip over.
std::string tricky_name(std::uint32_t slot)
{
    switch (slot) {
    case 0:
        return "";
    case 1:
        return "a.b.c";
    case 2:
        return "Ünïcödé Pad";
    case 3:
        return "Lead/Bass";
    case 4:
        return "../escape";
    case 5:
        return "日本語";
    case 64:
        return "x.y";
    case 200:
        return "Ωμέγα/Δ";
    case 255:
        return "Last.one";
    default:
        return "Preset " + std::to_string(slot);
    }
}

QString documents(const QString& folder)
{
    return app_fixture::documents_folder() + QLatin1Char('/') + folder;
}

QString read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The line a failure's box adds when the folder keeps its earlier backup.
QString kept(const QString& folder)
{
    return QStringLiteral("\nTHE EARLIER BACKUP IN ") + folder + QStringLiteral(" IS KEPT");
}

// The line a failure's box adds when the folder keeps the `count` presets
// that arrived.
QString kept(int count, const QString& folder)
{
    return QStringLiteral("\n%1 PRESET%2 KEPT IN ")
               .arg(count)
               .arg(count == 1 ? QString() : QStringLiteral("S"))
        + folder;
}

// Hidden entries of the documents folder but the running copy's lock file:
// what a backup in progress writes beside its folder, and nothing that may
// stay once it has ended.
QStringList hidden_entries()
{
    QStringList hidden = QDir(app_fixture::documents_folder())
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    hidden.erase(std::remove_if(hidden.begin(), hidden.end(),
                     [](const QString& name) {
                         return !name.startsWith(QLatin1Char('.'))
                             || name == app_fixture::documents_lock_name();
                     }),
        hidden.end());
    return hidden;
}

// The preset items shown below `item`, at any depth.
int presets_below(const QTreeWidgetItem& item)
{
    int presets = 0;
    for (int i = 0; i < item.childCount(); ++i) {
        const QTreeWidgetItem& child = *item.child(i);
        if (!child.isHidden()
            && lists::list_helper::get_type(child) == lists::list_helper::item_type::preset)
            ++presets;
        presets += presets_below(child);
    }
    return presets;
}

// The preset items that the computer library shows below its item of
// `folder`; -1 when it has no such item.
int library_presets(QTreeWidget& library, const QString& folder)
{
    const QTreeWidgetItem* item = lists::list_helper::find(folder, library);
    return item ? presets_below(*item) : -1;
}

expected_box done_box()
{
    return expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED").buttons({"OK"});
}

// The export of a preset that has no id.
QByteArray answer_without_id(std::uint32_t slot)
{
    proto::Preset preset = app_fixture::make_preset(slot, "NO ID");
    preset.clear_id();
    return emulator::export_message(preset_helper::preset_to_byteArray(preset));
}

const char* name_of(page on)
{
    return on == page::editor ? "editor page" : "updater page";
}

} // namespace

Q_DECLARE_METATYPE(page)

class test_backup : public window_test_base {
    Q_OBJECT

    QTimer* backup_timer() { return timer(*window, "wait_to_backup"); }

    // Presses BACKUP and waits for `requests` requests; the boxes (the
    // backup dialog first) are scripted already.
    bool press_backup(std::size_t requests)
    {
        ui().button_backup->click();
        return device->wait_for_messages(requests, 10s);
    }

    // A backup on `on` is about to start: the updater page is shown, with no
    // dated backup and the clock at a_minute.
    void start_on(page on)
    {
        if (on == page::editor)
            return;
        QVERIFY(QDir(app_fixture::datesaves_folder()).removeRecursively());
        QVERIFY(QDir().mkpath(app_fixture::datesaves_folder()));
        show_updater_page(*window);
        access::set_clock(*window, [] { return a_minute; });
    }

    // The boxes that start a backup on `on`: the editor page's dialog naming
    // the folder `name`, or the updater page's port choice.
    void expect_backup_start(page on, modal_helper& boxes, const QString& name)
    {
        if (on == page::editor)
            boxes.expect(expect().kind("backup_dialog").answer(name_backup(name)));
        else
            expect_port_choice(boxes);
    }

    // Presses BACKUP on `on` and waits for `requests` requests; the boxes
    // are scripted already.
    bool press_backup(page on, std::size_t requests)
    {
        (on == page::editor ? ui().button_backup : ui().button_backup2)->click();
        return device->wait_for_messages(requests, 10s);
    }

    // The folder a backup on `on` writes: `name` in the documents folder, or
    // the dated folder of a_minute.
    // A folder name for the running row: its tag, without what a folder
    // name had better not hold.
    static QString row_name()
    {
        return QString::fromLatin1(QTest::currentDataTag())
            .replace(' ', '_')
            .remove(',')
            .remove('\'');
    }

    static QString folder_of(page on, const QString& name)
    {
        return on == page::editor ? documents(name) : dated(a_minute_name);
    }

    // The requests for slots 0 to count - 1, in order, from `first` on.
    void expect_requests(std::size_t count, std::size_t first = 0)
    {
        const auto messages = device->messages();
        QCOMPARE(messages.size(), first + count);
        for (std::size_t slot = 0; slot < count; ++slot)
            QCOMPARE(messages[first + slot].bytes, export_request(int(slot)));
    }

public:
    test_backup()
        : window_test_base(lifetime::shared)
    {
    }

private slots:
    // A backup that the instrument's going cut off waits only for its
    // time-out. Its folder is settled as that backup's when the line goes, so
    // a SAVE meanwhile, which points the window at the set it writes, leaves
    // it whole; the time-out still reports the backup.
    void a_save_after_a_backup_cut_off_by_an_unplug()
    {
        device->script_slot(10, reply::silence());
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("CUT OFF"))));
        QVERIFY(press_backup(11));
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED"));
        emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(backup_timer()->isActive());

        boxes.expect(name_set(QStringLiteral("SAVED")));
        boxes.expect(expect().text("SAVE COMPLETED"));
        ui().button_save->click();
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(
            box_of(QStringLiteral("|ERROR BACKUP FAILED") + kept(10, QStringLiteral("CUT OFF"))));
        QVERIFY(fire(backup_timer()));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(app_fixture::files_below(documents(QStringLiteral("CUT OFF"))),
            files_for(small_presets(), 10));
        QCOMPARE(app_fixture::files_below(documents(QStringLiteral("SAVED"))).size(), 256);
        QCOMPARE(hidden_entries(), QStringList{});
    }

    void the_late_box_of_a_cut_off_backup_data()
    {
        QTest::addColumn<QString>("next"); // "SAVE" or "IMPORT"
        QTest::addColumn<bool>("over_it"); // over the cut-off backup's folder
        // The time-out comes while the press waits for its worker, on a disk
        // whose syncs are slow.
        QTest::addColumn<bool>("in_the_wait");
        for (const bool in_the_wait : {false, true}) {
            const char* when = in_the_wait ? ", time-out during its write" : "";
            QTest::addRow("SAVE of another name%s", when) << "SAVE" << false << in_the_wait;
            QTest::addRow("SAVE over its folder%s", when) << "SAVE" << true << in_the_wait;
            QTest::addRow("IMPORT over its folder%s", when) << "IMPORT" << true << in_the_wait;
        }
    }

    // A backup over an earlier one is cut off by the instrument's going, and
    // its time-out comes after a SAVE or an IMPORT, or while one writes: its
    // box, which then comes once the press is done, says that the earlier
    // backup is kept only while it still is.
    void the_late_box_of_a_cut_off_backup()
    {
        QFETCH(QString, next);
        QFETCH(bool, over_it);
        QFETCH(bool, in_the_wait);
        const QString name = row_name();
        const QString folder = documents(name);
        app_fixture::write_bank_set(folder, "OLD");
        device->script_slot(10, reply::silence());
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(name)));
        boxes.expect(expect().text(
            "THE FOLDER " + name + " ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?"));
        QVERIFY(press_backup(11));
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(box_of(QStringLiteral("ERROR|SORVEX DISCONNECTED")));
        emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(boxes);

        QTemporaryDir outside;
        const QString source = outside.path() + QLatin1Char('/') + name;
        const auto late_box
            = box_of(QStringLiteral("|ERROR BACKUP FAILED") + (over_it ? QString() : kept(name)));
        // Fires the time-out as soon as the press's worker runs.
        bool fired_in_the_wait = false;
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, [&] {
            if (access::worker_running(*window) || access::worker2_running(*window)) {
                watch.stop();
                fired_in_the_wait = fire(backup_timer());
            }
        });
        std::optional<sorvex_test::sync_log> slow_disk;
        if (in_the_wait) {
            slow_disk.emplace(2ms);
            watch.start();
        }
        if (next == QLatin1String("SAVE")) {
            boxes.expect(name_set(over_it ? name : name + QStringLiteral("_saved")));
            if (over_it)
                boxes.expect(expect().title("WARNING"));
            boxes.expect(expect().text("SAVE COMPLETED"));
            if (in_the_wait)
                boxes.expect(late_box);
            ui().button_save->click();
        } else {
            app_fixture::write_bank_set(source, "NEW");
            folder_chooser::set_source(
                [source](QWidget*, const QString&, const QString&) { return source; });
            boxes.expect(
                expect().text("FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?"));
            if (in_the_wait)
                boxes.expect(late_box);
            ui().button_browse->click();
            folder_chooser::set_source({});
        }
        SORVEX_VERIFY_MODALS(boxes);
        slow_disk.reset();
        QCOMPARE(fired_in_the_wait, in_the_wait);
        QCOMPARE(app_fixture::files_below(folder).size(), 256);
        QCOMPARE(app_fixture::files_below(folder).first().contains(QLatin1String("OLD")), !over_it);

        if (!in_the_wait) {
            boxes.expect(late_box);
            QVERIFY(fire(backup_timer()));
            SORVEX_VERIFY_MODALS(boxes);
        }
        QVERIFY(!backup_timer()->isActive());
        QTRY_COMPARE(idle_problems(*window), QString());
    }

    void a_cut_off_backup_keeps_what_it_received_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<QString>("next");
        for (const page on : {page::editor, page::updater}) {
            for (const char* next : {"BACKUP", "the updater page's BACKUP", "SEND", "SAVE",
                     "IMPORT of a folder of its name"})
                QTest::addRow("%s, then %s", name_of(on), next) << on << QString::fromLatin1(next);
        }
    }

    // A backup has received slots 0 to 99 when the instrument goes. Whatever
    // the user does before its time-out, the presets received are in its
    // folder, and the device list offers them as they are there. An IMPORT
    // named like that folder and holding no presets replaces nothing, and says
    // so truly.
    void a_cut_off_backup_keeps_what_it_received()
    {
        QFETCH(page, on);
        QFETCH(QString, next);
        const int received = 100;
        const auto presets = small_presets();
        device->script_slot(received, reply::silence());
        start_on(on);
        const QString name = row_name();
        const QString folder = folder_of(on, name);

        modal_helper seen(30000);
        expect_backup_start(on, seen, name);
        QVERIFY(press_backup(on, std::size_t(received + 1)));
        SORVEX_VERIFY_MODALS(seen);
        seen.expect(box_of(QStringLiteral("ERROR|SORVEX DISCONNECTED")));
        emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(backup_timer()->isActive());
        // The library shows the folder as the disk holds it from then on.
        if (on == page::editor)
            QCOMPARE(library_presets(*ui().list_pc, folder), received);
        device->clear_scripts();
        device->clear_record();
        // What the instrument held: a SEND changes it.
        QByteArrayList held;
        for (int slot = 0; slot < 256; ++slot)
            held << device->slot_bytes(slot);

        QTemporaryDir outside;
        const QString cut_off_name = QFileInfo(folder).fileName();
        const QString source = outside.path() + QLatin1Char('/') + cut_off_name;
        const bool folder_work = next == QLatin1String("SAVE") || next.startsWith("IMPORT");
        if (next == QLatin1String("the updater page's BACKUP")) {
            show_updater_page(*window);
            access::set_clock(*window, [] { return a_minute.addSecs(60); });
            expect_port_choice(seen);
            ui().button_backup2->click();
        } else {
            show_editor_page(*window);
            if (next == QLatin1String("BACKUP")) {
                seen.expect(expect().kind("backup_dialog").answer(name_backup(name + "_next")));
                seen.expect(done_box());
                ui().button_backup->click();
            } else if (next == QLatin1String("SEND")) {
                expect_port_choice(seen);
                seen.expect(expect().title("IMPORT TO SORVEX"));
                seen.expect(box_of(QStringLiteral("NOTIFICATION|ALL PRESETS RESTORED")));
                ui().button_send->click();
            } else if (next == QLatin1String("SAVE")) {
                seen.expect(name_set(name + "_saved"));
                seen.expect(box_of(QStringLiteral("|SAVE COMPLETED")));
                ui().button_save->click();
            } else {
                QVERIFY(QDir().mkpath(source));
                QFile notes(source + QStringLiteral("/notes.txt"));
                QVERIFY(notes.open(QIODevice::WriteOnly));
                notes.close();
                folder_chooser::set_source(
                    [source](QWidget*, const QString&, const QString&) { return source; });
                // The editor page's backup folder is in the library, the
                // updater page's is not.
                if (on == page::editor) {
                    seen.expect(expect().text(
                        "FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?"));
                    seen.expect(box_of(QStringLiteral("|FOLDER ") + source
                        + QStringLiteral(" HOLDS NO PRESET FILES\nNOTHING WAS REPLACED")));
                }
                ui().button_browse->click();
                folder_chooser::set_source({});
            }
        }
        SORVEX_VERIFY_MODALS(seen);
        // Work on folders leaves the backup's time-out to report it; a
        // workflow on the line stops it (the window is idle only then).
        if (folder_work) {
            QVERIFY(backup_timer()->isActive());
            seen.expect(
                box_of(QStringLiteral("|ERROR BACKUP FAILED") + kept(received, cut_off_name)));
            QVERIFY(fire(backup_timer()));
            SORVEX_VERIFY_MODALS(seen);
        }
        QVERIFY(sorvex_emulator::pump_until(
            [&] {
                return updater_idle_problems(*window).isEmpty() && !access::worker_running(*window)
                    && (next != QLatin1String("the updater page's BACKUP")
                        || notification() == QLatin1String("BACKUP SUCCEEDED"));
            },
            20s));

        QCOMPARE(app_fixture::files_below(folder), files_for(presets, received));
        QCOMPARE(hidden_entries(), QStringList{});
        QCOMPARE(QDir(app_fixture::datesaves_folder())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(QRegularExpression(QStringLiteral("^\\."))),
            QStringList{});
        if (on == page::editor) {
            const auto named = shown_slots(*ui().list_sorvex);
            QCOMPARE(named.size(), next == QLatin1String("BACKUP") ? 256 : received);
            for (int slot = 0; slot < named.size(); ++slot) {
                QFile file(lists::list_helper::get_meta(*named[slot]).filePath);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                QCOMPARE(file.readAll(), held[slot]);
            }
        }
    }

    void a_save_shows_the_folder_of_a_backup_cut_off_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown"); // the library showed a set there before
        QTest::newRow("a new folder") << "CUT NEW" << false;
        QTest::newRow("a folder the library shows") << "CUT SHOWN" << true;
    }

    // A save while a cut-off backup awaits its time-out: the library then
    // shows the backup's folder as it is on disk (what the backup received,
    // or the earlier backup it kept), not what the backup named in it before
    // the line went.
    void a_save_shows_the_folder_of_a_backup_cut_off()
    {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        const QString folder = documents(name);
        if (shown) {
            app_fixture::write_bank_set(folder, "OLD");
            access::rescan_library(*window);
        }
        device->script_slot(10, reply::silence());
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(name)));
        if (shown)
            boxes.expect(expect().text(
                "THE FOLDER " + name + " ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?"));
        QVERIFY(press_backup(11));
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED"));
        emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(boxes);

        boxes.expect(name_set("SAVED " + name));
        boxes.expect(expect().text("SAVE COMPLETED"));
        ui().button_save->click();
        SORVEX_VERIFY_MODALS(boxes);
        boxes.expect(
            box_of(QStringLiteral("|ERROR BACKUP FAILED") + (shown ? kept(name) : kept(10, name))));
        QVERIFY(fire(backup_timer()));
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());

        QTreeWidgetItem* bank_a = lists::list_helper::find(folder + "/BANK A", *ui().list_pc);
        QVERIFY(bank_a);
        QCOMPARE(bank_a->childCount(), shown ? 64 : 10);
        for (int slot = 0; slot < bank_a->childCount(); ++slot)
            QVERIFY(!bank_a->child(slot)->isHidden());
        if (shown)
            QCOMPARE(bank_a->child(0)->text(0), QStringLiteral("OLD0"));
    }

    // The main road: 256 presets with awkward names into a new folder, then
    // again into the same folder, which the library shows by then.
    void full_backup_and_again()
    {
        std::vector<proto::Preset> presets;
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            presets.push_back(sorvex_emulator::full_preset(slot, tricky_name(slot)));
        device->set_presets(presets);
        const QString folder = documents(QStringLiteral("FULL"));
        const QString drafts = app_fixture::data_folder() + QStringLiteral("/drafts");
        // The second copies go only where the user made a drafts bank folder,
        // and never over a file that is there.
        QVERIFY(QDir().mkpath(drafts + QStringLiteral("/BANK A")));
        QVERIFY(QDir().mkpath(drafts + QStringLiteral("/BANK C")));
        const QString kept_draft
            = drafts + QStringLiteral("/BANK A/") + preset_helper::file_name(6, presets[6].name());
        {
            QFile file(kept_draft);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine");
        }

        QStringList labels;
        sorvex_gui* const w = window.get();
        access::reader(*w).message_handler.set_preset_export_end_listener([w, &labels] {
            access::on_preset_export_end(*w);
            labels << access::ui(*w).label->text();
        });

        bool open_at_box = false;
        modal_helper boxes(30000);
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("FULL"))));
        boxes.expect(done_box().answer(modal_answer::call([&](QWidget* box) {
            open_at_box = access::port(*w).isOpen();
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        })));
        ui().button_backup->click();
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(open_at_box);
        QVERIFY(!access::port(*w).isOpen());
        QVERIFY(device->wait_for_program_port(false, 5s));

        // One request at a time, slot after slot, each after the last byte of
        // the answer before.
        const auto messages = device->messages();
        QCOMPARE(messages.size(), std::size_t(256));
        QCOMPARE(messages[0].bytes, QByteArray::fromHex("f0003f5a00040800000000f7"));
        for (int slot = 0; slot < 256; ++slot) {
            QCOMPARE(messages[std::size_t(slot)].bytes, export_request(slot));
            if (slot > 0)
                QVERIFY(messages[std::size_t(slot)].first_byte_at
                    >= *messages[std::size_t(slot - 1)].answered_at);
        }

        // Every slot on disk, byte for byte, and nothing else.
        QCOMPARE(app_fixture::files_below(folder), files_for(presets, 256));
        for (std::uint32_t slot = 0; slot < 256; ++slot) {
            QFile file(preset_helper::file_path(folder, slot, presets[slot].name()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), device->slot_bytes(int(slot)));
        }
        QVERIFY(QFileInfo(folder + QStringLiteral("/BANK A/000..sorvexpr")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/BANK A/003.Lead_Bass.sorvexpr")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/BANK A/004..._escape.sorvexpr")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/BANK D/255.Last.one.sorvexpr")).isFile());

        // The progress after each answer, then the blank.
        QCOMPARE(labels.size(), 256);
        for (int slot = 0; slot < 255; ++slot)
            QCOMPARE(labels[slot], QStringLiteral("RECEIVING PRESET:\n%1/256").arg(slot + 1));
        QCOMPARE(labels.last(), QStringLiteral(" "));

        // The device list: a complete bank set, every slot naming its file.
        using lists::list_helper;
        QTreeWidgetItem* set = ui().list_sorvex->topLevelItem(0);
        QCOMPARE(set->text(0), QStringLiteral("BANK SET"));
        QVERIFY(!set->isHidden());
        QCOMPARE(list_helper::get_meta(*set), (list_helper::meta_data{item_type::folder, folder}));
        QCOMPARE(set->childCount(), 4);
        for (int b = 0; b < 4; ++b) {
            QTreeWidgetItem* bank = set->child(b);
            const QString bank_name = QStringLiteral("BANK ") + QChar('A' + b);
            QCOMPARE(bank->text(0), bank_name);
            QVERIFY(!bank->isHidden());
            QCOMPARE(list_helper::get_meta(*bank),
                (list_helper::meta_data{item_type::bank, folder + '/' + bank_name}));
            QCOMPARE(bank->childCount(), 64);
            for (int i = 0; i < 64; ++i) {
                const auto slot = std::uint32_t(b * 64 + i);
                QTreeWidgetItem* item = bank->child(i);
                QCOMPARE(item->text(0), QString::fromStdString(presets[slot].name()));
                QVERIFY(!item->isHidden());
                const auto meta = list_helper::get_meta(*item);
                QCOMPARE(meta.type, item_type::preset);
                QCOMPARE(
                    meta.filePath, preset_helper::file_path(folder, slot, presets[slot].name()));
                QVERIFY2(QFileInfo(meta.filePath).isFile(), qPrintable(meta.filePath));
            }
        }

        QCOMPARE(
            read_all(app_fixture::data_folder() + QStringLiteral("/drafts/last_export_file.txt")),
            folder);

        // Second copies in the drafts bank folders that exist, the user's own
        // file left alone, no bank folder made.
        QCOMPARE(app_fixture::files_below(drafts + QStringLiteral("/BANK A")).size(), 64);
        QCOMPARE(app_fixture::files_below(drafts + QStringLiteral("/BANK C")).size(), 64);
        QCOMPARE(read_all(kept_draft), QStringLiteral("mine"));
        {
            QFile copy(drafts + QStringLiteral("/BANK C/")
                + preset_helper::file_name(130, presets[130].name()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), device->slot_bytes(130));
        }
        QVERIFY(!QFileInfo::exists(drafts + QStringLiteral("/BANK B")));
        QVERIFY(!QFileInfo::exists(drafts + QStringLiteral("/BANK D")));

        // The library is scanned again in the background and then shows the
        // new bank set; the controls come back when it has.
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return idle_problems(*w).isEmpty() && !access::worker_running(*w); }, 20s));
        QTreeWidgetItem* in_library = list_helper::find(folder, *ui().list_pc);
        QVERIFY(in_library);
        QCOMPARE(list_helper::get_type(*in_library), item_type::folder);

        // Again into the same folder, with other names: the library's item is
        // emptied and named slot by slot, the old files go.
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            presets[slot] = sorvex_emulator::full_preset(slot, "Again " + std::to_string(slot));
        device->set_presets(presets);
        device->clear_record();
        QStringList library_names;
        access::reader(*w).message_handler.set_preset_export_end_listener([w, &library_names,
                                                                              folder] {
            access::on_preset_export_end(*w);
            QList<QTreeWidgetItem*> named;
            if (QTreeWidgetItem* item = lists::list_helper::find(folder, *access::ui(*w).list_pc)) {
                for (int b = 0; b < item->childCount(); ++b) {
                    for (int i = 0; i < item->child(b)->childCount(); ++i) {
                        if (!item->child(b)->child(i)->isHidden())
                            named << item->child(b)->child(i);
                    }
                }
            }
            library_names << QStringLiteral("%1:%2")
                                 .arg(named.size())
                                 .arg(named.isEmpty() ? QString() : named.last()->text(0));
        });

        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("FULL"))));
        boxes.expect(
            expect()
                .title(" ")
                .text("THE FOLDER FULL ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                .buttons({"OK", "NO"}));
        boxes.expect(expect()
                         .title("")
                         .text("THIS WAS THE LAST EXPORT\nARE YOU SURE YOU WANT TO REPLACE IT? ")
                         .buttons({"OK", "NO"}));
        boxes.expect(done_box());
        ui().button_backup->click();
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(device->message_count(), std::size_t(256));
        QCOMPARE(library_names.size(), 256);
        for (int k = 0; k < 256; ++k)
            QCOMPARE(library_names[k], QStringLiteral("%1:Again %2").arg(k + 1).arg(k));
        QCOMPARE(app_fixture::files_below(folder), files_for(presets, 256));
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return idle_problems(*w).isEmpty() && !access::worker_running(*w); }, 20s));
        QVERIFY(lists::list_helper::find(folder, *ui().list_pc));
        QDir(drafts + QStringLiteral("/BANK A")).removeRecursively();
        QDir(drafts + QStringLiteral("/BANK C")).removeRecursively();
    }

    void failures_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<line_script>("script");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("stall"); // bytes of the answer that come

        const auto at = [](int slot, reply r) {
            return line_script{[slot, r](emulator& d) { d.script_slot(slot, r); }};
        };
        struct failure {
            std::string name;
            line_script script;
            int slot;
            ending how;
            int stall;
        };
        std::vector<failure> all;
        for (const int slot : {0, 10}) {
            const std::string tag = " at slot " + std::to_string(slot);
            all.push_back({"refused" + tag, at(slot, reply::refuse()), slot, ending::by_itself, 0});
            all.push_back({"silent" + tag, at(slot, reply::silence()), slot, ending::time_out, 0});
            // A stalled answer is seen once the reader has passed on its
            // first thousand bytes.
            all.push_back({"stalled" + tag, at(slot, reply::answer().stall_after(1500)), slot,
                ending::time_out, 1500});
            all.push_back(
                {"unparseable" + tag, at(slot, reply::garbled(garbage::unparseable_payload)), slot,
                    ending::by_itself, 0});
            all.push_back({"an answer without id" + tag,
                at(slot, reply::raw(answer_without_id(std::uint32_t(slot)))), slot,
                ending::by_itself, 0});
            // Its last byte would hold half of itself: no preset file may
            // be written from it.
            all.push_back({"one nibble short" + tag,
                at(slot, reply::garbled(garbage::odd_nibble_count)), slot, ending::by_itself, 0});
        }
        // Longer than any preset can be: refused as soon as it is.
        all.push_back({"an answer past the limit at slot 10",
            at(10, reply::answer().trickle(1024, 1ms)), 10, ending::by_itself, 0});
        // Bytes that keep coming, too slowly to reach that limit within the
        // bound on a whole answer (the reader passes them on a thousand at a
        // time, the first after a second and a quarter).
        all.push_back({"an answer that never ends at slot 10",
            at(10, reply::answer().trickle(40, 50ms)), 10, ending::answer_deadline, 0});
        all.push_back({"another slot's preset at slot 10",
            at(10, reply::garbled(garbage::wrong_preset_id)), 10, ending::by_itself, 0});
        // Cut short by a note right after the preset's id, the answer would
        // still parse as slot 10's preset, with no name.
        const QByteArray answer_10
            = emulator::export_message(preset_helper::preset_to_byteArray(small_presets()[10]));
        const QByteArray note = QByteArray::fromHex("903c40");
        all.push_back({"cut short after the id at slot 10",
            at(10, reply::raw(answer_10.left(7 + 4) + note)), 10, ending::by_itself, 0});
        all.push_back({"cut short before its end at slot 10",
            at(10, reply::raw(answer_10.chopped(1) + note)), 10, ending::by_itself, 0});
        all.push_back({"a refusal cut short at slot 0",
            at(0, reply::raw(answer_of(command::preset_export_request_nacked).chopped(1) + note)),
            0, ending::by_itself, 0});
        all.push_back({"unplugged at slot 10", at(10, reply::silence()), 10,
            ending::unplug_then_time_out, 0});
        all.push_back(
            {"unplugged at slot 1", at(1, reply::silence()), 1, ending::unplug_then_time_out, 0});

        for (const page on : {page::editor, page::updater}) {
            for (const failure& f : all)
                QTest::addRow("%s, %s", f.name.c_str(), name_of(on))
                    << on << f.script << f.slot << int(f.how) << f.stall;
        }
    }

    // Every way a backup can fail ends it, on either page: never the
    // success, the controls back, the port closed. What had arrived stays,
    // nothing of the failed answer is written, and a folder that received
    // nothing does not appear. The next backup starts afresh at slot 0.
    void failures()
    {
        QFETCH(page, on);
        QFETCH(line_script, script);
        QFETCH(int, slot);
        QFETCH(int, how);
        QFETCH(int, stall);
        const auto end = ending(how);
        const bool editor = on == page::editor;
        auto presets = small_presets();
        if (stall > 0) {
            presets[std::size_t(slot)] = sorvex_emulator::full_preset(std::uint32_t(slot), "Long");
            device->set_preset(presets[std::size_t(slot)]);
        }
        script.apply(*device);
        start_on(on);
        const QString name = row_name();
        const QString folder = folder_of(on, name);

        // What each page says: the editor page in boxes, the updater page in
        // its information box, and both with a box when the time is up. The
        // box ends with how many presets the folder keeps, when any arrived.
        const QString presets_kept
            = slot > 0 ? kept(slot, QFileInfo(folder).fileName()) : QString();
        QStringList boxes;
        QString outcome;
        switch (end) {
        case ending::by_itself:
            if (editor) {
                boxes << QStringLiteral("CONNECTION ERROR|SOMETHING WENT WRONG...") + presets_kept;
            } else {
                outcome = QStringLiteral("BACKUP FAILED");
                if (slot > 0)
                    boxes << QStringLiteral("ERROR|BACKUP FAILED") + presets_kept;
            }
            break;
        case ending::unplug_then_time_out:
            boxes << QStringLiteral("ERROR|SORVEX DISCONNECTED");
            [[fallthrough]];
        case ending::time_out:
            boxes << QStringLiteral("|ERROR BACKUP FAILED") + presets_kept;
            // Not a byte came: the box names the port that stayed silent.
            if (end == ending::time_out && slot == 0 && stall == 0)
                boxes.last() += QStringLiteral("\nNO ANSWER FROM ") + device->port_name();
            outcome = QStringLiteral("ERROR\nBACKUP FAILED");
            break;
        case ending::answer_deadline:
            boxes << QStringLiteral("|ERROR BACKUP FAILED\nTHE ANSWER OF SORVEX DID NOT END")
                    + presets_kept;
            outcome = QStringLiteral("ERROR\nBACKUP FAILED");
            break;
        }

        modal_helper seen;
        expect_backup_start(on, seen, name);
        if (end == ending::by_itself) {
            for (const QString& box : boxes)
                seen.expect(box_of(box));
        }
        QVERIFY(press_backup(on, std::size_t(slot + 1)));
        if (end == ending::answer_deadline) {
            SORVEX_VERIFY_MODALS(seen);
            QTimer* whole = timer(*window, "wait_for_export_end");
            QVERIFY(sorvex_emulator::pump_until([&] { return whole->isActive(); }, 5s));
            QCOMPARE(whole->interval(), 30000);
            // The answer is in, and nibbles keep coming after it.
            const int answer = device->slot_bytes(slot).size();
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return access::current_msg(*window).size() > answer + 2; }, 5s));
            seen.expect(box_of(boxes.last()));
            QVERIFY(fire(whole));
        } else if (end != ending::by_itself) {
            SORVEX_VERIFY_MODALS(seen);
            if (stall > 0) {
                // The answer has begun: its head and the nibbles of the first
                // thousand bytes are in.
                QVERIFY(sorvex_emulator::pump_until(
                    [&] {
                        return access::receiving_export(*window)
                            && access::current_msg(*window).size() == (1000 - 3) / 2;
                    },
                    5s));
            }
            // A pending backup's time-out keeps running, whatever else
            // happened. The answer that comes too late, while its box is up,
            // is not written.
            time_out_a_backup(*window, *device, seen, slot,
                end == ending::unplug_then_time_out ? boxes.first() : QString(), boxes.last());
            if (QTest::currentTestFailed())
                return;
        }
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return updater_idle_problems(*window).isEmpty(); }, 10s));

        if (!outcome.isEmpty())
            QCOMPARE(notification(), outcome);
        QVERIFY(device->wait_for_program_port(false, 5s));
        // A refusal on the editor page leaves the counter where it was.
        QCOMPARE(access::current_preset_id(*window),
            std::uint16_t(editor && end == ending::by_itself ? slot : 0));
        expect_requests(std::size_t(slot + 1));
        if (slot == 0 && !(editor && end == ending::by_itself)) {
            QVERIFY(!QFileInfo::exists(folder));
            if (!editor)
                QCOMPARE(datesaves_entries(), QStringList{});
        } else {
            QCOMPARE(app_fixture::files_below(folder), files_for(presets, slot));
        }
        if (editor) {
            // The library shows the folder as the disk holds it: the presets
            // that arrived, and no item for a folder that is not there.
            // (A folder of empty banks may show as no item.)
            if (QFileInfo::exists(folder))
                QCOMPARE(std::max(library_presets(*ui().list_pc, folder), 0), slot);
            else
                QCOMPARE(library_presets(*ui().list_pc, folder), -1);
            QCOMPARE(ui().label->text(), QStringLiteral(" "));
            if (end == ending::by_itself) {
                QVERIFY(device_list_reset(*ui().list_sorvex));
            } else {
                const auto named = shown_slots(*ui().list_sorvex);
                QCOMPARE(named.size(), slot);
                for (QTreeWidgetItem* item : named)
                    QVERIFY(QFileInfo(lists::list_helper::get_meta(*item).filePath).isFile());
            }
        }

        // The next backup starts afresh at slot 0; on the updater page it
        // replaces what is left of the minute's folder.
        device->clear_scripts();
        device->clear_record();
        const QString next = editor ? name + QStringLiteral("_next") : name;
        expect_backup_start(on, seen, next);
        if (editor)
            seen.expect(done_box());
        QVERIFY(press_backup(on, 1));
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(sorvex_emulator::pump_until(
            [&] {
                return (editor || notification() == QLatin1String("BACKUP SUCCEEDED"))
                    && updater_idle_problems(*window).isEmpty();
            },
            20s));
        expect_requests(256);
        QCOMPARE(app_fixture::files_below(folder_of(on, next)), files_for(presets, 256));
        if (!editor)
            QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
    }

    void rough_line_data()
    {
        QTest::addColumn<line_script>("script");
        const auto every = [](reply r) {
            return line_script{[r](emulator& d) {
                d.script_command(command::preset_export_request, r.for_requests(reply::unlimited));
            }};
        };
        QTest::newRow("real-time bytes everywhere")
            << every(reply::answer().with_realtime_every(3));
        QTest::newRow("one byte at a time") << line_script{[](emulator& d) {
            d.script_command(command::preset_export_request,
                reply::answer().split_every(1, 0ms).for_requests(reply::unlimited));
            for (const int slot : {0, 63, 64, 255})
                d.script_slot(slot, reply::answer().split_every(1, 1ms));
        }};
        QTest::newRow("cut inside the head and after the command")
            << every(reply::answer().split_at({1, 4, 6, 7, 8}, 1ms));
    }

    // Lines that are slow or noisy, but say everything.
    void rough_line()
    {
        QFETCH(line_script, script);
        const auto presets = small_presets("R");
        device->set_presets(presets);
        script.apply(*device);
        const QString name = row_name();

        modal_helper boxes(30000);
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(name)));
        boxes.expect(done_box());
        QVERIFY(press_backup(1));
        SORVEX_VERIFY_MODALS(boxes);

        const auto messages = device->messages();
        QCOMPARE(messages.size(), std::size_t(256));
        for (int slot = 0; slot < 256; ++slot)
            QCOMPARE(messages[std::size_t(slot)].bytes, export_request(slot));
        const QString folder = documents(name);
        QCOMPARE(app_fixture::files_below(folder), files_for(presets, 256));
        for (std::uint32_t slot = 0; slot < 256; slot += 51) {
            QFile file(preset_helper::file_path(folder, slot, presets[slot].name()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), device->slot_bytes(int(slot)));
        }
        QVERIFY(sorvex_emulator::pump_until([&] { return idle_problems(*window).isEmpty(); }, 20s));
    }

    // An answer whose bytes keep coming, however slowly, is not timed out:
    // its bytes wind the timer again.
    void a_slow_answer_keeps_the_backup_alive()
    {
        // Slot 3's answer comes a hundred bytes every 60 ms and stops before
        // its end; the reader passes it on a thousand bytes at a time, the
        // first (the answer's start) after 0.6 s, the third after 1.8 s.
        device->set_preset(sorvex_emulator::full_preset(3, "Slow"));
        QVERIFY(device->slot_bytes(3).size() * 2 + 8 > 4000);
        device->script_slot(3, reply::answer().split_every(100, 60ms).stall_after(4000));
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("SLOW"))));
        QVERIFY(press_backup(4));
        QElapsedTimer since_request;
        since_request.start();
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return access::current_msg(*window).size() == (3000 - 3) / 2; }, 10s));
        const int remaining = backup_timer()->remainingTime();
        QVERIFY2(since_request.elapsed() >= 1500, "the answer came faster than scripted");
        // Wound at its start only, the timer would have about 8.8 s left.
        QVERIFY2(remaining > 9300, qPrintable(QString::number(remaining)));

        boxes.expect(expect().title("").text(
            QStringLiteral("ERROR BACKUP FAILED") + kept(3, QStringLiteral("SLOW"))));
        QVERIFY(fire(backup_timer()));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(app_fixture::files_below(documents(QStringLiteral("SLOW"))),
            files_for(small_presets(), 3));
    }

    // CANCEL while a request is pending: the controls come back at once, and
    // the answer, when it comes, is not written.
    void cancel_with_a_request_pending()
    {
        const auto presets = small_presets();
        device->script_slot(5, reply::silence());
        modal_helper boxes;
        boxes.expect(
            expect().kind("backup_dialog").answer(name_backup(QStringLiteral("CANCELLED"))));
        QVERIFY(press_backup(6));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(ui().button_backup->text(), QStringLiteral("CANCEL"));
        QVERIFY(!ui().button_send->isEnabled());

        ui().button_backup->click();
        QCOMPARE(ui().button_backup->text(), QStringLiteral("BACKUP"));
        for (QPushButton* button : editor_buttons(ui()))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QCOMPARE(ui().label->text(), QStringLiteral(" "));
        QVERIFY(!backup_timer()->isActive());
        QVERIFY(access::port(*window).isOpen());

        // The late answer ends the backup quietly.
        device->send(emulator::export_message(device->slot_bytes(5)));
        QVERIFY(sorvex_emulator::pump_until([&] { return !access::port(*window).isOpen(); }, 5s));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(ui().active_info_text->text(), QStringLiteral("BACKUP CANCELED"));
        QCOMPARE(device->message_count(), std::size_t(6));
        const QString folder = documents(QStringLiteral("CANCELLED"));
        QCOMPARE(app_fixture::files_below(folder), files_for(presets, 5));
        QCOMPARE(access::current_preset_id(*window), std::uint16_t(0));
        QVERIFY(lists::list_helper::find(folder, *ui().list_pc));
        QCOMPARE(idle_problems(*window), QString());
    }

    void a_new_backup_after_cancel_drops_the_cancelled_answer_data()
    {
        QTest::addColumn<page>("second_on");
        QTest::addColumn<int>("cancelled_at");
        QTest::addColumn<bool>("refused");
        for (const page on : {page::editor, page::updater}) {
            QTest::addRow("cancelled at slot 5, %s", name_of(on)) << on << 5 << false;
            QTest::addRow("cancelled at slot 0, %s", name_of(on)) << on << 0 << false;
            QTest::addRow("cancelled at slot 5, then refused, %s", name_of(on)) << on << 5 << true;
        }
    }

    // CANCEL leaves the port open for the answer already asked for; a backup
    // started before it comes, on either page, gets it first, and must not
    // take it for the answer to its own first request.
    void a_new_backup_after_cancel_drops_the_cancelled_answer()
    {
        QFETCH(page, second_on);
        QFETCH(int, cancelled_at);
        QFETCH(bool, refused);
        const auto presets = small_presets();
        const QString first = row_name();
        const QString second = first + QStringLiteral("_next");
        device->script_slot(cancelled_at, reply::silence());
        modal_helper boxes(30000);
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(first)));
        QVERIFY(press_backup(std::size_t(cancelled_at + 1)));
        SORVEX_VERIFY_MODALS(boxes);
        ui().button_backup->click();
        QCOMPARE(ui().button_backup->text(), QStringLiteral("BACKUP"));
        QVERIFY(access::port(*window).isOpen());
        start_on(second_on);

        // The instrument answers the new backup's first request with the
        // cancelled one's late answer, then with its own.
        const QByteArray late = refused
            ? answer_of(command::preset_export_request_nacked)
            : emulator::export_message(device->slot_bytes(cancelled_at));
        const QByteArray own = emulator::export_message(device->slot_bytes(0));
        device->script_message(
            cancelled_at + 1, reply::raw(late + own).split_at({int(late.size())}, 20ms));
        expect_backup_start(second_on, boxes, second);
        if (second_on == page::editor)
            boxes.expect(done_box());
        QVERIFY(press_backup(second_on, std::size_t(cancelled_at + 2)));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(sorvex_emulator::pump_until(
            [&] {
                return (second_on == page::editor
                           || notification() == QLatin1String("BACKUP SUCCEEDED"))
                    && updater_idle_problems(*window).isEmpty();
            },
            20s));

        expect_requests(256, std::size_t(cancelled_at + 1));
        QCOMPARE(app_fixture::files_below(folder_of(second_on, second)), files_for(presets, 256));
        QCOMPARE(app_fixture::files_below(documents(first)), files_for(presets, cancelled_at));
    }

    void unwritable_data()
    {
        QTest::addColumn<page>("on");
        QTest::addColumn<bool>("earlier"); // the folder holds an earlier backup
        for (const page on : {page::editor, page::updater}) {
            QTest::addRow("a preset file bigger than the disk allows, %s", name_of(on))
                << on << false;
            QTest::addRow("a preset file bigger than the disk allows, over an earlier backup, %s",
                name_of(on))
                << on << true;
        }
    }

    // A preset that cannot be written fails the backup, with a box that says
    // which: "BACKUP FINISHED" and "BACKUP SUCCEEDED" mean that every slot is
    // on disk. A new folder keeps what had arrived; an earlier backup stays
    // as it was.
    void unwritable()
    {
        QFETCH(page, on);
        QFETCH(bool, earlier);
        const bool editor = on == page::editor;
        const int slot = 70;
        auto presets = small_presets();
        const QString name = earlier ? QStringLiteral("TOO_BIG_AGAIN") : QStringLiteral("TOO_BIG");
        start_on(on);
        const QString path = folder_of(on, name);
        presets[std::size_t(slot)] = sorvex_emulator::full_preset(std::uint32_t(slot), "Big");
        device->set_preset(presets[std::size_t(slot)]);
        if (earlier)
            app_fixture::write_bank_set(path, "OLD");
        const auto old_files = app_fixture::file_contents(path);

        modal_helper boxes;
        expect_backup_start(on, boxes, name);
        if (earlier && editor)
            boxes.expect(expect().text(
                QStringLiteral("THE FOLDER %1 ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                    .arg(name)));
        // With the reason the system gave.
        boxes.expect(box_of(QStringLiteral("ERROR|BACKUP FAILED\nCANNOT WRITE ")
            + QDir::toNativeSeparators(preset_helper::file_path(path, 70, "Big"))
            + QStringLiteral("\nFILE TOO LARGE")
            + (earlier ? kept(QFileInfo(path).fileName())
                       : kept(slot, QFileInfo(path).fileName()))));

        sorvex_test::full_disk disk(512);
        QVERIFY(disk.ok());
        (on == page::editor ? ui().button_backup : ui().button_backup2)->click();
        const bool seen = boxes.wait();
        disk.lift();
        QVERIFY2(seen, qPrintable(boxes.report()));

        QCOMPARE(updater_idle_problems(*window), QString());
        QCOMPARE(device->message_count(), std::size_t(slot + 1));
        if (earlier)
            QCOMPARE(app_fixture::file_contents(path), old_files);
        else
            QCOMPARE(app_fixture::files_below(path), files_for(presets, slot));
        if (editor) {
            QVERIFY(device_list_reset(*ui().list_sorvex));
            QCOMPARE(hidden_entries(), QStringList{});
        } else {
            QCOMPARE(notification(), QStringLiteral("BACKUP FAILED"));
            QCOMPARE(datesaves_entries(), QStringList{a_minute_name});
        }
    }

    void old_files_stay_until_the_backup_starts_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("port"); // "emulator", "vanishing" or "broken"
        QTest::addColumn<bool>("last_export"); // the record names the folder
        QTest::addColumn<bool>("stuck"); // a scratch folder beside it cannot be cleared
        QTest::addColumn<QStringList>("boxes"); // "<folder>" stands for the folder's path
        QTest::addColumn<bool>("started"); // the backup began, and wrote its record

        const QString no_port = QStringLiteral("ERROR|SORVEX NOT CONNECTED!");
        // The port does not open: the backup ends at once, saying why.
        const QString cannot_open = QStringLiteral("|ERROR BACKUP FAILED\nCANNOT OPEN "
                                                   "/nonexistent/sorvex-port\nNO SUCH FILE OR "
                                                   "DIRECTORY");
        // What an earlier run left there cannot be removed: the system says why.
        const QString cannot_write
            = QStringLiteral("ERROR|BACKUP FAILED\nCANNOT WRITE <folder>\nPERMISSION DENIED");
        QTest::newRow("NO to replacing the last export")
            << true << "emulator" << true << false << QStringList() << false;
        QTest::newRow("port gone when OK is pressed")
            << true << "vanishing" << false << false << QStringList{no_port} << false;
        QTest::newRow("port gone when OK is pressed, new folder")
            << false << "vanishing" << false << false << QStringList{no_port} << false;
        QTest::newRow("folder that cannot be written")
            << true << "emulator" << false << true << QStringList{cannot_write} << false;
        QTest::newRow("folder that cannot be written, new folder")
            << false << "emulator" << false << true << QStringList{cannot_write} << false;
#ifndef SORVEX_MACOS
        // The macOS flavour never takes a port by its name alone.
        QTest::newRow("port that does not open")
            << true << "broken" << false << false
            << QStringList{cannot_open + kept(QStringLiteral("port_that_does_not_open"))} << true;
        QTest::newRow("port that does not open, new folder")
            << false << "broken" << false << false << QStringList{cannot_open} << true;
        // The record names a folder that has gone since: no question, though
        // the dialog has made the folder again by then.
        QTest::newRow("last export gone, port that does not open")
            << false << "broken" << true << false << QStringList{cannot_open} << true;
#endif
    }

    // The chosen folder's files stay through every question, and through a
    // backup that never reaches the instrument.
    void old_files_stay_until_the_backup_starts()
    {
        QFETCH(bool, existing);
        QFETCH(QString, port);
        QFETCH(bool, last_export);
        QFETCH(bool, stuck);
        QFETCH(QStringList, boxes);
        QFETCH(bool, started);
        const QString name = row_name();
        const QString folder = documents(name);
        if (existing)
            app_fixture::write_bank_set(folder, "OLD");
        // What an earlier run left of its backup's scratch folder, marked as
        // its own, in a bank folder whose file cannot be removed.
        const QString scratch = app_fixture::documents_folder() + QStringLiteral("/.") + name
            + QStringLiteral(".new");
        QFile locked(scratch + QStringLiteral("/BANK A"));
        const auto unlocked = qScopeGuard([&] {
            locked.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(scratch).removeRecursively();
        });
        std::unique_ptr<set_fixture::permission_bits_hold> as_a_user;
        if (stuck) {
            app_fixture::write_bank_set(scratch, "LEFT", 1);
            QVERIFY(test_files::write_file(scratch + '/' + folder_safety::marker_name(), ""));
            QVERIFY(locked.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            as_a_user = std::make_unique<set_fixture::permission_bits_hold>();
            QVERIFY(as_a_user->ok());
        }
        const QStringList old_files = app_fixture::files_below(folder);
        const QString record
            = app_fixture::data_folder() + QStringLiteral("/drafts/last_export_file.txt");
        if (last_export) {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(folder.toUtf8());
        }
        const QString record_before = read_all(record);

        bool gone = false;
        const QString emulator_port = device->port_name();
        const QString broken = QStringLiteral("/nonexistent/sorvex-port");
        serial_ports::set_source([&gone, emulator_port, broken, port] {
            if (port == QLatin1String("broken"))
                return QList<serial_port_entry>{{broken, broken, {}}};
            if (gone)
                return QList<serial_port_entry>{};
            return QList<serial_port_entry>{
                {emulator_port, emulator_port, QStringLiteral("Zentorix")}};
        });

        modal_helper seen;
        seen.expect(expect().kind("backup_dialog").answer(modal_answer::call([&](QWidget* dialog) {
            gone = port == QLatin1String("vanishing");
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(name);
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        })));
        if (existing)
            seen.expect(expect().text(
                QStringLiteral("THE FOLDER %1 ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                    .arg(name)));
        if (last_export && existing)
            seen.expect(expect()
                            .text("THIS WAS THE LAST EXPORT\nARE YOU SURE YOU WANT TO REPLACE IT? ")
                            .answer(modal_answer::no()));
        for (const QString& box : boxes)
            seen.expect(box_of(QString(box).replace(
                QStringLiteral("<folder>"), QDir::toNativeSeparators(folder))));
        ui().button_backup->click();
        as_a_user.reset();
        SORVEX_VERIFY_MODALS(seen);

        QCOMPARE(idle_problems(*window), QString());
        QCOMPARE(device->message_count(), std::size_t(0));
        if (existing)
            QCOMPARE(app_fixture::files_below(folder), old_files);
        else
            QVERIFY(!QFileInfo::exists(folder));
        if (!started)
            QCOMPARE(read_all(record), record_before);
    }

    void an_earlier_backup_stays_until_the_new_one_is_complete_data()
    {
        QTest::addColumn<QString>("earlier"); // "set", "a folder where a preset file goes",
                                              // "a file where a bank folder goes" or "" (none)
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("boxes"); // after the dialog's, "TITLE|TEXT"
        const int completes = int(way_to_end::completes);
        const QString set = QStringLiteral("set");
        const QStringList finished{QStringLiteral("BACKUP FINISHED|ALL PRESETS RECEIVED")};
        const QStringList none;

        QTest::newRow("over a bank set, completed") << set << completes << finished;
        QTest::newRow("over a folder where a preset file goes, completed")
            << "a folder where a preset file goes" << completes << finished;
        QTest::newRow("over a file where a bank folder goes, completed")
            << "a file where a bank folder goes" << completes << finished;
        QTest::newRow("over a bank set, refused")
            << set << int(way_to_end::refused)
            << QStringList{QStringLiteral("CONNECTION ERROR|SOMETHING WENT WRONG...")};
        QTest::newRow("over a bank set, timed out")
            << set << int(way_to_end::time_out)
            << QStringList{QStringLiteral("|ERROR BACKUP FAILED")};
        QTest::newRow("over a bank set, unplugged")
            << set << int(way_to_end::unplugged)
            << QStringList{QStringLiteral("ERROR|SORVEX DISCONNECTED"),
                   QStringLiteral("|ERROR BACKUP FAILED")};
        QTest::newRow("over a bank set, cancelled") << set << int(way_to_end::cancelled) << none;
        QTest::newRow("over a bank set, window closed")
            << set << int(way_to_end::window_closed) << none;
        QTest::newRow("new folder, window closed")
            << QString() << int(way_to_end::window_closed) << none;
    }

    // A backup into a folder that holds an earlier one is written beside it
    // and takes its place only once complete: however it ends before that,
    // the earlier backup is whole, and the failure's box says so. A new folder
    // keeps what had arrived.
    void an_earlier_backup_stays_until_the_new_one_is_complete()
    {
        QFETCH(QString, earlier);
        QFETCH(int, end);
        QFETCH(QStringList, boxes);
        const auto how = way_to_end(end);
        const QString name = row_name().left(40);
        const QString folder = documents(name);
        if (earlier == QLatin1String("set")) {
            app_fixture::write_bank_set(folder, "OLD");
            QVERIFY(QFile::link(app_fixture::documents_folder(), folder + QStringLiteral("/up")));
        } else if (earlier == QLatin1String("a folder where a preset file goes")) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/BANK A/010.P10.sorvexpr")));
        } else if (earlier == QLatin1String("a file where a bank folder goes")) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/BANK C"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QStringList old_files = app_fixture::files_below(folder);
        // The library shows the folder, and the backup names its item.
        access::rescan_library(*window);
        const auto presets = small_presets();
        const int slot = 10;
        if (how == way_to_end::refused)
            device->script_slot(slot, reply::refuse());
        else if (how != way_to_end::completes)
            device->script_slot(slot, reply::silence());

        modal_helper seen(30000);
        seen.expect(expect().kind("backup_dialog").answer(name_backup(name)));
        if (!earlier.isEmpty())
            seen.expect(expect().text(
                QStringLiteral("THE FOLDER %1 ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                    .arg(name)));
        const bool kept_earlier = earlier == QLatin1String("set");
        // The boxes the end brings; a failure's last one says what was kept.
        QStringList ending = boxes;
        if (kept_earlier && how != way_to_end::completes && !ending.isEmpty())
            ending.last() += kept(name);
        const auto expect_ending = [&] {
            for (const QString& box : ending)
                seen.expect(box_of(box));
        };
        if (how == way_to_end::completes || how == way_to_end::refused)
            expect_ending();
        QVERIFY(press_backup(std::size_t(how == way_to_end::completes ? 1 : slot + 1)));
        switch (how) {
        case way_to_end::time_out:
            SORVEX_VERIFY_MODALS(seen);
            expect_ending();
            QVERIFY(fire(backup_timer()));
            break;
        case way_to_end::unplugged:
            SORVEX_VERIFY_MODALS(seen);
            expect_ending();
            emit access::port(*window).errorOccurred(QSerialPort::ResourceError);
            QVERIFY(sorvex_emulator::pump_until([&] { return seen.pending() == 1; }, 5s));
            QVERIFY(fire(backup_timer()));
            break;
        case way_to_end::cancelled:
            SORVEX_VERIFY_MODALS(seen);
            ui().button_backup->click();
            device->send(emulator::export_message(device->slot_bytes(slot)));
            QVERIFY(
                sorvex_emulator::pump_until([&] { return !access::port(*window).isOpen(); }, 5s));
            break;
        case way_to_end::window_closed:
            SORVEX_VERIFY_MODALS(seen);
            window.reset();
            break;
        default:
            break;
        }
        SORVEX_VERIFY_MODALS(seen);
        if (!window)
            window = ready_window();
        QVERIFY(window);

        if (how == way_to_end::completes) {
            // Only the new backup: nothing of the old folder's content.
            QCOMPARE(app_fixture::files_below(folder), files_for(presets, 256));
            QCOMPARE(QDir(folder).entryList(
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                (QStringList{"BANK A", "BANK B", "BANK C", "BANK D"}));
        } else if (kept_earlier) {
            QCOMPARE(app_fixture::files_below(folder), old_files);
            QFile file(folder + QStringLiteral("/BANK A/000.OLD0.sorvexpr"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(),
                preset_helper::preset_to_byteArray(app_fixture::make_preset(0, "OLD0")));
            QVERIFY(QFileInfo(folder + QStringLiteral("/up")).isSymLink());
        } else {
            QCOMPARE(app_fixture::files_below(folder), files_for(presets, slot));
        }
        QCOMPARE(hidden_entries(), QStringList{});
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return idle_problems(*window).isEmpty() && !access::worker_running(*window); },
            20s));
        // The device list names nothing that is not on disk, and the library
        // shows the folder as it is.
        for (QTreeWidgetItem* item : shown_slots(*ui().list_sorvex))
            QVERIFY2(QFileInfo(lists::list_helper::get_meta(*item).filePath).isFile(),
                qPrintable(lists::list_helper::get_meta(*item).filePath));
        if (kept_earlier && how != way_to_end::completes) {
            QVERIFY(device_list_reset(*ui().list_sorvex));
            QTreeWidgetItem* item = lists::list_helper::find(folder, *ui().list_pc);
            QVERIFY(item);
            QCOMPARE(lists::list_helper::get_type(*item), item_type::folder);
            QTreeWidgetItem* bank_a
                = lists::list_helper::find(folder + QStringLiteral("/BANK A"), *ui().list_pc);
            QVERIFY(bank_a);
            QCOMPARE(bank_a->childCount(), 64);
            QCOMPARE(bank_a->child(0)->text(0), QStringLiteral("OLD0"));
            QVERIFY(!bank_a->child(0)->isHidden());
        }
    }

    // Backing up twice into a folder that the library showed from the start:
    // the second backup's reset of the folder's library item must not meet
    // anything of the library before the rescan that followed the first
    // (such as the item after the folder, where the first fill ended).
    void backing_up_twice_into_a_folder_the_library_shows()
    {
        const QString name = QStringLiteral("A SHOWN SET");
        const QString folder = documents(name);
        app_fixture::write_bank_set(folder, "OLD");
        window.reset();
        window = ready_window();
        QVERIFY(window);
        QVERIFY(lists::list_helper::find(folder, *ui().list_pc));

        for (int round = 1; round <= 2; ++round) {
            const auto presets = small_presets("R" + std::to_string(round) + "_");
            device->set_presets(presets);
            device->clear_record();
            modal_helper seen(30000);
            seen.expect(expect().kind("backup_dialog").answer(name_backup(name)));
            seen.expect(expect().text(
                QStringLiteral("THE FOLDER %1 ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                    .arg(name)));
            if (round == 2)
                seen.expect(expect().text(
                    "THIS WAS THE LAST EXPORT\nARE YOU SURE YOU WANT TO REPLACE IT? "));
            seen.expect(done_box());
            ui().button_backup->click();
            SORVEX_VERIFY_MODALS(seen);
            QCOMPARE(app_fixture::files_below(folder), files_for(presets, 256));
            QVERIFY(sorvex_emulator::pump_until(
                [&] {
                    return idle_problems(*window).isEmpty() && !access::worker_running(*window);
                },
                20s));
            QTreeWidgetItem* bank_d
                = lists::list_helper::find(folder + QStringLiteral("/BANK D"), *ui().list_pc);
            QVERIFY(bank_d);
            QCOMPARE(bank_d->child(63)->text(0), QString::fromStdString(presets[255].name()));
        }
    }

    // While a backup runs, the working directory takes no drop: its presets
    // may be about to change under the user.
    void the_working_directory_refuses_drops_during_a_backup()
    {
        device->script_slot(5, reply::silence());
        modal_helper seen;
        seen.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("DROPS"))));
        QVERIFY(press_backup(6));
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(!a_library_preset_drop_takes(*window));

        seen.expect(
            box_of(QStringLiteral("|ERROR BACKUP FAILED") + kept(5, QStringLiteral("DROPS"))));
        QVERIFY(fire(backup_timer()));
        SORVEX_VERIFY_MODALS(seen);
        QVERIFY(a_library_preset_drop_takes(*window));
    }

    // The second copies go into the drafts bank folders the user made, never
    // through a link out of the data folder.
    void no_second_copy_through_a_link()
    {
        QTemporaryDir elsewhere;
        const QString drafts = app_fixture::data_folder() + QStringLiteral("/drafts");
        QVERIFY(QFile::link(elsewhere.path(), drafts + QStringLiteral("/BANK B")));
        modal_helper seen(30000);
        seen.expect(expect().kind("backup_dialog").answer(name_backup(QStringLiteral("LINKED"))));
        seen.expect(done_box());
        ui().button_backup->click();
        SORVEX_VERIFY_MODALS(seen);
        QCOMPARE(app_fixture::files_below(documents(QStringLiteral("LINKED"))),
            files_for(small_presets(), 256));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{});
        QVERIFY(QFile::remove(drafts + QStringLiteral("/BANK B")));
        QVERIFY(sorvex_emulator::pump_until([&] { return idle_problems(*window).isEmpty(); }, 20s));
    }

    void unrequested_and_repeated_messages_data()
    {
        QTest::addColumn<page>("on");
        for (const page on : {page::editor, page::updater})
            QTest::newRow(name_of(on)) << on;
    }

    // Only the answer asked for is acted on, on either page: the
    // instrument's unrequested or repeated messages write nothing, send
    // nothing and count nothing.
    void unrequested_and_repeated_messages()
    {
        QFETCH(page, on);
        const auto presets = small_presets();
        device->script_slot(
            5, reply::answer().followed_by(answer_of(command::preset_import_succeeded)));
        device->script_slot(6,
            reply::answer().followed_by(answer_of(command::preset_import_failed)
                + answer_of(command::preset_export_request_nacked)
                + answer_of(command::preset_import_succeeded)));
        device->script_slot(7, reply::answer().copies(2));
        device->script_slot(8,
            reply::answer().followed_by(emulator::export_message(
                preset_helper::preset_to_byteArray(app_fixture::make_preset(8, "INTRUDER")))));
        start_on(on);

        modal_helper boxes(30000);
        expect_backup_start(on, boxes, QStringLiteral("NOISY"));
        if (on == page::editor)
            boxes.expect(done_box());
        QVERIFY(press_backup(on, 1));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(sorvex_emulator::pump_until(
            [&] {
                return (on == page::editor || notification() == QLatin1String("BACKUP SUCCEEDED"))
                    && updater_idle_problems(*window).isEmpty();
            },
            20s));

        expect_requests(256);
        QCOMPARE(app_fixture::files_below(folder_of(on, QStringLiteral("NOISY"))),
            files_for(presets, 256));
    }
};

SORVEX_TEST_MAIN(test_backup)
#include "test_backup.moc"
