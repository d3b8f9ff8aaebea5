// The working directory keeps the presets the user arranged: before a folder
// they lie in is replaced or removed, their files are kept where it can still
// reach them, and nothing is kept that it no longer points at.
#include "full_disk.h"
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/working_set.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using test_files::read_file;
using test_files::write_file;

class test_working_set : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString at(const QString& relative) const { return tmp.path() + '/' + relative; }
    QString kept() const { return at(QStringLiteral("data/drafts/kept")); }

private slots:
    void init()
    {
        for (const QString& folder : {QStringLiteral("docs"), QStringLiteral("data")})
            QVERIFY(QDir(at(folder)).removeRecursively());
    }

    void keeping_data()
    {
        // The working directory's files, below the temporary folder: "NAME"
        // a file holding its own path, "NAME|" a pipe, "NAME?" no file at all.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("leaving");
        QTest::addColumn<QList<int>>("moved"); // positions now read from the kept folder
        const QStringList files{"docs/X/BANK A/000.A.sorvexpr", "docs/X/BANK B/064.B.sorvexpr",
            "docs/X 2/BANK A/000.C.sorvexpr", "docs/Y/BANK A/000.D.sorvexpr"};
        QTest::newRow("a set") << files << "docs/X" << QList<int>{0, 1};
        QTest::newRow("a bank of it") << files << "docs/X/BANK B" << QList<int>{1};
        QTest::newRow("one preset file")
            << files << "docs/Y/BANK A/000.D.sorvexpr" << QList<int>{3};
        QTest::newRow("a folder it shows nothing of") << files << "docs/Z" << QList<int>{};
        QTest::newRow("what it cannot read stays as it is") << QStringList{
            "docs/X/BANK A/000.A.sorvexpr", "docs/X/BANK A/001.P.sorvexpr|",
            "docs/X/BANK A/002.M.sorvexpr?"} << "docs/X" << QList<int>{0};
    }

    // Twice, as two workflows would: the second keep takes over what the
    // first one kept, since the kept folder is written anew each time.
    void keeping()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, leaving);
        QFETCH(QList<int>, moved);
        QStringList paths;
        for (const QString& file : files) {
            const QString path = at(file.chopped(file.endsWith('|') || file.endsWith('?')));
            if (file.endsWith('|')) {
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            } else if (!file.endsWith('?')) {
                QVERIFY(write_file(path, path.toUtf8()));
            }
            paths << path;
        }
        const QString earlier = at(QStringLiteral("docs/EARLIER/BANK A/000.E.sorvexpr"));
        QVERIFY(write_file(earlier, earlier.toUtf8()));
        paths << earlier;
        const auto first = working_set::keep(paths, at(QStringLiteral("docs/EARLIER")), kept());
        QVERIFY(first);
        QVERIFY((*first).last().startsWith(kept() + '/'));
        QVERIFY(QDir(at(QStringLiteral("docs/EARLIER"))).removeRecursively());

        const auto now = working_set::keep(*first, at(leaving), kept());

        QVERIFY(now);
        QCOMPARE(now->size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            const bool into_kept = moved.contains(i) || i == paths.size() - 1;
            QCOMPARE((*now)[i].startsWith(kept() + '/'), into_kept);
            if (!into_kept)
                QCOMPARE((*now)[i], paths[i]);
            else
                QCOMPARE(read_file((*now)[i]), paths[i].toUtf8());
        }
        // Only what the working directory points at, nothing beside it.
        QCOMPARE(QDir(kept()).entryList(QDir::Files).size(), moved.size() + 1);
        QCOMPARE(QDir(QFileInfo(kept()).path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"kept"});
    }

    void nothing_to_keep_writes_nothing()
    {
        const QString file = at(QStringLiteral("docs/X/BANK A/000.A.sorvexpr"));
        QVERIFY(write_file(file, "a"));
        const auto now = working_set::keep({file}, at(QStringLiteral("docs/Y")), kept());
        QVERIFY(now);
        QCOMPARE(*now, QStringList{file});
        QVERIFY(!QFileInfo::exists(kept()));
    }

    // Then the folder must stay: the caller refuses to replace or remove it.
    void a_keep_that_fails_changes_nothing()
    {
        const QString file = at(QStringLiteral("docs/X/BANK A/000.A.sorvexpr"));
        QVERIFY(write_file(file, "a preset of some length"));
        const QString earlier = at(QStringLiteral("docs/E/000.E.sorvexpr"));
        QVERIFY(write_file(earlier, "e"));
        const auto first = working_set::keep({file, earlier}, at(QStringLiteral("docs/E")), kept());
        QVERIFY(first);
        const QStringList kept_before = QDir(kept()).entryList(QDir::Files);

        std::optional<QStringList> now;
        {
            sorvex_test::full_disk full(4);
            now = working_set::keep(*first, at(QStringLiteral("docs/X")), kept());
        }
        QVERIFY(!now);
        QCOMPARE(QDir(kept()).entryList(QDir::Files), kept_before);
        QCOMPARE(read_file((*first)[1]), QByteArray("e"));
        QCOMPARE(QDir(QFileInfo(kept()).path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"kept"});
    }

    void uses_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("used");
        QTest::newRow("its set") << "/docs/X" << true;
        QTest::newRow("one of its files") << "/docs/X/BANK A/000.A.sorvexpr" << true;
        QTest::newRow("a set named alike") << "/docs/X 2" << false;
        QTest::newRow("another set") << "/docs/Y" << false;
    }

    void uses()
    {
        QFETCH(QString, folder);
        QFETCH(bool, used);
        QCOMPARE(
            working_set::uses({"/docs/X/BANK A/000.A.sorvexpr", "/docs/Z/001.B.sorvexpr"}, folder),
            used);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_working_set)
#include "test_working_set.moc"
