// Throughput of the whole receive path: the MIDI byte parser, the glue and the
// device protocol parser, with listeners that take one reassembled byte per
// call, as the transfer workflows install them. Reports MB/s of MIDI bytes and
// the heap allocations made while parsing (there must be none).
#include "counting_allocator.h"
#include "sorvex_emulator.h"
#include "sorvex_gui/connect/reader.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Every preset slot answered once, the way a backup receives them.
std::vector<std::byte> preset_export_stream()
{
    std::vector<std::byte> stream;
    for (std::uint32_t slot = 0; slot < 256; ++slot) {
        const proto::Preset p
            = sorvex_emulator::full_preset(slot, sorvex_emulator::generated_name(slot));
        std::string encoded;
        p.SerializeToString(&encoded);
        const QByteArray message
            = sorvex_emulator::emulator::export_message(QByteArray::fromStdString(encoded));
        for (const char c : message)
            stream.push_back(std::byte(static_cast<unsigned char>(c)));
    }
    return stream;
}

// One firmware update message of the real image's size: F0 00 3F 5A 00 04 05,
// two CRC nibbles, 3,931,136 data nibbles, F7.
std::vector<std::byte> firmware_stream()
{
    constexpr std::size_t data_nibbles = 3931136;
    std::mt19937 random(42);
    std::vector<std::byte> stream{std::byte{0xF0}, std::byte{0x00}, std::byte{0x3F},
        std::byte{0x5A}, std::byte{0x00}, std::byte{0x04}, std::byte{0x05}, std::byte{},
        std::byte{}};
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < data_nibbles; ++i) {
        const auto nibble = static_cast<std::uint8_t>(random() & 0x0F);
        crc = sysex_parser::crc8x_next(crc, nibble);
        stream.push_back(std::byte{nibble});
    }
    stream[7] = std::byte(crc & 0x0F);
    stream[8] = std::byte(crc >> 4);
    stream.push_back(std::byte{0xF7});
    return stream;
}

struct receiver {
    reader_t reader;
    std::vector<std::byte> message;
    std::size_t ends = 0;

    receiver()
    {
        message.reserve(1 << 22);
        install_glue_listeners(reader);
        auto& p = reader.message_handler;
        p.set_preset_export_start_listener([this] { message.clear(); });
        p.set_preset_export_data_listener([this](zentorix::writable_byte_span s) {
            for (const std::byte b : s)
                message.push_back(b);
        });
        p.set_preset_export_end_listener([this] { ++ends; });
        p.set_firmware_update_start_listener([this] { message.clear(); });
        p.set_firmware_update_data_listener([this](zentorix::writable_byte_span s) {
            for (const std::byte b : s)
                message.push_back(b);
        });
        p.set_firmware_update_end_listener([this] { ++ends; });
    }
};

void receive(benchmark::State& state, const std::vector<std::byte>& stream, std::size_t messages)
{
    receiver r;
    long allocated = 0;
    for (auto _ : state) {
        const long before = sorvex_test::allocations();
        for (const std::byte b : stream)
            r.reader.midi_parser_.parse(b);
        allocated += sorvex_test::allocations() - before;
        benchmark::DoNotOptimize(r.message.data());
    }
    if (r.ends != messages * std::size_t(state.iterations()))
        state.SkipWithError("messages went missing");
    if (allocated != 0)
        state.SkipWithError("the receive path allocated on the heap");
    const double bytes = double(stream.size()) * double(state.iterations());
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["allocations"] = double(allocated);
    state.counters["stream_bytes"] = double(stream.size());
}

void preset_exports(benchmark::State& state)
{
    static const auto stream = preset_export_stream();
    receive(state, stream, 256);
}

void firmware_image(benchmark::State& state)
{
    static const auto stream = firmware_stream();
    receive(state, stream, 1);
}

} // namespace

BENCHMARK(preset_exports)->Unit(benchmark::kMillisecond);
BENCHMARK(firmware_image)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
