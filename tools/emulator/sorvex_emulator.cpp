/*
 * Emulates an instrument on a pseudo-terminal. A background thread reads the bytes a program
 * writes to the terminal's other end, feeds them to the MIDI and sysex parsers, records each
 * finished message and queues answers to requests. Answers come from the stored preset slots
 * unless a script keyed by message index, slot or command overrides them, and a reply can delay,
 * split, stall, repeat, trickle or garble its bytes. Other threads script, send and inspect the
 * records under mutex_, then call wake() so the thread's poll returns at once. The wait_ helpers
 * pump the Qt event loop until a condition holds.
 */
#include "sorvex_emulator.h"

#include "every_field.h"
#include "sorvex_gui/connect/sysex_glue.h"
#include "sorvex_gui/preset_helper.h"
#include "zentorix/midi_parser_buffered.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace sorvex_emulator {

namespace {

constexpr char sysex_start = char(0xF0);
constexpr char sysex_end = char(0xF7);

// A byte with its top bit set is a MIDI status byte and data bytes run from 0x00 to 0x7F, so 0x45
// is data and 0xF7 is status.
bool is_status(char c)
{
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}
// Real-time bytes, 0xF8 to 0xFF, may appear inside a sysex without ending it, so process() skips
// them.
bool is_realtime(char c)
{
    return static_cast<unsigned char>(c) >= 0xF8;
}

// The build's stand-in firmware image: well framed, its checksum wrong on
// purpose, and its data opening with a note in plain words that says so.
bool is_stand_in_firmware(const received_message& m)
{
    // This matches only a firmware_update that failed on its checksum, opens with these seven
    // bytes and holds the sysex-encoded note from offset 9 on: the 7 opening bytes plus the 2
    // checksum nibbles.
    static const QByteArray opening = QByteArray::fromHex("f0003f5a000405");
    static const QByteArray note = preset_helper::byte_array_to_sys(
        QByteArray("NOT FIRMWARE. A stand-in made by the build"));
    constexpr int crc_nibbles = 2;
    return m.error == protocol_error::firmware_update_crc_error && m.bytes.startsWith(opening)
        && m.bytes.mid(opening.size() + crc_nibbles, note.size()) == note;
}

// These are the commands a program sends and the emulator answers. answer() ignores every other
// command, including the acks and reports the emulator itself writes.
bool is_request(command c)
{
    switch (c) {
    case command::connection_request:
    case command::firmware_update_request:
    case command::firmware_update:
    case command::preset_export_request:
    case command::preset_import:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- reply

reply reply::raw(QByteArray bytes)
{
    // A raw reply writes exactly these bytes instead of the computed answer, and it is the only
    // kind that send(const reply&) accepts.
    reply r(kind::raw);
    r.raw_ = std::move(bytes);
    return r;
}

reply reply::garbled(garbage g)
{
    // This is still the normal answer, but spoil() alters it as g says.
    reply r(kind::answer);
    r.garbage_ = g;
    return r;
}

// Each modifier copies the reply and changes one setting, so they chain:
// reply::answer().late(d).copies(2) leaves the reply it started from untouched.
reply reply::late(milliseconds delay) const
{
    reply r = *this;
    r.delay_ = delay;
    return r;
}

reply reply::stall_after(int bytes) const
{
    reply r = *this;
    // Negative counts become 0, so stall_after(-3) withholds the whole answer. queue() reads a
    // negative stored value as no stall at all.
    r.stall_after_ = std::max(0, bytes);
    return r;
}

reply reply::split_at(std::vector<int> offsets, milliseconds pause) const
{
    reply r = *this;
    // Offsets and a fixed step exclude each other: setting offsets clears split_every_. queue()
    // then drops offsets outside the answer and sorts and deduplicates the rest.
    r.split_offsets_ = std::move(offsets);
    r.split_every_ = 0;
    r.split_pause_ = pause;
    return r;
}

reply reply::split_every(int bytes, milliseconds pause) const
{
    reply r = *this;
    r.split_offsets_.clear();
    // Each piece holds at least one byte. split_every(4) on a 10-byte answer cuts at 4 and 8,
    // giving pieces of 4, 4 and 2 bytes.
    r.split_every_ = std::max(1, bytes);
    r.split_pause_ = pause;
    return r;
}

reply reply::with_realtime_every(int bytes) const
{
    reply r = *this;
    // 0 adds nothing. Otherwise queue() inserts 0xF8 and 0xFE in turn after every `bytes` bytes of
    // the answer.
    r.realtime_every_ = std::max(0, bytes);
    return r;
}

reply reply::copies(int count) const
{
    reply r = *this;
    // There is at least one copy. queue() writes the answer this many times back to back, before
    // any trailing bytes.
    r.copies_ = std::max(1, count);
    return r;
}

reply reply::followed_by(QByteArray bytes) const
{
    reply r = *this;
    r.trailing_ = std::move(bytes);
    return r;
}

reply reply::for_requests(int count) const
{
    reply r = *this;
    // take_script() counts this down on each use and erases the script at zero, so a count of 0 or
    // less still serves one message. unlimited is never counted down.
    r.uses_ = count;
    return r;
}

reply reply::trickle(int bytes, milliseconds pause) const
{
    reply r = *this;
    // queue() follows the answer with a write of this many zero bytes repeated after every pause,
    // and it drops the answer's final 0xF7, unless the reply also stalls. A negative pause becomes
    // zero.
    r.trickle_bytes_ = std::max(1, bytes);
    r.trickle_pause_ = std::max(milliseconds(0), pause);
    return r;
}

reply reply::held() const
{
    reply r = *this;
    // answer() parks a held reply in held_ until release_held() queues it.
    r.held_ = true;
    return r;
}

// ---------------------------------------------------------------- emulator

struct emulator::parsers {
    // midi frames the byte stream and handler's listeners fill decoding_.decoded. The two are
    // joined by sysex_glue::install in the constructor.
    zentorix::midi_parser_buffered<1000> midi;
    sysex_parser handler;
};

// Opens a pseudo-terminal, keeps the master end and publishes the other end's name. On a failure
// error_ is set and no thread starts.
emulator::emulator()
    : parsers_(std::make_unique<parsers>())
{
    int program_end = -1;
    char name[256] = {};
    if (::openpty(&master_, &program_end, name, nullptr, nullptr) != 0) {
        error_ = QStringLiteral("openpty failed: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        master_ = -1;
        return;
    }
    // Raw before the program opens it: no echo of what we write while it is
    // closed, no line editing, every byte passed as it is.
    termios settings{};
    if (::tcgetattr(program_end, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(program_end, TCSANOW, &settings);
    }
    ::close(program_end);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Our copy of the program end was closed above, so the master reports a hang-up until a
    // program opens this name; run() reads that as the port being closed. The master is
    // non-blocking, so reads and writes in run() return EAGAIN instead of waiting.
    port_name_ = QString::fromLocal8Bit(name);

    // Other threads use the eventfd to interrupt run()'s poll. Each wake() adds one to its
    // counter, and run() reads the counter back to zero.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        error_ = QStringLiteral("eventfd failed: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }

    auto& p = *parsers_;
    sysex_glue::install(p.midi, p.handler);
    // Every listener writes into the one message being decoded, and finish_message() moves it out
    // and resets it. The pointer stays valid because decoding_ is a member and the thread is
    // joined before the emulator goes.
    auto& d = decoding_.decoded;
    received_message* const m = &d;
    const auto recognise = [m](command c) { return [m, c] { m->cmd = c; }; };
    p.handler.set_connection_request_listener(recognise(command::connection_request));
    p.handler.set_connection_request_acked_listener(recognise(command::connection_request_acked));
    p.handler.set_firmware_update_request_listener(recognise(command::firmware_update_request));
    p.handler.set_firmware_update_request_acked_listener(
        recognise(command::firmware_update_request_acked));
    p.handler.set_firmware_update_request_nacked_listener(
        recognise(command::firmware_update_request_nacked));
    p.handler.set_firmware_update_succeeded_listener(recognise(command::firmware_update_succeeded));
    p.handler.set_firmware_update_failed_listener(recognise(command::firmware_update_failed));
    p.handler.set_preset_export_request_nacked_listener(
        recognise(command::preset_export_request_nacked));
    p.handler.set_preset_import_succeeded_listener(recognise(command::preset_import_succeeded));
    p.handler.set_preset_import_failed_listener(recognise(command::preset_import_failed));
    p.handler.set_preset_export_request_listener([m](std::uint16_t slot) {
        m->cmd = command::preset_export_request;
        m->slot = slot;
    });
    p.handler.set_firmware_update_start_listener([m] { m->cmd = command::firmware_update; });
    // crc_ok is set only when the end listener runs. normal_answer() needs it, along with no
    // error, before it reports success.
    p.handler.set_firmware_update_end_listener([m] { m->crc_ok = true; });
    p.handler.set_preset_export_start_listener([m] { m->cmd = command::preset_export; });
    p.handler.set_preset_export_data_listener([m](zentorix::writable_byte_span data) {
        m->payload.append(reinterpret_cast<const char*>(data.data()), int(data.size()));
    });
    p.handler.set_preset_import_start_listener([m] { m->cmd = command::preset_import; });
    p.handler.set_preset_import_data_listener([m](zentorix::writable_byte_span data) {
        m->payload.append(reinterpret_cast<const char*>(data.data()), int(data.size()));
    });
    // Only the first error of a message is kept.
    p.handler.set_error_listener([m](protocol_error e) {
        if (!m->error)
            m->error = e;
    });

    // The thread starts last, once every listener is in place, because it feeds bytes to the
    // parsers as soon as they arrive.
    thread_ = std::thread([this] { run(); });
}

emulator::~emulator()
{
    // hang_up() joins the thread before the eventfd is closed, because the thread polls the
    // eventfd.
    hang_up();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

// Stops and joins the thread, then closes the master so the program's end sees a hang-up. A second
// call finds no thread and master_ already at -1.
void emulator::hang_up()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // stop_ is set under the lock and wake() then interrupts poll, so run() sees the flag
            // at the top of its next pass.
            stop_ = true;
        }
        wake();
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    program_port_open_ = false;
}

bool emulator::ok() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // This is also false after hang_up(), because master_ is then -1.
    return error_.isEmpty() && master_ >= 0;
}

QString emulator::error_string() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

QString emulator::port_name() const
{
    // No lock is needed: port_name_ is set once in the constructor, before the thread starts, and
    // is empty if openpty failed.
    return port_name_;
}

bool emulator::program_port_open() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return program_port_open_;
}

void emulator::set_preset(const proto::Preset& preset)
{
    // Ids above 255 have no slot and are ignored. Partial serialisation also stores presets whose
    // required fields are missing.
    if (preset.id() > 255)
        return;
    std::string encoded;
    preset.SerializePartialToString(&encoded);
    set_slot_bytes(int(preset.id()), QByteArray::fromStdString(encoded));
}

void emulator::set_presets(const std::vector<proto::Preset>& presets)
{
    for (const auto& p : presets)
        set_preset(p);
}

void emulator::set_slot_bytes(int slot, const QByteArray& encoded)
{
    // Only slots 0 to 255 exist. Other numbers are ignored here and read back as empty.
    if (slot < 0 || slot > 255)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[std::size_t(slot)] = encoded;
}

void emulator::clear_slot(int slot)
{
    // An empty slot makes normal_answer() refuse an export request for it.
    set_slot_bytes(slot, {});
}

QByteArray emulator::slot_bytes(int slot) const
{
    if (slot < 0 || slot > 255)
        return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[std::size_t(slot)];
}

std::optional<proto::Preset> emulator::preset(int slot) const
{
    const QByteArray bytes = slot_bytes(slot);
    proto::Preset p;
    // Empty or unparseable slot bytes give nothing, so set_slot_bytes() can store bytes that
    // preset() never returns.
    if (bytes.isEmpty() || !p.ParseFromArray(bytes.constData(), bytes.size()))
        return std::nullopt;
    return p;
}

void emulator::script_message(int index, reply r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is the message index, which counts from 0 again after clear_record(). A new script
    // replaces any earlier one for the same key.
    message_scripts_.insert_or_assign(index, std::move(r));
}

void emulator::script_slot(int slot, reply r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Used only for export requests and imports whose slot is known. A message script for the same
    // message comes first.
    slot_scripts_.insert_or_assign(slot, std::move(r));
}

void emulator::script_command(command cmd, reply r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked last in take_script(), so a message or slot script for the same message wins.
    command_scripts_.insert_or_assign(int(cmd), std::move(r));
}

void emulator::script_early(command cmd, int after, QByteArray bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Once a message with this command byte holds `after` bytes, report_early() queues these bytes
    // while the rest is still arriving. Each script fires once.
    early_scripts_.insert_or_assign(int(cmd), early_report{after, std::move(bytes)});
}

void emulator::clear_scripts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    message_scripts_.clear();
    slot_scripts_.clear();
    command_scripts_.clear();
    early_scripts_.clear();
}

void emulator::accept_stand_in_firmware(bool accept)
{
    std::lock_guard<std::mutex> lock(mutex_);
    accept_stand_in_firmware_ = accept;
}

void emulator::release_held()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Held answers are queued in the order their requests came. Their delays count from now,
        // because queue() stamps queued_at with the current time.
        for (held_answer& h : held_)
            queue(h.r, std::move(h.bytes), h.in_reply_to);
        held_.clear();
    }
    wake();
}

