#include "sorvex_gui/connect/serial_ports.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace serial_ports {
namespace {

QList<serial_port_entry> system_ports()
{
    QList<serial_port_entry> ports;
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
