#pragma once

#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"

#include <cstddef>

// Joins a MIDI byte parser to a device protocol parser: of all the
// system-exclusive messages on the line, only those with the maker's
// manufacturer identifier 00 3F 5A begin a message in the protocol parser.
// Every system-exclusive message ends one, so a foreign message leaves the
// protocol parser disabled and its bytes unread.
namespace sysex_glue {

inline constexpr std::byte manufacturer_id[3] = {std::byte{0x00}, std::byte{0x3F}, std::byte{0x5A}};

inline void on_midi_sysex_start(sysex_parser& handler, std::byte b1, std::byte b2, std::byte b3)
{
    if (b1 == manufacturer_id[0] && b2 == manufacturer_id[1] && b3 == manufacturer_id[2])
        handler.sysex_start();
}

inline void on_midi_sysex_data(sysex_parser& handler, zentorix::byte_span data)
{
    handler.parse(data);
}

// Only an F7 completes a message; any other status byte interrupts it.
inline void on_midi_sysex_end(sysex_parser& handler, zentorix::sysex_ending how)
{
    if (how == zentorix::sysex_ending::complete)
        handler.sysex_end();
    else
        handler.sysex_interrupted();
}

// Installs the three listeners above on the MIDI parser, in the order start,
// data, end. Both parsers must outlive the installed listeners' use.
template <std::size_t SysexBufferSize>
void install(zentorix::midi_parser_buffered<SysexBufferSize>& midi, sysex_parser& handler)
{
    sysex_parser* const h = &handler;
    midi.set_sysex_start_listener(
        [h](std::byte b1, std::byte b2, std::byte b3) { on_midi_sysex_start(*h, b1, b2, b3); });
    midi.set_sysex_data_listener([h](zentorix::byte_span data) { on_midi_sysex_data(*h, data); });
    midi.set_sysex_end_listener([h](zentorix::sysex_ending how) { on_midi_sysex_end(*h, how); });
}

} // namespace sysex_glue