void emulator::send(const QByteArray& bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An in_reply_to of -1 ties the record to no received message, so write_due() sets no
        // answered_at for it.
        queue(reply::raw(bytes), bytes, -1);
    }
    wake();
}

void emulator::send(const reply& r)
{
    // Only raw replies carry bytes of their own, so any other kind is ignored.
    if (r.kind_ != reply::kind::raw)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue(r, r.raw_, -1);
    }
    wake();
}

QByteArray emulator::message(command cmd, const QByteArray& payload)
{
    // Builds a sysex from a fixed header, the command byte, the payload as given and 0xF7. The
    // payload is not encoded here; export_message() encodes its preset before calling this.
    QByteArray m = QByteArray::fromHex("f0003f5a0004");
    m.append(char(cmd));
    m.append(payload);
    m.append(sysex_end);
    return m;
}

QByteArray emulator::export_message(const QByteArray& encoded_preset)
{
    return message(command::preset_export, preset_helper::byte_array_to_sys(encoded_preset));
}

std::vector<received_message> emulator::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::size_t emulator::message_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

std::vector<sent_bytes> emulator::sent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

void emulator::clear_record()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    sent_.clear();
    // Pending writes are kept but unlinked from the cleared record, and write_due() skips the
    // record for any index of -1.
    for (auto& w : out_)
        w.sent_index = -1;
}

