#pragma once

// An in-process stand-in for the instrument, for tests. It owns the master end
// of a pseudo-terminal; the program under test opens the other end like any
// serial port:
//
//     sorvex_emulator::emulator device;
//     device.set_presets(presets);                 // what the slots hold
//     QSerialPort port;
//     port.setPortName(device.port_name());        // QSerialPortInfo does not list ptys
//     port.open(QIODevice::ReadWrite);
//     writer.set_port(&port); reader.set_port(&port);
//     writer.write_export_request("00000000");
//     QVERIFY(device.wait_for_messages(1, 5s));     // pumps this thread's event loop
//     QCOMPARE(device.messages()[0].bytes, ...);
//
// The line is put in raw mode before the program opens it, and the emulator
// keeps no descriptor of the program's end, so closing the program's port
// really closes the line. Closing it does not produce the resource error that
// unplugging a real instrument gives: a test of an unplug emits the port's
// errorOccurred(QSerialPort::ResourceError) itself. hang_up() plays an
// instrument that goes away by hanging up its end of the line instead.
//
// The emulator runs in a thread of its own and answers whatever the GUI
// thread is doing (a modal message box may be open). Every public member may
// be called from any thread. Close the program's port before the emulator is
// destroyed: destroying it hangs up the line under an open port.
//
// A whole-window test typically seeds the slots, starts a workflow by clicking
// its button, lets the shared modal-box helper answer the boxes, and waits:
//
//     device.set_presets(presets);
//     QTest::mouseClick(window.findChild<QPushButton*>("button_backup"), Qt::LeftButton);
//     QVERIFY(device.wait_for_messages(256, 60s));
//     QVERIFY(sorvex_emulator::pump_until([&] { return <the window is done>; }, 10s));
//     for (const auto& m : device.messages()) ...        // exact bytes, times
//
// Waiting functions pump the calling thread's event loop, so they may be
// called while the window is busy; answers keep coming while a box is open.
//
// What it plays, per received message (the program's bytes are decoded with
// the program's own parsers, which accept all fourteen commands):
//
//   0x00 connection request        -> 0x01
//   0x02 firmware update request   -> 0x03 (refused: 0x04)
//   0x05 firmware image            -> read whole, framing and CRC-8 checked:
//                                     0x06 when it checks out, else 0x07 (the
//                                     build's stand-in image too, unless
//                                     accept_stand_in_firmware(true))
//   0x08 export request for slot n -> 0x0A with slot n's preset, or 0x09 when
//                                     the slot is empty or out of range
//   0x0B preset import             -> stored at the preset's id, 0x0C; or 0x0D
//                                     when the payload is no preset or its id
//                                     is above 255 (then nothing is stored)
//
// Malformed messages and the instrument's own commands get no answer.
// Scripts (see reply) change the answer per slot, per message or per command.

#include "preset.pb.h"
#include "sorvex_gui/connect/sysex_parser.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvex_emulator {

using command = sysex_parser::sysex_command;
using protocol_error = sysex_parser::error;
using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Ways to spoil an answer, each caught somewhere different in the program.
enum class garbage {
    none,
    foreign_manufacturer, // 00 21 09 instead of 00 3F 5A: the glue drops it
    wrong_device, // device byte 01: device_id_error
    wrong_model, // model byte 05: model_id_error
    unknown_command, // command byte 0x0E: command_error
    odd_nibble_count, // the last payload nibble dropped (one added when there is none)
    unparseable_payload, // an export whose payload is no preset encoding
    wrong_preset_id, // an export of the asked slot's preset, its id one higher
};

