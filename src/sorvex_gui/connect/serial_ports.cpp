// Where the port choice finds its ports: the system's list, or a source that
// tests put in its place, and the developer's extra ports that no system lists.
#include "sorvex_gui/connect/serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace serial_ports {
namespace {

// For developers only: the paths in SORVEX_EXTRA_PORTS, such as the line of
// build/bin/sorvex-emulator, which no system lists as a serial port. Read
// once, as the program starts; what it refuses is said on standard error then.
const QStringList extra_port_paths = [] {
    QTextStream refusals(stderr);
    return extra_ports(qEnvironmentVariable("SORVEX_EXTRA_PORTS"), refusals);
}();

QList<serial_port_entry> system_ports()
{
    QList<serial_port_entry> ports;
    // Each extra port that exists now comes first, where the port choice
    // preselects it: whoever names one wants that one. It is named by its path
    // and made by the instrument's maker, so that the macOS flavour, which
    // takes the first port of the maker, finds it as well.
    for (const QString& path : extra_port_paths) {
        if (QFileInfo::exists(path))
            ports.append({path, path, QStringLiteral("Zentorix")});
    }
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation(), info.manufacturer()});
    return ports;
}

source& current()
{
    static source s = system_ports;
    return s;
}

} // namespace

QStringList extra_ports(const QString& variable, QTextStream& refusals)
{
    QStringList paths;
    for (const QString& path : variable.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // A port is opened by its path only when the path is absolute; any
        // other name is taken for one under /dev, whatever the current folder.
        if (QDir::isAbsolutePath(path))
            paths << path;
        else
            refusals << "SORVEX_EXTRA_PORTS: " << path
                     << " is left out: name each port by its absolute path" << Qt::endl;
    }
    return paths;
}

QList<serial_port_entry> available()
{
    return current()();
}

void set_source(source s)
{
    current() = s ? std::move(s) : source(system_ports);
}

bool hung_up(const QSerialPort& port)
{
    if (!port.isOpen())
        return false;
#ifdef Q_OS_UNIX
    pollfd line{port.handle(), POLLIN, 0};
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLNVAL));
#else
    // Elsewhere a device that goes away is reported as a resource error.
    return false;
#endif
}

} // namespace serial_ports
