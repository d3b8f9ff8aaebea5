// What saving and importing decide and do on disk, without a window: the
// names a save accepts, which folders an import takes, and replacing a set
// only once the new one is complete, never following a link.
#include "app_fixture.h"
#include "full_disk.h"
#include "set_fixture.h"
#include "test_main.h"

#include "sorvex_gui/preset_sets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace preset_sets;
using set_fixture::state_of;
using verdict = import_decision::verdict;

Q_DECLARE_METATYPE(preset_sets::name_problem)
Q_DECLARE_METATYPE(preset_sets::import_decision::verdict)
Q_DECLARE_METATYPE(preset_sets::replacement::outcome)

namespace {

const QString library = QStringLiteral("/home/u/Documents/Sorvex Preset Manager");

bool write_file(const QString& path, const QByteArray& content = "text")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool link(const QString& target, const QString& link_path)
{
    return QFile::link(target, link_path);
}

// Entries beside `path` that a replacement may have left: hidden names.
QStringList hidden_beside(const QString& path)
{
    return QDir(QFileInfo(path).path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

} // namespace

class test_preset_sets : public QObject {
    Q_OBJECT

private slots:
    void set_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<name_problem>("problem");
        QTest::newRow("a name") << "MY SET" << name_problem::none;
        QTest::newRow("a placeholder") << "05-Mar-2021(14 07)" << name_problem::none;
        QTest::newRow("a pattern is a name") << "a[b]*" << name_problem::none;
        QTest::newRow("dots inside") << "v1.2..." << name_problem::none;
        QTest::newRow("empty") << "" << name_problem::blank;
        QTest::newRow("blanks") << "   " << name_problem::blank;
        QTest::newRow("the folder itself") << "." << name_problem::dots;
        QTest::newRow("its parent") << ".." << name_problem::dots;
        QTest::newRow("a slash") << "a/b" << name_problem::separator;
        QTest::newRow("a way out") << "../x" << name_problem::separator;
        QTest::newRow("a backslash") << "a\\b" << name_problem::separator;
    }

    void set_names()
    {
        QFETCH(QString, name);
        QFETCH(name_problem, problem);
        QCOMPARE(check_set_name(name), problem);
    }

    void direct_children_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("direct");
        QTest::newRow("a set") << library + "/MY SET" << true;
        QTest::newRow("a set, written untidily") << library + "//./MY SET/" << true;
        QTest::newRow("the folder itself") << library + "/." << false;
        QTest::newRow("its parent") << library + "/.." << false;
        QTest::newRow("deeper") << library + "/a/b" << false;
        QTest::newRow("a sibling") << library + "/../MY SET" << false;
        QTest::newRow("a prefix-named sibling") << library + " 2/MY SET" << false;
    }

    void direct_children()
    {
        QFETCH(QString, path);
        QFETCH(bool, direct);
        QCOMPARE(is_direct_child(library, path), direct);
    }

