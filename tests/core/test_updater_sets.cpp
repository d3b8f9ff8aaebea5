// What the updater page decides before it talks to the instrument: the name
// of a dated backup, which backup RESTORE sends, and what it asks about the
// number of presets.
#include "test_main.h"

#include "sorvex_gui/updater_sets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Each test function runs once per data row, and the rows hold the expected results.
class test_updater_sets : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // Path of the folder the backup tests fill. It sits below the one temporary root and is
    // emptied again before every test function and every data row.
    QString datesaves;

private slots:
    // The temporary root lives as long as the test object, so anything a previous row created
    // stays until it is removed here.
    void init()
    {
        QVERIFY(root.isValid());
        datesaves = root.path() + QStringLiteral("/datesaves");
        // A folder, link or file left by an earlier row would change which backup counts as
        // newest. So both the backup folder and the link target are removed before each row.
        QDir(datesaves).removeRecursively();
        QDir(root.path() + QStringLiteral("/elsewhere")).removeRecursively();
        QVERIFY(QDir().mkpath(datesaves));
    }

    // Seconds are dropped, not rounded: 09:07:59 gives "..._09_07", not "..._09_08".
    void dated_folder_name_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("name");
        QTest::newRow("a morning")
            << QDateTime(QDate(2024, 5, 1), QTime(9, 7, 59)) << "24_05_01_09_07";
        QTest::newRow("an afternoon, 24-hour")
            << QDateTime(QDate(2031, 12, 31), QTime(23, 59)) << "31_12_31_23_59";
        // The year keeps two digits with a leading zero, so 2009 gives "09".
        QTest::newRow("a year of one digit")
            << QDateTime(QDate(2009, 1, 2), QTime(0, 0)) << "09_01_02_00_00";
    }

    void dated_folder_name()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, name);
        QCOMPARE(updater_sets::dated_folder_name(at), name);
    }

    // The rows show that the newest backup is the greatest name in character-code order, not a
    // parsed date. "Backup" beats "24_05_02_09_00" because 'B' has a higher code than '2', and
    // "backup" beats "Backup" and "ZZ" because lower-case letters have higher codes.
    void newest_backup_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("not_backups"); // "link:NAME", "file:NAME" or a hidden NAME
        QTest::addColumn<QString>("newest"); // empty: none
        QTest::newRow("none") << QStringList{} << QStringList{} << QString();
        QTest::newRow("by date and time")
            << QStringList{"24_05_02_09_00", "24_05_01_10_00", "23_12_31_23_59"} << QStringList{}
            << "24_05_02_09_00";
        QTest::newRow("letters after digits")
            << QStringList{"24_05_02_09_00", "Backup"} << QStringList{} << "Backup";
        QTest::newRow("upper case before lower case")
            << QStringList{"backup", "Backup", "ZZ"} << QStringList{} << "backup";
        QTest::newRow("a link to a folder is no backup")
            << QStringList{"24_05_01_10_00"} << QStringList{"link:zz"} << "24_05_01_10_00";
        QTest::newRow("a file is no backup")
            << QStringList{"24_05_01_10_00"} << QStringList{"file:zz"} << "24_05_01_10_00";
        QTest::newRow("a hidden folder is no backup")
            << QStringList{"24_05_01_10_00"} << QStringList{".zz"} << "24_05_01_10_00";
        // The name holds a date, but the folder is hidden, so it is skipped like any other hidden
        // folder.
        QTest::newRow("a backup being written is no backup")
            << QStringList{} << QStringList{".24_05_01_10_00.new"} << QString();
        QTest::newRow("only links and files")
            << QStringList{} << QStringList{"link:24_05_01_10_00", "file:25_01_01_00_00"}
            << QString();
    }

    void newest_backup()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, not_backups);
        QFETCH(QString, newest);
        // The link target is a real folder. That way a link is left out because it is a link, not
        // because it points nowhere.
        const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        for (const QString& name : folders)
            QVERIFY(QDir(datesaves).mkdir(name));
        for (const QString& entry : not_backups) {
            // This takes the text after the last colon. A hidden name such as ".zz" has no colon
            // and so is taken whole.
            const QString name = entry.section(QLatin1Char(':'), -1);
            const QString path = datesaves + QLatin1Char('/') + name;
            if (entry.startsWith(QLatin1String("link:"))) {
                QVERIFY(QFile::link(elsewhere, path));
            } else if (entry.startsWith(QLatin1String("file:"))) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir(datesaves).mkdir(name));
            }
        }
        const auto found = updater_sets::newest_backup(datesaves);
        // The second check is needed because value_or alone could not tell a found backup from
        // none.
        QCOMPARE(found.value_or(QString()), newest);
        QCOMPARE(found.has_value(), !newest.isEmpty());
    }

    // The folder is never created, so the result must be an empty optional rather than an error.
    void a_missing_folder_holds_no_backup()
    {
        QVERIFY(!updater_sets::newest_backup(root.path() + QStringLiteral("/missing")));
    }

    // The rows show the rule: exactly 256 presets asks nothing, fewer asks whether to go on, and
    // more warns that only the first 256 are sent.
    void count_question_data()
    {
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("text"); // empty: no question
        QTest::addColumn<QString>("extra");
        QTest::newRow("exactly the slots") << 256 << QString() << QString();
        QTest::newRow("one fewer")
            << 255 << "NOT ENOUGH PRESETS\nONLY 255 PRESETS FOUND ON YOUR LAST BACKUP"
            << "ARE YOU SURE?";
        // Even zero presets still gives a question, not a refusal, with the count written into the
        // text.
        QTest::newRow("none") << 0 << "NOT ENOUGH PRESETS\nONLY 0 PRESETS FOUND ON YOUR LAST BACKUP"
                              << "ARE YOU SURE?";
        QTest::newRow("one more") << 257 << "TOO MANY PRESETS"
                                  << "ONLY THE FIRST 256 PRESETS WILL BE SEND";
    }

    void count_question()
    {
        QFETCH(int, found);
        QFETCH(QString, text);
        QFETCH(QString, extra);
        const auto question = updater_sets::count_question(std::size_t(found));
        // A question is expected exactly when the row's text is non-empty.
        QCOMPARE(question.has_value(), !text.isEmpty());
        if (question) {
            QCOMPARE(question->text, text);
            QCOMPARE(question->extra, extra);
        }
    }
};

SORVEX_TEST_GUILESS_MAIN(test_updater_sets)
#include "test_updater_sets.moc"
