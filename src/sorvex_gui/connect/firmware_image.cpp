// The firmware image read through the same parsers as the instrument's
// answers, so that the program's verdict on an image is the protocol's.
#include "sorvex_gui/connect/firmware_image.h"

#include "sorvex_gui/connect/sysex_glue.h"
#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"

#include <optional>

namespace firmware_image {

fault check(const QByteArray& image)
{
    zentorix::midi_parser_buffered<1000> midi;
    sysex_parser protocol;
    sysex_glue::install(midi, protocol);
    bool complete = false;
    std::optional<sysex_parser::error> first_error;
    protocol.set_firmware_update_end_listener([&complete] { complete = true; });
    protocol.set_error_listener([&first_error](sysex_parser::error e) {
        if (!first_error)
            first_error = e;
    });
    for (const char c : image)
        midi.parse(static_cast<std::byte>(c));

    if (first_error == sysex_parser::error::firmware_update_crc_error)
        return fault::checksum;
    return complete && !first_error ? fault::none : fault::malformed;
}

} // namespace firmware_image
