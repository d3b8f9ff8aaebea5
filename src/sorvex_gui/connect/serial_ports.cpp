#include "sorvex_gui/connect/serial_ports.h"

#include <QSerialPortInfo>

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

} // namespace serial_ports
