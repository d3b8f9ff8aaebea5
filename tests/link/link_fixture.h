#pragma once

// A reader and a writer on a real serial port whose other end is the
// instrument emulator, opened and closed the way the port workflows do.

#include "event_log.h"

#include "sorvex_emulator.h"
#include "sorvex_gui/connect/reader.h"
#include "sorvex_gui/connect/writer.h"
#include "sorvex_gui/preset_helper.h"

#include <QSerialPort>
#include <QStringList>

#include <chrono>

namespace link_test {

using namespace std::chrono_literals;
using sorvex_emulator::command;
using sorvex_emulator::reply;

struct link_fixture {
    sorvex_emulator::emulator device;
    QSerialPort port;
    writer_t writer;
    reader_t reader;
    event_log log;

    link_fixture()
    {
        install_glue_listeners(reader);
        log.install(reader.message_handler);
        port.setPortName(device.port_name());
    }

    // Opens the port, drops whatever arrived while it was closed, binds
    // writer and reader.
    bool connect()
    {
        if (!port.open(QIODevice::ReadWrite))
            return false;
        port.clear(QSerialPort::Input);
        writer.set_port(&port);
        reader.set_port(&port);
        return true;
    }

    void disconnect()
    {
        writer.deactivate();
        reader.deactivate();
        port.close();
    }

    bool wait_for_events(int count, std::chrono::milliseconds timeout = 5s)
    {
        return sorvex_emulator::pump_until([&] { return log.events.size() >= count; }, timeout);
    }

    // Lets everything the emulator has queued arrive and be handled, so a test
    // can tell that nothing more comes.
    void settle(std::chrono::milliseconds extra = 60ms)
    {
        device.wait_until_sent(5s);
        sorvex_emulator::pump_until([] { return false; }, extra);
    }

    QStringList events_named(const QString& prefix) const
    {
        QStringList out;
        for (const QString& e : log.events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }

    // The reassembled bytes of every export, one array per export end.
    QList<QByteArray> exports() const
    {
        QList<QByteArray> out;
        QByteArray current;
        for (const QString& e : log.events) {
            if (e == QLatin1String("preset_export_start"))
                current.clear();
            else if (e.startsWith(QLatin1String("preset_export_data ")))
                current += QByteArray::fromHex(e.mid(19).toLatin1());
            else if (e == QLatin1String("preset_export_end"))
                out << current;
        }
        return out;
    }
};

// Four nibbles of a slot number, bits 0-3 first.
inline QByteArray slot_nibbles(int slot)
{
    return preset_helper::slot_to_sys(std::uint16_t(slot));
}

inline QByteArray encoded(const proto::Preset& p)
{
    QByteArray bytes(int(p.ByteSizeLong()), Qt::Uninitialized);
    p.SerializeToArray(bytes.data(), bytes.size());
    return bytes;
}

} // namespace link_test
