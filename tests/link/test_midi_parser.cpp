// The MIDI byte parser turns the instrument's byte stream into messages. Each
// row is a byte stream and the events it must give; every row is also fed with
// a real-time byte after every byte, which must change nothing.
#include "test_main.h"

#include "event_log.h"

#include "zentorix/midi_parser_buffered.h"

using link_test::event_log;
using link_test::hex;

namespace {

using parser_t = zentorix::midi_parser_buffered<1000>;

// Builds n data bytes counting up from `from` and wrapping at 0x80, so none of them is ever a
// status byte; for example n=3, from=0x7F gives 7F 00 01.
QByteArray counting_bytes(int n, int from = 0)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char((from + i) % 0x80));
    return out;
}

// Writes bytes as uppercase hex pairs split by spaces, the form the expected event strings use,
// such as "00 3F 5A".
QString spaced_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Each call gets a new parser and log, so no state from one row or one run can reach the next; the
// events come back in the order they were logged.
QStringList feed(const QByteArray& bytes)
{
    parser_t parser;
    event_log log;
    log.install(parser);
    for (const char c : bytes)
        parser.parse(std::byte(static_cast<unsigned char>(c)));
    return log.events;
}

// Puts one real-time byte before every byte, cycling F8 FE FA FF, and one more F8 at the end; "90
// 3c" becomes F8 90 FE 3C F8, so the output is 2n+1 bytes long.
QByteArray with_realtime_between(const QByteArray& bytes)
{
    static const char realtime[] = {char(0xF8), char(0xFE), char(0xFA), char(0xFF)};
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        out.append(realtime[i % 4]);
        out.append(bytes[i]);
    }
    out.append(char(0xF8));
    return out;
}

} // namespace