bool emulator::wait_for_messages(std::size_t count, milliseconds timeout)
{
    // Counts every message since the last clear_record(), so waiting for 2 returns at once if two
    // have already come.
    return pump_until([&] { return message_count() >= count; }, timeout);
}

bool emulator::wait_until_sent(milliseconds timeout)
{
    return pump_until(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            // Holds once every queued piece has been written. A trickle keeps out_ non-empty until
            // the port closes or another message arrives, so this wait then times out.
            return out_.empty();
        },
        timeout);
}

bool emulator::wait_for_program_port(bool open, milliseconds timeout)
{
    return pump_until([&] { return program_port_open() == open; }, timeout);
}

void emulator::wake()
{
    // Before the eventfd exists, waking does nothing.
    if (wake_fd_ < 0)
        return;
    const std::uint64_t one = 1;
    // The result is ignored: a counter that is already above zero wakes poll just the same.
    [[maybe_unused]] const auto n = ::write(wake_fd_, &one, sizeof one);
}

// The thread's loop. Each pass writes what is due, works out how long poll may sleep until the
// next write, then waits on the eventfd and, while a program has the port open, on the master. It
// ends when stop_ is set.
void emulator::run()
{
    // Each read takes up to 64 KiB. read_available keeps reading until the master reports EAGAIN.
    std::vector<char> buffer(1 << 16);
    bool blocked = false;

    const auto read_available = [&] {
        for (;;) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                process(buffer.data(), std::size_t(n), clock::now());
                // What became due while a long message comes in (an early
                // report) goes out before the rest of it is read.
                write_due(clock::now(), blocked);
                continue;
            }
            // EAGAIN means the master is drained for now, and EINTR leaves the rest to the next
            // pass.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            // EIO: nobody has the program's end open any more.
            std::lock_guard<std::mutex> lock(mutex_);
            if (program_port_open_) {
                program_port_open_ = false;
                // The kernel would keep a trickle for the next connection.
                stop_trickling();
                changed_.notify_all();
            }
            return;
        }
    };

    for (;;) {
        // poll sleeps at most 200 ms between passes, even when nothing is due.
        int timeout_ms = 200;
        bool port_open = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
            port_open = program_port_open_;
        }
        blocked = false;
        // blocked is worked out again on each pass. While it is set, poll also waits for POLLOUT,
        // so a write stopped by a full terminal buffer resumes as soon as the buffer drains.
        write_due(clock::now(), blocked);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!out_.empty() && !blocked) {
                const auto& head = out_.front();
                // A head_due_ that is already set is used as it is. Otherwise the head waits its
                // delay from the later of its queueing and the last write, so a 50 ms split pause
                // counts from when the previous piece went out.
                const auto due
                    = head_due_.value_or(std::max(head.queued_at, last_write_done_) + head.delay);
                // The wait is rounded up so poll never wakes before the write is due: 12.3 ms left
                // gives 13, then clamped to 0 to 200.
                const auto wait = std::chrono::ceil<milliseconds>(due - clock::now()).count();
                timeout_ms = int(std::clamp<long long>(wait, 0, 200));
            }
        }
        // A closed program end reports a hang-up at once on every poll, so
        // while it is closed look again every few milliseconds instead.
        if (!port_open)
            timeout_ms = std::min(timeout_ms, 5);

        // poll skips an entry whose descriptor is negative, so while the port is closed only the
        // eventfd and the timeout end the wait.
        pollfd fds[2] = {{wake_fd_, POLLIN, 0},
            {port_open ? master_ : -1, short(POLLIN | (blocked ? POLLOUT : 0)), 0}};
        ::poll(fds, 2, timeout_ms);
        // Draining the counter stops the next poll from returning at once.
        if (fds[0].revents & POLLIN) {
            std::uint64_t ignored;
            [[maybe_unused]] const auto n = ::read(wake_fd_, &ignored, sizeof ignored);
        }
        if (port_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            read_available();
        // While the port is closed, a poll with no timeout checks for a hang-up. No POLLHUP means
        // a program has opened the port again.
        if (!port_open) {
            pollfd probe{master_, POLLIN, 0};
            ::poll(&probe, 1, 0);
            // Data may be waiting from a program that opened, wrote and
            // closed between two looks.
            if (probe.revents & POLLIN)
                read_available();
            if (!(probe.revents & POLLHUP)) {
                std::lock_guard<std::mutex> lock(mutex_);
                program_port_open_ = true;
                changed_.notify_all();
            }
        }
    }
}

