#pragma once

#include "zentorix/byte_span.h"
#include "zentorix/private/external/inplace_function.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace zentorix {

// How a system-exclusive message ended: with its End of Exclusive byte F7, or
// cut short by any other status byte (real-time bytes never end one).
enum class sysex_ending : int { complete = 0, interrupted = 1 };

// Splits a MIDI 1.0 byte stream into messages. Channel voice messages keep
// running status; system-exclusive messages are reported as a start with the
// three bytes after F0, data in spans of at most SysexBufferSize bytes, and an
// end that tells whether F7 ended the message. Real-time bytes are passed over
// wherever they appear; everything else the parser does not know is dropped
// without a report.
//
// Not re-entrant: a listener must not feed the parser that called it, since
// the interrupted call stores the state it computed when it returns.
template <std::size_t SysexBufferSize> class midi_parser_buffered {
    static_assert(SysexBufferSize > 0, "the system-exclusive buffer needs room for a byte");

public:
    enum class system_message_0_bytes : int { tune_request = 0 };
    enum class voice_message_1_byte : int { program_change = 0, channel_pressure = 1 };
    enum class voice_message_2_bytes : int {
        note_off_event = 0,
        note_on_event = 1,
        polyphonic_key_pressure = 2,
        control_change = 3,
        pitch_bend_change = 4,
    };

    static constexpr std::byte note_off_event_nibble{0x8};
    static constexpr std::byte note_on_event_nibble{0x9};
    static constexpr std::byte polyphonic_key_pressure_nibble{0xA};
    static constexpr std::byte control_change_nibble{0xB};
    static constexpr std::byte program_change_nibble{0xC};
    static constexpr std::byte channel_pressure_nibble{0xD};
    static constexpr std::byte pitch_bend_change_nibble{0xE};
    static constexpr std::byte sysex_start_byte{0xF0};
    static constexpr std::byte sysex_end_byte{0xF7};
    static constexpr std::byte tune_request_byte{0xF6};

    struct waiting_status { };
    struct voice_message_1_byte_waiting_1st {
        voice_message_1_byte status;
        std::uint8_t channel;
    };
    struct voice_message_2_bytes_waiting_1st {
        voice_message_2_bytes status;
        std::uint8_t channel;
    };
    struct voice_message_2_bytes_waiting_2nd {
        voice_message_2_bytes status;
        std::uint8_t channel;
        std::byte first;
    };
    struct sysex_message_waiting_1st { };
    struct sysex_message_waiting_2nd {
        std::byte b1;
    };
    struct sysex_message_waiting_3rd {
        std::byte b1;
        std::byte b2;
    };
    struct sysex_message_waiting_data {
        std::size_t bytes_read; // data bytes now in buffer_
    };

    using state_type = std::variant<waiting_status, voice_message_1_byte_waiting_1st,
        voice_message_2_bytes_waiting_1st, voice_message_2_bytes_waiting_2nd,
        sysex_message_waiting_1st, sysex_message_waiting_2nd, sysex_message_waiting_3rd,
        sysex_message_waiting_data>;

    template <typename Signature>
    using listener = priv::external::stdext::inplace_function<Signature>;

    using system_message_0_bytes_listener = listener<void(system_message_0_bytes)>;
    using voice_message_1_byte_listener
        = listener<void(voice_message_1_byte, std::uint8_t, std::byte)>;
    using voice_message_2_bytes_listener
        = listener<void(voice_message_2_bytes, std::uint8_t, std::byte, std::byte)>;
    using sysex_start_listener = listener<void(std::byte, std::byte, std::byte)>;
    using sysex_data_listener = listener<void(byte_span)>;
    using sysex_end_listener = listener<void(sysex_ending)>;

    midi_parser_buffered() { }

    // Feeds one byte; every listener it triggers runs before this returns.
    void parse(std::byte b)
    {
        // A real-time byte may come between any two bytes of any message and
        // changes nothing, whatever the state.
        if (is_realtime(b))
            return;
        // Nearly every byte is a data byte of a system-exclusive message: that
        // transition is taken here directly rather than through the visit.
        if (auto* data = std::get_if<sysex_message_waiting_data>(&state_)) {
            if (!is_status(b) && data->bytes_read + 1 < SysexBufferSize) {
                buffer_[data->bytes_read++] = b;
                return;
            }
        }
        state_ = std::visit([this, b](const auto& state) { return this->next(state, b); }, state_);
    }

    // Forgets a message in progress without reporting it, as though the
    // parser had just been made. Listeners stay installed.
    void reset() noexcept { state_ = waiting_status{}; }

    template <typename F> void set_system_message_0_bytes_listener(F&& f)
    {
        system_message_0_bytes_listener_ = system_message_0_bytes_listener(std::forward<F>(f));
    }
    template <typename F> void set_voice_message_1_byte_listener(F&& f)
    {
        voice_message_1_byte_listener_ = voice_message_1_byte_listener(std::forward<F>(f));
    }
    template <typename F> void set_voice_message_2_bytes_listener(F&& f)
    {
        voice_message_2_bytes_listener_ = voice_message_2_bytes_listener(std::forward<F>(f));
    }
    template <typename F> void set_sysex_start_listener(F&& f)
    {
        sysex_start_listener_ = sysex_start_listener(std::forward<F>(f));
    }
    template <typename F> void set_sysex_data_listener(F&& f)
    {
        sysex_data_listener_ = sysex_data_listener(std::forward<F>(f));
    }
    template <typename F> void set_sysex_end_listener(F&& f)
    {
        sysex_end_listener_ = sysex_end_listener(std::forward<F>(f));
    }

    static constexpr bool is_masked(std::byte b, std::byte mask) noexcept
    {
        return (b & mask) == mask;
    }
    static constexpr bool is_status(std::byte b) noexcept { return is_masked(b, std::byte{0x80}); }
    static constexpr bool is_realtime(std::byte b) noexcept
    {
        return is_masked(b, std::byte{0xF8});
    }
    static constexpr std::byte get_nibble(std::byte b) noexcept { return b >> 4; }
    static constexpr std::uint8_t get_channel(std::byte b) noexcept
    {
        return std::to_integer<std::uint8_t>(b & std::byte{0x0F});
    }
    static constexpr bool is_note_off_event(std::byte b) noexcept
    {
        return get_nibble(b) == note_off_event_nibble;
    }
    static constexpr bool is_note_on_event(std::byte b) noexcept
    {
        return get_nibble(b) == note_on_event_nibble;
    }
    static constexpr bool is_polyphonic_key_pressure(std::byte b) noexcept
    {
        return get_nibble(b) == polyphonic_key_pressure_nibble;
    }
    static constexpr bool is_control_change(std::byte b) noexcept
    {
        return get_nibble(b) == control_change_nibble;
    }
    static constexpr bool is_program_change(std::byte b) noexcept
    {
        return get_nibble(b) == program_change_nibble;
    }
    static constexpr bool is_channel_pressure(std::byte b) noexcept
    {
        return get_nibble(b) == channel_pressure_nibble;
    }
    static constexpr bool is_pitch_bend_change(std::byte b) noexcept
    {
        return get_nibble(b) == pitch_bend_change_nibble;
    }
    static constexpr bool is_tune_request(std::byte b) noexcept { return b == tune_request_byte; }
    static constexpr bool is_sysex_start(std::byte b) noexcept { return b == sysex_start_byte; }

    static constexpr std::optional<system_message_0_bytes> parse_supported_system_message_0_bytes(
        std::byte b) noexcept
    {
        if (is_tune_request(b))
            return system_message_0_bytes::tune_request;
        return std::nullopt;
    }
    static constexpr std::optional<std::pair<voice_message_1_byte, std::uint8_t>>
    parse_supported_voice_message_1_byte(std::byte b) noexcept
    {
        if (is_program_change(b))
            return std::pair{voice_message_1_byte::program_change, get_channel(b)};
        if (is_channel_pressure(b))
            return std::pair{voice_message_1_byte::channel_pressure, get_channel(b)};
        return std::nullopt;
    }
    static constexpr std::optional<std::pair<voice_message_2_bytes, std::uint8_t>>
    parse_supported_voice_message_2_bytes(std::byte b) noexcept
    {
        if (is_note_off_event(b))
            return std::pair{voice_message_2_bytes::note_off_event, get_channel(b)};
        if (is_note_on_event(b))
            return std::pair{voice_message_2_bytes::note_on_event, get_channel(b)};
        if (is_polyphonic_key_pressure(b))
            return std::pair{voice_message_2_bytes::polyphonic_key_pressure, get_channel(b)};
        if (is_control_change(b))
            return std::pair{voice_message_2_bytes::control_change, get_channel(b)};
        if (is_pitch_bend_change(b))
            return std::pair{voice_message_2_bytes::pitch_bend_change, get_channel(b)};
        return std::nullopt;
    }

private:
    template <typename Listener, typename... Args>
    static void notify(const Listener& l, Args&&... args)
    {
        priv::external::stdext::call_copy(l, std::forward<Args>(args)...);
    }

    // What waiting_status makes of a status byte.
    state_type next_for_status(std::byte s)
    {
        if (auto message = parse_supported_system_message_0_bytes(s)) {
            notify(system_message_0_bytes_listener_, *message);
            return waiting_status{};
        }
        if (auto voice = parse_supported_voice_message_1_byte(s))
            return voice_message_1_byte_waiting_1st{voice->first, voice->second};
        if (auto voice = parse_supported_voice_message_2_bytes(s))
            return voice_message_2_bytes_waiting_1st{voice->first, voice->second};
        if (is_sysex_start(s))
            return sysex_message_waiting_1st{};
        return waiting_status{};
    }

    // What a status byte other than a real-time byte does to a message in
    // progress (data bytes are the state's own business): it abandons the
    // message and is handled as though nothing had been going on.
    state_type next_if_unexpected_status(std::byte status) { return next_for_status(status); }

    state_type next(const waiting_status&, std::byte b)
    {
        if (!is_status(b))
            return waiting_status{};
        return next_for_status(b);
    }

    state_type next(const voice_message_1_byte_waiting_1st& s, std::byte b)
    {
        if (is_status(b))
            return next_if_unexpected_status(b);
        notify(voice_message_1_byte_listener_, s.status, s.channel, b);
        return s;
    }

    state_type next(const voice_message_2_bytes_waiting_1st& s, std::byte b)
    {
        if (is_status(b))
            return next_if_unexpected_status(b);
        return voice_message_2_bytes_waiting_2nd{s.status, s.channel, b};
    }

    state_type next(const voice_message_2_bytes_waiting_2nd& s, std::byte b)
    {
        if (is_status(b))
            return next_if_unexpected_status(b);
        notify(voice_message_2_bytes_listener_, s.status, s.channel, s.first, b);
        return voice_message_2_bytes_waiting_1st{s.status, s.channel};
    }

    state_type next(const sysex_message_waiting_1st&, std::byte b)
    {
        if (is_status(b))
            return next_if_unexpected_status(b);
        return sysex_message_waiting_2nd{b};
    }

    state_type next(const sysex_message_waiting_2nd& s, std::byte b)
    {
        if (is_status(b))
            return next_if_unexpected_status(b);
        return sysex_message_waiting_3rd{s.b1, b};
    }

    state_type next(const sysex_message_waiting_3rd& s, std::byte b)
    {
        if (is_status(b))
            return next_if_unexpected_status(b);
        notify(sysex_start_listener_, s.b1, s.b2, b);
        return sysex_message_waiting_data{0};
    }

    state_type next(const sysex_message_waiting_data& s, std::byte b)
    {
        if (!is_status(b)) {
            buffer_[s.bytes_read] = b;
            if (s.bytes_read + 1 < SysexBufferSize)
                return sysex_message_waiting_data{s.bytes_read + 1};
            notify(sysex_data_listener_, byte_span(buffer_.data(), SysexBufferSize));
            return sysex_message_waiting_data{0};
        }
        // Any status byte ends the message, F7 or not: hand on what is
        // buffered, end it, then treat the byte in its own right.
        if (s.bytes_read > 0)
            notify(sysex_data_listener_, byte_span(buffer_.data(), s.bytes_read));
        notify(sysex_end_listener_,
            b == sysex_end_byte ? sysex_ending::complete : sysex_ending::interrupted);
        return next_for_status(b);
    }

    state_type state_{waiting_status{}};
    system_message_0_bytes_listener system_message_0_bytes_listener_;
    voice_message_1_byte_listener voice_message_1_byte_listener_;
    voice_message_2_bytes_listener voice_message_2_bytes_listener_;
    sysex_start_listener sysex_start_listener_;
    sysex_data_listener sysex_data_listener_;
    sysex_end_listener sysex_end_listener_;
    std::array<std::byte, SysexBufferSize> buffer_;
};

} // namespace zentorix