class test_midi_parser : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a byte stream with the exact event list it must give; an empty list means the
    // stream must give no event at all.
    void events_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("sysex with two data bytes")
            << hex("f0 01 02 03 04 05 f7")
            << QStringList{"sysex_start 01 02 03", "sysex_data 04 05", "sysex_end"};
        QTest::newRow("sysex without data")
            << hex("f0 01 02 03 f7") << QStringList{"sysex_start 01 02 03", "sysex_end"};
        // F0 with fewer than three header bytes before F7 (two, none, then one here) gives neither
        // a start nor an end.
        QTest::newRow("sysex too short") << hex("f0 01 02 f7 f0 f7 f0 01 f7") << QStringList{};
        QTest::newRow("data before any status is ignored")
            << hex("01 02 03 f0 01 02 03 04 f7")
            << QStringList{"sysex_start 01 02 03", "sysex_data 04", "sysex_end"};
        QTest::newRow("F7 outside a message") << hex("f7 f7 01") << QStringList{};

        // Span boundaries: exactly full buffers go out as they fill, the rest
        // at the end, and no empty span is ever sent.
        const QByteArray head = hex("f0 00 3f 5a");
        // The sizes sit on either side of the parser's 1000-byte buffer; 2001 bytes give data
        // spans of 1000, 1000 and 1, while 1000 gives a single span and no empty span after it.
        for (const int n : {999, 1000, 1001, 1999, 2000, 2001}) {
            const QByteArray data = counting_bytes(n);
            QStringList events{"sysex_start 00 3F 5A"};
            for (int at = 0; at < n; at += 1000)
                events << "sysex_data " + spaced_hex(data.mid(at, 1000));
            events << "sysex_end";
            QTest::newRow(qPrintable(QStringLiteral("%1 data bytes").arg(n)))
                << head + data + hex("f7") << events;
        }

        QTest::newRow("note on with running status")
            << hex("90 3c 40 3c 00") << QStringList{"note_on ch0 3C 40", "note_on ch0 3C 00"};
        QTest::newRow("program change with running status")
            << hex("c5 10 11") << QStringList{"program_change ch5 10", "program_change ch5 11"};
        // The channel is the status byte's low nibble, so EF is pitch_bend on ch15; DD, a channel
        // pressure, takes just one data byte.
        QTest::newRow("two-byte messages of every kind")
            << hex("81 01 02 a2 03 04 b3 05 06 ef 07 08 dd 09")
            << QStringList{"note_off ch1 01 02", "polyphonic_key_pressure ch2 03 04",
                   "control_change ch3 05 06", "pitch_bend ch15 07 08", "channel_pressure ch13 09"};
        // The lone 3C after 90 never becomes a note, because 80 starts a new message and takes 01
        // 02 as its own.
        QTest::newRow("half a note then another status")
            << hex("90 3c 80 01 02") << QStringList{"note_off ch0 01 02"};
        // F6 leaves no running status behind, so 40 41 after it give nothing.
        QTest::newRow("tune request abandons a note and cancels running status")
            << hex("90 3c f6 40 41") << QStringList{"tune_request"};
        QTest::newRow("system common bytes are dropped")
            << hex("f1 01 f2 01 02 f3 01 f4 f5 02") << QStringList{};
        QTest::newRow("voice status cuts a sysex short")
            << hex("f0 00 3f 5a 01 02 80 3c 40")
            << QStringList{"sysex_start 00 3F 5A", "sysex_data 01 02", "sysex_interrupted",
                   "note_off ch0 3C 40"};
        QTest::newRow("sysex start cuts a sysex short and starts the next")
            << hex("f0 00 3f 5a 01 f0 00 21 09 f7")
            << QStringList{"sysex_start 00 3F 5A", "sysex_data 01", "sysex_interrupted",
                   "sysex_start 00 21 09", "sysex_end"};
        // F1 cuts the first sysex short and its 02 is dropped; F5 then cuts the second sysex short
        // in the same way.
        QTest::newRow("system common bytes cut a sysex short")
            << hex("f0 00 3f 5a 01 f1 02 f0 00 3f 5a f5")
            << QStringList{"sysex_start 00 3F 5A", "sysex_data 01", "sysex_interrupted",
                   "sysex_start 00 3F 5A", "sysex_interrupted"};
        // A status byte before the three header bytes are complete drops the sysex without a start
        // or an interrupted event.
        QTest::newRow("a status byte before the third byte drops the sysex")
            << hex("f0 00 3f 90 3c 40") << QStringList{"note_on ch0 3C 40"};
        // The full buffer is sent as soon as it fills, so the interruption that follows comes
        // without an empty span before it.
        QTest::newRow("a full buffer then a tune request")
            << head + counting_bytes(1000) + hex("f6")
            << QStringList{"sysex_start 00 3F 5A", "sysex_data " + spaced_hex(counting_bytes(1000)),
                   "sysex_interrupted", "tune_request"};
    }

    void events()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        // Each row has to give the same events both plain and with real-time bytes mixed in.
        QCOMPARE(feed(bytes), events);
        QCOMPARE(feed(with_realtime_between(bytes)), events);
    }

    void continues_after_a_message_of_any_length()
    {
        // A long message followed by a short one: nothing of the first may
        // leak into the second.
        const QByteArray stream
            = hex("f0 00 3f 5a") + counting_bytes(2500) + hex("f7 f0 00 3f 5a 01 f7");
        const QStringList events = feed(stream);
        QCOMPARE(events.mid(events.size() - 3),
            (QStringList{"sysex_start 00 3F 5A", "sysex_data 01", "sysex_end"}));
    }

    void reset_forgets_a_message_in_progress()
    {
        parser_t parser;
        event_log log;
        log.install(parser);
        for (const char c : hex("f0 00 3f 5a 01 02"))
            parser.parse(std::byte(static_cast<unsigned char>(c)));
        // After a reset the first message's pending 01 02 are never sent, and no interrupted event
        // is logged for it.
        parser.reset();
        for (const char c : hex("f0 00 3f 5a 03 f7"))
            parser.parse(std::byte(static_cast<unsigned char>(c)));
        QCOMPARE(log.events,
            (QStringList{
                "sysex_start 00 3F 5A", "sysex_start 00 3F 5A", "sysex_data 03", "sysex_end"}));
    }

    void a_listener_may_replace_itself_while_it_runs()
    {
        // The window re-registers its listeners from inside message boxes that
        // listeners open; the running callable must survive its replacement.
        parser_t parser;
        QStringList seen;
        struct replacing {
            parser_t* parser;
            QStringList* seen;
            int tag;
            void operator()(zentorix::sysex_ending) const
            {
                // The new listener is installed before the old one logs its own tag, so the old
                // callable still reads its members after being replaced; the expected "1", "2"
                // shows that each message reaches the listener installed at that time.
                parser->set_sysex_end_listener(replacing{parser, seen, tag + 1});
                seen->append(QString::number(tag));
            }
        };
        parser.set_sysex_end_listener(replacing{&parser, &seen, 1});
        for (const char c : hex("f0 01 02 03 f7 f0 01 02 03 f7"))
            parser.parse(std::byte(static_cast<unsigned char>(c)));
        QCOMPARE(seen, (QStringList{"1", "2"}));
    }
};

SORVEX_TEST_GUILESS_MAIN(test_midi_parser)
#include "test_midi_parser.moc"
