// SAVE and IMPORT through the real window: the save dialog and the folder
// chooser answered, the sets on disk and the computer library checked after.
#include "full_disk.h"
#include "set_fixture.h"
#include "test_files.h"
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/folder_chooser.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_sets.h"

#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <google/protobuf/util/message_differencer.h>

#include <map>

using namespace workflow_fixture;
using set_fixture::state_of;
using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_helper;
using item_type = lists::list_helper::item_type;
using state = QMap<QString, QByteArray>;

using test_files::write_file;

namespace {

QString documents()
{
    return app_fixture::documents_folder();
}

// Whether `text` is `pattern`, each "*" in which stands for any text.
bool matches_with_stars(const QString& text, const QString& pattern)
{
    QStringList parts = pattern.split('*');
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    const QRegularExpression whole(QRegularExpression::anchoredPattern(parts.join(".*")),
        QRegularExpression::DotMatchesEverythingOption);
    return whole.match(text).hasMatch();
}

expected_box replace_question(const QString& name, modal_answer answer = modal_answer::ok())
{
    return expect()
        .title("WARNING")
        .text("THE FOLDER " + name + " ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
        .answer(std::move(answer));
}

QByteArray preset_named(const std::string& name)
{
    proto::Preset preset;
    preset.set_id(5);
    preset.set_name(name);
    return preset_helper::preset_to_byteArray(preset);
}

bool set_modified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(time, QFileDevice::FileModificationTime);
}

QStringList top_level_texts(QTreeWidget& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

// `state` with everything below `folder` (relative to the state's root)
// replaced by `contents` (relative to `folder`); no `contents` removes it.
state with_folder(state s, const QString& folder, const std::optional<state>& contents)
{
    for (auto it = s.begin(); it != s.end();) {
        if (it.key() == folder || it.key().startsWith(folder + '/'))
            it = s.erase(it);
        else
            ++it;
    }
    if (contents) {
        s.insert(folder, "<folder>");
        for (auto it = contents->begin(); it != contents->end(); ++it)
            s.insert(folder + '/' + it.key(), it.value());
    }
    return s;
}

} // namespace

class test_save_import : public window_test_base {
    Q_OBJECT

    QTemporaryDir outside;

    // A set the user keeps elsewhere: two presets, a text file beside them
    // and a folder of notes.
    QString make_source(const QString& name, bool presets = true)
    {
        const QString folder = outside.path() + '/' + name;
        QDir(folder).removeRecursively();
        write_file(folder + "/notes/readme.txt");
        write_file(folder + "/cover.txt");
        if (presets) {
            write_file(folder + "/BANK A/000.A.sorvexpr", "preset a");
            write_file(folder + "/001.B.sorvexpr", "preset b");
        }
        return folder;
    }

    // What the import makes of make_source(): its presets and its
    // non-empty folders.
    static state copy_of_source(bool presets = true)
    {
        state s{{"notes", "<folder>"}};
        if (presets) {
            s.insert("BANK A", "<folder>");
            s.insert("BANK A/000.A.sorvexpr", "preset a");
            s.insert("001.B.sorvexpr", "preset b");
        }
        return s;
    }

    // A new window, whose library holds the FACTORY set (seeded in either
    // flavour by the rig) and whose working directory shows it.
    void new_window()
    {
        window.reset();
        window = ready_window();
        QVERIFY(window);
        show_in_working_directory(documents() + "/FACTORY");
    }

    // The working directory shows the set at `folder`, as a drop of a whole
    // set makes it.
    void show_in_working_directory(const QString& folder)
    {
        delete ui().list_wd->takeTopLevelItem(0);
        QCOMPARE(lists::list_helper::insert_known_dir(*ui().list_wd, folder, true),
            enums::dir_outcomes::ok);
    }

    // What the working directory sends and saves now: its batch, each preset
    // encoded; empty when a slot cannot be read.
    QByteArrayList batch_bytes()
    {
        const auto result = lists::list_helper::make_batch(*ui().list_wd);
        QByteArrayList bytes;
        if (const auto* batch = std::get_if<lists::list_helper::batch>(&result)) {
            for (const proto::Preset& preset : *batch)
                bytes << preset_helper::preset_to_byteArray(preset);
        }
        return bytes;
    }

