// What saving and importing decide and do on disk, without a window: the
// names a save accepts, which folders an import takes, and replacing a set
// only once the new one is complete, never following a link.
#include "app_fixture.h"
#include "full_disk.h"
#include "set_fixture.h"
#include "sync_log.h"
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/preset_sets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

using namespace preset_sets;
using set_fixture::state_of;
using verdict = import_decision::verdict;

// Registers the verdict enum with Qt's meta-type system, so that QTest::addColumn<verdict> and
// QFETCH can hold it in a table column; the enum is compared by value in import_decisions.
Q_DECLARE_METATYPE(preset_sets::import_decision::verdict)

using test_files::write_file;

namespace {

// Used only as text: the rows that take it create nothing there, so is_direct_child and
// decide_import must settle these cases from the path strings alone.
const QString library = QStringLiteral("/home/u/Documents/Sorvex Preset Manager");

// Entries beside `path` that a replacement may have left: hidden names.
QStringList hidden_beside(const QString& path)
{
    // Lists every entry in the folder that holds `path`, with QDir::Hidden and QDir::System so
    // that dot-named entries appear at all, then keeps only names that start with a dot. For
    // example, for /tmp/x/lib/SETS a leftover /tmp/x/lib/.SETS.new would be returned.
    return QDir(QFileInfo(path).path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

} // namespace

// Each pair of slots is a Qt data-driven test: the `_data` slot fills a table of rows, and the
// slot of the same name runs once per row, reading it with QFETCH.
class test_preset_sets : public QObject {
    Q_OBJECT

private slots:
    void set_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // "" for none
        // The refusal texts are compared verbatim, so a change of wording in set_name_refusal must
        // be matched here.
        const QString dot = "A NAME CANNOT BEGIN WITH A DOT";
        const QString separator = "A NAME CANNOT HOLD / OR \\";
        const QString too_long = "THE NAME IS TOO LONG";
        QTest::newRow("a name") << "MY SET"
                                << "";
        QTest::newRow("a placeholder") << "05-Mar-2021(14 07)"
                                       << "";
        QTest::newRow("a pattern is a name") << "a[b]*"
                                             << "";
        QTest::newRow("dots inside") << "v1.2..."
                                     << "";
        QTest::newRow("empty") << ""
                               << "THE NAME IS BLANK";
        QTest::newRow("blanks") << "   "
                                << "THE NAME IS BLANK";
        // Any leading dot is refused with the same words, including the two names that denote the
        // folder itself and its parent.
        QTest::newRow("the folder itself") << "." << dot;
        QTest::newRow("its parent") << ".." << dot;
        QTest::newRow("hidden") << ".x" << dot;
        QTest::newRow("named like a scratch folder") << ".BK.new" << dot;
        QTest::newRow("a slash") << "a/b" << separator;
        // Begins with a dot yet expects the separator refusal, so a slash is checked before a
        // leading dot.
        QTest::newRow("a way out") << "../x" << separator;
        QTest::newRow("a backslash") << "a\\b" << separator;
        // The limit sits between 255 and 256 bytes; the rows below show it counts UTF-8 bytes, not
        // characters: 85 × 3 = 255 passes, 86 × 3 = 258 fails.
        QTest::newRow("255 bytes") << QString(255, 'n') << "";
        QTest::newRow("256 bytes") << QString(256, 'n') << too_long;
        // Three bytes each in UTF-8.
        QTest::newRow("85 characters of 255 bytes") << QString(85, QChar(0x20AC)) << "";
        QTest::newRow("86 characters of 258 bytes") << QString(86, QChar(0x20AC)) << too_long;
    }

    void set_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        // An empty refusal means the name is accepted.
        QCOMPARE(set_name_refusal(name), refusal);
    }

