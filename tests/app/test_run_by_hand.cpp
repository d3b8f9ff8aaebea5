// A contributor who plays the instrument keeps a library of their own under
// their real home, and runs a test program by hand to look at one failure.
// The window tests wipe the documents and data folders between cases, so a
// program run without CTest's sandbox has to make one of its own before
// anything reads the home.
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class test_run_by_hand : public QObject {
    Q_OBJECT

private slots:
    // Run as a contributor would, with only a home of their own in the
    // environment: the library in it, and the program's data, are kept.
    void a_window_test_run_by_hand_keeps_the_real_home()
    {
        QTemporaryDir outside(sorvex_test::sandbox_root() + QStringLiteral("/real-XXXXXX"));
        QVERIFY(outside.isValid());
        const QString home = outside.filePath(QStringLiteral("home"));
        const QString own_set
            = home + QStringLiteral("/Documents/Sorvex Preset Manager/MINE/BANK A");
        const QString own_data
            = home + QStringLiteral("/.local/share/test_startup/Sorvex Preset Manager/drafts");
        for (const QString& folder : {own_set, own_data})
            QVERIFY(QDir().mkpath(folder));
        const QByteArray sound("a sound of one's own");
        for (const QString& file : {own_set + QStringLiteral("/000.MINE.sorvexpr"),
                 own_data + QStringLiteral("/last_export_file.txt")}) {
            QFile written(file);
            QVERIFY(written.open(QIODevice::WriteOnly));
            QCOMPARE(written.write(sound), qint64(sound.size()));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"SORVEX_TEST_SANDBOX", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("TMPDIR"), outside.path());
        QProcess test;
        test.setProcessEnvironment(environment);
        test.start(QStringLiteral(SORVEX_WINDOW_TEST),
            {QStringLiteral("existing_seeded_sets_are_left_alone")});
        QVERIFY(test.waitForFinished(120000));
        const QByteArray said = test.readAllStandardOutput() + test.readAllStandardError();
        QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0, said);

        for (const QString& file : {own_set + QStringLiteral("/000.MINE.sorvexpr"),
                 own_data + QStringLiteral("/last_export_file.txt")}) {
            QFile kept(file);
            QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(file));
            QCOMPARE(kept.readAll(), sound);
        }
        QVERIFY2(
            said.contains("Working in the throwaway folder " + QFile::encodeName(outside.path())),
            said);
        // Nothing but the home is left of the run: the throwaway folder went
        // with it.
        QCOMPARE(
            QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("home")});
    }
};

SORVEX_TEST_GUILESS_MAIN(test_run_by_hand)
#include "test_run_by_hand.moc"
