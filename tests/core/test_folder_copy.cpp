// Copying preset folders by name: what the first start seeds and an import
// brings in.
#include "set_fixture.h"
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/folder_copy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

using test_files::write_file;

namespace {

// `entry` below `folder`: "NAME" a file, "NAME (a pipe)" a pipe, "NAME (only
// its owner's)" a file of mode 0600, and "NAME -> a pipe", "NAME -> a file"
// or "NAME -> /dev/null" a link to a pipe or a regular file made beside the
// folder, or to that device.
void make_entry(const QString& folder, const QString& entry)
{
    const QString path = folder + '/'
        + entry.section(QStringLiteral(" ->"), 0, 0).section(QStringLiteral(" ("), 0, 0);
    const QString beside = folder + QStringLiteral("/../beside-") + QFileInfo(path).fileName();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (entry.endsWith(QLatin1String(" (a pipe)"))) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (entry.endsWith(QLatin1String(" (only its owner's)"))) {
        QVERIFY(write_file(path, "bytes"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    } else if (entry.endsWith(QLatin1String(" -> a pipe"))) {
        QVERIFY(::mkfifo(QFile::encodeName(beside).constData(), 0600) == 0);
        QVERIFY(QFile::link(beside, path));
    } else if (entry.endsWith(QLatin1String(" -> a file"))) {
        QVERIFY(write_file(beside, "bytes"));
        QVERIFY(QFile::link(beside, path));
    } else if (entry.endsWith(QLatin1String(" -> /dev/null"))) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else {
        QVERIFY(write_file(path, "bytes"));
    }
}

// Each file below `copy` whose permission bits differ from those of its
// source below `source`, with both.
QStringList permissions_changed(const QString& source, const QString& copy)
{
    QStringList changed;
    QDirIterator it(copy, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(copy).relativeFilePath(it.next());
        const auto from = QFileInfo(source + '/' + relative).permissions();
        const auto to = it.fileInfo().permissions();
        if (from != to)
            changed << QStringLiteral("%1: %2 of %3")
                           .arg(relative)
                           .arg(int(to), 0, 16)
                           .arg(int(from), 0, 16);
    }
    return changed;
}

// Each failure as "source -> destination", both relative to `folder`, and
// its reason, in the order met.
std::pair<QStringList, QList<int>> described(const copy_failures& failures, const QString& folder)
{
    QStringList paths;
    QList<int> errors;
    for (const copy_failure& failure : failures) {
        paths << QDir(folder).relativeFilePath(failure.source) + QStringLiteral(" -> ")
                + QDir(folder).relativeFilePath(failure.destination);
        errors << failure.error;
    }
    return {paths, errors};
}

QStringList entries_below(const QString& path)
{
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(path).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

class test_folder_copy : public QObject {
    Q_OBJECT

private slots:
    void copies_by_name_data()
    {
        QTest::addColumn<QStringList>("source_files"); // relative to the source folder "X"
        QTest::addColumn<QStringList>("empty_folders");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("copied"); // entries below destination, "" = none at all
        // Whether the disk takes permission bits (FAT and exFAT refuse them).
        QTest::addColumn<bool>("takes_bits");

        QStringList bank;
        for (int i = 0; i < 64; ++i)
            bank << QStringLiteral("BANK A/%1.P%2.sorvexpr").arg(i, 3, 10, QLatin1Char('0')).arg(i);
        QStringList bank_copied = bank;
        for (QString& f : bank_copied)
            f.prepend(QStringLiteral("X/"));
        bank_copied.prepend(QStringLiteral("X/BANK A"));
        bank_copied.prepend(QStringLiteral("X"));
        bank_copied.sort();

        QTest::newRow("a bank of 64") << bank << QStringList{} << true << bank_copied << true;
        QTest::newRow("only preset file names count")
            << QStringList{"005.Lead.sorvexpr", "notes.txt", "Lead.sorvexpr", "006.sorvexpr.bak"}
            << QStringList{} << true << QStringList{"X", "X/005.Lead.sorvexpr"} << true;
        QTest::newRow("sub-folders: one with a text file, one empty")
            << QStringList{"texts/readme.txt", "001.A.sorvexpr"} << QStringList{"empty"} << true
            << QStringList{"X", "X/001.A.sorvexpr", "X/texts"} << true;
        QTest::newRow("no preset files")
            << QStringList{"readme.txt"} << QStringList{} << false << QStringList{"X"} << true;
        QTest::newRow("empty source")
            << QStringList{} << QStringList{} << false << QStringList{} << true;
        QTest::newRow("empty sub-folder only")
            << QStringList{} << QStringList{"empty"} << false << QStringList{"X"} << true;
        // Reading a pipe waits for a writer, for ever.
        QTest::newRow("only regular files, links followed")
            << QStringList{"001.L.sorvexpr -> a file", "002.P.sorvexpr -> a pipe",
                   "003.D.sorvexpr -> /dev/null", "004.F.sorvexpr (a pipe)"}
            << QStringList{} << true << QStringList{"X", "X/001.L.sorvexpr"} << true;
        // Under the usual umask a new file is readable by others.
        QTest::newRow("a file only its owner may read")
            << QStringList{"BANK A/000.Private.sorvexpr (only its owner's)", "001.Open.sorvexpr"}
            << QStringList{} << true
            << QStringList{"X", "X/001.Open.sorvexpr", "X/BANK A", "X/BANK A/000.Private.sorvexpr"}
            << true;
        // The copy is whole all the same; the log says what it lacks.
        QTest::newRow("a disk that refuses permission bits")
            << QStringList{"BANK A/000.Private.sorvexpr (only its owner's)", "001.Open.sorvexpr"}
            << QStringList{} << true
            << QStringList{"X", "X/001.Open.sorvexpr", "X/BANK A", "X/BANK A/000.Private.sorvexpr"}
            << false;
    }

    void copies_by_name()
    {
        QFETCH(QStringList, source_files);
        QFETCH(QStringList, empty_folders);
        QFETCH(bool, result);
        QFETCH(QStringList, copied);
        QFETCH(bool, takes_bits);

        QTemporaryDir dir;
        const QString source = dir.path() + QStringLiteral("/X");
        QDir().mkpath(source);
        for (const QString& file : source_files)
            make_entry(source, file);
        for (const QString& folder : empty_folders)
            QDir().mkpath(source + '/' + folder);
        const QString destination = dir.path() + QStringLiteral("/D");
        QDir().mkpath(destination);

        const auto takes_bits_again = qScopeGuard([] { set_permission_setter(nullptr); });
        if (!takes_bits) {
            set_permission_setter([](QFileDevice&, QFileDevice::Permissions) {
                errno = EPERM;
                return false;
            });
            for (const QString& file : source_files)
                QTest::ignoreMessage(QtWarningMsg,
                    QRegularExpression(QStringLiteral("^copied .*/X/%1 to .*/D/X/%1 without its "
                                                      "permission bits: Operation not permitted$")
                                           .arg(QRegularExpression::escape(
                                               file.section(QStringLiteral(" ("), 0, 0)))));
        }

        QCOMPARE(copy_preset_folder(source, destination), result);
        QCOMPARE(entries_below(destination), copied);
        // Each copy keeps its source's permission bits where the disk takes
        // them.
        if (takes_bits)
            QCOMPARE(
                permissions_changed(source, destination + QStringLiteral("/X")), QStringList{});
    }

    // A copy into a folder that is gone (a replacement's scratch folder that
    // was removed under it) makes nothing: not that folder again, nor any
    // below it. Everything is a failure.
    void a_destination_that_vanished_is_not_made_again()
    {
        QTemporaryDir dir;
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/BANK A/000.A.sorvexpr"), "a"));
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/001.Top.sorvexpr"), "top"));
        const QString gone = dir.path() + QStringLiteral("/gone");
        copy_failures missed;
        copy_presets(dir.path() + QStringLiteral("/X"), gone, &missed);
        QVERIFY(!QFileInfo::exists(gone));
        // Folders first, then files.
        QCOMPARE(described(missed, dir.path()),
            std::make_pair(QStringList{"X/BANK A -> gone/BANK A",
                               "X/001.Top.sorvexpr -> gone/001.Top.sorvexpr"},
                QList<int>{ENOENT, ENOENT}));
    }

    void missing_source_copies_nothing()
    {
        QTemporaryDir dir;
        QVERIFY(!copy_preset_folder(dir.path() + QStringLiteral("/gone"), dir.path()));
        QCOMPARE(entries_below(dir.path()), QStringList{});
    }

    void existing_files_are_never_replaced()
    {
        QTemporaryDir dir;
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/BANK A/000.New.sorvexpr"), "new"));
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/BANK A/001.Other.sorvexpr"), "other"));
        QVERIFY(write_file(dir.path() + QStringLiteral("/D/X/BANK A/000.New.sorvexpr"), "old"));

        QVERIFY(copy_preset_folder(
            dir.path() + QStringLiteral("/X/"), dir.path() + QStringLiteral("/D")));
        QFile kept(dir.path() + QStringLiteral("/D/X/BANK A/000.New.sorvexpr"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/D/X/BANK A/001.Other.sorvexpr")));
    }

    // A file in the way of a folder stands for anything that stops a copy (a
    // full disk, a read-only medium), as does a folder of the source that
    // cannot be listed: the copy goes on and names what it missed, where its
    // copy was to be and why.
    void failures_are_reported_data()
    {
        QTest::addColumn<QString>("in_the_way"); // below D, a file where a folder must go
        QTest::addColumn<QString>("unreadable"); // a folder of the source, mode 000
        // "source -> destination", relative to the folder holding X and D,
        // and the system's reasons.
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QList<int>>("errors");
        QTest::addColumn<QStringList>("copied"); // below D

        QTest::newRow("the bank folder")
            << "X/BANK A"
            << "" << QStringList{"X/BANK A -> D/X/BANK A"} << QList<int>{EEXIST}
            << QStringList{
                   "X", "X/000.Top.sorvexpr", "X/BANK A", "X/BANK B", "X/BANK B/000.B.sorvexpr"};
        QTest::newRow("the target folder")
            << "X"
            << "" << QStringList{"X -> D/X"} << QList<int>{EEXIST} << QStringList{"X"};
        QTest::newRow("an unreadable bank folder")
            << ""
            << "X/BANK A" << QStringList{"X/BANK A -> D/X/BANK A"} << QList<int>{EACCES}
            << QStringList{"X", "X/000.Top.sorvexpr", "X/BANK B", "X/BANK B/000.B.sorvexpr"};
        QTest::newRow("an unreadable source")
            << ""
            << "X" << QStringList{"X -> D/X"} << QList<int>{EACCES} << QStringList{};
    }

    void failures_are_reported()
    {
        QFETCH(QString, in_the_way);
        QFETCH(QString, unreadable);
        QFETCH(QStringList, failures);
        QFETCH(QList<int>, errors);
        QFETCH(QStringList, copied);

        QTemporaryDir dir;
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/BANK A/000.A.sorvexpr"), "a"));
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/BANK B/000.B.sorvexpr"), "b"));
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/000.Top.sorvexpr"), "top"));
        const QString destination = dir.path() + QStringLiteral("/D");
        QVERIFY(QDir().mkpath(destination));
        if (!in_the_way.isEmpty())
            QVERIFY(write_file(destination + '/' + in_the_way, "in the way"));
        QFile locked(dir.path() + '/' + unreadable);
        const QFileDevice::Permissions mode = locked.permissions();
        const auto unlock = qScopeGuard([&] {
            if (!unreadable.isEmpty())
                locked.setPermissions(mode);
        });

        copy_failures missed;
        {
            set_fixture::permission_bits_hold as_a_user;
            QVERIFY(as_a_user.ok());
            if (!unreadable.isEmpty())
                QVERIFY(locked.setPermissions({}));
            copy_preset_folder(dir.path() + QStringLiteral("/X"), destination, &missed);
        }
        QCOMPARE(described(missed, dir.path()), std::make_pair(failures, errors));
        QCOMPARE(entries_below(destination), copied);
    }

    void a_complete_copy_reports_nothing()
    {
        QTemporaryDir dir;
        QVERIFY(write_file(dir.path() + QStringLiteral("/X/BANK A/000.A.sorvexpr"), "a"));
        QVERIFY(write_file(dir.path() + QStringLiteral("/D/X/BANK A/000.A.sorvexpr"), "kept"));
        copy_failures missed;
        QVERIFY(copy_preset_folder(
            dir.path() + QStringLiteral("/X"), dir.path() + QStringLiteral("/D"), &missed));
        QCOMPARE(missed.size(), 0);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_folder_copy)
#include "test_folder_copy.moc"