// What the instrument sends back for one request. Start from one of the
// factories and chain modifiers:
//
//     reply::answer().late(300ms)
//     reply::answer().stall_after(1200)             // start, then never finish
//     reply::answer().split_every(7, 2ms).with_realtime_every(3)
//     reply::refuse().for_requests(reply::unlimited)
//     reply::garbled(garbage::wrong_device)
//     reply::raw(bytes)                              // anything at all
//     reply::answer().trickle(2, 50ms)               // start, then nibbles for ever
//     reply::answer().held()                         // until release_held()
//
// Modifiers apply in this order: garbage, real-time bytes, copies, trailing
// bytes, then stall and splitting over the resulting byte stream, then the
// trickle after it. A held answer goes through all of them once released.
//
// Answers that go wrong in time, and how to script them:
//   - an export missing its last nibble: garbled(garbage::odd_nibble_count);
//   - an export that never ends: answer().trickle(...), slow enough to stay
//     under the receiver's bound or fast enough to pass it;
//   - an answer held back for a slot: script_slot(n, answer().held()), fire
//     the program's timers, then release_held(); silent: reply::silence();
//   - a connection request refused once, then accepted: script_command(
//     command::connection_request, silence()) serves the first request only;
//   - a report sent before the request has fully arrived (a firmware report
//     while the image still comes in): emulator::script_early.
class reply {
public:
    static constexpr int unlimited = -1;

    enum class kind { answer, refuse, silence, raw };

    // The normal answer (see the table above).
    static reply answer() { return reply(kind::answer); }
    // The command's refusal: 0x09 for an export request, 0x0D for an import,
    // 0x04 for a firmware update request, 0x07 for an image. A connection
    // request has no refusal and gets silence.
    static reply refuse() { return reply(kind::refuse); }
    // No answer at all.
    static reply silence() { return reply(kind::silence); }
    // These bytes instead of the answer, sent exactly as given.
    static reply raw(QByteArray bytes);
    // The normal answer, spoiled.
    static reply garbled(garbage g);

    // Waits this long after the request before the first byte.
    reply late(milliseconds delay) const;
    // Sends only the first `bytes` bytes of the answer and never the rest.
    reply stall_after(int bytes) const;
    // Cuts the answer at these byte offsets into separate writes, `pause`
    // apart (offsets outside the answer are ignored).
    reply split_at(std::vector<int> offsets, milliseconds pause = milliseconds(5)) const;
    // Cuts the answer into writes of `bytes` bytes, `pause` apart.
    reply split_every(int bytes, milliseconds pause = milliseconds(1)) const;
    // Puts a real-time byte (F8 and FE in turn) after every `bytes` bytes.
    reply with_realtime_every(int bytes) const;
    // Sends the whole answer this many times in a row.
    reply copies(int count) const;
    // Sends these bytes right after the answer, unrequested.
    reply followed_by(QByteArray bytes) const;
    // How many matching requests the script serves before it is used up
    // (default 1); `unlimited` keeps it.
    reply for_requests(int count) const;
    // Sends the answer without its closing F7, then `bytes` zero nibbles every
    // `pause`, without end: an answer that keeps trickling. It stops when the
    // program closes its port or sends its next message; whatever was queued
    // after it waits until then. A stalled answer does not trickle.
    reply trickle(int bytes, milliseconds pause) const;
    // Keeps the answer back until emulator::release_held(); a late() delay
    // then counts from the release.
    reply held() const;

    kind what() const { return kind_; }
    int remaining_uses() const { return uses_; }

private:
    friend class emulator;
    explicit reply(kind k)
        : kind_(k)
    {
    }

    kind kind_;
    QByteArray raw_;
    garbage garbage_ = garbage::none;
    milliseconds delay_{0};
    int stall_after_ = -1;
    std::vector<int> split_offsets_;
    int split_every_ = 0;
    milliseconds split_pause_{0};
    int realtime_every_ = 0;
    int copies_ = 1;
    QByteArray trailing_;
    int uses_ = 1;
    int trickle_bytes_ = 0;
    milliseconds trickle_pause_{0};
    bool held_ = false;
};

// One system-exclusive message received from the program, F0 to its end.
struct received_message {
    int index = 0; // 0, 1, 2... in order of arrival since construction or clear_record()
    QByteArray bytes; // exactly as received, F0 through F7
    clock::time_point first_byte_at; // when its F0 was read
    clock::time_point last_byte_at; // when its last byte was read