    void import_decisions_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<verdict>("expected");
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing chosen") << "" << verdict::cancelled << "";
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
        QTest::newRow("elsewhere, untidily")
            << "/media/stick/./SETS/old/.." << verdict::import << "SETS";
    }

    void import_decisions()
    {
        QFETCH(QString, chosen);
        QFETCH(verdict, expected);
        QFETCH(QString, name);
        const import_decision decision = decide_import(chosen, library);
        QCOMPARE(decision.result, expected);
        QCOMPARE(decision.name, name);
    }

    void replacing_folders_data()
    {
        QTest::addColumn<QString>("at_target"); // "", "folder", "link"
        QTest::addColumn<QString>("fresh_place"); // "beside", "missing", "elsewhere"
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<replacement::outcome>("outcome");
        QTest::newRow("nothing there") << ""
                                       << "beside" << true << replacement::outcome::replaced;
        QTest::newRow("an old set") << "folder"
                                    << "beside" << true << replacement::outcome::replaced;
        QTest::newRow("a link to a folder elsewhere")
            << "link"
            << "beside" << true << replacement::outcome::replaced;
        QTest::newRow("the new one refused in place")
            << "folder"
            << "beside" << false << replacement::outcome::kept;
        QTest::newRow("the new one missing") << "folder"
                                             << "missing" << true << replacement::outcome::kept;
        QTest::newRow("the new one on another file system")
            << "folder"
            << "elsewhere" << true << replacement::outcome::kept;
    }

    void replacing_folders()
    {
        QFETCH(QString, at_target);
        QFETCH(QString, fresh_place);
        QFETCH(bool, accepted);
        QFETCH(replacement::outcome, outcome);

        QTemporaryDir dir;
        const QString lib = dir.path() + "/lib";
        const QString target = lib + "/SET";
        const QString outside = dir.path() + "/outside";
        QVERIFY(write_file(outside + "/BANK A/000.OUT.sorvexpr", "outside"));
        QVERIFY(QDir().mkpath(lib));
        if (at_target == "folder")
            QVERIFY(write_file(target + "/BANK A/000.OLD.sorvexpr", "old"));
        if (at_target == "link")
            QVERIFY(link(outside, target));
        std::unique_ptr<QTemporaryDir> other;
        QString fresh = dir.path() + "/TMP";
        if (fresh_place == "elsewhere") {
            other = set_fixture::elsewhere_than(dir.path());
            if (!other)
                QSKIP("no second file system in /dev/shm");
            fresh = other->path() + "/TMP";
        }
        if (fresh_place != "missing")
            QVERIFY(write_file(fresh + "/BANK A/000.NEW.sorvexpr", "new"));
        const auto target_before = state_of(target);
        const auto fresh_before = state_of(fresh);
        const auto outside_before = state_of(outside);

        int asked = 0;
        const replacement result = replace_folder(fresh, target, [&](const QString& path) {
            ++asked;
            return path == target && accepted;
        });

        QCOMPARE(result.result, outcome);
        QCOMPARE(state_of(outside), outside_before);
        QCOMPARE(hidden_beside(target), QStringList());
        if (outcome == replacement::outcome::replaced) {
            QCOMPARE(asked, 1);
            QCOMPARE(entry_at(target), entry_kind::folder);
            QCOMPARE(state_of(target), fresh_before);
            QCOMPARE(entry_at(fresh), entry_kind::nothing);
        } else {
            QCOMPARE(entry_at(target),
                at_target.isEmpty()       ? entry_kind::nothing
                    : at_target == "link" ? entry_kind::other
                                          : entry_kind::folder);
            QCOMPARE(state_of(target), target_before);
            QCOMPARE(state_of(fresh), fresh_before);
        }
    }

    void writing_sets_data()
    {
        QTest::addColumn<QString>("before"); // "nothing", "a set with more", "a file", "full disk"
        QTest::addColumn<bool>("written");
        QTest::newRow("nothing there") << "nothing" << true;
        QTest::newRow("a set with more in it") << "a set with more" << true;
        QTest::newRow("a file in the way") << "a file" << false;
        QTest::newRow("a disk that takes no more") << "full disk" << false;
    }

    void writing_sets()
    {
        QFETCH(QString, before);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/SET";
        if (before == "a file")
            QVERIFY(write_file(folder));
        if (before == "a set with more" || before == "full disk") {
            app_fixture::write_bank_set(folder, "OLD");
            QVERIFY(write_file(folder + "/BANK E/notes.txt"));
        }
        const auto old_state = state_of(folder);
        std::vector<proto::Preset> presets;
        for (std::uint32_t id = 0; id < 256; ++id)
            presets.push_back(app_fixture::make_preset(id, "NEW" + std::to_string(id)));

        bool result = false;
        {
            std::unique_ptr<sorvex_test::full_disk> full;
            if (before == "full disk")
                full = std::make_unique<sorvex_test::full_disk>(1);
            result = write_bank_set(presets.data(), presets.size(), folder);
        }

        QCOMPARE(result, written);
        QCOMPARE(state_of(dir.path()).keys().filter(QStringLiteral(".part")), QStringList());
        QCOMPARE(hidden_beside(folder), QStringList());
        if (!written) {
            QCOMPARE(state_of(folder), old_state);
            return;
        }
        QVERIFY(is_complete_bank_set(folder));
        QStringList expected;
        for (const proto::Preset& p : presets)
            expected << preset_helper::bank_folder(p.id()) + '/'
                    + preset_helper::file_name(p.id(), p.name());
        expected.sort();
        QCOMPARE(app_fixture::files_below(folder), expected);
    }

    void complete_sets_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("complete");
        QTest::newRow("as written") << "" << true;
        QTest::newRow("a preset missing") << "remove 070" << false;
        QTest::newRow("a text file in a bank") << "add BANK B/notes.txt" << false;
        QTest::newRow("a fifth entry") << "add notes.txt" << false;
        QTest::newRow("a slot in the wrong bank") << "move 070 to BANK A" << false;
        QTest::newRow("a slot twice, one missing") << "rename 070 to 071" << false;
        QTest::newRow("a bank that is a link") << "link BANK D" << false;
    }

    void complete_sets()
    {
        QFETCH(QString, change);
        QFETCH(bool, complete);
        QTemporaryDir dir;
        const QString set = dir.path() + "/SET";
        app_fixture::write_bank_set(set, "P");
        const QString p70 = set + "/BANK B/" + preset_helper::file_name(70, "P70");
        if (change == "remove 070")
            QVERIFY(QFile::remove(p70));
        if (change.startsWith("add "))
            QVERIFY(write_file(set + '/' + change.mid(4)));
        if (change == "move 070 to BANK A") {
            QVERIFY(QFile::remove(set + "/BANK A/" + preset_helper::file_name(0, "P0")));
            QVERIFY(QFile::rename(p70, set + "/BANK A/" + preset_helper::file_name(70, "P70")));
        }
        if (change == "rename 070 to 071")
            QVERIFY(QFile::rename(p70, set + "/BANK B/" + preset_helper::file_name(71, "X")));
        if (change == "link BANK D") {
            QVERIFY(QDir(set + "/BANK D").rename(set + "/BANK D", dir.path() + "/D"));
            QVERIFY(link(dir.path() + "/D", set + "/BANK D"));
        }
        QCOMPARE(is_complete_bank_set(set), complete);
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
        QTest::newRow("no presets, over an existing folder")
            << "no presets" << true << false << false;
        QTest::newRow("a disk that takes no more") << "presets" << true << true << false;
    }

    // The copy replaces the library's folder only once it is complete and
    // holds presets; what failed is named in the chosen folder.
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
        QVERIFY(write_file(chosen + "/notes/readme.txt"));
        if (source == "presets") {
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
            result = import_copy(chosen, documents, target);
        }

        QCOMPARE(result.found_preset, source == "presets");
        QCOMPARE(result.moved.result == replacement::outcome::replaced, moved_in);
        QCOMPARE(hidden_beside(target), QStringList());
        if (full_disk) {
            QVERIFY(!result.failures.isEmpty());
            for (const QString& failure : result.failures)
                QVERIFY2(failure.startsWith(chosen + '/'), qPrintable(failure));
        } else {
            QCOMPARE(result.failures, QStringList());
        }
        if (!moved_in) {
            QCOMPARE(state_of(target), target_before);
            return;
        }
        QMap<QString, QByteArray> expected{{"notes", "<folder>"}};
        if (source == "presets") {
            expected.insert("BANK A", "<folder>");
            expected.insert("BANK A/000.A.sorvexpr", "preset a");
            expected.insert("001.B.sorvexpr", "preset b");
        }
        QCOMPARE(state_of(target), expected);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_preset_sets)
#include "test_preset_sets.moc"
