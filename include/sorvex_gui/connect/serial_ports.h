#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QSerialPort;
class QTextStream;

// A serial port as the port choice sees it. Ports are carried by name and bound
// with QSerialPort::setPortName: a QSerialPortInfo made for a port the system
// does not list (a pseudo-terminal) is empty.
struct serial_port_entry {
    QString name;
    QString system_location;
    QString manufacturer;
};

namespace serial_ports {

using source = std::function<QList<serial_port_entry>()>;

// The ports the system lists now, through the current source. The system's
// own source puts first the ports that a developer names in the environment
// variable SORVEX_EXTRA_PORTS (absolute paths separated as in PATH, read at
// start-up) while they exist, such as the line of build/bin/sorvex-emulator.
QList<serial_port_entry> available();

// The extra ports that a value of SORVEX_EXTRA_PORTS names: its absolute
// paths, in order. Each other name is left out with a line on `refusals`.
QStringList extra_ports(const QString& variable, QTextStream& refusals);

// Replaces where ports come from; an empty source restores the system's list.
void set_source(source s);

// Whether the other end of an open port has hung up, as a line does when its
// device goes away: reading it finds the end of the file, which the port
// reports only as a read error.
bool hung_up(const QSerialPort& port);

} // namespace serial_ports