    // Decoded by the program's parsers. `cmd` is the command byte when the
    // framing (manufacturer, device, model) is the instrument's and the byte
    // is one of the fourteen commands; `error` is the parser's first error,
    // nothing when the message decoded cleanly.
    std::optional<command> cmd;
    std::optional<protocol_error> error;
    int slot = -1; // an export request's slot number; an import's preset id
    QByteArray payload; // an import's reassembled bytes (the encoded preset)
    bool crc_ok = false; // a firmware image whose CRC-8 matched

    // When the last byte of the emulator's answer to this message was written,
    // nothing while the answer is pending, stalled or when there is none.
    std::optional<clock::time_point> answered_at;
};

// Everything the emulator wrote, answer or not.
struct sent_bytes {
    int in_reply_to = -1; // the received message's index; -1 for send() and early reports
    QByteArray bytes; // what was meant to go out, in full
    int written = 0; // how many of them did (fewer when stalled, more when trickling)
    std::optional<clock::time_point> first_byte_at;
    std::optional<clock::time_point> last_byte_at; // when all of `bytes` went out
};

class emulator {
public:
    // Opens the pseudo-terminal and starts the emulator's thread. Check ok().
    emulator();
    // Stops the thread and closes the line.
    ~emulator();
    emulator(const emulator&) = delete;
    emulator& operator=(const emulator&) = delete;

    bool ok() const;
    QString error_string() const;
    // The path of the program's end, for QSerialPort::setPortName.
    QString port_name() const;
    // Whether the program has its end of the line open (seen within ~5 ms).
    bool program_port_open() const;

    // --- The instrument's 256 preset slots, as encoded preset bytes.
    void set_preset(const proto::Preset& preset); // at its id (ignored above 255)
    void set_presets(const std::vector<proto::Preset>& presets);
    void set_slot_bytes(int slot, const QByteArray& encoded); // anything, even no preset
    void clear_slot(int slot);
    QByteArray slot_bytes(int slot) const; // empty when the slot is empty
    std::optional<proto::Preset> preset(int slot) const;

    // --- Scripts, most specific first: a message script beats a slot script,
    // which beats a command script; without one the answer is normal.
    // The answer to the message with this index (see received_message::index).
    void script_message(int index, reply r);
    // The answers to export requests for this slot and to imports of a preset
    // with this id.
    void script_slot(int slot, reply r);
    // The answers to messages with this command.
    void script_command(command cmd, reply r);
    // Sends `bytes` while the next message with this command is still coming
    // in, once `after` of its bytes (F0 included) have arrived: an instrument
    // that reports before it has read everything. The message is still
    // answered as usual (or as scripted) when it ends. Nothing is sent for a
    // message that ends sooner.
    void script_early(command cmd, int after, QByteArray bytes);
    void clear_scripts();
    // Sends every answer held back by reply::held(), in the order they were
    // due.
    void release_held();

    // --- The firmware image that the build makes in place of a real one has
    // a wrong checksum on purpose, so that no instrument installs it; the
    // emulator refuses it as an instrument does. Accepting it lets an update
    // be tried to its end by hand. Only that image is taken: any other image
    // whose checksum is wrong is still refused.
    void accept_stand_in_firmware(bool accept);

    // --- Unrequested output, written in order after everything queued before.
    // The kernel keeps what is written while the program's port is closed and
    // delivers it when the port is next opened, as a real device's buffer does.
    void send(const QByteArray& bytes);
    // The bytes of a reply::raw(...) with its modifiers (split, late, real-time
    // bytes...); other kinds of reply answer requests and send nothing here.
    void send(const reply& r);
    // F0 00 3F 5A 00 04, the command, the payload as given, F7.
    static QByteArray message(command cmd, const QByteArray& payload = {});
    // A preset export (0x0A) carrying these encoded bytes as nibbles.
    static QByteArray export_message(const QByteArray& encoded_preset);

