// A folder is replaced only once its new content is complete, and nothing the
// replacement writes or removes follows a symbolic link out of its place.
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/folder_replacement.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using test_files::read_file;
using test_files::write_file;

namespace {

// Every entry below `path`, hidden ones and links included, as
// "relative/path" (folders end in "/", links in "@").
QStringList entries_below(const QString& path)
{
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString entry = QDir(path).relativeFilePath(it.next());
        if (it.fileInfo().isSymLink())
            entry += QLatin1Char('@');
        else if (it.fileInfo().isDir())
            entry += QLatin1Char('/');
        entries << entry;
    }
    entries.sort();
    return entries;
}

} // namespace

class test_folder_replacement : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString root() const { return tmp->path() + QStringLiteral("/docs"); }
    QString target() const { return root() + QStringLiteral("/SET"); }
    // A folder outside, which links point at.
    QString outside() const { return tmp->path() + QStringLiteral("/elsewhere"); }

    void write_old_set()
    {
        QVERIFY(write_file(target() + QStringLiteral("/BANK A/000.Old.sorvexpr"), "old"));
        QVERIFY(write_file(target() + QStringLiteral("/notes.txt"), "mine"));
    }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(root()));
        QVERIFY(write_file(outside() + QStringLiteral("/photo.jpg"), "photo"));
    }

    void what_begin_finds_data()
    {
        QTest::addColumn<QStringList>("files"); // below the target; "" = the target only
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("no target") << QStringList{} << QStringList{} << false;
        QTest::newRow("an empty folder") << QStringList{} << QStringList{""} << false;
        QTest::newRow("only empty bank folders")
            << QStringList{} << QStringList{"BANK A", "BANK B/deeper"} << false;
        QTest::newRow("a preset") << QStringList{"BANK A/000.P.sorvexpr"} << QStringList{} << true;
        QTest::newRow("a hidden file") << QStringList{".hidden"} << QStringList{} << true;
    }

    // The new content goes into a hidden scratch folder beside the target;
    // the target is not touched until the commit.
    void what_begin_finds()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(bool, replaces);
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(target() + '/' + folder));
        for (const QString& file : files)
            QVERIFY(write_file(target() + '/' + file, "x"));
        const QStringList before = entries_below(root());

        folder_replacement replacement(target());
        QVERIFY(replacement.begin({QStringLiteral("BANK A"), QStringLiteral("BANK B")}));
        QVERIFY(replacement.active());
        QCOMPARE(replacement.replaces_content(), replaces);
        QCOMPARE(replacement.scratch(), root() + QStringLiteral("/.SET.new"));
        QCOMPARE(entries_below(replacement.scratch()), (QStringList{"BANK A/", "BANK B/"}));
        QStringList now = entries_below(root());
        now.removeAll(QStringLiteral(".SET.new/"));
        now.removeAll(QStringLiteral(".SET.new/BANK A/"));
        now.removeAll(QStringLiteral(".SET.new/BANK B/"));
        QCOMPARE(now, before);
    }

    void commit_swaps_the_new_content_in_data()
    {
        QTest::addColumn<bool>("old_set");
        QTest::newRow("into a new folder") << false;
        QTest::newRow("over an earlier set") << true;
    }

    void commit_swaps_the_new_content_in()
    {
        QFETCH(bool, old_set);
        if (old_set)
            write_old_set();
        folder_replacement replacement(target());
        QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
        QVERIFY(
            write_file(replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr"), "new"));
        QVERIFY(replacement.commit());
        QVERIFY(!replacement.active());

        // The new content alone, nothing of the old, no scratch or aside left.
        QCOMPARE(entries_below(root()),
            (QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.New.sorvexpr"}));
        QCOMPARE(
            read_file(target() + QStringLiteral("/BANK A/000.New.sorvexpr")), QByteArray("new"));
        QVERIFY(!replacement.commit());
    }

    // A folder name may fill the 255 bytes a name has; the scratch folder's
    // name must still fit.
    void a_name_of_the_longest_length()
    {
        const QString target = root() + '/' + QString(255, QLatin1Char('x'));
        folder_replacement replacement(target);
        QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
        QVERIFY(
            write_file(replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr"), "new"));
        QVERIFY(replacement.commit());
        QCOMPARE(entries_below(root()),
            (QStringList{QString(255, 'x') + '/', QString(255, 'x') + "/BANK A/",
                QString(255, 'x') + "/BANK A/000.New.sorvexpr"}));
    }

    void abandoning_leaves_the_target_as_it_was_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("abandon()") << "abandon";
        QTest::newRow("destroyed unfinished") << "destroyed";
        QTest::newRow("a new begin()") << "begin again";
    }

    void abandoning_leaves_the_target_as_it_was()
    {
        QFETCH(QString, how);
        write_old_set();
        const QStringList before = entries_below(root());
        {
            folder_replacement replacement(target());
            QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
            QVERIFY(write_file(
                replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr"), "new"));
            if (how == QLatin1String("abandon")) {
                replacement.abandon();
                QVERIFY(!replacement.active());
            } else if (how == QLatin1String("begin again")) {
                QVERIFY(replacement.begin());
                QCOMPARE(entries_below(replacement.scratch()), QStringList{});
                replacement.abandon();
            }
        }
        QCOMPARE(entries_below(root()), before);
        QCOMPARE(
            read_file(target() + QStringLiteral("/BANK A/000.Old.sorvexpr")), QByteArray("old"));
    }

    // What a crash left (a scratch folder with half a set in it) is no part of
    // the next replacement.
    void a_scratch_folder_left_behind_is_cleared()
    {
        QVERIFY(write_file(root() + QStringLiteral("/.SET.new/BANK A/000.Half.sorvexpr"), "half"));
        folder_replacement replacement(target());
        QVERIFY(replacement.begin());
        QCOMPARE(entries_below(replacement.scratch()), QStringList{});
        QVERIFY(write_file(replacement.scratch() + QStringLiteral("/001.New.sorvexpr"), "new"));
        QVERIFY(replacement.commit());
        QCOMPARE(entries_below(target()), QStringList{"001.New.sorvexpr"});
    }

    void settling_an_interrupted_replacement_data()
    {
        // Entries below the folder: files (holding "x"), their folders, and
        // links to a folder elsewhere ("@"), as entries_below() lists them.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QString cut = QLatin1Char('.') + QString(240, QLatin1Char('x')) + ".sorvex-old";
        QTest::newRow("the new set never arrived")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr",
                   ".SET.new/BANK A/000.Half.sorvexpr"}
            << QStringList{".SET.new/", ".SET.new/BANK A/", ".SET.new/BANK A/000.Half.sorvexpr",
                   "SET/", "SET/BANK A/", "SET/BANK A/000.Old.sorvexpr"};
        QTest::newRow("the new set arrived")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr", "SET/BANK A/000.New.sorvexpr"}
            << QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.New.sorvexpr"};
        QTest::newRow("a link named as an old set")
            << QStringList{".SET.sorvex-old@"} << QStringList{".SET.sorvex-old@"};
        QTest::newRow("a file named as an old set")
            << QStringList{".SET.sorvex-old"} << QStringList{".SET.sorvex-old"};
        QTest::newRow("a hidden folder of the user's") << QStringList{
            ".SET.old/000.Mine.sorvexpr"} << QStringList{".SET.old/", ".SET.old/000.Mine.sorvexpr"};
        QTest::newRow("a name that may have been cut to fit") << QStringList{
            cut + "/000.Old.sorvexpr"} << QStringList{cut + '/', cut + "/000.Old.sorvexpr"};
    }

    // A crash between the two renames of a commit leaves the old set aside
    // and no set at its name; the next start puts it back. A crash after them
    // leaves the old set aside beside the new one, which the start removes.
    void settling_an_interrupted_replacement()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        for (const QString& entry : before) {
            if (entry.endsWith(QLatin1Char('@')))
                QVERIFY(QFile::link(outside(), root() + '/' + entry.chopped(1)));
            else
                QVERIFY(write_file(root() + '/' + entry, "x"));
        }
        folder_safety::settle_interrupted_replacements(
            {root(), tmp->path() + QStringLiteral("/missing")});
        QCOMPARE(entries_below(root()), after);
        QCOMPARE(entries_below(outside()), QStringList{"photo.jpg"});
    }

    void refused_targets_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a link to a folder elsewhere") << "link";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("a file") << "file";
    }

    // A target that is no folder of its own is refused before anything is
    // made, and is refused again should it become one before the commit.
    void refused_targets()
    {
        QFETCH(QString, what);
        const auto make_target = [&] {
            if (what == QLatin1String("link"))
                return QFile::link(outside(), target());
            if (what == QLatin1String("dangling"))
                return QFile::link(tmp->path() + QStringLiteral("/nothing"), target());
            return write_file(target(), "a file");
        };
        QVERIFY(make_target());
        const QStringList before = entries_below(root());
        {
            folder_replacement replacement(target());
            QVERIFY(!replacement.begin());
            QVERIFY(!replacement.active());
            QVERIFY(!replacement.commit());
        }
        QCOMPARE(entries_below(root()), before);

        QVERIFY(folder_safety::remove_tree(target()));
        {
            folder_replacement replacement(target());
            QVERIFY(replacement.begin());
            QVERIFY(write_file(replacement.scratch() + QStringLiteral("/000.New.sorvexpr"), "new"));
            QVERIFY(make_target());
            QVERIFY(!replacement.commit());
        }
        QCOMPARE(entries_below(root()), before);
        QCOMPARE(entries_below(outside()), QStringList{"photo.jpg"});
    }

    // Links inside the replaced folder are removed with it; what they point
    // at stays.
    void links_in_the_old_folder_are_not_followed()
    {
        write_old_set();
        QVERIFY(QFile::link(outside(), target() + QStringLiteral("/BANK B")));
        QVERIFY(QFile::link(outside() + QStringLiteral("/photo.jpg"),
            target() + QStringLiteral("/BANK A/001.Linked.sorvexpr")));
        folder_replacement replacement(target());
        QVERIFY(replacement.begin());
        QVERIFY(replacement.commit());
        QCOMPARE(entries_below(root()), QStringList{"SET/"});
        QCOMPARE(entries_below(outside()), QStringList{"photo.jpg"});
        QCOMPARE(read_file(outside() + QStringLiteral("/photo.jpg")), QByteArray("photo"));
    }

    void remove_tree_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a link to a folder") << "link";
        QTest::newRow("a folder holding links") << "folder";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("nothing") << "nothing";
    }

    void remove_tree()
    {
        QFETCH(QString, what);
        const QString path = root() + QStringLiteral("/gone");
        if (what == QLatin1String("link")) {
            QVERIFY(QFile::link(outside(), path));
        } else if (what == QLatin1String("folder")) {
            QVERIFY(write_file(path + QStringLiteral("/a/file"), "x"));
            QVERIFY(QFile::link(outside(), path + QStringLiteral("/a/out")));
            QVERIFY(QFile::link(outside(), path + QStringLiteral("/.hidden-out")));
        } else if (what == QLatin1String("dangling")) {
            QVERIFY(QFile::link(root() + QStringLiteral("/never there"), path));
        }
        QVERIFY(folder_safety::remove_tree(path));
        QCOMPARE(entries_below(root()), QStringList{});
        QCOMPARE(entries_below(outside()), QStringList{"photo.jpg"});
    }

    // Syncing walks past links and special files: a pipe would block an
    // open() for reading forever.
    void syncing_skips_links_and_special_files()
    {
        QVERIFY(write_file(target() + QStringLiteral("/BANK A/000.P.sorvexpr"), "p"));
        QVERIFY(QFile::link(outside(), target() + QStringLiteral("/out")));
        QVERIFY(
            ::mkfifo(QFile::encodeName(target() + QStringLiteral("/BANK A/pipe")).constData(), 0600)
            == 0);
        QVERIFY(folder_safety::sync_tree(target()));
        QVERIFY(!folder_safety::sync_tree(root() + QStringLiteral("/missing")));
    }
};

SORVEX_TEST_GUILESS_MAIN(test_folder_replacement)
#include "test_folder_replacement.moc"
