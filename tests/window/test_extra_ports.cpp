// Developers try the program against the instrument emulator by naming its
// line in SORVEX_EXTRA_PORTS, which no user ever sets. CTest starts this test
// with the variable naming a line in the sandbox's runtime folder by a
// relative name, one by a path that never exists, and one by the path where
// the emulator publishes its line.
#include "published_line.h"
#include "sandbox.h"
#include "test_main.h"
#include "window_test_base.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <optional>

using namespace workflow_fixture;
using sorvex_emulator::published_line;
using sorvex_test::modal_helper;

namespace {

QString runtime_line(const char* name)
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + QLatin1String(name);
}

QStringList listed_names()
{
    QStringList names;
    for (const serial_port_entry& port : serial_ports::available())
        names << port.name;
    return names;
}

} // namespace

class test_extra_ports : public window_test_base {
    Q_OBJECT

    const QString line = runtime_line("sorvex-line");
    std::optional<published_line> published;

    // Presses the updater page's BACKUP and takes the port the chooser
    // preselects (the macOS flavour shows none, and takes the first port of
    // the instrument's maker); the backup must bring all 256 presets of
    // `instrument`.
    void back_up_through_preselected_port(sorvex_emulator::emulator& instrument)
    {
        modal_helper boxes;
        QString preselected;
#ifndef SORVEX_MACOS
        boxes.expect(sorvex_test::expect()
                         .title("SELECT SORVEX")
                         .answer(sorvex_test::modal_answer::call([&](QWidget* chooser) {
                             preselected = chooser->findChild<QComboBox*>()->currentText();
                             for (QPushButton* button : chooser->findChildren<QPushButton*>()) {
                                 if (button->text() == QLatin1String("OK"))
                                     button->click();
                             }
                         })));
#endif
        access::ui(*window).button_backup2->click();
        QVERIFY(instrument.wait_for_messages(256, 30s));
        SORVEX_VERIFY_MODALS(boxes);
#ifndef SORVEX_MACOS
        QCOMPARE(preselected, line);
#endif
        QVERIFY(sorvex_emulator::pump_until(
            [&] {
                return access::ui(*window).active_info_text->text()
                    == QLatin1String("BACKUP SUCCEEDED")
                    && updater_idle_problems(*window).isEmpty();
            },
            10s));
        const QStringList backups
            = QDir(app_fixture::datesaves_folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(app_fixture::files_below(app_fixture::datesaves_folder() + '/' + backups.first())
                     .size(),
            256);
    }

public:
    test_extra_ports()
        : window_test_base(lifetime::shared, true)
    {
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("SORVEX_EXTRA_PORTS").contains(line),
            "CTest sets SORVEX_EXTRA_PORTS for this test");
        window_test_base::initTestCase();
    }

    // The cases look at the system's own list of ports, which the extra
    // ports join.
    void init()
    {
        window_test_base::init();
        serial_ports::set_source({});
    }

    void cleanupTestCase()
    {
        published.reset();
        window_test_base::cleanupTestCase();
    }

    // Listed before the system's ports, by its path, only while the path
    // exists: the emulator's line comes and goes with the emulator.
    void an_extra_port_is_listed_first_while_it_exists()
    {
        QVERIFY(!listed_names().contains(line));
        published.emplace(device->port_name(), line);
        QVERIFY2(published->ok(), qPrintable(published->error_string()));
        QCOMPARE(QFile::symLinkTarget(line), device->port_name());
        const QList<serial_port_entry> ports = serial_ports::available();
        QVERIFY(!ports.isEmpty());
        QCOMPARE(ports.first().name, line);
        QCOMPARE(ports.first().system_location, line);
        QVERIFY(!listed_names().contains(runtime_line("missing-line")));
    }

    // A relative name would be looked for in the current folder and opened
    // under /dev: it is never offered, even where it names the line.
    void a_relative_name_is_never_listed()
    {
        const QString before = QDir::currentPath();
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        QVERIFY(QFileInfo::exists(QStringLiteral("sorvex-line")));
        QVERIFY(!listed_names().contains(QStringLiteral("sorvex-line")));
        QVERIFY(listed_names().contains(line));
    }

    // The program says so as it starts, on standard error, before its
    // window: a developer sees why the name is not offered. It runs in a
    // home of its own and is stopped once it has said it.
    void the_program_names_a_refused_name_as_it_starts()
    {
        const QTemporaryDir home(sorvex_test::sandbox_root() + QStringLiteral("/program-XXXXXX"));
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
            {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QLatin1String(name));
            QVERIFY(QDir().mkpath(folder));
            environment.insert(QLatin1String(name), folder);
        }
        QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QStringLiteral("SORVEX_EXTRA_PORTS"), QStringLiteral("ptmx:") + line);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setReadChannel(QProcess::StandardError);
        program.start(QStringLiteral(SORVEX_PROGRAM), QStringList());
        QByteArray said;
        const QByteArray refusal = "SORVEX_EXTRA_PORTS: ptmx is left out";
        while (!said.contains(refusal) && program.waitForReadyRead(10000))
            said += program.readAllStandardError();
        program.kill();
        program.waitForFinished(10000);
        QVERIFY2(said.contains(refusal), said.constData());
        QVERIFY(!said.contains("SORVEX_EXTRA_PORTS: " + QFile::encodeName(line)));
    }

    // The port choice offers the line first (the macOS flavour takes it as
    // the instrument's), and a whole backup of the updater page runs through
    // it.
    void the_window_backs_up_through_an_extra_port()
    {
        QVERIFY(QFileInfo::exists(line));
        back_up_through_preselected_port(*device);
    }

    // A restarted emulator has another terminal but publishes it under the
    // same path: the window, which read the variable once, reaches it there.
    // Once it is gone the path is no longer offered.
    void a_restarted_emulator_is_found_under_the_same_name()
    {
        const QString first_line = QFile::symLinkTarget(line);
        published.reset();
        QVERIFY(!QFileInfo::exists(line) && !QFileInfo(line).isSymLink());

        {
            sorvex_emulator::emulator restarted;
            QVERIFY2(restarted.ok(), qPrintable(restarted.error_string()));
            QVERIFY(restarted.port_name() != first_line);
            restarted.set_presets(small_presets("R"));
            published_line again(restarted.port_name(), line);
            QVERIFY2(again.ok(), qPrintable(again.error_string()));
            QCOMPARE(listed_names().first(), line);

            back_up_through_preselected_port(restarted);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(device->message_count(), std::size_t(0));
            QVERIFY(restarted.wait_for_program_port(false, 5s));
        }
        QVERIFY(!QFileInfo(line).isSymLink());
        QVERIFY(!listed_names().contains(line));
    }
};

SORVEX_TEST_MAIN(test_extra_ports)
#include "test_extra_ports.moc"
