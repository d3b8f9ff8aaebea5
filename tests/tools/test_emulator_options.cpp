// build/bin/sorvex-emulator's command line: a developer who mistypes an
// option, a slot or a folder is told at once, with the usage line, instead of
// facing an instrument that refuses every export. The options for trying the
// program by hand do what they say: the line offered under a fixed path that
// follows the newest emulator, and the build's stand-in firmware accepted.
// What it prints and plays without options suits a newcomer trying the
// program: its verdict on a firmware image in words, and presets named as the
// instrument names them.
#include "test_main.h"

#include "sorvex_emulator.h"
#include "sorvex_gui/connect/reader.h"
#include "sorvex_gui/connect/writer.h"
#include "sorvex_gui/editable_mask_delegate.h"
#include "sorvex_gui/preset_helper.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString emulator = QStringLiteral(SORVEX_EMULATOR);
const QString factory_set = QStringLiteral(SORVEX_SHIPPED_RESOURCES_DIR "/temporary");
const QString usage = QStringLiteral("usage: sorvex-emulator [--presets FOLDER] "
                                     "[--refuse-slot SLOT]... [--link PATH] "
                                     "[--accept-stand-in-firmware]");

// An emulator started with `arguments`, once it has said where its line is.
struct running_emulator {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString terminal; // its first line
    QString offered_as; // what its second line names, with --link

    explicit running_emulator(const QStringList& arguments, const QString& folder = QString())
    {
        process->setWorkingDirectory(folder);
        process->start(emulator, arguments);
        terminal = next_line();
        if (arguments.contains(QLatin1String("--link")))
            offered_as = next_line().remove(QStringLiteral("also offered as "));
    }

    QString next_line()
    {
        while (!process->canReadLine() && process->waitForReadyRead(10000)) { }
        return QString::fromLocal8Bit(process->readLine()).trimmed();
    }

    // Interrupted as a developer does: a clean end.
    bool stop()
    {
        process->terminate();
        return process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit
            && process->exitCode() == 0;
    }
};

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
        QVERIFY(QFile::link(in_scratch("a file"), in_scratch("someone's link")));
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
        QTest::newRow("link without its path")
            << QStringList{"--link", ""} << "--link takes a path";
        QTest::newRow("link over a file")
            << QStringList{"--link", in_scratch("a file")} << "is no emulator's link";
        QTest::newRow("link over a folder")
            << QStringList{"--link", in_scratch("empty folder")} << "is no emulator's link";
        QTest::newRow("link over a link to anything but a terminal")
            << QStringList{"--link", in_scratch("someone's link")} << "is no emulator's link";
        QTest::newRow("link in a missing folder")
            << QStringList{"--link", in_scratch("none/line")} << "cannot make the link";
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
        // What was in the way is left as it was.
        QVERIFY(QFileInfo(in_scratch("a file")).isFile()
            && !QFileInfo(in_scratch("a file")).isSymLink());
        QVERIFY(QFileInfo(in_scratch("empty folder")).isDir());
        QCOMPARE(QFile::symLinkTarget(in_scratch("someone's link")), in_scratch("a file"));
    }

    void accepted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("generated presets") << QStringList{};
        QTest::newRow("a bank set folder and refused slots")
            << QStringList{"--presets", factory_set, "--refuse-slot", "0", "--refuse-slot", "255"};
        QTest::newRow("the stand-in firmware accepted")
            << QStringList{"--accept-stand-in-firmware"};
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

    // The fixed path points at the line of the newest emulator given it, and
    // goes with the last: one that was killed left its link, which the next
    // replaces; one that ends leaves the name to a newer one.
    void the_link_follows_the_newest_emulator()
    {
        const QString link = in_scratch("line");
        // A relative path is made absolute, as the program takes no other.
        running_emulator first({"--link", "line"}, scratch.path());
        QVERIFY2(first.terminal.startsWith(QLatin1String("/dev/")), qPrintable(first.terminal));
        QCOMPARE(first.offered_as, link);
        QCOMPARE(QFile::symLinkTarget(link), first.terminal);

        first.process->kill();
        QVERIFY(first.process->waitForFinished(10000));
        QVERIFY(QFileInfo(link).isSymLink());

        running_emulator second({"--link", link});
        QVERIFY2(second.terminal.startsWith(QLatin1String("/dev/")), qPrintable(second.terminal));
        QCOMPARE(QFile::symLinkTarget(link), second.terminal);

        running_emulator third({"--link", link});
        QVERIFY2(third.terminal.startsWith(QLatin1String("/dev/")), qPrintable(third.terminal));
        QVERIFY(third.terminal != second.terminal);
        QCOMPARE(QFile::symLinkTarget(link), third.terminal);
        QVERIFY(second.stop());
        QCOMPARE(QFile::symLinkTarget(link), third.terminal);

        QVERIFY(third.stop());
        QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo::exists(link));
    }

    void firmware_verdicts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("verdict");
        QTest::addColumn<QString>("says");
        QTest::newRow("refused as by an instrument")
            << QStringList{} << QByteArray::fromHex("f0003f5a000407f7")
            << "firmware image refused: checksum wrong";
        QTest::newRow("accepted when told")
            << QStringList{"--accept-stand-in-firmware"} << QByteArray::fromHex("f0003f5a000406f7")
            << "firmware image accepted";
    }

    // The build's firmware image, sent whole as the program sends it; what the
    // emulator prints of it says what it answered.
    void firmware_verdicts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, verdict);
        QFETCH(QString, says);