    // --- The record.
    std::vector<received_message> messages() const;
    std::size_t message_count() const;
    std::vector<sent_bytes> sent() const;
    // Forgets received and sent messages; indices start again at 0.
    void clear_record();

    // --- Waiting. Each pumps the calling thread's Qt event loop while it waits
    // (when that thread is the application's), so a QSerialPort in the test
    // keeps reading, and gives up at the deadline with false.
    bool wait_for_messages(std::size_t count, milliseconds timeout);
    // Until everything queued has been written (stalled answers excepted).
    bool wait_until_sent(milliseconds timeout);
    bool wait_for_program_port(bool open, milliseconds timeout);

    // --- Going away as an instrument whose cable is pulled: the emulator
    // closes its end of the line while the program's port may be open, so
    // that port finds the end of the line on every read. Nothing is received
    // or sent after this; the emulator is of no further use, and no longer
    // sees the program's port (wait_for_program_port(false) holds at once).
    void hang_up();

private:
    struct pending_write {
        QByteArray bytes;
        milliseconds delay{0}; // after the previous write, or after queueing
        clock::time_point queued_at;
        int sent_index = -1; // into sent_
        bool last_of_answer = false;
        bool repeats = false; // a trickle: written again every `delay`
    };
    struct early_report {
        int after = 0;
        QByteArray bytes;
    };
    struct held_answer {
        reply r;
        QByteArray bytes;
        int in_reply_to = -1;
    };
    struct decoding {
        bool inside = false;
        QByteArray raw;
        clock::time_point first_byte_at;
        received_message decoded;
        std::optional<early_report> early;
    };

    void run();
    void process(const char* data, std::size_t size, clock::time_point at);
    void finish_message(clock::time_point at);
    void answer(const received_message& m); // mutex held
    std::optional<reply> take_script(const received_message& m); // mutex held
    QByteArray normal_answer(const received_message& m, bool refused) const; // mutex held
    QByteArray spoil(QByteArray answer, garbage g, const received_message& m) const;
    void queue(const reply& r, QByteArray answer, int in_reply_to); // mutex held
    void stop_trickling(); // mutex held
    void report_early(); // when the message being decoded has enough bytes
    void write_due(clock::time_point now, bool& blocked);
    void wake();

    mutable std::mutex mutex_;
    std::condition_variable changed_;

    int master_ = -1;
    int wake_fd_ = -1;
    QString port_name_;
    QString error_;
    bool program_port_open_ = false;
    bool stop_ = false;
    bool accept_stand_in_firmware_ = false;

    std::array<QByteArray, 256> slots_;
    std::map<int, reply> message_scripts_;
    std::map<int, reply> slot_scripts_;
    std::map<int, reply> command_scripts_;
    std::map<int, early_report> early_scripts_;
    std::vector<held_answer> held_;

    std::vector<received_message> received_;
    std::vector<sent_bytes> sent_;
    std::deque<pending_write> out_;
    std::optional<clock::time_point> head_due_;
    clock::time_point last_write_done_{};
    int head_written_ = 0;

    // Owned by the emulator's thread.
    decoding decoding_;
    struct parsers;
    std::unique_ptr<parsers> parsers_;

    std::thread thread_;
};

// Pumps the calling thread's Qt event loop (when it is the application's
// thread) until `done` gives true or the time is up; gives `done()`.
bool pump_until(const std::function<bool()>& done, milliseconds timeout);

// A preset with every field of every section set, as a full preset from the
// instrument has: its encoding is well over a thousand bytes.
proto::Preset full_preset(std::uint32_t id, const std::string& name);

// The name the emulator program gives the preset it makes up for a slot when
// no bank set fills the slots: "PRE 0" to "PRE 255", names the instrument could
// hold, so that renaming one in the program starts from a name its rule takes.
std::string generated_name(std::uint32_t slot);

} // namespace sorvex_emulator
