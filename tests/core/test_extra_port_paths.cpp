// The developer's extra ports are opened by the names SORVEX_EXTRA_PORTS
// gives, and the serial port takes any name that is not an absolute path for
// one under /dev: a relative name would be checked in one place and opened in
// another. Only absolute paths are taken; each other name is told on standard
// error when the program starts.
#include "test_main.h"

#include "sorvex_gui/connect/serial_ports.h"

#include <QTextStream>

class test_extra_port_paths : public QObject {
    Q_OBJECT

private slots:
    void absolute_paths_only_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("not set") << "" << QStringList{} << QStringList{};
        QTest::newRow("absolute paths, in order")
            << "/run/user/1000/sorvex-line:/dev/pts/3"
            << QStringList{"/run/user/1000/sorvex-line", "/dev/pts/3"} << QStringList{};
        QTest::newRow("empty entries skipped")
            << "::/dev/pts/3:" << QStringList{"/dev/pts/3"} << QStringList{};
        QTest::newRow("a bare name, taken under /dev by the port")
            << "ptmx" << QStringList{} << QStringList{"ptmx"};
        QTest::newRow("relative paths among absolute ones")
            << "./line:/dev/pts/3:build/sorvex-line:~/line" << QStringList{"/dev/pts/3"}
            << QStringList{"./line", "build/sorvex-line", "~/line"};
    }

    // Each refused name gets a line of its own that names it.
    void absolute_paths_only()
    {
        QFETCH(QString, variable);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, refused);
        QString said;
        QTextStream refusals(&said);
        QCOMPARE(serial_ports::extra_ports(variable, refusals), taken);
        const QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), refused.size());
        for (int i = 0; i < refused.size(); ++i) {
            QVERIFY2(lines[i].startsWith(QLatin1String("SORVEX_EXTRA_PORTS: ") + refused[i] + ' '),
                qPrintable(lines[i]));
            QVERIFY2(lines[i].contains(QLatin1String("absolute path")), qPrintable(lines[i]));
        }
    }
};

SORVEX_TEST_GUILESS_MAIN(test_extra_port_paths)
#include "test_extra_port_paths.moc"
