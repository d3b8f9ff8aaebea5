#pragma once

#include "sorvex_gui/connect/sysex_glue.h"
#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <cstdint>

// Receives everything the instrument sends: when the bound port has data, the
// reader reads all of it and feeds it byte by byte to the MIDI parser, whose
// system-exclusive messages reach the device protocol parser through the glue
// (install_glue_listeners below). Every parser listener runs inside that
// feeding, on the GUI thread.
class reader_t : public QObject {
    Q_OBJECT

public:
    explicit reader_t(QSerialPort* serialPort = nullptr, QObject* parent = nullptr);

    // The device protocol parser: the rest of the program installs its
    // listeners here.
    sysex_parser message_handler;
    // The MIDI byte parser; install_glue_listeners joins it to message_handler.
    zentorix::midi_parser_buffered<1000> midi_parser_;

    // Binds the reader to an open port and starts the 5000 ms timer. Both
    // parsers start afresh, so a message cut off on an earlier connection is
    // never completed by this one's bytes. Binding again first drops the
    // earlier binding, so each handler is connected once.
    void set_port(QSerialPort* port);
    // Unbinds: no byte is parsed until the next binding, including the rest of
    // what the reader had read when a listener unbinds it. Harmless when unbound.
    void deactivate();

    // How many times the reader has read from a port. Everything one read
    // brought was on the line before anything the program writes while it is
    // being parsed, so it cannot answer that: a request written when reads()
    // was n is answered by a message that began in a later read.
    std::uint64_t reads() const { return reads_; }
    // The read in which the instrument's message now being parsed began: the
    // one that brought its F0.
    std::uint64_t message_began_in() const { return message_began_in_; }

private slots:
    void handleReadyRead();
    void handleTimeout();
    void handleError(QSerialPort::SerialPortError serialPortError);

private:
    friend void install_glue_listeners(reader_t& reader);

    void feed(const QByteArray& data);
    void reset_parsers_when_pending();

    QSerialPort* m_serialPort = nullptr;
    QTimer m_timer;

    QMetaObject::Connection ready_read_connection_;
    QMetaObject::Connection error_connection_;
    QMetaObject::Connection timeout_connection_;

    // Counts bindings and unbindings: feeding stops as soon as it changes.
    std::uint64_t binding_ = 0;
    std::uint64_t reads_ = 0;
    std::uint64_t message_began_in_ = 0;
    // The read that brought the latest F0.
    std::uint64_t head_began_in_ = 0;
    bool reading_ = false;
    bool read_error_logged_ = false;
    bool reset_pending_ = false;
};

// Installs the glue listeners on the reader's MIDI parser: the instrument's
// system-exclusive messages (manufacturer 00 3F 5A) are passed on to
// reader.message_handler, other manufacturers' messages are not. Call once,
// before the reader is first bound.
void install_glue_listeners(reader_t& reader);