// Feeds every byte to the parser and separately keeps the raw bytes of the current sysex. Any
// status byte except a real-time one ends the message being collected. So in F0 … F0 the first
// message is still recorded, without an end byte, and a new one begins.
void emulator::process(const char* data, std::size_t size, clock::time_point at)
{
    auto& d = decoding_;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // The parsers first: the byte that ends a message runs its listeners.
        parsers_->midi.parse(static_cast<std::byte>(c));
        if (is_realtime(c))
            continue;
        // A data byte outside a sysex is dropped from the raw record.
        if (!is_status(c)) {
            if (d.inside) {
                d.raw.append(c);
                // Runs after each data byte, so an early report goes out at the exact byte count
                // its script names.
                report_early();
            }
            continue;
        }
        if (d.inside) {
            if (c == sysex_end)
                d.raw.append(c);
            finish_message(at);
        }
        if (c == sysex_start) {
            d.inside = true;
            d.raw = QByteArray(1, c);
            d.first_byte_at = at;
        }
    }
}

// Moves the decoded fields and raw bytes into a received message, stamps it, then records and
// answers it under the lock. decoding_ itself is touched only on the thread, so it needs no lock.
void emulator::finish_message(clock::time_point at)
{
    auto& d = decoding_;
    received_message m = std::move(d.decoded);
    d.decoded = received_message{};
    d.inside = false;
    d.early.reset();
    m.bytes = std::move(d.raw);
    d.raw.clear();
    m.first_byte_at = d.first_byte_at;
    m.last_byte_at = at;
    // An import's slot is the id inside its preset, so an import whose payload does not parse
    // keeps the slot it had.
    if (m.cmd == command::preset_import && !m.error) {
        proto::Preset p;
        if (p.ParseFromArray(m.payload.constData(), m.payload.size()))
            m.slot = int(p.id());
    }

    std::lock_guard<std::mutex> lock(mutex_);
    // An instrument that trickled gives up when it is asked something else.
    stop_trickling();
    // index is the message's position in received_. Message scripts and in_reply_to both refer to
    // it.
    m.index = int(received_.size());
    received_.push_back(std::move(m));
    answer(received_.back());
    changed_.notify_all();
}

