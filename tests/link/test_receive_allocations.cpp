// Receiving never touches the heap: every byte passes the MIDI parser, the
// glue and the protocol parser, and listeners are installed, copied and
// called, all without an allocation. This executable counts every allocation
// made through operator new while it feeds the parsers.
#include "counting_allocator.h"
#include "test_main.h"

#include "sorvex_emulator.h"
#include "sorvex_gui/connect/reader.h"

namespace {

QByteArray firmware_message(int data_nibbles)
{
    QByteArray nibbles(data_nibbles, Qt::Uninitialized);
    std::uint8_t crc = 0;
    for (int i = 0; i < data_nibbles; ++i) {
        nibbles[i] = char((i * 7 + i / 5) & 0x0F);
        crc = sysex_parser::crc8x_next(crc, std::uint8_t(nibbles[i]));
    }
    return QByteArray::fromHex("f0003f5a000405") + char(crc & 0x0F) + char(crc >> 4) + nibbles
        + char(0xF7);
}

} // namespace

class test_receive_allocations : public QObject {
    Q_OBJECT

private slots:
    void the_counter_sees_allocations()
    {
        const long before = sorvex_test::allocations();
        // Kept where the compiler cannot see it go unused, so it is not elided.
        static int* volatile kept = nullptr;
        kept = new int(5);
        QCOMPARE(sorvex_test::allocations() - before, 1L);
        delete kept;
    }

    void receiving_allocates_nothing()
    {
        QByteArray stream;
        for (std::uint32_t slot = 0; slot < 8; ++slot) {
            const auto preset = sorvex_emulator::full_preset(slot, "Alloc");
            std::string encoded;
            preset.SerializeToString(&encoded);
            stream += sorvex_emulator::emulator::export_message(QByteArray::fromStdString(encoded));
            stream += QByteArray::fromHex("f8 f0003f5a00040c f7 f0002109000401f7 903c40");
        }
        // Refused exports: one a nibble short, one longer than any preset.
        const QByteArray whole = sorvex_emulator::emulator::export_message("Refused");
        stream += whole.left(whole.size() - 2) + whole.right(1);
        stream += QByteArray::fromHex("f0003f5a00040a")
            + QByteArray(int(2 * sysex_parser::max_export_bytes) + 1000, char(0x05)) + char(0xF7);
        stream += firmware_message(20001);

        reader_t reader;
        install_glue_listeners(reader);
        std::vector<std::byte> received;
        received.reserve(1 << 16);
        int ends = 0;
        int errors = 0;
        int refused = 0;
        auto& p = reader.message_handler;
        p.set_preset_export_start_listener([&received] { received.clear(); });
        p.set_preset_export_data_listener([&received](zentorix::writable_byte_span s) {
            received.insert(received.end(), s.begin(), s.end());
        });
        p.set_preset_export_end_listener([&ends] { ++ends; });
        p.set_preset_import_succeeded_listener([&ends] { ++ends; });
        p.set_firmware_update_data_listener([&received](zentorix::writable_byte_span s) {
            received.insert(received.end(), s.begin(), s.end());
        });
        p.set_firmware_update_end_listener([&ends] { ++ends; });
        p.set_error_listener([&errors](sysex_parser::error) { ++errors; });
        p.set_message_interrupted_listener([&refused](sysex_parser::sysex_command) { ++refused; });

        const long before = sorvex_test::allocations();
        for (const char c : stream)
            reader.midi_parser_.parse(std::byte(static_cast<unsigned char>(c)));
        // Listeners installed and replaced while receiving cost nothing either.
        p.set_preset_export_end_listener([&ends] { ends += 2; });
        const long allocated = sorvex_test::allocations() - before;

        QCOMPARE(allocated, 0L);
        QCOMPARE(ends, 8 + 8 + 1);
        QCOMPARE(refused, 2);
        // The foreign messages' ends, the two refusals, the long one's end.
        QCOMPARE(errors, 8 + 2 + 1);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_receive_allocations)
#include "test_receive_allocations.moc"
