#pragma once

#include "zentorix/byte_span.h"
#include "zentorix/private/external/inplace_function.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

// Decodes the bodies of the instrument's system-exclusive messages: the bytes
// after F0 and the manufacturer identifier 00 3F 5A, up to but not including
// the F7. A message is
//
//   00 (device)  04 (model)  command  payload...
//
// where every payload byte is a nibble: a data byte travels as its low nibble
// and then its high nibble, and a preset number as four nibbles, bits 0-3
// first. Reassembled data bytes are collected BufferSize at a time and handed
// to the command's data listener.
//
// Every event goes to a listener; a slot without one does nothing. Malformed
// messages go to the error listener only, and the parser then ignores bytes
// until the next sysex_start(). A message cut short by a status byte other
// than F7 (sysex_interrupted()) is never taken as complete: it is reported as
// an error and, once its command is known, to the interrupted-message
// listener, so that whoever waits for it can tell it from one that never came.
// A preset export that no preset can be (one that ends on half a byte, or one
// longer than any preset) is refused the same way: no end listener runs, and
// the interrupted-message listener hears of it, at once for one too long.
template <std::size_t BufferSize> class sysex_parser_buffered {
    static_assert(BufferSize > 0, "the reassembly buffer needs room for a byte");

public:
    enum class sysex_command : std::uint8_t {
        connection_request = 0x00,
        connection_request_acked = 0x01,
        firmware_update_request = 0x02,
        firmware_update_request_acked = 0x03,
        firmware_update_request_nacked = 0x04,
        firmware_update = 0x05,
        firmware_update_succeeded = 0x06,
        firmware_update_failed = 0x07,
        preset_export_request = 0x08,
        preset_export_request_nacked = 0x09,
        preset_export = 0x0A,
        preset_import = 0x0B,
        preset_import_succeeded = 0x0C,
        preset_import_failed = 0x0D,
    };

    enum class state : int {
        waiting_for_device_id = 0,
        waiting_for_model_id = 1,
        waiting_for_firmware_command = 2, // any command, despite the name
        waiting_for_crc_lsb = 3,
        waiting_for_crc_msb = 4,
        waiting_for_firmware_update_data = 5,
        waiting_for_preset_id_b0 = 6,
        waiting_for_preset_id_b1 = 7,
        waiting_for_preset_id_b2 = 8,
        waiting_for_preset_id_b3 = 9,
        waiting_for_preset_import_data = 10,
        waiting_for_preset_export_data = 11,
        waiting_for_end = 12,
        disabled = 13,
    };

    enum class error : int {
        unexpected_end = 0,
        unexpected_data = 1,
        device_id_error = 2,
        model_id_error = 3,
        command_error = 4,
        firmware_update_crc_error = 5,
        interrupted_message = 6,
        odd_nibble_count = 7, // an export whose last byte lost a nibble
        export_too_long = 8, // an export longer than any preset
    };

    static constexpr std::byte device_id{0x00};
    static constexpr std::byte model_id{0x04};

    // No preset encodes to more bytes than this. With every field of the
    // schema set at its widest, a 255-byte name and 64 steps in each sequence,
    // a preset takes about 4.9 KB; this leaves room for sequences four times
    // as long. An export that goes on past it is refused before it can make
    // its receiver hold more.
    static constexpr std::size_t max_export_bytes = 16 * 1024;

    template <typename Signature>
    using listener = zentorix::priv::external::stdext::inplace_function<Signature>;
    using event_listener = listener<void()>;
    using data_listener = listener<void(zentorix::writable_byte_span)>;
    using preset_id_listener = listener<void(std::uint16_t)>;
    using error_listener = listener<void(error)>;
    using interrupted_listener = listener<void(sysex_command)>;

    // CRC-8 with the polynomial 0x31, most significant bit first, initial
    // value 0 and no final XOR; the firmware update message carries it.
    static constexpr std::array<std::uint8_t, 256> crc8x_table = [] {
        std::array<std::uint8_t, 256> table{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80) ? ((crc << 1) ^ 0x31) : (crc << 1);
            table[i] = static_cast<std::uint8_t>(crc);
        }
        return table;
    }();

    static constexpr std::uint8_t crc8x_next(std::uint8_t crc, std::uint8_t b) noexcept
    {
        return crc8x_table[crc ^ b];
    }

    // A system-exclusive message with the maker's identifier has begun.
    void sysex_start() noexcept { state_ = state::waiting_for_device_id; }

    // The next byte of the message body, a MIDI data byte 0x00 to 0x7F.
    void parse(std::byte b)
    {
        switch (state_) {
        case state::waiting_for_device_id:
            return parse_if_waiting_for_device_id(b);
        case state::waiting_for_model_id:
            return parse_if_waiting_for_model_id(b);
        case state::waiting_for_firmware_command:
            return parse_if_waiting_for_firmware_command(b);
        case state::waiting_for_crc_lsb:
            return parse_if_waiting_for_crc_lsb(b);
        case state::waiting_for_crc_msb:
            return parse_if_waiting_for_crc_msb(b);
        case state::waiting_for_firmware_update_data:
            return parse_if_waiting_for_firmware_update_data(b);
        case state::waiting_for_preset_id_b0:
            return parse_if_waiting_for_preset_id_b0(b);
        case state::waiting_for_preset_id_b1:
            return parse_if_waiting_for_preset_id_bn(b, 4, state::waiting_for_preset_id_b2);
        case state::waiting_for_preset_id_b2:
            return parse_if_waiting_for_preset_id_bn(b, 8, state::waiting_for_preset_id_b3);
        case state::waiting_for_preset_id_b3:
            return parse_if_waiting_for_preset_id_b3(b);
        case state::waiting_for_preset_import_data:
            return parse_if_waiting_for_preset_import_data(b);
        case state::waiting_for_preset_export_data:
            return parse_if_waiting_for_preset_export_data(b);
        case state::waiting_for_end:
            return parse_if_waiting_for_end(b);
        case state::disabled:
            return;
        }
    }

    // The same as parse(b) for each byte in turn. Runs of payload nibbles, which
    // are nearly all a message is made of, take a tighter loop.
    void parse(zentorix::byte_span bytes)
    {
        const std::byte* p = bytes.begin();
        const std::byte* const end = bytes.end();
        while (p != end) {
            switch (state_) {
            case state::waiting_for_firmware_update_data:
                p = parse_data_run<true>(p, end, firmware_update_data_listener_);
                break;
            case state::waiting_for_preset_export_data:
                p = parse_data_run<false>(p, end, preset_export_data_listener_, max_export_nibbles);
                break;
            case state::waiting_for_preset_import_data:
                p = parse_data_run<false>(p, end, preset_import_data_listener_);
                break;
            case state::disabled:
                return;
            default:
                parse(*p++);
                break;
            }
        }
    }

    // The MIDI message has ended with F7.
    void sysex_end()
    {
        switch (state_) {
        case state::waiting_for_firmware_update_data:
            if (running_crc_ == parsed_crc_) {
                flush(firmware_update_data_listener_);
                notify(firmware_update_end_listener_);
            } else {
                report(error::firmware_update_crc_error);
            }
            break;
        case state::waiting_for_preset_import_data:
            flush(preset_import_data_listener_);
            notify(preset_import_end_listener_);
            break;
        case state::waiting_for_preset_export_data:
            // A preset is whole bytes: an export ending on half a byte has
            // lost a nibble, and its last byte would hold the wrong value.
            if (bytes_count_ % 2 != 0) {
                abandon(error::odd_nibble_count);
                break;
            }
            flush(preset_export_data_listener_);
            notify(preset_export_end_listener_);
            break;
        case state::waiting_for_end:
            notify(current_command_listener_);
            break;
        default:
            report(error::unexpected_end);
            break;
        }
        state_ = state::disabled;
    }

    // The MIDI message was cut short by a status byte other than F7. Nothing
    // of it counts: what a data section still holds is not handed on and no
    // end listener runs.
    void sysex_interrupted()
    {
        switch (state_) {
        case state::disabled:
            // No message of the instrument's was going on.
            report(error::unexpected_end);
            break;
        case state::waiting_for_device_id:
        case state::waiting_for_model_id:
        case state::waiting_for_firmware_command:
            report(error::interrupted_message);
            break;
        default:
            abandon(error::interrupted_message);
            break;
        }
        state_ = state::disabled;
    }

    // Forgets a message in progress without reporting it, as though the
    // parser had just been made. Listeners stay installed.
    void reset() noexcept
    {
        state_ = state::disabled;
        bytes_count_ = 0;
    }

    // clang-format off
    template <typename F> void set_connection_request_listener(F&& f) { connection_request_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_connection_request_acked_listener(F&& f) { connection_request_acked_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_request_listener(F&& f) { firmware_update_request_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_request_acked_listener(F&& f) { firmware_update_request_acked_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_request_nacked_listener(F&& f) { firmware_update_request_nacked_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_start_listener(F&& f) { firmware_update_start_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_data_listener(F&& f) { firmware_update_data_listener_ = data_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_end_listener(F&& f) { firmware_update_end_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_succeeded_listener(F&& f) { firmware_update_succeeded_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_firmware_update_failed_listener(F&& f) { firmware_update_failed_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_export_request_listener(F&& f) { preset_export_request_listener_ = preset_id_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_export_request_nacked_listener(F&& f) { preset_export_request_nacked_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_export_start_listener(F&& f) { preset_export_start_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_export_data_listener(F&& f) { preset_export_data_listener_ = data_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_export_end_listener(F&& f) { preset_export_end_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_import_start_listener(F&& f) { preset_import_start_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_import_data_listener(F&& f) { preset_import_data_listener_ = data_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_import_end_listener(F&& f) { preset_import_end_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_import_succeeded_listener(F&& f) { preset_import_succeeded_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_preset_import_failed_listener(F&& f) { preset_import_failed_listener_ = event_listener(std::forward<F>(f)); }
    template <typename F> void set_error_listener(F&& f) { error_listener_ = error_listener(std::forward<F>(f)); }
    template <typename F> void set_message_interrupted_listener(F&& f) { message_interrupted_listener_ = interrupted_listener(std::forward<F>(f)); }
    // clang-format on

private:
    template <typename Listener, typename... Args>
    static void notify(const Listener& l, Args&&... args)
    {
        zentorix::priv::external::stdext::call_copy(l, std::forward<Args>(args)...);
    }

    void report(error e)
    {
        notify(error_listener_, e);
        state_ = state::disabled;
    }

    // Ends a message whose command is known without completing it: whoever
    // waits for it hears that it will not come whole, then the error is told.
    void abandon(error e)
    {
        notify(message_interrupted_listener_, command_);
        report(e);
    }

    static constexpr std::size_t max_export_nibbles = 2 * max_export_bytes;
    static constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

    std::size_t bytes_block_index() const noexcept { return bytes_count_ % (2 * BufferSize); }

    static constexpr std::uint8_t low_nibble(std::byte b) noexcept
    {
        return std::to_integer<std::uint8_t>(b & std::byte{0x0F});
    }

    void parse_if_waiting_for_device_id(std::byte b)
    {
        if (b == device_id)
            state_ = state::waiting_for_model_id;
        else
            report(error::device_id_error);
    }

    void parse_if_waiting_for_model_id(std::byte b)
    {
        if (b == model_id)
            state_ = state::waiting_for_firmware_command;
        else
            report(error::model_id_error);
    }

    void parse_if_waiting_for_firmware_command(std::byte b)
    {
        command_ = static_cast<sysex_command>(b);
        switch (command_) {
        case sysex_command::firmware_update:
            state_ = state::waiting_for_crc_lsb;
            return;
        case sysex_command::preset_export_request:
            state_ = state::waiting_for_preset_id_b0;
            return;
        case sysex_command::preset_export:
            bytes_count_ = 0;
            notify(preset_export_start_listener_);
            state_ = state::waiting_for_preset_export_data;
            return;
        case sysex_command::preset_import:
            bytes_count_ = 0;
            notify(preset_import_start_listener_);
            state_ = state::waiting_for_preset_import_data;
            return;
        // The listener that runs at the end is the one installed now, when
        // the command byte arrives, even if its slot is replaced meanwhile.
        case sysex_command::connection_request:
            return wait_for_end_then(connection_request_listener_);
        case sysex_command::connection_request_acked:
            return wait_for_end_then(connection_request_acked_listener_);
        case sysex_command::firmware_update_request:
            return wait_for_end_then(firmware_update_request_listener_);
        case sysex_command::firmware_update_request_acked:
            return wait_for_end_then(firmware_update_request_acked_listener_);
        case sysex_command::firmware_update_request_nacked:
            return wait_for_end_then(firmware_update_request_nacked_listener_);
        case sysex_command::firmware_update_succeeded:
            return wait_for_end_then(firmware_update_succeeded_listener_);
        case sysex_command::firmware_update_failed:
            return wait_for_end_then(firmware_update_failed_listener_);
        case sysex_command::preset_export_request_nacked:
            return wait_for_end_then(preset_export_request_nacked_listener_);
        case sysex_command::preset_import_succeeded:
            return wait_for_end_then(preset_import_succeeded_listener_);
        case sysex_command::preset_import_failed:
            return wait_for_end_then(preset_import_failed_listener_);
        }
        report(error::command_error);
    }

    void wait_for_end_then(const event_listener& listener)
    {
        const event_listener at_command_byte(listener);
        current_command_listener_ = at_command_byte;
        state_ = state::waiting_for_end;
    }

    void parse_if_waiting_for_crc_lsb(std::byte b)
    {
        parsed_crc_ = low_nibble(b);
        state_ = state::waiting_for_crc_msb;
    }

    void parse_if_waiting_for_crc_msb(std::byte b)
    {
        parsed_crc_
            = static_cast<std::uint8_t>(parsed_crc_ | ((std::to_integer<unsigned>(b) << 4) & 0xF0));
        bytes_count_ = 0;
        running_crc_ = 0;
        notify(firmware_update_start_listener_);
        state_ = state::waiting_for_firmware_update_data;
    }

    void parse_if_waiting_for_firmware_update_data(std::byte b)
    {
        // Over the nibble bytes as they travel, not the reassembled bytes.
        running_crc_ = crc8x_next(running_crc_, std::to_integer<std::uint8_t>(b));
        parse_data_helper(b, firmware_update_data_listener_);
    }

    void parse_if_waiting_for_preset_id_b0(std::byte b)
    {
        preset_id_ = low_nibble(b);
        state_ = state::waiting_for_preset_id_b1;
    }

    void parse_if_waiting_for_preset_id_bn(std::byte b, unsigned shift, state next)
    {
        preset_id_ = static_cast<std::uint16_t>(preset_id_ | (low_nibble(b) << shift));
        state_ = next;
    }

    void parse_if_waiting_for_preset_id_b3(std::byte b)
    {
        preset_id_ = static_cast<std::uint16_t>(preset_id_ | (low_nibble(b) << 12));
        // The number is read when the message ends, from the listener installed then.
        current_command_listener_
            = event_listener([this] { notify(preset_export_request_listener_, preset_id_); });
        state_ = state::waiting_for_end;
    }

    void parse_if_waiting_for_preset_import_data(std::byte b)
    {
        parse_data_helper(b, preset_import_data_listener_);
    }

    void parse_if_waiting_for_preset_export_data(std::byte b)
    {
        if (bytes_count_ == max_export_nibbles)
            return abandon(error::export_too_long);
        parse_data_helper(b, preset_export_data_listener_);
    }

    void parse_if_waiting_for_end(std::byte) { report(error::unexpected_data); }

    // Joins nibbles into buffer_: an even nibble is the low half of a byte, an
    // odd one its high half; a full buffer goes to the listener.
    void parse_data_helper(std::byte b, const data_listener& listener)
    {
        const std::size_t i = bytes_block_index();
        if (i % 2 == 0)
            buffer_[i / 2] = b & std::byte{0x0F};
        else
            buffer_[i / 2] |= (b << 4) & std::byte{0xF0};
        ++bytes_count_;
        if (bytes_block_index() == 0)
            notify(listener, zentorix::writable_byte_span(buffer_.data(), BufferSize));
    }

    // parse_data_helper over a run of bytes, with the count and the CRC kept
    // out of memory between bytes. Stops early when a listener has ended or
    // restarted the message. A section that would go on past max_nibbles
    // (only an export has a limit) is abandoned as too long; the limit is
    // checked once per run, not per byte.
    template <bool WithCrc>
    const std::byte* parse_data_run(const std::byte* p, const std::byte* end,
        const data_listener& listener, std::size_t max_nibbles = no_limit)
    {
        const state section = state_;
        std::size_t count = bytes_count_;
        std::uint8_t crc = running_crc_;
        const std::size_t room = max_nibbles - count;
        const std::byte* const stop = std::size_t(end - p) > room ? p + room : end;
        while (p != stop) {
            const std::byte b = *p++;
            if constexpr (WithCrc)
                crc = crc8x_next(crc, std::to_integer<std::uint8_t>(b));
            const std::size_t i = count % (2 * BufferSize);
            if (i % 2 == 0)
                buffer_[i / 2] = b & std::byte{0x0F};
            else
                buffer_[i / 2] |= (b << 4) & std::byte{0xF0};
            ++count;
            if (count % (2 * BufferSize) == 0) {
                bytes_count_ = count;
                if constexpr (WithCrc)
                    running_crc_ = crc;
                notify(listener, zentorix::writable_byte_span(buffer_.data(), BufferSize));
                if (state_ != section)
                    return p;
            }
        }
        bytes_count_ = count;
        if constexpr (WithCrc)
            running_crc_ = crc;
        if (p != end)
            abandon(error::export_too_long);
        return p;
    }

    // Hands on what a data section left in the buffer. After an odd number of
    // nibbles the last byte holds its low nibble alone.
    void flush(const data_listener& listener)
    {
        const std::size_t i = bytes_block_index();
        if (i != 0)
            notify(listener, zentorix::writable_byte_span(buffer_.data(), (i + 1) / 2));
    }

    std::array<std::byte, BufferSize> buffer_;
    std::size_t bytes_count_ = 0;
    state state_ = state::disabled;

    event_listener connection_request_listener_;
    event_listener connection_request_acked_listener_;
    event_listener firmware_update_request_listener_;
    event_listener firmware_update_request_acked_listener_;
    event_listener firmware_update_request_nacked_listener_;
    event_listener firmware_update_start_listener_;
    data_listener firmware_update_data_listener_;
    event_listener firmware_update_end_listener_;
    event_listener firmware_update_succeeded_listener_;
    event_listener firmware_update_failed_listener_;
    preset_id_listener preset_export_request_listener_;
    event_listener preset_export_request_nacked_listener_;
    event_listener preset_export_start_listener_;
    data_listener preset_export_data_listener_;
    event_listener preset_export_end_listener_;
    event_listener preset_import_start_listener_;
    data_listener preset_import_data_listener_;
    event_listener preset_import_end_listener_;
    event_listener preset_import_succeeded_listener_;
    event_listener preset_import_failed_listener_;
    error_listener error_listener_;
    interrupted_listener message_interrupted_listener_;

    event_listener current_command_listener_;
    std::uint16_t preset_id_ = 0;
    std::uint8_t parsed_crc_ = 0;
    std::uint8_t running_crc_ = 0;
    // The command of the message being parsed, once its byte has arrived.
    sysex_command command_ = sysex_command::connection_request;
};

// The device protocol parser of the program: every reassembled byte is
// handed on at once.
using sysex_parser = sysex_parser_buffered<1>;
