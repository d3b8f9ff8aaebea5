/*
 * Turns each callback of the protocol parser and of the MIDI parser into one line of text appended
 * to a list, in arrival order. A test installs the log on a parser, feeds it bytes, then compares
 * the list with the lines it expects. Payload bytes are written as upper-case hex pairs separated
 * by spaces, and parser errors by their enumerator names. The installed listeners keep a pointer
 * to the log, so the log must stay in place while the parser can still call them.
 */
#pragma once

// Records every event of the two parsers as one line of text, so a test can
// compare what a byte stream produced with what it should produce.

#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace link_test {

// "f0 00 3f" and "F0003F" alike; everything that is not a hex digit is skipped.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Example: the bytes 0xf0, 0x0a give "F0 0A". The size is narrowed to int for QByteArray.
inline QString hex_of(const std::byte* data, std::size_t size)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), int(size)).toHex(' ').toUpper());
}

// Each named enumerator returns its own name, so log lines can be compared as plain strings.
inline QString error_name(sysex_parser::error e)
{
    switch (e) {
    case sysex_parser::error::unexpected_end:
        return QStringLiteral("unexpected_end");
    case sysex_parser::error::unexpected_data:
        return QStringLiteral("unexpected_data");
    case sysex_parser::error::device_id_error:
        return QStringLiteral("device_id_error");
    case sysex_parser::error::model_id_error:
        return QStringLiteral("model_id_error");
    case sysex_parser::error::command_error:
        return QStringLiteral("command_error");
    case sysex_parser::error::firmware_update_crc_error:
        return QStringLiteral("firmware_update_crc_error");
    case sysex_parser::error::interrupted_message:
        return QStringLiteral("interrupted_message");
    case sysex_parser::error::odd_nibble_count:
        return QStringLiteral("odd_nibble_count");
    case sysex_parser::error::export_too_long:
        return QStringLiteral("export_too_long");
    }
    // Reached only for a value outside the named enumerators, for example one cast from an int. It
    // then shows the number, as in "error 42".
    return QStringLiteral("error %1").arg(int(e));
}

// Holds the lines in the order the parser called its listeners. Tests read and clear this list
// directly.
struct event_log {
    QStringList events;

    void add(const QString& e) { events.append(e); }

    // Every one of the protocol parser's 22 listeners.
    void install(sysex_parser& p)
    {
        // The lambdas capture this address, not a copy of the log. Every line therefore lands in
        // this one object.
        event_log* const log = this;
        // The "named" listeners log only the event's name. The "data" listeners below log the
        // name, a space and the payload in hex.
        const auto named = [log](const char* name) {
            return [log, name] { log->add(QString::fromLatin1(name)); };
        };
        const auto data = [log](const char* name) {
            return [log, name](zentorix::writable_byte_span s) {
                log->add(QString::fromLatin1(name) + ' ' + hex_of(s.data(), s.size()));
            };
        };
        p.set_connection_request_listener(named("connection_request"));
        p.set_connection_request_acked_listener(named("connection_request_acked"));
        p.set_firmware_update_request_listener(named("firmware_update_request"));
        p.set_firmware_update_request_acked_listener(named("firmware_update_request_acked"));
        p.set_firmware_update_request_nacked_listener(named("firmware_update_request_nacked"));
        p.set_firmware_update_start_listener(named("firmware_update_start"));
        p.set_firmware_update_data_listener(data("firmware_update_data"));
        p.set_firmware_update_end_listener(named("firmware_update_end"));
        p.set_firmware_update_succeeded_listener(named("firmware_update_succeeded"));
        p.set_firmware_update_failed_listener(named("firmware_update_failed"));
        // The slot is written as four zero-padded upper-case hex digits: slot 10 gives
        // "preset_export_request 000A".
        p.set_preset_export_request_listener([log](std::uint16_t slot) {
            log->add(QStringLiteral("preset_export_request ")
                + QStringLiteral("%1").arg(slot, 4, 16, QLatin1Char('0')).toUpper());
        });
        p.set_preset_export_request_nacked_listener(named("preset_export_request_nacked"));
        p.set_preset_export_start_listener(named("preset_export_start"));
        p.set_preset_export_data_listener(data("preset_export_data"));
        p.set_preset_export_end_listener(named("preset_export_end"));
        p.set_preset_import_start_listener(named("preset_import_start"));
        p.set_preset_import_data_listener(data("preset_import_data"));
        p.set_preset_import_end_listener(named("preset_import_end"));
        p.set_preset_import_succeeded_listener(named("preset_import_succeeded"));
        p.set_preset_import_failed_listener(named("preset_import_failed"));
        p.set_error_listener([log](sysex_parser::error e) { log->add("error " + error_name(e)); });
        // The command is written as two lower-case hex digits, unlike payloads. Command 10 gives
        // "message_interrupted 0a", the form the exchange tests expect.
        p.set_message_interrupted_listener([log](sysex_parser::sysex_command c) {
            log->add(QStringLiteral("message_interrupted %1").arg(int(c), 2, 16, QLatin1Char('0')));
        });
    }

    // Every one of the MIDI parser's six listeners.
    template <std::size_t N> void install(zentorix::midi_parser_buffered<N>& midi)
    {
        using parser = zentorix::midi_parser_buffered<N>;
        event_log* const log = this;
        // Whatever kind of zero-byte system message arrives, it is logged as tune_request.
        midi.set_system_message_0_bytes_listener([log](typename parser::system_message_0_bytes) {
            log->add(QStringLiteral("tune_request"));
        });
        midi.set_voice_message_1_byte_listener(
            [log](typename parser::voice_message_1_byte kind, std::uint8_t channel, std::byte d) {
                // Any kind other than program_change is logged as channel_pressure.
                const char* name = kind == parser::voice_message_1_byte::program_change
                    ? "program_change"
                    : "channel_pressure";
                log->add(QStringLiteral("%1 ch%2 %3")
                             .arg(QLatin1String(name))
                             .arg(channel)
                             .arg(hex_of(&d, 1)));
            });
        midi.set_voice_message_2_bytes_listener(
            [log](typename parser::voice_message_2_bytes kind, std::uint8_t channel, std::byte d1,
                std::byte d2) {
                // Indexed by the enumerator's integer value, so this array's order must match the
                // order of voice_message_2_bytes.
                static const char* const names[] = {"note_off", "note_on",
                    "polyphonic_key_pressure", "control_change", "pitch_bend"};
                log->add(QStringLiteral("%1 ch%2 %3 %4")
                             .arg(QLatin1String(names[int(kind)]))
                             .arg(channel)
                             .arg(hex_of(&d1, 1), hex_of(&d2, 1)));
            });
        // The first three bytes of a system-exclusive message are logged together on one line.
        midi.set_sysex_start_listener([log](std::byte b1, std::byte b2, std::byte b3) {
            const std::byte three[] = {b1, b2, b3};
            log->add("sysex_start " + hex_of(three, 3));
        });
        midi.set_sysex_data_listener(
            [log](zentorix::byte_span s) { log->add("sysex_data " + hex_of(s.data(), s.size())); });
        // Every ending other than complete is logged as sysex_interrupted.
        midi.set_sysex_end_listener([log](zentorix::sysex_ending how) {
            log->add(how == zentorix::sysex_ending::complete ? QStringLiteral("sysex_end")
                                                             : QStringLiteral("sysex_interrupted"));
        });
    }
};

} // namespace link_test