    void direct_children_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("direct");
        QTest::newRow("a set") << library + "/MY SET" << true;
        // The doubled slash, the "." and the trailing slash are all tidied away before the
        // comparison, so this still counts as a direct child.
        QTest::newRow("a set, written untidily") << library + "//./MY SET/" << true;
        QTest::newRow("the folder itself") << library + "/." << false;
        QTest::newRow("its parent") << library + "/.." << false;
        QTest::newRow("deeper") << library + "/a/b" << false;
        QTest::newRow("a sibling") << library + "/../MY SET" << false;
        // The path starts with the library's text but is a different folder, so the check compares
        // whole path components, not string prefixes.
        QTest::newRow("a prefix-named sibling") << library + " 2/MY SET" << false;
    }

    void direct_children()
    {
        QFETCH(QString, path);
        QFETCH(bool, direct);
        QCOMPARE(is_direct_child(library, path), direct);
    }

    void entries_in_the_way_data()
    {
        QTest::addColumn<QString>("entry"); // what stands at the set's path
        QTest::addColumn<QString>("box"); // text and extra line, "" for none
        const QString link = "THE FOLDER MY SET CANNOT BE USED\nIT IS A LINK TO ANOTHER PLACE";
        QTest::newRow("nothing") << "nothing"
                                 << "";
        QTest::newRow("a folder") << "folder"
                                  << "";
        QTest::newRow("a file")
            << "file"
            << "THE FOLDER MY SET CANNOT BE CREATED\nA FILE OF THAT NAME EXISTS";
        QTest::newRow("a link to a folder") << "link to a folder" << link;
        QTest::newRow("a link to a file") << "link to a file" << link;
        QTest::newRow("a dangling link") << "dangling link" << link;
    }

    // The dialogs and the import refuse a link with the same words, and
    // never as a file.
    void entries_in_the_way()
    {
        QFETCH(QString, entry);
        QFETCH(QString, box);
        // Each row gets its own empty temporary folder, which is removed when `dir` goes out of
        // scope.
        QTemporaryDir dir;
        const QString path = dir.path() + "/MY SET";
        const QString elsewhere = dir.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        // Gives the "link to a file" row a real target; "gone" is never created, which makes the
        // last link dangling.
        QVERIFY(write_file(elsewhere + "/notes.txt"));
        // The "nothing" row matches no branch, so nothing exists at `path`.
        if (entry == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (entry == "file")
            QVERIFY(write_file(path));
        else if (entry == "link to a folder")
            QVERIFY(QFile::link(elsewhere, path));
        else if (entry == "link to a file")
            QVERIFY(QFile::link(elsewhere + "/notes.txt", path));
        else if (entry == "dangling link")
            QVERIFY(QFile::link(elsewhere + "/gone", path));
        const refusal found = entry_in_the_way(path, "MY SET");
        QCOMPARE(found.refused(), !box.isEmpty());
        // Joins text and extra with a newline to match the single expected column; when nothing is
        // refused both sides are empty.
        QCOMPARE(found.refused() ? found.text + '\n' + found.extra : QString(), box);
    }

    void import_decisions_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<verdict>("expected");
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing chosen") << "" << verdict::cancelled << "";
        // The library itself, its parents up to the root, and anything inside it are all turned
        // away; only folders outside it are imported.
        QTest::newRow("the library") << library << verdict::library_or_above << "";
        QTest::newRow("the library, trailing slash")
            << library + "/" << verdict::library_or_above << "";
        QTest::newRow("its parent") << "/home/u/Documents" << verdict::library_or_above << "";
        QTest::newRow("the root") << "/" << verdict::library_or_above << "";
        QTest::newRow("a set in it") << library + "/FACTORY" << verdict::inside_library << "";
        QTest::newRow("deeper in it")
            << library + "/FACTORY/BANK A" << verdict::inside_library << "";
        QTest::newRow("in it, reached untidily")
            << "/home/u/Documents/x/../Sorvex Preset Manager/A" << verdict::inside_library << "";
        QTest::newRow("a prefix-named sibling")
            << library + " 2" << verdict::import << "Sorvex Preset Manager 2";
        QTest::newRow("a folder named like the start of its name")
            << "/home/u/Documents/Sorvex" << verdict::import << "Sorvex";
        QTest::newRow("elsewhere, trailing slash")
            << "/media/stick/SETS/" << verdict::import << "SETS";
        // The name is taken after the path is tidied: "/media/stick/./SETS/old/.." becomes
        // "/media/stick/SETS", giving "SETS".
        QTest::newRow("elsewhere, untidily")
            << "/media/stick/./SETS/old/.." << verdict::import << "SETS";
        // A folder whose name starts with a dot is refused, matching the leading-dot rule for set
        // names.
        QTest::newRow("a hidden folder") << "/media/stick/.SETS" << verdict::hidden_name << "";
    }

    void import_decisions()
    {
        QFETCH(QString, chosen);
        QFETCH(verdict, expected);
        QFETCH(QString, name);
        const import_decision decision = decide_import(chosen, library);
        QCOMPARE(decision.result, expected);
        // In these rows the name is filled only for the import verdict; every refusal expects it
        // empty.
        QCOMPARE(decision.name, name);
    }

    void writing_sets_data()
    {
        // "nothing", "a set with more", "a file", "a file for its library", "full disk"
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("written");
        // What the system said of the step that failed, as the boxes name it;
        // a link or a file in the set's place is the program's own refusal.
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing there") << "nothing" << true << "";
        QTest::newRow("a set with more in it") << "a set with more" << true << "";
        QTest::newRow("a file in the way") << "a file" << false << "";
        // The library is a file, so creating SET beneath it fails with a system error rather than
        // the program's own refusal.
        QTest::newRow("a file where its library should be")
            << "a file for its library" << false << "NOT A DIRECTORY";
        QTest::newRow("a disk that takes no more") << "full disk" << false << "FILE TOO LARGE";
        // Slot 71's name runs past what a preset file may hold: nothing is
        // written that no reader would take back.
        QTest::newRow("a preset too large to read back")
            << "a preset too large" << false << "FILE TOO LARGE";
    }

    void writing_sets()
    {
        QFETCH(QString, before);
        QFETCH(bool, written);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // `top` is the only entry expected in the temporary folder afterwards: LIBRARY when the
        // library is a file, SET otherwise.
        const QString top = before == "a file for its library" ? "LIBRARY" : "SET";
        const QString folder = dir.path() + (top == "SET" ? "/SET" : "/LIBRARY/SET");
        if (before == "a file")
            QVERIFY(write_file(folder));
        if (before == "a file for its library")
            QVERIFY(write_file(dir.path() + "/LIBRARY"));
        if (before == "a set with more" || before == "full disk"
            || before == "a preset too large") {
            // An old set plus an extra BANK E/notes.txt; on success the exact file comparison at
            // the end requires this extra file to be gone, so a write replaces the set rather than
            // merging into it.
            app_fixture::write_bank_set(folder, "OLD");
            QVERIFY(write_file(folder + "/BANK E/notes.txt"));
        }
        // Captured so that every failing row can check the old set is left untouched.
        const auto old_state = state_of(folder);
        std::vector<proto::Preset> presets;
        // One preset for each id from 0 to 255.
        for (std::uint32_t id = 0; id < 256; ++id)
            presets.push_back(app_fixture::make_preset(id, "NEW" + std::to_string(id)));
        const bool too_large = before == "a preset too large";
        if (too_large)
            presets[70].set_name(std::string(std::size_t(preset_helper::max_file_bytes), 'L'));
        QCOMPARE(first_too_large(presets.data(), presets.size()),
            too_large ? std::optional<std::size_t>(70) : std::nullopt);

        bool result = false;
        int error = -1;
        {
            // Scoped in its own block so that the disk limit ends before the checks below read and
            // compare the disk.
            std::unique_ptr<sorvex_test::full_disk> full;
            if (before == "full disk")
                full = std::make_unique<sorvex_test::full_disk>(1);
            result = write_bank_set(presets.data(), presets.size(), folder, &error);
        }

        QCOMPARE(result, written);
        if (!written)
            QCOMPARE(system_reason(error), reason);
        // Nothing written beside the set is left, whatever happened.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{top});
        if (!written) {
            QCOMPARE(state_of(folder), old_state);
            return;
        }
        // One path per preset, built from its bank folder and file name, then sorted so the
        // comparison does not depend on the order in which files are listed.
        QStringList expected;
        for (const proto::Preset& p : presets)
            expected << preset_helper::bank_folder(p.id()) + '/'
                    + preset_helper::file_name(p.id(), p.name());
        expected.sort();
        QCOMPARE(app_fixture::files_below(folder), expected);
    }

    void too_large_texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // A character that a UTF-16 QString holds as two units; the row below places it at the
        // twelfth position.
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("a short name") << "PAD"
                                      << "PAD";
        // Exactly twelve characters are shown whole, with no ellipsis.
        QTest::newRow("twelve characters") << "ABCDEFGHIJKL"
                                           << "ABCDEFGHIJKL";
        // Anything longer is cut to its first twelve characters followed by "...".
        QTest::newRow("a long name, its start") << QString(20000, 'L') << "LLLLLLLLLLLL...";
        // The expected text stops after the eleventh character, because the twelfth would be split
        // in two.
        QTest::newRow("a character never split") << "ABCDEFGHIJK" + face + "Z"
                                                 << "ABCDEFGHIJK...";
        QTest::newRow("line breaks and tabs as blanks") << "A\nB\tC"
                                                        << "A B C";
    }

    // The box names the preset by its 1-based slot and the start of its
    // name, on lines of their own.
    void too_large_texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // The number appears exactly as passed, so the 1-based slot must be worked out before the
        // call.
        QCOMPARE(too_large_text(70, name.toStdString()),
            "PRESET 70 \"" + shown + "\"\nIS TOO LARGE FOR A PRESET FILE");
    }

    void import_copies_data()
    {
        QTest::addColumn<QString>("source"); // "presets", "no presets"
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<bool>("moved_in");
        QTest::newRow("presets, new name") << "presets" << false << false << true;
        QTest::newRow("presets, over an existing folder") << "presets" << true << false << true;
        QTest::newRow("no presets, new name") << "no presets" << false << false << true;
        // A folder with no presets is copied when the name is new, but it never replaces an
        // existing folder.
        QTest::newRow("no presets, over an existing folder")
            << "no presets" << true << false << false;
        QTest::newRow("a disk that takes no more") << "presets" << true << true << false;
    }

    // The copy replaces the library's folder only once it is complete and
    // holds presets; what failed is named in the chosen folder, with where
    // its copy was to be in the library and the system's reason.
    void import_copies()
    {
        QFETCH(QString, source);
        QFETCH(bool, existing);
        QFETCH(bool, full_disk);
        QFETCH(bool, moved_in);
        QTemporaryDir dir;
        const QString chosen = dir.path() + "/stick/SETS";
        const QString documents = dir.path() + "/lib";
        const QString target = documents + "/SETS";
        QVERIFY(QDir().mkpath(documents));
        // Always present, so every source holds content that is not a preset.
        QVERIFY(write_file(chosen + "/notes/readme.txt"));
        if (source == "presets") {
            // Presets both inside a bank folder and at the top level; either is enough to set
            // found_preset.
            QVERIFY(write_file(chosen + "/BANK A/000.A.sorvexpr", "preset a"));
            QVERIFY(write_file(chosen + "/001.B.sorvexpr", "preset b"));
        }
        if (existing)
            QVERIFY(write_file(target + "/BANK A/000.OLD.sorvexpr", "old"));
        const auto target_before = state_of(target);

        import_result result;
        {
            std::unique_ptr<sorvex_test::full_disk> full;
            if (full_disk)
                full = std::make_unique<sorvex_test::full_disk>(1);
            result = import_copy(chosen, target);
        }

        QCOMPARE(result.found_preset, source == "presets");
        QCOMPARE(result.moved_in, moved_in);
        // No dot-named scratch entry may remain beside the target in any row, including the failed
        // ones.
        QCOMPARE(hidden_beside(target), QStringList());
        if (full_disk) {
            QVERIFY(!result.failures.isEmpty());
            for (const copy_failure& failure : result.failures) {
                QVERIFY2(failure.source.startsWith(chosen + '/'), qPrintable(failure.source));
                // Each destination mirrors the source's path relative to the chosen folder, under
                // the target. For example, chosen/BANK A/000.A.sorvexpr is reported as target/BANK
                // A/000.A.sorvexpr, not under the scratch folder.
                QCOMPARE(failure.destination,
                    target + '/' + QDir(chosen).relativeFilePath(failure.source));
                // Every failure caused by the limited disk must carry EFBIG.
                QCOMPARE(failure.error, EFBIG);
            }
        } else {
            QCOMPARE(result.failures.size(), 0);
        }
        if (!moved_in) {
            QCOMPARE(state_of(target), target_before);
            return;
        }
        // Keeps the notes folder but not its readme.txt, and drops the old 000.OLD file, so a
        // successful import replaces the target with the copied presets and recreated folders
        // only.
        QMap<QString, QByteArray> expected{{"notes", "<folder>"}};
        if (source == "presets") {
            expected.insert("BANK A", "<folder>");
            expected.insert("BANK A/000.A.sorvexpr", "preset a");
            expected.insert("001.B.sorvexpr", "preset b");
        }
        QCOMPARE(state_of(target), expected);
    }

    void sets_reach_the_disk_once_data()
    {
        QTest::addColumn<QString>("how"); // "save", "import"
        QTest::addColumn<bool>("existing");
        QTest::newRow("a set saved") << "save" << false;
        QTest::newRow("a set saved over another") << "save" << true;
        QTest::newRow("a folder imported") << "import" << false;
        QTest::newRow("a folder imported over another") << "import" << true;
    }

    // Each file of the new set is synced once, while still in the scratch
    // folder beside the set's place; then its folders, the scratch folder
    // after everything in it; then, once the set has taken its place, the
    // folder that holds it.
    void sets_reach_the_disk_once()
    {
        QFETCH(QString, how);
        QFETCH(bool, existing);
        QTemporaryDir dir;
        // As the system names the paths it syncs.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString documents = root + "/lib";
        const QString target = documents + "/SETS";
        // The test pins the scratch name: the set's name with a leading dot and ".new", in the
        // same folder as the set.
        const QString scratch = documents + "/.SETS.new";
        QVERIFY(QDir().mkpath(documents));
        if (existing)
            app_fixture::write_bank_set(target, "OLD");

        QStringList written; // below the set
        QStringList folders;
        QStringList synced;
        if (how == "save") {
            std::vector<proto::Preset> presets;
            for (std::uint32_t id = 0; id < 256; ++id) {
                presets.push_back(app_fixture::make_preset(id, "NEW" + std::to_string(id)));
                written << preset_helper::bank_folder(id) + '/'
                        + preset_helper::file_name(id, presets.back().name());
            }
            // A save syncs every bank folder, even though the files are spread across them.
            folders = preset_helper::bank_folders();
            sorvex_test::sync_log log;
            QVERIFY(write_bank_set(presets.data(), presets.size(), target));
            synced = log.paths();
        } else {
            const QString chosen = root + "/stick/SETS";
            QVERIFY(write_file(chosen + "/notes/readme.txt"));
            written
                = QStringList{"BANK A/000.A.sorvexpr", "BANK A/001.B.sorvexpr", "002.C.sorvexpr"};
            for (const QString& file : written)
                QVERIFY(write_file(chosen + '/' + file, file.toUtf8()));
            // The notes folder is synced even though its readme.txt is absent from `written`.
            folders = QStringList{"BANK A", "notes"};
            sorvex_test::sync_log log;
            QVERIFY(import_copy(chosen, target).moved_in);
            synced = log.paths();
        }

        // At least two entries are needed so that both takeLast calls below have something to
        // take.
        QVERIFY2(synced.size() >= 2, qPrintable(synced.join('\n')));
        // The last sync is of the library folder, and the one before it is the scratch folder,
        // after everything inside it.
        QCOMPARE(synced.takeLast(), documents);
        QCOMPARE(synced.takeLast(), scratch);
        QStringList expected;
        // After sorting, only the set of paths and their count matter, so a file or folder synced
        // twice shows up as an extra entry and fails the comparison.
        for (const QString& entry : written + folders)
            expected << scratch + '/' + entry;
        expected.sort();
        synced.sort();
        QCOMPARE(synced, expected);
    }
};

// Runs the test object without creating a window.
SORVEX_TEST_GUILESS_MAIN(test_preset_sets)
#include "test_preset_sets.moc"
