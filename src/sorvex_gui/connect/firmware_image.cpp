// The firmware image read through the same parsers as the instrument's
// answers, so that the program's verdict on an image is the protocol's.
#include "sorvex_gui/connect/firmware_image.h"

#include "sorvex_gui/connect/sysex_glue.h"
#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"

#include <memory>
#include <optional>

namespace firmware_image {

fault check(const QByteArray& image)
{
    // On the heap: the parsers hold their buffers and listeners inline.
    struct parsers {
        zentorix::midi_parser_buffered<1000> midi;
        sysex_parser protocol;
    };
    const auto p = std::make_unique<parsers>();
    sysex_glue::install(p->midi, p->protocol);
    bool complete = false;
    std::optional<sysex_parser::error> first_error;
    p->protocol.set_firmware_update_end_listener([&complete] { complete = true; });
    p->protocol.set_error_listener([&first_error](sysex_parser::error e) {
        if (!first_error)
            first_error = e;
    });
    for (const char c : image)
        p->midi.parse(static_cast<std::byte>(c));

    if (first_error == sysex_parser::error::firmware_update_crc_error)
        return fault::checksum;
    return complete && !first_error ? fault::none : fault::malformed;
}

} // namespace firmware_image
