// Developers try the program against the instrument emulator by naming its
// line in SORVEX_EXTRA_PORTS, which no user ever sets. CTest starts this test
// with the variable naming two lines in the sandbox's runtime folder: one
// that never exists, and one that the test links to the emulator's terminal.
#include "sandbox.h"
#include "test_main.h"
#include "window_test_base.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

using namespace workflow_fixture;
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

    // Listed after the system's ports, by its path, only while the path
    // exists: the emulator's line comes and goes with the emulator.
    void an_extra_port_is_listed_while_it_exists()
    {
        QVERIFY(!listed_names().contains(line));
        QVERIFY(QFile::link(device->port_name(), line));
        const QList<serial_port_entry> ports = serial_ports::available();
        QVERIFY(!ports.isEmpty());
        QCOMPARE(ports.last().name, line);
        QCOMPARE(ports.last().system_location, line);
        QVERIFY(!listed_names().contains(runtime_line("missing-line")));
    }

    // The port choice offers the line (the macOS flavour takes it as the
    // instrument's), and a whole backup of the updater page runs through it.
    void the_window_backs_up_through_an_extra_port()
    {
        QVERIFY(QFileInfo::exists(line));
        modal_helper boxes;
#ifndef SORVEX_MACOS
        boxes.expect(sorvex_test::expect()
                         .title("SELECT SORVEX")
                         .answer(sorvex_test::modal_answer::call([this](QWidget* chooser) {
                             chooser->findChild<QComboBox*>()->setCurrentText(line);
                             for (QPushButton* button : chooser->findChildren<QPushButton*>()) {
                                 if (button->text() == QLatin1String("OK"))
                                     button->click();
                             }
                         })));
#endif
        access::ui(*window).button_backup2->click();
        QVERIFY(device->wait_for_messages(256, 30s));
        SORVEX_VERIFY_MODALS(boxes);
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
};

SORVEX_TEST_MAIN(test_extra_ports)
#include "test_extra_ports.moc"
