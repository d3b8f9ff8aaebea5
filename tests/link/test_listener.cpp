// The listener type carries every parser event. These tests pin down what the
// parsers rely on: an empty listener is a harmless no-op, replacing a callable
// destroys the old one before the new one moves in, copies are independent,
// and a callable that does not fit inline is refused when the program is built.
#include "test_main.h"

#include "sorvex_gui/connect/sysex_parser.h"
#include "zentorix/midi_parser_buffered.h"
#include "zentorix/private/external/inplace_function.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using zentorix::priv::external::stdext::inplace_function;
using listener = inplace_function<void()>;

// Logs its copies, moves and destructions, and counts live instances.
struct tracer {
    std::vector<std::string>* log;
    int* alive;
    char name;

    tracer(std::vector<std::string>* l, int* a, char n)
        : log(l)
        , alive(a)
        , name(n)
    {
        ++*alive;
    }
    tracer(const tracer& o)
        : log(o.log)
        , alive(o.alive)
        , name(o.name)
    {
        ++*alive;
        log->push_back(std::string("copy ") + name);
    }
    tracer(tracer&& o) noexcept
        : log(o.log)
        , alive(o.alive)
        , name(o.name)
    {
        ++*alive;
        log->push_back(std::string("move ") + name);
    }
    ~tracer()
    {
        --*alive;
        log->push_back(std::string("destroy ") + name);
    }
    // Whatever the slot passes is ignored.
    template <typename... Args> void operator()(Args&&...) const
    {
        log->push_back(std::string("call ") + name);
    }
};
static_assert(sizeof(tracer) <= 32);

using midi = zentorix::midi_parser_buffered<1000>;

// What does not fit is refused at build time: the constructor does not exist.
struct exactly_capacity {
    std::array<char, 32> bytes;
    void operator()() const { }
};
struct one_byte_too_big {
    std::array<char, 33> bytes;
    void operator()() const { }
};
struct alignas(2 * alignof(std::max_align_t)) over_aligned {
    char c;
    void operator()() const { }
};
struct move_only {
    move_only() = default;
    move_only(move_only&&) = default;
    move_only(const move_only&) = delete;
    void operator()() const { }
};
static_assert(std::is_constructible_v<listener, exactly_capacity>);
static_assert(!std::is_constructible_v<listener, one_byte_too_big>);
static_assert(!std::is_constructible_v<listener, over_aligned>);
static_assert(!std::is_constructible_v<listener, move_only>);
static_assert(!std::is_constructible_v<listener, int>, "not callable");
static_assert(!std::is_constructible_v<inplace_function<void(int)>, void (*)(std::string)>,
    "wrong arguments");
static_assert(std::is_constructible_v<inplace_function<void(int)>, void (*)(long)>);
static_assert(alignof(listener) == alignof(std::max_align_t));
static_assert(sizeof(listener) == 32 + alignof(std::max_align_t));

} // namespace

class test_listener : public QObject {
    Q_OBJECT

private slots:
    void empty_listeners_do_nothing()
    {
        // Every signature in use may be called while empty.
        std::byte bytes[2]{};
        inplace_function<void()>{}();
        inplace_function<void(zentorix::writable_byte_span)>{}(zentorix::writable_byte_span(bytes));
        inplace_function<void(zentorix::byte_span)>{}(zentorix::byte_span(bytes));
        inplace_function<void(std::byte, std::byte, std::byte)>{}(bytes[0], bytes[1], bytes[0]);
        inplace_function<void(std::uint16_t)>{}(7);
        inplace_function<void(sysex_parser::error)>{}(sysex_parser::error::unexpected_end);
        inplace_function<void(midi::system_message_0_bytes)>{}(
            midi::system_message_0_bytes::tune_request);
        inplace_function<void(midi::voice_message_1_byte, std::uint8_t, std::byte)>{}(
            midi::voice_message_1_byte::program_change, 1, bytes[0]);
        inplace_function<void(midi::voice_message_2_bytes, std::uint8_t, std::byte, std::byte)>{}(
            midi::voice_message_2_bytes::note_on_event, 1, bytes[0], bytes[1]);

        // Emptiness is also what a copy of an empty listener and a listener
        // overwritten with an empty one have.
        int calls = 0;
        listener l([&calls] { ++calls; });
        listener empty;
        listener copy_of_empty(empty);
        copy_of_empty();
        l = empty;
        l();
        QCOMPARE(calls, 0);
    }

    void old_callable_is_destroyed_before_the_new_one_moves_in()
    {
        std::vector<std::string> log;
        int alive = 0;
        {
            listener slot(tracer(&log, &alive, 'A'));
            listener b(tracer(&log, &alive, 'B'));
            log.clear();
            slot = b; // b is copied into the by-value argument first
            QCOMPARE(log, (std::vector<std::string>{"copy B", "destroy A", "move B", "destroy B"}));
            // The slot's B and b's own B: the argument ended empty.
            QCOMPARE(alive, 2);
            log.clear();
            slot();
            QCOMPARE(log, std::vector<std::string>{"call B"});
        }
        QCOMPARE(alive, 0);
    }

    void installing_twice_keeps_only_the_second()
    {
        std::vector<std::string> log;
        int alive = 0;
        zentorix::midi_parser_buffered<4> parser;
        parser.set_sysex_end_listener(tracer(&log, &alive, 'A'));
        parser.set_sysex_end_listener(tracer(&log, &alive, 'B'));
        QCOMPARE(alive, 1);
        log.clear();
        for (const int b : {0xF0, 0x01, 0x02, 0x03, 0xF7})
            parser.parse(std::byte(b));
        // The parser calls a copy of the slot, so B is copied, called, dropped.
        QCOMPARE(log, (std::vector<std::string>{"copy B", "call B", "destroy B"}));
    }

    void copies_are_independent()
    {
        QString calls;
        listener a([&calls] { calls += 'A'; });
        listener copy(a);
        a = listener([&calls] { calls += 'B'; });
        copy();
        a();
        QCOMPARE(calls, QStringLiteral("AB"));

        // State travels with the copy and is not shared afterwards.
        std::vector<int> seen;
        inplace_function<void()> counter([&seen, n = 0]() mutable { seen.push_back(++n); });
        counter();
        inplace_function<void()> copy_of_counter(counter);
        counter();
        copy_of_counter();
        copy_of_counter();
        QCOMPARE(seen, (std::vector<int>{1, 2, 2, 3}));
    }

    void results_and_arguments_pass_through()
    {
        inplace_function<int(int, std::string&)> f([](int x, std::string& s) {
            s += "!";
            return x * 2;
        });
        std::string s = "hi";
        QCOMPARE(f(21, s), 42);
        QCOMPARE(s, std::string("hi!"));
        QCOMPARE(inplace_function<int(int)>()(5), 0);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_listener)
#include "test_listener.moc"