std::optional<reply> emulator::take_script(const received_message& m)
{
    // Returns a copy of the script. A counted script loses one use each time and is erased when
    // none is left, so for_requests(2) serves two messages and goes on the second.
    const auto take = [](std::map<int, reply>& scripts, int key) -> std::optional<reply> {
        const auto it = scripts.find(key);
        if (it == scripts.end())
            return std::nullopt;
        reply r = it->second;
        if (it->second.uses_ != reply::unlimited && --it->second.uses_ <= 0)
            scripts.erase(it);
        return r;
    };
    // The search order is message index, then slot for export requests and imports, then command.
    if (auto r = take(message_scripts_, m.index))
        return r;
    const bool slotted = m.cmd == command::preset_export_request || m.cmd == command::preset_import;
    if (slotted && m.slot >= 0) {
        if (auto r = take(slot_scripts_, m.slot))
            return r;
    }
    return take(command_scripts_, int(*m.cmd));
}

QByteArray emulator::normal_answer(const received_message& m, bool refused) const
{
    // m.cmd is always set here, because answer() returns first for messages without a command. A
    // refusal turns each request into its negative reply, and a refused connection request gets no
    // bytes at all.
    switch (*m.cmd) {
    case command::connection_request:
        return refused ? QByteArray() : message(command::connection_request_acked);
    case command::firmware_update_request:
        return message(refused ? command::firmware_update_request_nacked
                               : command::firmware_update_request_acked);
    case command::firmware_update: {
        // Good firmware needs the end listener to have run with no error, or the accepted image
        // that is_stand_in_firmware() recognises.
        const bool good
            = (m.crc_ok && !m.error) || (accept_stand_in_firmware_ && is_stand_in_firmware(m));
        return message(!refused && good ? command::firmware_update_succeeded
                                        : command::firmware_update_failed);
    }
    case command::preset_export_request: {
        // The slot range is checked before slots_ is indexed; a slot number outside it counts as
        // empty.
        const bool have = m.slot >= 0 && m.slot <= 255 && !slots_[std::size_t(m.slot)].isEmpty();
        if (refused || !have)
            return message(command::preset_export_request_nacked);
        return export_message(slots_[std::size_t(m.slot)]);
    }
    case command::preset_import:
        if (refused || m.slot < 0 || m.slot > 255)
            return message(command::preset_import_failed);
        return message(command::preset_import_succeeded);
    default:
        return {};
    }
}

