// build/bin/sorvex-emulator's command line: a developer who mistypes an
// option, a slot or a folder is told at once, with the usage line, instead of
// facing an instrument that refuses every export.
#include "test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString emulator = QStringLiteral(SORVEX_EMULATOR);
const QString factory_set = QStringLiteral(SORVEX_SHIPPED_RESOURCES_DIR "/temporary");
const QString usage
    = QStringLiteral("usage: sorvex-emulator [--presets FOLDER] [--refuse-slot SLOT]...");

} // namespace

class test_emulator_options : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;

    QString in_scratch(const char* name) const { return scratch.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY(QDir().mkpath(in_scratch("empty folder")));
        QFile file(in_scratch("a file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFileInfo::exists(factory_set));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
        QTest::newRow("option without its value") << QStringList{"--presets"} << "--presets";
        QTest::newRow("stray argument")
            << QStringList{"--refuse-slot", "3", "extra"} << "unexpected argument extra";
        QTest::newRow("slot that is no number")
            << QStringList{"--refuse-slot", "three"} << "not three";
        QTest::newRow("slot beyond the last") << QStringList{"--refuse-slot", "256"} << "not 256";
        QTest::newRow("missing presets folder")
            << QStringList{"--presets", in_scratch("none")} << "cannot read the presets folder";
        QTest::newRow("presets path that is a file")
            << QStringList{"--presets", in_scratch("a file")} << "cannot read the presets folder";
        QTest::newRow("folder without presets") << QStringList{"--presets",
            in_scratch("empty folder")} << "holds no bank folders of presets";
    }

    // Refused before any terminal is opened: nothing on standard output, the
    // reason and the usage line on standard error, exit code 2.
    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QProcess process;
        process.start(emulator, arguments);
        QVERIFY(process.waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(err.contains(says) && err.contains(usage), qPrintable(err));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    void accepted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("generated presets") << QStringList{};
        QTest::newRow("a bank set folder and refused slots")
            << QStringList{"--presets", factory_set, "--refuse-slot", "0", "--refuse-slot", "255"};
    }

    // The terminal's path first, and a clean end when interrupted.
    void accepted()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(emulator, arguments);
        QVERIFY(process.waitForStarted(10000));
        while (!process.canReadLine() && process.waitForReadyRead(10000)) { }
        const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
        QVERIFY2(line.startsWith(QLatin1String("/dev/")) && QFileInfo::exists(line),
            qPrintable(line + QString::fromLocal8Bit(process.readAllStandardError())));
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_emulator_options)
#include "test_emulator_options.moc"
