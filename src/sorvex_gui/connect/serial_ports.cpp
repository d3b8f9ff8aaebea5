#include "sorvex_gui/connect/serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace serial_ports {
namespace {

// For developers only: the paths in SORVEX_EXTRA_PORTS (separated as in PATH),
// such as the pseudo-terminal of build/bin/sorvex-emulator, which no system
// lists as a serial port. Read once, as the program starts.
const QStringList extra_port_paths
    = qEnvironmentVariable("SORVEX_EXTRA_PORTS").split(QDir::listSeparator(), Qt::SkipEmptyParts);

QList<serial_port_entry> system_ports()
{
    QList<serial_port_entry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation(), info.manufacturer()});
    // After the system's ports, each extra one that exists now, named by its
    // path and made by the instrument's maker, so that the macOS flavour,
    // which takes the first port of the maker, finds it as well.
    for (const QString& path : extra_port_paths) {
        if (QFileInfo::exists(path))
            ports.append({path, path, QStringLiteral("Zentorix")});
    }
    return ports;
}

source& current()
{
    static source s = system_ports;
    return s;
}

} // namespace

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
