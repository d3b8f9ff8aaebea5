#pragma once

#include <chrono>
#include <cstdint>

// How many slots the instrument has, and how long each transfer waits for
// it. The main window's timers run on these; the tests fire the timers by
// name rather than wait for them.
namespace transfer_limits {

using namespace std::chrono_literals;

// The instrument's preset slots.
constexpr std::uint16_t slot_count = 256;
constexpr std::uint16_t last_slot = slot_count - 1;
// Four banks of them, each a folder of a bank set.
constexpr std::uint16_t presets_per_bank = 64;
constexpr std::uint16_t bank_count = slot_count / presets_per_bank;

// A backup's request until the instrument's answer begins.
constexpr std::chrono::milliseconds export_answer = 10s;
// How often an answer that flows winds that wait again: often enough that an
// answer that stalls fails close to the wait after its last byte, rarely
// enough to cost nothing per byte.
constexpr std::chrono::milliseconds export_rewind = 100ms;
// However its bytes flow, an answer that has begun has ended this long after
// its start: the longest export a preset can make (sysex_parser's
// max_export_bytes) takes a third of it at MIDI's own speed, and a fraction
// of a second over USB.
constexpr std::chrono::milliseconds whole_export = 30s;

// A sent preset until the instrument's answer.
constexpr std::chrono::milliseconds import_answer = 20s;
// An import answer names no preset: one answer too many (a repeated one)
// shifts every later answer onto the preset after its own, and shows only
// when the surplus arrives. So a send is done only once the line has stayed
// quiet after the last answer for twice the longest time an answer took, and
// at least this long.
constexpr std::chrono::milliseconds quiet_after_send = 250ms;

// The firmware update. The decision waits this long after the connection
// request, whatever the instrument answered meanwhile.
constexpr std::chrono::milliseconds connection_decision = 1s;
constexpr std::chrono::milliseconds verification_notice = 20s;
// The user confirms the update on the instrument, which may take a while.
constexpr std::chrono::milliseconds update_acceptance = 60s;
// Receiving and installing the image takes the instrument minutes at most.
constexpr std::chrono::milliseconds update_report = 10min;

// The pause before a window closes whose work the user chose to leave: the
// instrument may finish the answer it is sending.
constexpr std::chrono::milliseconds closing_pause = 1s;

} // namespace transfer_limits