// Changes one part of an otherwise correct answer. An answer shorter than 8 bytes, such as the
// empty one of a refused connection, is returned as it is.
QByteArray emulator::spoil(QByteArray answer, garbage g, const received_message& m) const
{
    if (answer.size() < 8)
        return answer;
    switch (g) {
    case garbage::none:
        break;
    case garbage::foreign_manufacturer:
        // foreign_manufacturer overwrites bytes 1 to 3, wrong_device byte 4, wrong_model byte 5
        // and unknown_command the command byte, 6.
        answer[1] = 0x00;
        answer[2] = 0x21;
        answer[3] = 0x09;
        break;
    case garbage::wrong_device:
        answer[4] = 0x01;
        break;
    case garbage::wrong_model:
        answer[5] = 0x05;
        break;
    case garbage::unknown_command:
        answer[6] = 0x0E;
        break;
    case garbage::odd_nibble_count:
        // message() with no payload gives 8 bytes, so that case inserts a zero before the final
        // byte. A 10-byte answer instead loses byte 8. Either way the payload's byte count becomes
        // odd.
        if (answer.size() > 8)
            answer.remove(answer.size() - 2, 1);
        else
            answer.insert(answer.size() - 1, char(0x00));
        break;
    case garbage::unparseable_payload:
        // Only an export answer is replaced; any other answer passes unchanged.
        if (answer[6] == char(command::preset_export))
            answer = export_message(QByteArray::fromHex("ffffff"));
        break;
    case garbage::wrong_preset_id:
        // Re-encodes the stored preset with an id one higher, so 255 wraps to 0. A stored slot
        // that does not parse leaves the answer as it was.
        if (answer[6] == char(command::preset_export) && m.slot >= 0 && m.slot <= 255) {
            proto::Preset p;
            const QByteArray& stored = slots_[std::size_t(m.slot)];
            if (p.ParseFromArray(stored.constData(), stored.size())) {
                p.set_id((p.id() + 1) % 256);
                std::string encoded;
                p.SerializeToString(&encoded);
                answer = export_message(QByteArray::fromStdString(encoded));
            }
        }
        break;
    }
    return answer;
}

