#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <string_view>

// Builds every message the computer sends to the instrument and hands each
// to the bound serial port in one write call. No queue and no flow control:
// the port's own buffering sends the bytes from the event loop. The writer
// never opens or closes the port.
class writer_t : public QObject {
    Q_OBJECT

public:
    // Hexadecimal texts of a command without payload, for write_sysex.
    static constexpr std::string_view connection_request = "0";
    static constexpr std::string_view firmware_update_request = "2";

    explicit writer_t(QSerialPort* serialPort = nullptr, QObject* parent = nullptr);

    // Binds the writer to an open port. Binding again first drops the earlier
    // binding, so each handler is connected once.
    void set_port(QSerialPort* port);
    // Unbinds; a pending time-out then reaches no handler. Harmless when unbound.
    void deactivate();

    // Hands the whole message to the port. On an unbound writer it only logs.
    // True when the port took all of it.
    bool write(const QByteArray& writeData);
    // F0 00 3F 5A 00 04, the bytes of the hexadecimal text `request`, F7.
    void write_sysex(std::string_view request);
    // F0 00 3F 5A 00 04 08, the bytes of the hexadecimal text `id`, F7.
    void write_export_request(std::string_view id);
    // F0 00 3F 5A 00 04 08, the four preset-number nibbles as given, F7.
    void write_prenibled(const QByteArray& nibled);
    // F0 00 3F 5A 00 04 0B, a preset in nibble form as given, F7.
    void write_import(const QByteArray& nibled_proto);

    // True when the port has reported as many bytes written as the last write handed over.
    bool finished() const { return finished_; }

private slots:
    void handleBytesWritten(qint64 bytes);
    void handleTimeout();
    void handleError(QSerialPort::SerialPortError serialPortError);

private:
    bool finished_ = true;
    QSerialPort* m_serialPort = nullptr;
    QByteArray m_writeData;
    qint64 m_bytesWritten = 0;
    QTimer m_timer;

    QMetaObject::Connection bytes_written_connection_;
    QMetaObject::Connection error_connection_;
    QMetaObject::Connection timeout_connection_;
};