#ifdef SORVEX_REAL_FIRMWARE
        if (arguments.isEmpty())
            QSKIP("a real firmware image is embedded, which every instrument accepts");
#endif
        QFile resource(QStringLiteral(":/Resources/firmware.sys"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray image = resource.readAll();

        running_emulator instrument(arguments);
        QSerialPort line(instrument.terminal);
        QVERIFY2(line.open(QIODevice::ReadWrite), qPrintable(line.errorString()));
        QCOMPARE(line.write(image), qint64(image.size()));
        while (line.bytesToWrite() > 0)
            QVERIFY(line.waitForBytesWritten(10000));
        QByteArray answer;
        while (answer.size() < verdict.size() && line.waitForReadyRead(60000))
            answer += line.readAll();
        QCOMPARE(answer, verdict);
        const QString printed = instrument.next_line();
        QVERIFY2(printed.startsWith(QStringLiteral("0: ") + says + QLatin1Char(',')),
            qPrintable(printed));
        line.close();
        QVERIFY(instrument.stop());
    }

    // Every preset the emulator makes up when no bank set is given has a name
    // that the program's own name editor takes as it stands: renaming one
    // starts without a refusal before anything is typed.
    void generated_names_fit_the_instrument()
    {
        running_emulator instrument({});
        QSerialPort line(instrument.terminal);
        QVERIFY2(line.open(QIODevice::ReadWrite), qPrintable(line.errorString()));
        writer_t writer;
        reader_t reader;
        install_glue_listeners(reader);
        QByteArray current;
        QStringList names;
        int refused = 0;
        auto& handler = reader.message_handler;
        handler.set_preset_export_start_listener([&current] { current.clear(); });
        handler.set_preset_export_data_listener([&current](zentorix::writable_byte_span s) {
            current.append(reinterpret_cast<const char*>(s.data()), int(s.size()));
        });
        handler.set_preset_export_end_listener([&current, &names] {
            const auto preset = preset_helper::byteArray_to_preset(current);
            names << (preset ? QString::fromStdString(preset->name()) : QString());
        });
        handler.set_preset_export_request_nacked_listener([&refused] { ++refused; });
        writer.set_port(&line);
        reader.set_port(&line);
        for (int slot = 0; slot < 256; ++slot) {
            writer.write_prenibled(preset_helper::slot_to_sys(std::uint16_t(slot)));
            QVERIFY2(sorvex_emulator::pump_until(
                         [&] { return refused > 0 || names.size() > slot; }, 10s),
                qPrintable(QStringLiteral("slot %1 unanswered").arg(slot)));
            QCOMPARE(refused, 0);
        }
        reader.deactivate();
        writer.deactivate();
        line.close();
        QVERIFY(instrument.stop());

        // Checked as the editor checks what it opens with.
        const QRegExp rule(editable_mask_delegate::name_rule(), Qt::CaseSensitive);
        informative_validator validator(rule);
        for (const QString& name : names) {
            QString shown = name;
            int position = shown.size();
            QVERIFY2(validator.validate(shown, position) == QValidator::Acceptable && shown == name,
                qPrintable(name));
        }
    }
};

SORVEX_TEST_GUILESS_MAIN(test_emulator_options)
#include "test_emulator_options.moc"