    // Asks, with a right click, to delete the library's entry at `path`,
    // expecting the question; `kept` is the line on the working directory
    // that follows the entry's name, if any. False when the library shows no
    // such entry.
    bool right_click_delete(modal_helper& boxes, const QString& path, const QString& kept)
    {
        QTreeWidgetItem* entry = lists::list_helper::find(path, *ui().list_pc);
        if (!entry)
            return false;
        ui().list_pc->setCurrentItem(entry);
        boxes.expect(
            expect().title("").text("ARE YOU SURE YOU WANT TO DELETE\n" + entry->text(0) + kept));
        QTest::mouseRelease(ui().list_pc->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        return true;
    }

    // A preset added to a folder that the library shows, which shows it only
    // once the library has been read again whole.
    void add_behind_the_windows_back()
    {
        QVERIFY(write_file(documents() + "/SHOWN/001.B.sorvexpr", "b"));
        QVERIFY(!read_again_whole());
    }

    bool read_again_whole()
    {
        const QTreeWidgetItem* shown
            = lists::list_helper::find(documents() + "/SHOWN", *ui().list_pc);
        return shown && shown->childCount() == 2;
    }

public:
    test_save_import()
        : window_test_base(lifetime::shared)
    {
    }

private slots:
    // One window for all cases (its first start seeds the library, which
    // takes a while); each case begins with only the seeded sets and a
    // folder "SHOWN" of one preset in the library, which the library shows,
    // and no scratch folder.
    void init()
    {
        window_test_base::init();
        if (QTest::currentTestFailed())
            return;
        QDir folder(documents());
        for (const QString& entry :
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry != "FACTORY" && entry != "INITIAL")
                QVERIFY(folder_safety::remove_tree(folder.filePath(entry)));
        }
        QVERIFY(write_file(documents() + "/SHOWN/000.A.sorvexpr", "a"));
        access::rescan_library(*window);
        ui().label->setText(QStringLiteral(" "));
        show_in_working_directory(documents() + "/FACTORY");
    }

    // A window that a case failed in is made anew for the next.
    void cleanup()
    {
        sorvex_test::modal_helper::close_all_modals();
        folder_chooser::set_source({});
        if (QTest::currentTestFailed())
            window.reset();
        window_test_base::cleanup();
    }

    void saves_data()
    {
        // "nothing", "a set", "a link as scratch folder", "data elsewhere",
        // "a user's folder as scratch folder", "a user's folder as old set"
        QTest::addColumn<QString>("before");
        QTest::newRow("a new name") << "nothing";
        QTest::newRow("over an existing set") << "a set";
        QTest::newRow("a link where the scratch folder goes") << "a link as scratch folder";
        QTest::newRow("the data folder on another file system") << "data elsewhere";
        QTest::newRow("an unmarked folder where the scratch folder goes")
            << "a user's folder as scratch folder";
        QTest::newRow("an unmarked folder where the old set goes aside")
            << "a user's folder as old set";
    }