// Works out the bytes for a finished request and queues or holds them. The caller,
// finish_message(), already holds mutex_.
void emulator::answer(const received_message& m)
{
    if (!m.cmd || !is_request(*m.cmd))
        return;
    // An export request or an import that broke off has no answer.
    if (m.error && *m.cmd != command::firmware_update)
        return;
    // With no script, the normal answer goes out.
    const reply r = take_script(m).value_or(reply::answer());
    QByteArray bytes;
    switch (r.kind_) {
    case reply::kind::answer:
        bytes = spoil(normal_answer(m, false), r.garbage_, m);
        // Only an import that is answered stores its payload. A refused, silent or raw reply
        // leaves the slot as it was.
        if (*m.cmd == command::preset_import && m.slot >= 0 && m.slot <= 255)
            slots_[std::size_t(m.slot)] = m.payload;
        break;
    case reply::kind::refuse:
        bytes = spoil(normal_answer(m, true), r.garbage_, m);
        break;
    case reply::kind::silence:
        return;
    case reply::kind::raw:
        bytes = r.raw_;
        break;
    }
    // A held answer keeps every setting except held_, so release_held() queues it like any other.
    if (r.held_) {
        reply released = r;
        released.held_ = false;
        held_.push_back({std::move(released), std::move(bytes), m.index});
        return;
    }
    queue(r, bytes, m.index);
    wake();
}

// At the seventh byte, if the header matches, the script for the command byte is taken. Its bytes
// are queued once raw holds `after` bytes, once per message. With after = 20 the report goes when
// the 20th byte arrives, and any value below 7 fires at byte 7.
void emulator::report_early()
{
    auto& d = decoding_;
    // The command byte is in: is a report due while the rest comes?
    if (d.raw.size() == 7 && d.raw.startsWith(QByteArray::fromHex("f0003f5a0004"))) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = early_scripts_.find(static_cast<unsigned char>(d.raw[6]));
        if (it != early_scripts_.end()) {
            d.early = std::move(it->second);
            early_scripts_.erase(it);
        }
    }
    if (!d.early || d.raw.size() < d.early->after)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue(reply::raw(d.early->bytes), d.early->bytes, -1);
    }
    d.early.reset();
    wake();
}

// Drops every repeating write. If the head was one, its due time and written count are reset, so
// the next piece starts from its own first byte. Callers hold mutex_.
void emulator::stop_trickling()
{
    for (auto it = out_.begin(); it != out_.end();) {
        if (!it->repeats) {
            ++it;
            continue;
        }
        if (it == out_.begin()) {
            head_due_.reset();
            head_written_ = 0;
        }
        it = out_.erase(it);
    }
}

// Turns a reply into one sent_ record and a series of pending writes. Real-time bytes are
// inserted, copies and trailing bytes joined, the result cut short by a stall, cut into pieces,
// and followed by any trickle. Callers hold mutex_.
void emulator::queue(const reply& r, QByteArray answer, int in_reply_to)
{
    // With nothing to send, nothing is recorded either.
    if (answer.isEmpty() && r.trailing_.isEmpty())
        return;
    if (r.realtime_every_ > 0) {
        QByteArray with_realtime;
        bool f8 = true;
        for (int i = 0; i < answer.size(); ++i) {
            with_realtime.append(answer[i]);
            // No real-time byte follows the last byte: with realtime_every 3, the bytes a b c d e
            // f g become a b c F8 d e f FE g.
            if ((i + 1) % r.realtime_every_ == 0 && i + 1 < answer.size()) {
                with_realtime.append(f8 ? char(0xF8) : char(0xFE));
                f8 = !f8;
            }
        }
        answer = with_realtime;
    }
    QByteArray all;
    for (int i = 0; i < r.copies_; ++i)
        all.append(answer);
    all.append(r.trailing_);
    // A stall wins over a trickle. The trickle drops a final 0xF7, so the message stays open while
    // zeros follow.
    const bool trickles = r.trickle_bytes_ > 0 && r.stall_after_ < 0;
    if (trickles && all.endsWith(sysex_end))
        all.chop(1);

    sent_bytes record;
    record.in_reply_to = in_reply_to;
    record.bytes = all;
    // The record holds every byte the reply would write, even those a stall withholds. Its written
    // field counts what really went out.
    sent_.push_back(record);
    const int sent_index = int(sent_.size()) - 1;

    // A stall_after at or beyond the answer's length means no stall.
    const bool stalls = r.stall_after_ >= 0 && r.stall_after_ < all.size();
    const QByteArray to_write = stalls ? all.left(r.stall_after_) : all;

    std::vector<int> cuts;
    if (r.split_every_ > 0) {
        for (int at = r.split_every_; at < to_write.size(); at += r.split_every_)
            cuts.push_back(at);
    } else {
        for (const int at : r.split_offsets_)
            if (at > 0 && at < to_write.size())
                cuts.push_back(at);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    cuts.push_back(to_write.size());

    const auto now = clock::now();
    int from = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        pending_write w;
        w.bytes = to_write.mid(from, cuts[k] - from);
        w.delay = k == 0 ? r.delay_ : r.split_pause_;
        w.queued_at = now;
        w.sent_index = sent_index;
        // Only the last piece of an answer that does not stall stamps the record's last_byte_at
        // and the request's answered_at, so a stalled answer never counts as answered.
        w.last_of_answer = !stalls && k + 1 == cuts.size();
        from = cuts[k];
        // Empty pieces are skipped, except a last piece, which still marks the answer's end.
        if (!w.bytes.isEmpty() || w.last_of_answer)
            out_.push_back(std::move(w));
    }
    if (trickles) {
        // The answer's end now passes to the trickle, which never finishes, so a trickled answer
        // never counts as answered.
        out_.back().last_of_answer = false;
        pending_write w;
        w.bytes = QByteArray(r.trickle_bytes_, char(0x00));
        w.delay = r.trickle_pause_;
        w.queued_at = now;
        w.sent_index = sent_index;
        w.repeats = true;
        out_.push_back(std::move(w));
    }
}

