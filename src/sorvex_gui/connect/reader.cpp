#include "sorvex_gui/connect/reader.h"

#include <QDebug>
#include <QScopeGuard>

namespace {

constexpr char sysex_start = char(0xF0);

} // namespace

reader_t::reader_t(QSerialPort* serialPort, QObject* parent)
    : QObject(parent)
    , m_serialPort(serialPort)
{
}

void reader_t::set_port(QSerialPort* port)
{
    deactivate();
    // Parsers are reset only between parse calls: a listener that binds the
    // reader runs inside one, and the call it interrupted would store its own
    // state over a reset made now.
    reset_pending_ = true;
    if (!reading_)
        reset_parsers_when_pending();
    m_serialPort = port;
    read_error_logged_ = false;
    if (!port)
        return;
    ready_read_connection_
        = connect(port, &QSerialPort::readyRead, this, &reader_t::handleReadyRead);
    error_connection_ = connect(port, &QSerialPort::errorOccurred, this, &reader_t::handleError);
    timeout_connection_ = connect(&m_timer, &QTimer::timeout, this, &reader_t::handleTimeout);
    m_timer.start(5000);
}

void reader_t::deactivate()
{
    disconnect(ready_read_connection_);
    disconnect(error_connection_);
    disconnect(timeout_connection_);
    m_serialPort = nullptr;
    ++binding_;
}

void reader_t::handleReadyRead()
{
    // A listener that opens a message box runs a nested event loop in which
    // another ready-read can arrive. Feeding the parsers from there would
    // interleave the new bytes into the message being handled; instead the
    // running call reads them once the listener has returned.
    if (reading_)
        return;
    reading_ = true;
    const auto done = qScopeGuard([this] { reading_ = false; });

    while (m_serialPort) {
        reset_parsers_when_pending();
        const QByteArray data = m_serialPort->readAll();
        if (data.isEmpty())
            break;
        ++reads_;
        read_error_logged_ = false;
        feed(data);
    }
    reset_parsers_when_pending();

    if (!m_timer.isActive())
        m_timer.start(5000);
}

void reader_t::feed(const QByteArray& data)
{
    const std::uint64_t binding = binding_;
    for (const char c : data) {
        // A listener closed or replaced the connection: what is left belongs
        // to the old one and must not reach the next workflow's listeners.
        if (binding_ != binding)
            return;
        // The MIDI parser reports a message's start only with its fourth
        // byte, which may come in a later read than its F0.
        if (c == sysex_start)
            head_began_in_ = reads_;
        midi_parser_.parse(static_cast<std::byte>(c));
    }
}

void reader_t::reset_parsers_when_pending()
{
    if (!reset_pending_)
        return;
    reset_pending_ = false;
    midi_parser_.reset();
    message_handler.reset();
}

void reader_t::handleTimeout()
{
    qDebug() << "Timeout Read";
}

void reader_t::handleError(QSerialPort::SerialPortError serialPortError)
{
    if (serialPortError != QSerialPort::ReadError)
        return;
    // A line that has gone reports its read error again and again until the
    // port is closed: once is enough to tell.
    if (!read_error_logged_)
        qDebug() << "I/O error on Read ";
    read_error_logged_ = true;
}

void install_glue_listeners(reader_t& reader)
{
    reader_t* const r = &reader;
    // The start also notes in which read the message began (see reads()).
    reader.midi_parser_.set_sysex_start_listener([r](std::byte b1, std::byte b2, std::byte b3) {
        r->message_began_in_ = r->head_began_in_;
        sysex_glue::on_midi_sysex_start(r->message_handler, b1, b2, b3);
    });
    reader.midi_parser_.set_sysex_data_listener([r](zentorix::byte_span data) {
        sysex_glue::on_midi_sysex_data(r->message_handler, data);
    });
    reader.midi_parser_.set_sysex_end_listener([r](zentorix::sysex_ending how) {
        sysex_glue::on_midi_sysex_end(r->message_handler, how);
    });
}
