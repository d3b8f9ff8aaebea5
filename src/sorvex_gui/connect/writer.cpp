/*
 * Frames and sends requests on a serial port. Each write_* call joins one of the fixed heads, a
 * payload and the shared end byte, and write() sends the frame on the bound port. set_port() binds
 * a port and connects its written and error signals and the single-shot timer; deactivate() cuts
 * those connections and unbinds. handleBytesWritten() adds up the counts the port reports until
 * they reach the last frame's size. The timer and port errors only log.
 */
#include "sorvex_gui/connect/writer.h"

#include <QDebug>

namespace {

const QByteArray message_head = QByteArray::fromHex("f0003f5a0004");
const QByteArray export_request_head = QByteArray::fromHex("f0003f5a000408");
const QByteArray import_head = QByteArray::fromHex("f0003f5a00040b");
const QByteArray message_end = QByteArray::fromHex("f7");

QByteArray from_hex(std::string_view text)
{
    // Hex text to bytes; the size is narrowed to int for QByteArray.
    return QByteArray::fromHex(QByteArray(text.data(), static_cast<int>(text.size())));
}

} // namespace

writer_t::writer_t(QSerialPort* serialPort, QObject* parent)
    : QObject(parent)
    , m_serialPort(serialPort)
{
    m_timer.setSingleShot(true);
}

void writer_t::set_port(QSerialPort* port)
{
    // Disconnecting first keeps a re-bound port from getting its signals connected twice; a null
    // port leaves the writer unbound, so write() returns false.
    deactivate();
    m_serialPort = port;
    if (!port)
        return;
    bytes_written_connection_
        = connect(port, &QSerialPort::bytesWritten, this, &writer_t::handleBytesWritten);
    error_connection_ = connect(port, &QSerialPort::errorOccurred, this, &writer_t::handleError);
    timeout_connection_ = connect(&m_timer, &QTimer::timeout, this, &writer_t::handleTimeout);
}

void writer_t::deactivate()
{
    disconnect(bytes_written_connection_);
    disconnect(error_connection_);
    disconnect(timeout_connection_);
    m_serialPort = nullptr;
}

bool writer_t::write(const QByteArray& writeData)
{
    if (!m_serialPort) {
        qDebug() << "No bytes written: no port bound";
        return false;
    }
    m_writeData = writeData;
    const qint64 written = m_serialPort->write(writeData);
    if (written == -1)
        qDebug() << "No bytes written";
    else if (written != m_writeData.size())
        qDebug() << "Not all bytes Written";
    // Restarted on every write, so only the latest frame is timed; its timeout only logs.
    m_timer.start(5000);
    // True only when the port took the whole frame; -1 or a short count gives false.
    return written == m_writeData.size();
}

void writer_t::write_sysex(std::string_view request)
{
    write(message_head + from_hex(request) + message_end);
}

void writer_t::write_export_request(std::string_view id)
{
    write(export_request_head + from_hex(id) + message_end);
}

void writer_t::write_prenibled(const QByteArray& nibled)
{
    // The payload is already bytes, not hex text.
    write(export_request_head + nibled + message_end);
}

void writer_t::write_import(const QByteArray& nibled_proto)
{
    write(import_head + nibled_proto + message_end);
}

void writer_t::handleBytesWritten(qint64 bytes)
{
    // For a 12-byte frame reported as 8 and then 4, finished_ is false after 8 and true after 4,
    // and the count goes back to 0.
    m_bytesWritten += bytes;
    if (m_bytesWritten == m_writeData.size()) {
        m_bytesWritten = 0;
        finished_ = true;
    } else {
        finished_ = false;
    }
}

void writer_t::handleTimeout()
{
    qDebug() << "Timout occured";
}

void writer_t::handleError(QSerialPort::SerialPortError serialPortError)
{
    if (serialPortError == QSerialPort::WriteError)
        qDebug() << "IO error occured";
}