// Writes the head of out_ for as long as it is due, as much as the terminal takes. A failed or
// short write sets blocked and keeps head_written_, so the next call resumes mid-piece.
void emulator::write_due(clock::time_point now, bool& blocked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    while (!out_.empty()) {
        pending_write& head = out_.front();
        if (!head_due_)
            head_due_ = std::max(head.queued_at, last_write_done_) + head.delay;
        if (now < *head_due_)
            return;
        sent_bytes* record = head.sent_index >= 0 && head.sent_index < int(sent_.size())
            ? &sent_[std::size_t(head.sent_index)]
            : nullptr;
        // left is 0 for an empty last piece, which is then finished without a write.
        const int left = head.bytes.size() - head_written_;
        if (left > 0) {
            const ssize_t n
                = ::write(master_, head.bytes.constData() + head_written_, std::size_t(left));
            if (n < 0) {
                blocked = true;
                return;
            }
            if (record) {
                if (!record->first_byte_at)
                    record->first_byte_at = now;
                record->written += int(n);
            }
            head_written_ += int(n);
            if (n < left) {
                blocked = true;
                return;
            }
        }
        last_write_done_ = now;
        // A repeating write stays at the head and comes due again a pause later. Nothing queued
        // behind it is written until stop_trickling() removes it.
        if (head.repeats) {
            head_due_ = now + head.delay;
            head_written_ = 0;
            return;
        }
        if (head.last_of_answer && record) {
            record->last_byte_at = now;
            if (record->in_reply_to >= 0 && record->in_reply_to < int(received_.size()))
                received_[std::size_t(record->in_reply_to)].answered_at = now;
        }
        out_.pop_front();
        head_due_.reset();
        head_written_ = 0;
        changed_.notify_all();
    }
}

// ---------------------------------------------------------------- helpers

bool pump_until(const std::function<bool()>& done, milliseconds timeout)
{
    // Checks `done` until it holds or the deadline passes, then returns one last check. On the Qt
    // main thread it runs the event loop in the meantime; on other threads it sleeps 1 ms between
    // checks.
    const auto deadline = clock::now() + timeout;
    QCoreApplication* const app = QCoreApplication::instance();
    const bool pump = app && QThread::currentThread() == app->thread();
    // Wakes the event loop often enough to look at `done` again.
    std::unique_ptr<QTimer> tick;
    if (pump) {
        tick = std::make_unique<QTimer>();
        // The 2 ms timer makes WaitForMoreEvents return at least that often, even when no other
        // event comes.
        tick->start(2);
    }
    while (!done()) {
        if (clock::now() >= deadline)
            return done();
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

proto::Preset full_preset(std::uint32_t id, const std::string& name)
{
    proto::Preset p;
    // The counter starts at seven times the id, so id 3 starts filling from 21.
    int counter = int(id) * 7;
    sorvex_test::fill_every_field(p, counter);
    p.set_id(id);
    p.set_name(name);
    return p;
}

std::string generated_name(std::uint32_t slot)
{
    // Slot 12 gives "PRE 12".
    return "PRE " + std::to_string(slot);
}

} // namespace sorvex_emulator