    // The set holds exactly the working directory: one file per slot in four
    // banks, each preset with its position as id and its item's text as name.
    // It is written beside the set it replaces, whatever disk the data folder
    // is on. A hidden entry in the way that holds no marker is not the
    // program's own: it stays as it was, and the set is written all the same.
    void saves()
    {
        QFETCH(QString, before);
        std::unique_ptr<QTemporaryDir> other;
        if (before == "data elsewhere") {
            other = set_fixture::elsewhere_than(documents());
            if (!other)
                QSKIP("no second file system in /dev/shm");
            // The window takes its data folder from the environment once.
            const QByteArray data_home = qgetenv("XDG_DATA_HOME");
            qputenv("XDG_DATA_HOME", QFile::encodeName(other->path()));
            new_window();
            qputenv("XDG_DATA_HOME", data_home);
        }
        // The next case needs a window whose data folder is still there.
        const auto drop_window = qScopeGuard([&] {
            if (other)
                window.reset();
        });
        const QString target = documents() + "/MY SET";
        const QString scratch = documents() + "/.MY SET.new";
        const QString elsewhere = outside.path() + "/kept";
        QVERIFY(write_file(elsewhere + "/000.KEEP.sorvexpr", "keep"));
        const bool existing = before == "a set" || before == "a user's folder as old set";
        if (existing) {
            app_fixture::write_bank_set(target, "OLD");
            QVERIFY(write_file(target + "/BANK E/notes.txt"));
            QVERIFY(write_file(target + "/BANK A/000.EXTRA.sorvexpr"));
        }
        if (before == "a link as scratch folder")
            QVERIFY(QFile::link(elsewhere, scratch));
        if (before == "a user's folder as scratch folder")
            app_fixture::write_bank_set(scratch, "MINE", 2);
        if (before == "a user's folder as old set")
            app_fixture::write_bank_set(documents() + "/.MY SET.sorvex-old", "MINE", 2);
        const state elsewhere_before = state_of(elsewhere);
        const auto hidden = [this] {
            state entries = state_of(documents());
            for (const QString& name : entries.keys()) {
                if (!name.startsWith('.'))
                    entries.remove(name);
            }
            return entries;
        };
        const state hidden_before = hidden();

        const QList<QTreeWidgetItem*> items = preset_items(*ui().list_wd);
        QCOMPARE(items.size(), 256);
        QVERIFY(rename_in_working_directory(*window, items[70], QStringLiteral("RENAMED")));
        add_behind_the_windows_back();

        QString label_at_box;
        modal_helper boxes;
        boxes.expect(name_set("MY SET"));
        if (existing)
            boxes.expect(replace_question("MY SET"));
        boxes.expect(
            expect().title("").text("SAVE COMPLETED").answer(modal_answer::call([&](QWidget* box) {
                label_at_box = ui().label->text();
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            })));
        ui().button_save->click();
        // The rescan has run; the controls come back once the press has
        // returned to the event loop.
        QVERIFY(!ui().button_save->isEnabled());
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(label_at_box, QStringLiteral("SAVING PRESETS..."));
        QTRY_COMPARE(idle_problems(*window), QString());
        QCOMPARE(ui().label->text(), QString());

        QStringList expected;
        for (int slot = 0; slot < 256; ++slot) {
            const QString name = items[slot]->text(0);
            expected << preset_helper::bank_folder(slot) + '/'
                    + preset_helper::file_name(slot, name.toStdString());
            QFile file(preset_helper::file_path(target, slot, name.toStdString()));
            const auto preset = preset_helper::preset_from_text(file);
            QVERIFY2(preset, qPrintable(file.fileName()));
            QCOMPARE(preset->id(), std::uint32_t(slot));
            QCOMPARE(QString::fromStdString(preset->name()), name);
        }
        expected.sort();
        QCOMPARE(app_fixture::files_below(target), expected);
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"BANK A", "BANK B", "BANK C", "BANK D"}));
        QCOMPARE(hidden(), hidden_before);
        QCOMPARE(state_of(elsewhere), elsewhere_before);

        // Only the set written is read again.
        QTreeWidgetItem* in_library = lists::list_helper::find(target, *ui().list_pc);
        QVERIFY(in_library);
        QCOMPARE(lists::list_helper::get_type(*in_library), item_type::folder);
        QVERIFY(!read_again_whole());
    }

    void a_library_out_of_step_data()
    {
        QTest::addColumn<bool>("save"); // else an import
        QTest::addColumn<QString>("behind"); // the set "GONE" or "ADDED"
        QTest::newRow("SAVE, a set gone") << true << "GONE";
        QTest::newRow("SAVE, a set added") << true << "ADDED";
        QTest::newRow("IMPORT, a set gone") << false << "GONE";
        QTest::newRow("IMPORT, a set added") << false << "ADDED";
    }

    // A library that no longer shows what the documents folder holds beside
    // the set written cannot take the set alone: it is read again whole.
    void a_library_out_of_step()
    {
        QFETCH(bool, save);
        QFETCH(QString, behind);
        const QString set = documents() + '/' + behind;
        if (behind == "GONE") {
            app_fixture::write_bank_set(set, "G");
            access::rescan_library(*window);
            QVERIFY(folder_safety::remove_tree(set));
        } else {
            app_fixture::write_bank_set(set, "A");
        }
        add_behind_the_windows_back();

        modal_helper boxes;
        if (save) {
            boxes.expect(name_set("SETS"));
            boxes.expect(expect().text("SAVE COMPLETED"));
            ui().button_save->click();
        } else {
            const QString source = make_source("SETS");
            folder_chooser::set_source(
                [source](QWidget*, const QString&, const QString&) { return source; });
            ui().button_browse->click();
        }
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());

        QVERIFY(read_again_whole());
        const QStringList shown = top_level_texts(*ui().list_pc);
        QVERIFY2(shown.contains("SETS") && shown.contains(behind) == (behind == "ADDED"),
            qPrintable(shown.join(", ")));
    }

    // The library's scans open another tool's preset files only until they
    // have read them as they are now, and the window remembers only what
    // its last scan met.
    void the_library_remembers_only_what_its_last_scan_read()
    {
        const QString bank = documents() + "/OTHER/BANK A/";
        const QString rewritten = bank + "5.Lead.sorvexpr";
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1700000000);
        QVERIFY(write_file(rewritten, preset_named("Lead")));
        QVERIFY(set_modified(rewritten, modified));
        QVERIFY(write_file(bank + "6.Pad.sorvexpr", preset_named("Pad")));
        // Only files that have settled are remembered.
        QTest::qSleep(2 * int(foreign_names::settling.count()));
        access::rescan_library(*window);
        QCOMPARE(access::library_names(*window), 2);

        // The same size, its time put back, as cp -p leaves it.
        QVERIFY(write_file(rewritten, preset_named("Bass")));
        QVERIFY(set_modified(rewritten, modified));
        QVERIFY(QFile::remove(bank + "6.Pad.sorvexpr"));
        QTest::qSleep(2 * int(foreign_names::settling.count()));
        access::rescan_library(*window);
        const QTreeWidgetItem* item = lists::list_helper::find(rewritten, *ui().list_pc);
        QVERIFY(item);
        QCOMPARE(item->text(0), QStringLiteral("Bass"));
        QCOMPARE(access::library_names(*window), 1);
    }

    void a_crash_during_a_replacement_data()
    {
        QTest::addColumn<bool>("new_set_arrived");
        // The old set's removal had begun, and the user deleted the new set
        // before this start.
        QTest::addColumn<bool>("new_set_deleted");
        QTest::newRow("before the new set arrived") << false << false;
        QTest::newRow("after the new set arrived") << true << false;
        QTest::newRow("while the old set was removed, the new set deleted since") << true << true;
    }

    // A save or an import cut short between moving the old set aside and
    // moving the new one in: the next start puts the old one back, or, once
    // the new one is in, removes it; the library shows the set either way.
    // The old set aside holds the marker that the commit writes into it, and
    // that it renames once the new set is in.
    void a_crash_during_a_replacement()
    {
        QFETCH(bool, new_set_arrived);
        QFETCH(bool, new_set_deleted);
        const QString target = documents() + "/MY SET";
        const QString aside = documents() + "/.MY SET.sorvex-old";
        app_fixture::write_bank_set(aside, "OLD", new_set_deleted ? 2 : 4);
        if (new_set_arrived && !new_set_deleted)
            app_fixture::write_bank_set(target, "NEW");
        // An old set put back is the user's again: without the marker.
        const state expected
            = new_set_deleted ? state{} : state_of(new_set_arrived ? target : aside);
        QVERIFY(write_file(aside + '/'
                + (new_set_deleted ? folder_safety::replaced_marker_name()
                                   : folder_safety::marker_name()),
            ""));

        new_window();
        QCOMPARE(state_of(target), expected);
        QVERIFY(!QFileInfo::exists(aside));
        QCOMPARE(lists::list_helper::find(target, *ui().list_pc) != nullptr, !new_set_deleted);
    }

    void the_working_directory_keeps_its_presets_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SAVE over its set") << "save";
        QTest::newRow("IMPORT over its set") << "import";
        QTest::newRow("a backup into its set") << "backup";
        QTest::newRow("its set deleted from the library") << "delete";
        QTest::newRow("a bank of its set deleted from the library") << "delete a bank";
    }

    // The working directory shows the set X with two presets swapped by a
    // drop and one renamed; three more are named "WHY?", "A/B" and "C\D",
    // which their file names cannot hold. Whatever then replaces or removes
    // X, it still sends and saves exactly those presets, under the names
    // they hold; after a SAVE, it shows the set just written. The questions
    // say so.
    void the_working_directory_keeps_its_presets()
    {
        QFETCH(QString, how);
        const QString set = documents() + "/X";
        app_fixture::write_bank_set(set, "X");
        const std::map<int, std::string> unsafe{{3, "WHY?"}, {4, "A/B"}, {5, "C\\D"}};
        for (const auto& [slot, name] : unsafe) {
            QVERIFY(QFile::remove(preset_helper::file_path(set, slot, "X" + std::to_string(slot))));
            QVERIFY(preset_helper::preset_to_text(app_fixture::make_preset(slot, name), set));
        }
        access::rescan_library(*window);
        show_in_working_directory(set);
        const QList<QTreeWidgetItem*> items = preset_items(*ui().list_wd);
        QCOMPARE(items[3]->text(0), QStringLiteral("WHY_"));
        const QString second = items[1]->text(0);
        QVERIFY(drag_onto_working_directory(*window, *ui().list_wd, items[0], items[1]));
        QCOMPARE(items[0]->text(0), second);
        QVERIFY(rename_in_working_directory(*window, items[70], QStringLiteral("RENAMED")));
        const QByteArrayList arranged = batch_bytes();
        QCOMPARE(arranged.size(), 256);
        const auto set_before = app_fixture::file_contents(set);

        const QString kept = "\nTHE WORKING DIRECTORY KEEPS ITS PRESETS";
        modal_helper boxes(30000);
        if (how == "save") {
            boxes.expect(name_set("X"));
            boxes.expect(expect().title("WARNING").text(
                "THE FOLDER X ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?" + kept));
            boxes.expect(expect().text("SAVE COMPLETED"));
            ui().button_save->click();
        } else if (how == "import") {
            const QString source = outside.path() + "/X";
            QDir(source).removeRecursively();
            app_fixture::write_bank_set(source, "I");
            folder_chooser::set_source(
                [source](QWidget*, const QString&, const QString&) { return source; });
            boxes.expect(expect().title("").text(
                "FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?" + kept));
            ui().button_browse->click();
        } else if (how == "backup") {
            device->set_presets(small_presets("E"));
            boxes.expect(expect().kind("backup_dialog").answer(name_backup("X")));
            boxes.expect(expect().title(" ").text(
                "THE FOLDER X ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?"));
            boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
            ui().button_backup->click();
        } else {
            QVERIFY(right_click_delete(boxes, how == "delete" ? set : set + "/BANK A", kept));
        }
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());

        QVERIFY(app_fixture::file_contents(set) != set_before);
        QCOMPARE(batch_bytes(), arranged);
        if (how == "save") {
            for (QTreeWidgetItem* item : preset_items(*ui().list_wd))
                QVERIFY(lists::list_helper::get_meta(*item).filePath.startsWith(set + '/'));
        }

        // A SAVE then writes the names the presets hold, and the rename.
        boxes.expect(name_set("SAVED"));
        boxes.expect(expect().text("SAVE COMPLETED"));
        ui().button_save->click();
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());
        auto names = unsafe;
        names.emplace(70, "RENAMED");
        for (const auto& [slot, name] : names) {
            QFile file(preset_helper::file_path(documents() + "/SAVED", slot, name));
            const auto saved = preset_helper::preset_from_text(file);
            QVERIFY2(saved, qPrintable(file.fileName()));
            QCOMPARE(QString::fromStdString(saved->name()), QString::fromStdString(name));
        }
    }

    void the_device_list_offers_only_what_the_instrument_held_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("still_offered");
        QTest::newRow("SAVE over its folder, two presets swapped") << "save" << false;
        QTest::newRow("IMPORT over its folder") << "import" << false;
        QTest::newRow("its folder deleted from the library") << "delete" << false;
        QTest::newRow("a preset of its folder deleted from the library")
            << "delete a preset" << false;
        QTest::newRow("SAVE under another name") << "save elsewhere" << true;
        QTest::newRow("IMPORT of a folder of its name without presets") << "import nothing" << true;
    }

    // A backup into HELD fills the device list; the working directory shows
    // HELD with its first two presets, both named INIT, swapped. Whatever
    // then replaces or removes HELD, or part of it, the device list offers
    // only what the instrument held: a drag from it brings the instrument's
    // own preset, or it offers nothing at all. SEND then sends exactly the
    // working directory.
    void the_device_list_offers_only_what_the_instrument_held()
    {
        QFETCH(QString, how);
        QFETCH(bool, still_offered);
        auto presets = small_presets("S");
        presets[0].set_name("INIT");
        presets[1].set_name("INIT");
        device->set_presets(presets);
        const QString set = documents() + "/HELD";
        // No case asks whether to replace the last export.
        QFile::remove(app_fixture::data_folder() + "/drafts/last_export_file.txt");
        modal_helper boxes(30000);
        boxes.expect(expect().kind("backup_dialog").answer(name_backup("HELD")));
        boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
        ui().button_backup->click();
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_VERIFY(idle_problems(*window).isEmpty() && !access::worker_running(*window));
        QCOMPARE(shown_slots(*ui().list_sorvex).size(), 256);
        QByteArrayList held;
        for (int slot = 0; slot < 256; ++slot)
            held << device->slot_bytes(slot);

        show_in_working_directory(set);
        QList<QTreeWidgetItem*> items = preset_items(*ui().list_wd);
        QVERIFY(drag_onto_working_directory(*window, *ui().list_wd, items[0], items[1]));
        const QByteArrayList arranged = batch_bytes();
        QCOMPARE(arranged.size(), 256);

        const QString kept = "\nTHE WORKING DIRECTORY KEEPS ITS PRESETS";
        const QString source = outside.path() + "/HELD";
        QDir(source).removeRecursively();
        if (how == "save" || how == "save elsewhere") {
            const bool over = how == "save";
            boxes.expect(name_set(over ? "HELD" : "ELSEWHERE"));
            if (over)
                boxes.expect(expect().title("WARNING").text(
                    "THE FOLDER HELD ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?" + kept));
            boxes.expect(expect().text("SAVE COMPLETED"));
            ui().button_save->click();
        } else if (how.startsWith("import")) {
            if (how == "import") {
                // The same file names, other sounds.
                for (const QString& bank : preset_helper::bank_folders())
                    QVERIFY(QDir().mkpath(source + '/' + bank));
                for (proto::Preset preset : presets) {
                    preset.mutable_vcf()->set_input_cutoff(0.5f);
                    QVERIFY(preset_helper::preset_to_text(preset, source));
                }
            } else {
                QVERIFY(write_file(source + "/notes.txt"));
            }
            folder_chooser::set_source(
                [source](QWidget*, const QString&, const QString&) { return source; });
            boxes.expect(expect().title("").text(
                "FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?" + kept));
            if (how == "import nothing")
                boxes.expect(expect().text(
                    "FOLDER " + source + " HOLDS NO PRESET FILES\nNOTHING WAS REPLACED"));
            ui().button_browse->click();
        } else {
            const QString path
                = how == "delete" ? set : preset_helper::file_path(set, 0, presets[0].name());
            QVERIFY(right_click_delete(boxes, path, kept));
        }
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());

        // Each preset the device list offers is the instrument's, on disk;
        // once its folder has changed, it offers none.
        const auto offered = shown_slots(*ui().list_sorvex);
        for (int slot = 0; slot < offered.size(); ++slot) {
            QFile file(lists::list_helper::get_meta(*offered[slot]).filePath);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QCOMPARE(file.readAll(), held[slot]);
        }
        QCOMPARE(offered.size(), still_offered ? 256 : 0);
        QCOMPARE(batch_bytes(), arranged);

        // Dragged onto the working directory's sixth preset, the instrument's
        // first preset goes there; SEND sends it and the rest as arranged.
        QByteArrayList sent = arranged;
        if (!offered.isEmpty()) {
            QTreeWidgetItem* sixth = preset_items(*ui().list_wd)[5];
            QVERIFY(drag_onto_working_directory(*window, *ui().list_sorvex, offered[0], sixth));
            proto::Preset moved = presets[0];
            moved.set_id(5);
            sent[5] = preset_helper::preset_to_byteArray(moved);
        }
        expect_port_choice(boxes);
        boxes.expect(expect().title("IMPORT TO SORVEX"));
        boxes.expect(expect().title("NOTIFICATION").text("ALL PRESETS RESTORED"));
        ui().button_send->click();
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());
        for (int slot = 0; slot < 256; ++slot)
            QCOMPARE(device->slot_bytes(slot), sent[slot]);
    }

    void cancelled()
    {
        app_fixture::write_bank_set(documents() + "/MY SET", "OLD");
        const state before = state_of(documents());
        ui().label->setText(QStringLiteral("UNCHANGED"));
        modal_helper boxes;
        boxes.expect(expect().title("SELECT SORVEX").answer(modal_answer::button("CANCEL")));
        ui().button_save->click();
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(state_of(documents()), before);
        QCOMPARE(ui().label->text(), QStringLiteral("UNCHANGED"));
        QCOMPARE(idle_problems(*window), QString());
    }

    void bad_slot_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file at all
        QTest::addColumn<QString>("kind");
        QTest::newRow("a broken file") << QByteArray("\xff\xff not a preset") << "INVALID";
        QTest::newRow("a file that is gone") << QByteArray() << "MISSING";
    }

    // The send's box for the slot; nothing is written.
    void bad_slot()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, kind);
        const QString broken = documents() + "/BROKEN/003.X.sorvexpr";
        if (!contents.isEmpty())
            QVERIFY(write_file(broken, contents));
        QTreeWidgetItem* fourth = preset_items(*ui().list_wd).at(3);
        const auto meta = lists::list_helper::get_meta(*fourth);
        lists::list_helper::set_meta(*fourth, {item_type::preset, broken});
        const auto restore = qScopeGuard([&] { lists::list_helper::set_meta(*fourth, meta); });
        const state before = state_of(documents());

        modal_helper boxes;
        boxes.expect(name_set("MY SET"));
        boxes.expect(expect().title("ERROR").text("PRESET 4 IS " + kind
            + "!\nLOCATION:\nBROKEN > 003.X.sorvexpr\nFIX THE PATH OR TRY AGAIN WITH ANOTHER"));
        ui().button_save->click();
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(state_of(documents()), before);
        QCOMPARE(ui().label->text(), QStringLiteral(" "));
        QCOMPARE(idle_problems(*window), QString());
    }

    void failing_save_data()
    {
        QTest::addColumn<bool>("full_disk"); // else a preset too large to read back
        QTest::newRow("a disk that takes no more") << true;
        // A name far longer than the editor lets anybody type, set through
        // the item: the set would be written, and then read by nobody.
        QTest::newRow("a preset too large to read back") << false;
    }

    // The old set stays as it was, and the box says why: with the reason the
    // system gave, or naming the preset that no file can hold.
    void failing_save()
    {
        QFETCH(bool, full_disk);
        const QString target = documents() + "/MY SET";
        app_fixture::write_bank_set(target, "OLD");
        const state before = state_of(documents());
        QString why = "CANNOT WRITE " + target + "\nFILE TOO LARGE";
        if (!full_disk) {
            QTreeWidgetItem* slot_71 = preset_items(*ui().list_wd).at(70);
            slot_71->setText(0, QString(int(preset_helper::max_file_bytes), QLatin1Char('L')));
            slot_71->setData(0, lists::list_helper::renamed_role, true);
            why = "PRESET 71 \"LLLLLLLLLLLL...\"\nIS TOO LARGE FOR A PRESET FILE";
        }

        modal_helper boxes;
        boxes.expect(name_set("MY SET"));
        boxes.expect(replace_question("MY SET"));
        boxes.expect(expect().title("ERROR").text("SAVE FAILED\n" + why));
        {
            std::optional<sorvex_test::full_disk> full;
            if (full_disk)
                full.emplace(1);
            ui().button_save->click();
            SORVEX_VERIFY_MODALS(boxes);
        }
        QTRY_COMPARE(idle_problems(*window), QString());
        QCOMPARE(state_of(documents()), before);
        QCOMPARE(ui().label->text(), QStringLiteral(" "));
    }

    void imports_data()
    {
        QTest::addColumn<QString>("chosen"); // what the chooser gives (see below)
        QTest::addColumn<bool>("existing"); // a library folder of that name already
        QTest::addColumn<QStringList>("boxes"); // "title|text", in order; "*" is any text
        QTest::addColumn<QString>("answer"); // to the replace question
        QTest::addColumn<QString>("result"); // "copied", "empty copy", "unchanged"
        // The whole library read again; a copy moved in is read alone.
        QTest::addColumn<bool>("rescanned");

        const QStringList none;
        const QString replace = "|FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?";
        QTest::newRow("the chooser cancelled") << "" << false << none << ""
                                               << "unchanged" << true;
        QTest::newRow("the library itself") << "<library>" << false << none << ""
                                            << "unchanged" << true;
        QTest::newRow("a folder in the library")
            << "<library>/FACTORY" << false
            << QStringList{"|THIS FOLDER IS ALREADY\nIN SORVEX MANAGER'S SAVES"} << ""
            << "unchanged" << true;
        QTest::newRow("a link to the library") << "<link to library>" << false << none << ""
                                               << "unchanged" << true;
        QTest::newRow("a sibling named like the library and more")
            << "<library> 2" << false << none << ""
            << "copied" << false;
        QTest::newRow("a new folder") << "SETS" << false << none << ""
                                      << "copied" << false;
        QTest::newRow("an existing name, NO") << "SETS" << true << QStringList{replace} << "NO"
                                              << "unchanged" << true;
        QTest::newRow("an existing name, OK") << "SETS" << true << QStringList{replace} << "OK"
                                              << "copied" << false;
        // Refused before the question: neither is a set to replace.
        QTest::newRow("a link of that name in the library")
            << "<over a link>" << false
            << QStringList{"ERROR|THE FOLDER <target> CANNOT BE USED\nIT IS A LINK TO ANOTHER "
                           "PLACE"}
            << ""
            << "unchanged" << false;
        QTest::newRow("a file of that name in the library")
            << "<over a file>" << false
            << QStringList{"ERROR|THE FOLDER <target> CANNOT BE CREATED\nA FILE OF THAT NAME "
                           "EXISTS"}
            << ""
            << "unchanged" << false;
        QTest::newRow("no preset files") << "<no presets>" << false << none << ""
                                         << "empty copy" << false;
        QTest::newRow("no preset files, an existing name")
            << "<no presets>" << true
            << QStringList{replace, "|FOLDER <chosen> HOLDS NO PRESET FILES\nNOTHING WAS REPLACED"}
            << "OK"
            << "unchanged" << false;
        QTest::newRow("an empty folder")
            << "<empty>" << false << QStringList{"|FOLDER <chosen> IS EMPTY"} << ""
            << "unchanged" << false;
        QTest::newRow("a folder gone once chosen") << "<vanishing>" << false << none << ""
                                                   << "unchanged" << true;
        QTest::newRow("a folder gone while asked")
            << "<vanishing while asked>" << true << QStringList{replace} << "OK"
            << "unchanged" << true;
        QTest::newRow("a copy that fails")
            << "<full disk>" << true
            << QStringList{replace,
                   "ERROR|IMPORT FAILED\nCANNOT COPY <chosen>/*\nTO <target>/*\nFILE TOO "
                   "LARGE\n*NOTHING WAS IMPORTED"}
            << "OK"
            << "unchanged" << false;
        QTest::newRow("a hidden folder")
            << "<hidden>" << false
            << QStringList{"ERROR|THIS FOLDER CANNOT BE IMPORTED\nITS NAME BEGINS WITH A DOT"} << ""
            << "unchanged" << false;
        QTest::newRow("a bank folder that cannot be listed")
            << "<unreadable bank>" << false
            << QStringList{"ERROR|IMPORT FAILED\nCANNOT COPY <chosen>/BANK A\nTO <target>/BANK "
                           "A\nPERMISSION DENIED\nNOTHING WAS IMPORTED"}
            << ""
            << "unchanged" << false;
    }

    void imports()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, existing);
        QFETCH(QStringList, boxes);
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QFETCH(bool, rescanned);

        const QString library = documents();
        const QString library_link = outside.path() + "/library";
        QFile::remove(library_link);
        QString path = chosen;
        bool vanish = false;
        bool vanish_while_asked = false;
        if (chosen == "<library> 2") {
            path = library + " 2";
            QDir(path).removeRecursively();
            QVERIFY(QDir().rename(make_source("sibling"), path));
        } else if (chosen.startsWith("<library>")) {
            path.replace("<library>", library);
        } else if (chosen == "<link to library>") {
            QVERIFY(QFile::link(library, library_link));
            path = library_link;
        } else if (chosen == "<hidden>") {
            path = make_source(".SETS");
        } else if (chosen == "<no presets>") {
            path = make_source("SETS", false);
        } else if (chosen == "<empty>") {
            path = outside.path() + "/SETS";
            QDir(path).removeRecursively();
            QVERIFY(QDir().mkpath(path));
        } else if (chosen == "<vanishing>" || chosen == "<vanishing while asked>"
            || chosen == "<full disk>" || chosen == "<unreadable bank>" || chosen == "SETS"
            || chosen == "<over a link>" || chosen == "<over a file>") {
            vanish = chosen == "<vanishing>";
            vanish_while_asked = chosen == "<vanishing while asked>";
            path = make_source("SETS");
        }
        const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
        const QString target = library + '/' + name;
        if (existing)
            QVERIFY(write_file(target + "/BANK A/000.OLD.sorvexpr", "old"));
        const QString linked = outside.path() + "/linked";
        QDir(linked).removeRecursively();
        if (chosen == "<over a link>") {
            QVERIFY(write_file(linked + "/BANK A/000.MINE.sorvexpr", "mine"));
            QVERIFY(QFile::link(linked, target));
        } else if (chosen == "<over a file>") {
            QVERIFY(write_file(target, "notes"));
        }
        add_behind_the_windows_back();
        const state before = state_of(library);

        QStringList chooser_asked;
        folder_chooser::set_source(
            [&](QWidget* parent, const QString& caption, const QString& start) {
                chooser_asked << caption << start << (parent == window.get() ? "window" : "?");
                if (vanish)
                    QDir(path).removeRecursively();
                return path;
            });
        modal_helper helper;
        for (const QString& box : boxes) {
            const QString title = box.section('|', 0, 0);
            auto e = expect().title(title);
            if (box.contains("ARE YOU SURE")) {
                e.buttons({"OK", "NO"});
                e.answer(modal_answer::call([&, answer](QWidget* b) {
                    if (vanish_while_asked)
                        QDir(path).removeRecursively();
                    auto* question = qobject_cast<QMessageBox*>(b);
                    question->button(answer == "OK" ? QMessageBox::Ok : QMessageBox::No)->click();
                }));
            }
            helper.expect(e);
        }
        {
            std::unique_ptr<sorvex_test::full_disk> full;
            if (chosen == "<full disk>")
                full = std::make_unique<sorvex_test::full_disk>(1);
            QFile bank(path + "/BANK A");
            const QFileDevice::Permissions mode = bank.permissions();
            const auto readable = qScopeGuard([&] {
                if (chosen == "<unreadable bank>")
                    bank.setPermissions(mode);
            });
            std::unique_ptr<set_fixture::permission_bits_hold> as_a_user;
            if (chosen == "<unreadable bank>") {
                as_a_user = std::make_unique<set_fixture::permission_bits_hold>();
                QVERIFY(as_a_user->ok());
                QVERIFY(bank.setPermissions({}));
            }
            ui().button_browse->click();
            SORVEX_VERIFY_MODALS(helper);
        }
        QTRY_COMPARE(idle_problems(*window), QString());

        QCOMPARE(chooser_asked, (QStringList{"Select a preset folder ", library, "window"}));
        QCOMPARE(helper.seen().size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i) {
            QString text = boxes[i].section('|', 1);
            text.replace("<chosen>", path);
            text.replace("<target>", QDir::toNativeSeparators(target));
            const QString seen = helper.seen()[i].text;
            if (text.contains('*'))
                QVERIFY2(matches_with_stars(seen, text), qPrintable(seen));
            else
                QCOMPARE(seen, text);
        }

        const state after = state_of(library);
        if (chosen == "<over a link>")
            QCOMPARE(state_of(linked),
                (state{{"BANK A", "<folder>"}, {"BANK A/000.MINE.sorvexpr", "mine"}}));
        if (result == "unchanged")
            QCOMPARE(after, before);
        else
            QCOMPARE(after, with_folder(before, name, copy_of_source(result == "copied")));
        QCOMPARE(after.keys().filter(QRegularExpression("^\\.")), QStringList());
        QCOMPARE(read_again_whole(), rescanned);
        if (result == "copied")
            QVERIFY(lists::list_helper::find(target, *ui().list_pc));
    }
};

SORVEX_TEST_MAIN(test_save_import)
#include "test_save_import.moc"
