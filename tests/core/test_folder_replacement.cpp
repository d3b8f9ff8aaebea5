// A folder is replaced only once its new content is complete, and nothing the
// replacement writes or removes follows a symbolic link out of its place.
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/contained_paths.h"
#include "sorvex_gui/folder_replacement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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

// The marker that says a hidden folder is the program's own.
const QString& marker()
{
    static const QString name = folder_safety::marker_name();
    return name;
}

// The marker of an old folder whose replacement arrived.
const QString& replaced()
{
    static const QString name = folder_safety::replaced_marker_name();
    return name;
}

// The hidden folder in which the name `name` is replaced when it is long.
QString swap_folder_of(const QString& name)
{
    return '.'
        + QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".sorvex-swap");
}

} // namespace

class test_folder_replacement : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString root() const { return tmp->path() + QStringLiteral("/docs"); }
    QString target() const { return root() + QStringLiteral("/SET"); }
    // A folder outside, which links point at.
    QString outside() const { return tmp->path() + QStringLiteral("/elsewhere"); }

    // Entries below root() as entries_below() lists them: files (holding
    // "x"), their folders, empty folders ("/" at the end) and links to the
    // folder outside() ("@").
    void make_entries(const QStringList& entries)
    {
        for (const QString& entry : entries) {
            const QString path = root() + '/' + entry.chopped(1);
            if (entry.endsWith(QLatin1Char('@')))
                QVERIFY(QDir().mkpath(QFileInfo(path).path()) && QFile::link(outside(), path));
            else if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path));
            else
                QVERIFY(write_file(root() + '/' + entry, "x"));
        }
    }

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
        QCOMPARE(
            entries_below(replacement.scratch()), (QStringList{marker(), "BANK A/", "BANK B/"}));
        QStringList now = entries_below(root());
        now.removeAll(QStringLiteral(".SET.new/"));
        now.removeAll(QStringLiteral(".SET.new/") + marker());
        now.removeAll(QStringLiteral(".SET.new/BANK A/"));
        now.removeAll(QStringLiteral(".SET.new/BANK B/"));
        QCOMPARE(now, before);
    }

    void commit_swaps_the_new_content_in_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("old_set");
        QTest::newRow("into a new folder") << "SET" << false;
        QTest::newRow("over an earlier set") << "SET" << true;
        QTest::newRow("over an earlier set with a long name")
            << QString(250, QLatin1Char('L')) << true;
    }

    // The committed set holds no marker, nor is anything hidden left beside
    // it.
    void commit_swaps_the_new_content_in()
    {
        QFETCH(QString, name);
        QFETCH(bool, old_set);
        const QString target = root() + '/' + name;
        if (old_set) {
            QVERIFY(write_file(target + QStringLiteral("/BANK A/000.Old.sorvexpr"), "old"));
            QVERIFY(write_file(target + QStringLiteral("/notes.txt"), "mine"));
        }
        folder_replacement replacement(target);
        QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
        QVERIFY(
            write_file(replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr"), "new"));
        QVERIFY(replacement.commit());
        QVERIFY(!replacement.active());

        // The new content alone, nothing of the old, no scratch or aside left.
        QCOMPARE(entries_below(root()),
            (QStringList{name + '/', name + "/BANK A/", name + "/BANK A/000.New.sorvexpr"}));
        QCOMPARE(read_file(target + QStringLiteral("/BANK A/000.New.sorvexpr")), QByteArray("new"));
        QVERIFY(!replacement.commit());
    }

    // Whatever writes into the scratch folder makes folders one level below
    // it: once it is gone (another copy of the program removed it at its
    // start), nothing makes it again and the commit fails.
    void a_scratch_folder_that_vanished_is_not_committed()
    {
        write_old_set();
        const QStringList before = entries_below(root());
        folder_replacement replacement(target());
        QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
        QVERIFY(write_file(replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr")));
        QVERIFY(folder_safety::remove_tree(replacement.scratch()));
        // What a writer that makes its folders with mkpath would leave.
        QVERIFY(write_file(replacement.scratch() + QStringLiteral("/BANK B/064.New.sorvexpr")));
        QVERIFY(!replacement.commit());
        QCOMPARE(entries_below(root()), before);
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
                QCOMPARE(entries_below(replacement.scratch()), QStringList{marker()});
                replacement.abandon();
            }
        }
        QCOMPARE(entries_below(root()), before);
        QCOMPARE(
            read_file(target() + QStringLiteral("/BANK A/000.Old.sorvexpr")), QByteArray("old"));
    }

    // What a crash left (a scratch folder with half a set in it, and its
    // marker) is no part of the next replacement.
    void a_scratch_folder_left_behind_is_cleared()
    {
        QVERIFY(write_file(root() + QStringLiteral("/.SET.new/BANK A/000.Half.sorvexpr"), "half"));
        QVERIFY(write_file(root() + QStringLiteral("/.SET.new/") + marker(), ""));
        folder_replacement replacement(target());
        QVERIFY(replacement.begin());
        QCOMPARE(replacement.scratch(), root() + QStringLiteral("/.SET.new"));
        QCOMPARE(entries_below(replacement.scratch()), QStringList{marker()});
        QVERIFY(write_file(replacement.scratch() + QStringLiteral("/001.New.sorvexpr"), "new"));
        QVERIFY(replacement.commit());
        QCOMPARE(entries_below(target()), QStringList{"001.New.sorvexpr"});
    }

    void what_is_not_its_own_stays_data()
    {
        QTest::addColumn<QString>("name");
        // Below root(), as make_entries() takes them: what is in the way.
        QTest::addColumn<QStringList>("in_the_way");
        const QString x250(250, QLatin1Char('x'));
        const QString swap = swap_folder_of(x250);
        QTest::newRow("an unmarked folder where the scratch folder goes")
            << "SET" << QStringList{".SET.new/BANK A/000.Mine.sorvexpr"};
        QTest::newRow("a link where the scratch folder goes") << "SET" << QStringList{".SET.new@"};
        QTest::newRow("a marked scratch folder holding a file of the user's")
            << "SET" << QStringList{".SET.new/photo.jpg", ".SET.new/" + marker()};
        QTest::newRow("an unmarked folder where the old set goes aside")
            << "SET" << QStringList{".SET.sorvex-old/BANK A/000.Mine.sorvexpr"};
        QTest::newRow("a file where the old set goes aside")
            << "SET" << QStringList{".SET.sorvex-old"};
        QTest::newRow("both names, and the first numbered ones")
            << "SET"
            << QStringList{".SET.new/000.Mine.sorvexpr", ".SET.sorvex-old/000.Mine.sorvexpr",
                   ".SET.new-1/000.Mine.sorvexpr"};
        QTest::newRow("an unmarked swap folder of a long name")
            << x250 << QStringList{swap + "/.new/000.Mine.sorvexpr"};
        QTest::newRow("a file where a long name's swap folder goes") << x250 << QStringList{swap};
    }

    // A replacement over an earlier set removes only what a start would
    // remove as its own: a hidden entry of the names it uses that holds no
    // marker (or holds more than a replacement writes) stays as it was, and
    // the replacement takes the next names. A start leaves it alone too.
    void what_is_not_its_own_stays()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, in_the_way);
        const QString target = root() + '/' + name;
        QVERIFY(write_file(target + QStringLiteral("/BANK A/000.Old.sorvexpr"), "old"));
        make_entries(in_the_way);
        QStringList left = entries_below(root());
        left.removeAll(name + '/');
        left.removeAll(name + "/BANK A/");
        left.removeAll(name + "/BANK A/000.Old.sorvexpr");

        folder_replacement replacement(target);
        QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
        QVERIFY(
            write_file(replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr"), "new"));
        QVERIFY(replacement.commit());
        QStringList expected = left;
        expected << name + '/' << name + "/BANK A/" << name + "/BANK A/000.New.sorvexpr";
        expected.sort();
        QCOMPARE(entries_below(root()), expected);

        folder_safety::settle_interrupted_replacements({root()});
        QCOMPARE(entries_below(root()), expected);
        QCOMPARE(entries_below(outside()), QStringList{"photo.jpg"});
    }

    void a_removal_cut_short_data()
    {
        // How many entries of the old set were removed when the kill came:
        // its two presets, their bank folder, a text file, its marker and
        // the folder itself, in this order.
        QTest::addColumn<int>("removed");
        // Whether a start came between the kill and the delete.
        QTest::addColumn<bool>("started_before_the_delete");
        QTest::addColumn<QStringList>("left"); // below root() at the end
        for (const bool started : {false, true}) {
            for (int removed = 0; removed <= 5; ++removed) {
                // A folder emptied to its last entry says nothing any more,
                // and holds nothing to put back.
                const QStringList left
                    = removed == 5 ? QStringList{".SET.sorvex-old/"} : QStringList{};
                QTest::addRow("%d of 6 removed, %s", removed,
                    started ? "a start, the delete and a start" : "the delete and a start")
                    << removed << started << left;
            }
        }
    }

    // A save, an import or a backup killed (SIGKILL) while it removes the
    // old set it replaced, whose new set the user then deletes: no start
    // puts the old set back.
    void a_removal_cut_short()
    {
        QFETCH(int, removed);
        QFETCH(bool, started_before_the_delete);
        QFETCH(QStringList, left);
        QVERIFY(write_file(target() + QStringLiteral("/BANK A/000.Old.sorvexpr"), "old"));
        QVERIFY(write_file(target() + QStringLiteral("/BANK A/001.Old.sorvexpr"), "old"));
        QVERIFY(write_file(target() + QStringLiteral("/notes.txt"), "mine"));

        QProcess killed;
        killed.start(
            QStringLiteral(SORVEX_REPLACEMENT_CUT_SHORT), {target(), QString::number(removed)});
        QVERIFY(killed.waitForFinished(30000));
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        QCOMPARE(entries_below(target()), (QStringList{"BANK A/", "BANK A/000.New.sorvexpr"}));

        if (started_before_the_delete)
            folder_safety::settle_interrupted_replacements({root()});
        QCOMPARE(contained_paths::remove_below(target(), root(), true),
            contained_paths::removal::removed);
        folder_safety::settle_interrupted_replacements({root()});
        QCOMPARE(entries_below(root()), left);
    }

    void settling_an_interrupted_replacement_data()
    {
        // Entries below the folder: files (holding "x"), their folders, empty
        // folders ("/" at the end) and links to a folder elsewhere ("@"), as
        // entries_below() lists them.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QString x240(240, QLatin1Char('x'));
        const QString cut = QLatin1Char('.') + x240 + ".sorvex-old";
        const QString x250(250, QLatin1Char('x'));
        // What the program itself made: its scratch folders and old folders
        // moved aside hold the marker().
        const QString scratch_marker = ".SET.new/" + marker();
        QTest::newRow("the new set never arrived")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr", ".SET.sorvex-old/" + marker(),
                   ".SET.new/BANK A/000.Half.sorvexpr", scratch_marker}
            << QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.Old.sorvexpr"};
        // Earlier versions wrote no marker(); their old sets still come back.
        QTest::newRow("an earlier version's set never arrived")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr"}
            << QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.Old.sorvexpr"};
        QTest::newRow("the new set arrived")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr", ".SET.sorvex-old/" + marker(),
                   "SET/BANK A/000.New.sorvexpr"}
            << QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.New.sorvexpr"};
        QTest::newRow("an unmarked old set beside its set")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr", "SET/BANK A/000.New.sorvexpr"}
            << QStringList{".SET.sorvex-old/", ".SET.sorvex-old/BANK A/",
                   ".SET.sorvex-old/BANK A/000.Old.sorvexpr", "SET/", "SET/BANK A/",
                   "SET/BANK A/000.New.sorvexpr"};
        QTest::newRow("a save, an import or a backup cut short")
            << QStringList{".SET.new/BANK A/000.Half.sorvexpr", ".SET.new/BANK B/",
                   ".SET.new/Pads/Soft/001.Pad.sorvexpr", scratch_marker,
                   "SET/BANK A/000.Old.sorvexpr"}
            << QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.Old.sorvexpr"};
        QTest::newRow("a copy cut short in the middle of a file") << QStringList{
            ".kept.new/000.sorvexpr", ".kept.new/qt_temp.aBc123",
            ".kept.new/" + marker()} << QStringList{};
        QTest::newRow("a scratch folder just made") << QStringList{scratch_marker} << QStringList{};
        QTest::newRow("an unmarked hidden folder of presets")
            << QStringList{".SET.new/BANK A/000.Mine.sorvexpr", ".SET.new/BANK B/001.Mine.sorvexpr"}
            << QStringList{".SET.new/", ".SET.new/BANK A/", ".SET.new/BANK A/000.Mine.sorvexpr",
                   ".SET.new/BANK B/", ".SET.new/BANK B/001.Mine.sorvexpr"};
        QTest::newRow("a marker() deeper down is none")
            << QStringList{".SET.new/BANK A/" + marker(), ".SET.new/BANK A/000.Mine.sorvexpr"}
            << QStringList{".SET.new/", ".SET.new/BANK A/", ".SET.new/BANK A/" + marker(),
                   ".SET.new/BANK A/000.Mine.sorvexpr"};
        QTest::newRow("a hidden folder with a file of the user's")
            << QStringList{".SET.new/000.Half.sorvexpr", ".SET.new/photo.jpg", scratch_marker}
            << QStringList{
                   ".SET.new/", scratch_marker, ".SET.new/000.Half.sorvexpr", ".SET.new/photo.jpg"};
        QTest::newRow("a hidden folder with a link") << QStringList{".SET.new/out@",
            scratch_marker} << QStringList{".SET.new/", scratch_marker, ".SET.new/out@"};
        // A long name's old set waits in a folder named from its name.
        const QString swap = swap_folder_of(x250);
        QTest::newRow("a long name's set never arrived")
            << QStringList{swap + '/' + x250 + "/000.Old.sorvexpr", swap + '/' + marker(),
                   swap + "/.new/000.Half.sorvexpr", swap + "/.new/" + marker()}
            << QStringList{x250 + '/', x250 + "/000.Old.sorvexpr"};
        QTest::newRow("a long name's set arrived") << QStringList{
            swap + '/' + x250 + "/000.Old.sorvexpr", swap + '/' + x250 + '/' + marker(),
            swap + '/' + marker(),
            x250 + "/000.New.sorvexpr"} << QStringList{x250 + '/', x250 + "/000.New.sorvexpr"};
        const QString other_swap = swap_folder_of(QStringLiteral("another name"));
        QTest::newRow("a swap folder not named from the name in it")
            << QStringList{other_swap + '/' + x250 + "/000.Old.sorvexpr",
                   other_swap + '/' + marker()}
            << QStringList{other_swap + '/', other_swap + '/' + marker(),
                   other_swap + '/' + x250 + '/', other_swap + '/' + x250 + "/000.Old.sorvexpr"};
        QTest::newRow("a link named as a scratch folder")
            << QStringList{".SET.new@"} << QStringList{".SET.new@"};
        QTest::newRow("a set named like a scratch folder") << QStringList{
            "SET.new/000.Mine.sorvexpr"} << QStringList{"SET.new/", "SET.new/000.Mine.sorvexpr"};
        QTest::newRow("a link named as an old set")
            << QStringList{".SET.sorvex-old@"} << QStringList{".SET.sorvex-old@"};
        QTest::newRow("a file named as an old set")
            << QStringList{".SET.sorvex-old"} << QStringList{".SET.sorvex-old"};
        QTest::newRow("an old set where a file now is")
            << QStringList{".SET.sorvex-old/000.Old.sorvexpr", "SET"}
            << QStringList{".SET.sorvex-old/", ".SET.sorvex-old/000.Old.sorvexpr", "SET"};
        QTest::newRow("an old set named for its own folder")
            << QStringList{"...sorvex-old/000.Old.sorvexpr"}
            << QStringList{"...sorvex-old/", "...sorvex-old/000.Old.sorvexpr"};
        QTest::newRow("a hidden folder of the user's") << QStringList{
            ".SET.old/000.Mine.sorvexpr"} << QStringList{".SET.old/", ".SET.old/000.Mine.sorvexpr"};
        // Earlier versions cut long names to fit: the set comes back under
        // the start of its name, but never at the cost of one of that name.
        QTest::newRow("a name that may have been cut to fit") << QStringList{
            cut + "/000.Old.sorvexpr"} << QStringList{x240 + '/', x240 + "/000.Old.sorvexpr"};
        QTest::newRow("a name that may have been cut to fit, taken")
            << QStringList{cut + "/000.Old.sorvexpr", x240 + "/000.Other.sorvexpr"}
            << QStringList{
                   cut + '/', cut + "/000.Old.sorvexpr", x240 + '/', x240 + "/000.Other.sorvexpr"};
        // Once its replacement has arrived, an old set only waits to be
        // removed, whatever the user did with the new one meanwhile.
        QTest::newRow("an old set whose replacement arrived, the new set deleted since")
            << QStringList{".SET.sorvex-old/BANK A/000.Old.sorvexpr",
                   ".SET.sorvex-old/" + replaced()}
            << QStringList{};
        QTest::newRow("an old set half removed, the new set deleted since")
            << QStringList{".SET.sorvex-old/" + replaced()} << QStringList{};
        QTest::newRow("an old set half removed, beside the new set")
            << QStringList{".SET.sorvex-old/notes.txt", ".SET.sorvex-old/" + replaced(),
                   "SET/BANK A/000.New.sorvexpr"}
            << QStringList{"SET/", "SET/BANK A/", "SET/BANK A/000.New.sorvexpr"};
        // What a removal cut short between the marker and the folder leaves.
        QTest::newRow("an empty old set")
            << QStringList{".SET.sorvex-old/"} << QStringList{".SET.sorvex-old/"};
        // Names with a number are this version's, taken when the first
        // names were not its own.
        QTest::newRow("a numbered scratch folder")
            << QStringList{".SET.new-1/BANK A/000.Half.sorvexpr", ".SET.new-1/" + marker()}
            << QStringList{};
        QTest::newRow("a numbered old set whose new set never arrived")
            << QStringList{".SET.sorvex-old-2/000.Old.sorvexpr", ".SET.sorvex-old-2/" + marker()}
            << QStringList{"SET/", "SET/000.Old.sorvexpr"};
        QTest::newRow("a numbered old set whose new set arrived") << QStringList{
            ".SET.sorvex-old-2/000.Old.sorvexpr", ".SET.sorvex-old-2/" + marker(),
            "SET/000.New.sorvexpr"} << QStringList{"SET/", "SET/000.New.sorvexpr"};
        QTest::newRow("an unmarked numbered old set")
            << QStringList{".SET.sorvex-old-1/000.Mine.sorvexpr"}
            << QStringList{".SET.sorvex-old-1/", ".SET.sorvex-old-1/000.Mine.sorvexpr"};
        QTest::newRow("a numbered swap folder: a long name's set never arrived")
            << QStringList{swap + "-1/" + x250 + "/000.Old.sorvexpr", swap + "-1/" + marker(),
                   swap + "-1/" + x250 + '/' + marker()}
            << QStringList{x250 + '/', x250 + "/000.Old.sorvexpr"};
    }

    // A crash between the two renames of a commit leaves the old set aside
    // and no set at its name; the next start puts it back. A crash after them
    // leaves the old set aside beside the new one, which the start removes.
    // A crash before them leaves the scratch folder, which never became the
    // set and may hold any part of it: the start removes it, as long as it
    // holds nothing but what a replacement writes. Only what holds the
    // marker() is the program's own to remove; an old set comes back without.
    void settling_an_interrupted_replacement()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        make_entries(before);
        folder_safety::settle_interrupted_replacements(
            {root(), tmp->path() + QStringLiteral("/missing")});
        after.sort();
        QCOMPARE(entries_below(root()), after);
        QCOMPARE(entries_below(outside()), QStringList{"photo.jpg"});
    }

    void every_name_has_an_aside_of_its_own_data()
    {
        QTest::addColumn<QString>("name");
        // The aside is "<parent>/.<name>.sorvex-old", as it has always been.
        QTest::addColumn<bool>("plain_aside");
        QTest::newRow("short") << "SET" << true;
        QTest::newRow("239 bytes") << QString(239, QLatin1Char('x')) << true;
        QTest::newRow("240 bytes") << QString(240, QLatin1Char('x')) << false;
        QTest::newRow("243 bytes") << QString(243, QLatin1Char('x')) << false;
        QTest::newRow("244 bytes") << QString(244, QLatin1Char('x')) << false;
        QTest::newRow("251 bytes") << QString(251, QLatin1Char('x')) << false;
        QTest::newRow("255 bytes") << QString(255, QLatin1Char('x')) << false;
        QTest::newRow("85 three-byte characters") << QString(85, QChar(0x65E5)) << false;
        QTest::newRow("63 four-byte characters and three bytes")
            << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(63) + "abc" << false;
    }

    // Two sets whose names differ only in their last character, each with a
    // set in it: a crash between the two renames of a replacement of the
    // first leaves it aside; a replacement of the second that follows must
    // leave that alone, and the next start must put it back.
    void every_name_has_an_aside_of_its_own()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain_aside);
        const QString first = root() + '/' + name;
        const QString second = root() + '/' + name.chopped(1) + 'y';
        QVERIFY(write_file(first + QStringLiteral("/BANK A/000.First.sorvexpr"), "first"));
        QVERIFY(write_file(second + QStringLiteral("/BANK A/000.Second.sorvexpr"), "second"));

        folder_replacement cut_short(first);
        QVERIFY(cut_short.begin({QStringLiteral("BANK A")}));
        QCOMPARE(cut_short.aside() == root() + "/." + name + ".sorvex-old", plain_aside);
        QVERIFY(write_file(cut_short.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr")));
        // The crash: the first rename done, the second never.
        QVERIFY(QDir().rename(first, cut_short.aside()));

        {
            folder_replacement replacement(second);
            QVERIFY(replacement.aside() != cut_short.aside());
            QVERIFY(replacement.scratch() != cut_short.scratch());
            QVERIFY(replacement.begin({QStringLiteral("BANK A")}));
            QVERIFY(write_file(
                replacement.scratch() + QStringLiteral("/BANK A/001.New.sorvexpr"), "second, new"));
            QVERIFY(replacement.commit());
        }
        // The next start.
        folder_safety::settle_interrupted_replacements({root()});

        const QString first_name = QFileInfo(first).fileName();
        const QString second_name = QFileInfo(second).fileName();
        QStringList expected{first_name + '/', first_name + "/BANK A/",
            first_name + "/BANK A/000.First.sorvexpr", second_name + '/', second_name + "/BANK A/",
            second_name + "/BANK A/001.New.sorvexpr"};
        expected.sort();
        QCOMPARE(entries_below(root()), expected);
        QCOMPARE(read_file(first + QStringLiteral("/BANK A/000.First.sorvexpr")), "first");

        // A crash after both renames: the old set aside beside the new one,
        // as commit() leaves them: the marker() moved from the new set to the
        // old one.
        folder_replacement swapped(first);
        QVERIFY(swapped.begin());
        QVERIFY(write_file(swapped.scratch() + QStringLiteral("/000.Newer.sorvexpr"), "newer"));
        QVERIFY(QFile::remove(swapped.scratch() + '/' + marker()));
        QVERIFY(write_file(first + '/' + marker()));
        QVERIFY(QDir().rename(first, swapped.aside()));
        QVERIFY(QDir().rename(swapped.scratch(), first));
        folder_safety::settle_interrupted_replacements({root()});
        QCOMPARE(entries_below(first), QStringList{"000.Newer.sorvexpr"});
        QCOMPARE(entries_below(root()).filter(QRegularExpression(QStringLiteral("^\\."))),
            QStringList{});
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
