// Feeds arbitrary bytes through the whole receive path (MIDI byte parser, glue,
// device protocol parser) with every listener installed, and checks that the
// events do not depend on how the bytes are handed on: the same input with a
// real-time byte after every byte, and with the glue feeding the protocol
// parser one byte at a time instead of a span at a time, gives the same events.
// No export may hand on more bytes than the longest preset can have; so that
// inputs reach that bound, F4 c v stands for (c + 1) * 256 bytes v.
#include "sorvex_gui/connect/sysex_glue.h"
#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using midi_parser = zentorix::midi_parser_buffered<1000>;

struct stack {
    midi_parser midi;
    sysex_parser handler;
    std::vector<std::uint32_t> events;
    std::size_t export_bytes = 0;

    void add(std::uint32_t kind, std::uint32_t value = 0) { events.push_back(kind << 16 | value); }

    explicit stack(bool span_glue)
    {
        if (span_glue) {
            sysex_glue::install(midi, handler);
        } else {
            sysex_parser* const h = &handler;
            midi.set_sysex_start_listener([h](std::byte b1, std::byte b2, std::byte b3) {
                sysex_glue::on_midi_sysex_start(*h, b1, b2, b3);
            });
            midi.set_sysex_data_listener([h](zentorix::byte_span data) {
                for (const std::byte b : data)
                    h->parse(b);
            });
            midi.set_sysex_end_listener(
                [h](zentorix::sysex_ending how) { sysex_glue::on_midi_sysex_end(*h, how); });
        }
        stack* const s = this;
        midi.set_system_message_0_bytes_listener(
            [s](midi_parser::system_message_0_bytes) { s->add(1); });
        midi.set_voice_message_1_byte_listener(
            [s](midi_parser::voice_message_1_byte k, std::uint8_t ch, std::byte d) {
                s->add(2,
                    std::uint32_t(int(k)) << 12 | std::uint32_t(ch) << 8
                        | std::to_integer<std::uint32_t>(d));
            });
        midi.set_voice_message_2_bytes_listener(
            [s](midi_parser::voice_message_2_bytes k, std::uint8_t ch, std::byte d1, std::byte d2) {
                s->add(3,
                    std::uint32_t(int(k)) << 12 | std::uint32_t(ch) << 8
                        | std::to_integer<std::uint32_t>(d1));
                s->add(4, std::to_integer<std::uint32_t>(d2));
            });

        const auto event = [s](std::uint32_t kind) { return [s, kind] { s->add(kind); }; };
        const auto data = [s](std::uint32_t kind) {
            return [s, kind](zentorix::writable_byte_span bytes) {
                if (bytes.size() != 1)
                    std::abort(); // one reassembled byte per call
                s->add(kind, std::to_integer<std::uint32_t>(bytes[0]));
            };
        };
        handler.set_connection_request_listener(event(10));
        handler.set_connection_request_acked_listener(event(11));
        handler.set_firmware_update_request_listener(event(12));
        handler.set_firmware_update_request_acked_listener(event(13));
        handler.set_firmware_update_request_nacked_listener(event(14));
        handler.set_firmware_update_start_listener(event(15));
        handler.set_firmware_update_data_listener(data(16));
        handler.set_firmware_update_end_listener(event(17));
        handler.set_firmware_update_succeeded_listener(event(18));
        handler.set_firmware_update_failed_listener(event(19));
        handler.set_preset_export_request_listener([s](std::uint16_t id) { s->add(20, id); });
        handler.set_preset_export_request_nacked_listener(event(21));
        handler.set_preset_export_start_listener([s] {
            s->export_bytes = 0;
            s->add(22);
        });
        handler.set_preset_export_data_listener([s, d = data(23)](zentorix::writable_byte_span b) {
            s->export_bytes += b.size();
            if (s->export_bytes > sysex_parser::max_export_bytes)
                std::abort(); // held more than any preset needs
            d(b);
        });
        // Replaces itself on every call, as listeners re-registered from
        // inside a message box do.
        struct export_end {
            stack* s;
            std::uint32_t generation;
            void operator()() const
            {
                s->handler.set_preset_export_end_listener(export_end{s, generation + 1});
                s->add(24, generation & 0xFFFF);
            }
        };
        handler.set_preset_export_end_listener(export_end{s, 0});
        handler.set_preset_import_start_listener(event(25));
        handler.set_preset_import_data_listener(data(26));
        handler.set_preset_import_end_listener(event(27));
        handler.set_preset_import_succeeded_listener(event(28));
        handler.set_preset_import_failed_listener(event(29));
        handler.set_error_listener(
            [s](sysex_parser::error e) { s->add(30, std::uint32_t(int(e))); });
        handler.set_message_interrupted_listener(
            [s](sysex_parser::sysex_command c) { s->add(31, std::uint32_t(c)); });
    }

    void feed(std::byte b) { midi.parse(b); }
};

// The input with every F4 c v written out as (c + 1) * 256 bytes v, up to
// a quarter of a megabyte in all, which keeps every run quick.
std::vector<std::byte> expanded(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t most = 1 << 18;
    std::vector<std::byte> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xF4 && i + 2 < size) {
            const std::size_t run = (std::size_t(data[i + 1]) + 1) * 256;
            out.insert(out.end(), std::min(run, most - std::min(most, out.size())),
                std::byte{data[i + 2]});
            i += 2;
        } else {
            out.push_back(std::byte{data[i]});
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stack spans(true);
    stack bytes(false);
    stack with_realtime(true);
    static constexpr std::byte realtime[] = {std::byte{0xF8}, std::byte{0xFE}, std::byte{0xFA}};
    const std::vector<std::byte> input = expanded(data, size);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::byte b = input[i];
        spans.feed(b);
        bytes.feed(b);
        with_realtime.feed(realtime[i % 3]);
        with_realtime.feed(b);
    }
    if (spans.events != bytes.events || spans.events != with_realtime.events)
        std::abort();
    return 0;
}
