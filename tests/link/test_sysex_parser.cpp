// The device protocol parser decodes the bodies of the instrument's messages.
// Each row gives the bytes after F0 00 3F 5A and the events they must give;
// "|" in the expected events marks where the message ends, so a listener that
// runs at the command byte instead of the end shows up.
#include "test_main.h"

#include "event_log.h"

#include "preset.pb.h"
#include "sorvex_gui/connect/sysex_parser.h"
#include "sorvex_gui/paths.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <cstdlib>
#include <limits>
#include <string>

using link_test::event_log;
using link_test::hex;

namespace {

// Feeds the body one byte at a time, or in spans of `span` bytes the way the
// glue hands on what the MIDI parser collected.
void feed(sysex_parser& parser, const QByteArray& body, int span = 0)
{
    // QByteArray stores plain chars, so the body is viewed as std::byte without copying in order
    // to match what parse() takes.
    const auto* bytes = reinterpret_cast<const std::byte*>(body.constData());
    // A span of 0 means byte by byte, which exercises the per-byte state changes rather than the
    // span path.
    if (span == 0) {
        for (int i = 0; i < body.size(); ++i)
            parser.parse(bytes[i]);
    } else {
        // Each span is at most `span` bytes and the last one takes what is left: a 7-byte body
        // with span 3 is handed on as 3, 3 and 1 bytes.
        for (int at = 0; at < body.size(); at += span)
            parser.parse(zentorix::byte_span(
                bytes + at, std::size_t(std::min(span, int(body.size()) - at))));
    }
}

// The events of a message with this body, ended with F7 or cut short.
QStringList decode(
    const QByteArray& body, bool started = true, int span = 0, bool interrupted = false)
{
    // A fresh parser and log for every call, so no state from an earlier decode can leak into the
    // events compared.
    sysex_parser parser;
    event_log log;
    log.install(parser);
    // With `started` false the body arrives without sysex_start, which must leave the parser
    // ignoring it.
    if (started)
        parser.sysex_start();
    feed(parser, body, span);
    // The marker goes in after every body byte and before the end or interruption, so any event
    // logged from sysex_end or sysex_interrupted appears after "|".
    log.add(QStringLiteral("|"));
    if (interrupted)
        parser.sysex_interrupted();
    else
        parser.sysex_end();
    return log.events;
}

// Folds crc8x_next over the bytes starting from zero, so the tests can build firmware bodies whose
// CRC matches, or deliberately does not.
std::uint8_t crc_of(const QByteArray& bytes)
{
    std::uint8_t crc = 0;
    for (const char c : bytes)
        crc = sysex_parser::crc8x_next(crc, static_cast<std::uint8_t>(c));
    return crc;
}

// Sets every field of `m` to the value that encodes longest, with `repeats`
// elements in every repeated field.
void fill_at_widest(google::protobuf::Message& m, int repeats)
{
    using google::protobuf::FieldDescriptor;
    // The walk goes by reflection over the descriptor, so it covers every field of the schema,
    // including fields of nested messages, without naming them.
    const auto* d = m.GetDescriptor();
    const auto* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        const bool many = f->is_repeated();
        // Repeated fields get `repeats` elements and singular fields are set once.
        for (int k = 0; k < (many ? repeats : 1); ++k) {
            switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_FLOAT:
                // A protobuf float always takes four bytes, so any value is as wide as any other.
                many ? r->AddFloat(&m, f, 1.5f) : r->SetFloat(&m, f, 1.5f);
                break;
            case FieldDescriptor::CPPTYPE_UINT32: {
                // The largest uint32 needs the most varint bytes an unsigned 32-bit value can
                // take.
                const auto most = std::numeric_limits<std::uint32_t>::max();
                many ? r->AddUInt32(&m, f, most) : r->SetUInt32(&m, f, most);
                break;
            }
            case FieldDescriptor::CPPTYPE_INT32:
                // Negative numbers take ten bytes.
                many ? r->AddInt32(&m, f, -1) : r->SetInt32(&m, f, -1);
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                many ? r->AddBool(&m, f, true) : r->SetBool(&m, f, true);
                break;
            // Strings are as long as a name may be, filled with one repeated letter.
            case FieldDescriptor::CPPTYPE_STRING: {
                const std::string longest(std::size_t(sorvex_paths::max_name_bytes), 'W');
                many ? r->AddString(&m, f, longest) : r->SetString(&m, f, longest);
                break;
            }
            // Picks the enum value whose number has the largest magnitude, keeping the first on
            // ties, since a bigger magnitude needs more varint bytes.
            case FieldDescriptor::CPPTYPE_ENUM: {
                const auto* e = f->enum_type();
                const auto* widest = e->value(0);
                for (int v = 0; v < e->value_count(); ++v)
                    if (std::abs(e->value(v)->number()) > std::abs(widest->number()))
                        widest = e->value(v);
                many ? r->AddEnum(&m, f, widest) : r->SetEnum(&m, f, widest);
                break;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE:
                // Recurses with the same `repeats`, so each element of a repeated message field is
                // itself filled at its widest.
                fill_at_widest(many ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), repeats);
                break;
            // Any other field type fails the test and names the field, so a schema change that
            // adds another type is noticed rather than left unset.
            default:
                QFAIL(qPrintable(QStringLiteral("a field of another type: ")
                    + QString::fromStdString(f->full_name())));
            }
        }
    }
}

// A firmware update body: 00 04 05, the CRC nibbles, the data nibbles.
QByteArray firmware_body(const QByteArray& nibbles, std::uint8_t crc)
{
    // The CRC goes low nibble first: a CRC of 0xA2 is sent as 02 then 0A, ahead of the data
    // nibbles.
    return hex("00 04 05") + char(crc & 0x0F) + char(crc >> 4) + nibbles;
}

} // namespace

// Each test builds a parser, installs listeners (often through event_log), brackets bytes with
// sysex_start and sysex_end or sysex_interrupted, and compares the events in order.
class test_sysex_parser : public QObject {
    Q_OBJECT

private slots:
    void events_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("events");

        // These commands carry no data, so each gives two rows: the bare command, and the same
        // command with one extra byte.
        const struct {
            const char* byte;
            const char* event;
        } plain_commands[] = {
            {"00", "connection_request"},
            {"01", "connection_request_acked"},
            {"02", "firmware_update_request"},
            {"03", "firmware_update_request_acked"},
            {"04", "firmware_update_request_nacked"},
            {"06", "firmware_update_succeeded"},
            {"07", "firmware_update_failed"},
            {"09", "preset_export_request_nacked"},
            {"0c", "preset_import_succeeded"},
            {"0d", "preset_import_failed"},
        };
        for (const auto& c : plain_commands) {
            // The event follows "|": the command's listener runs at the message end, not when its
            // byte is read.
            QTest::newRow(c.event) << hex("00 04") + hex(c.byte) << QStringList{"|", c.event};
            // One byte past a data-less command is an error at once, and the end then reports
            // unexpected_end instead of the command's event.
            QTest::newRow(qPrintable(QStringLiteral("%1 with a byte too many").arg(c.event)))
                << hex("00 04") + hex(c.byte) + hex("00")
                << QStringList{"error unexpected_data", "|", "error unexpected_end"};
        }

        // The first body byte must be the device id and the second the model id; either mismatch
        // stops parsing until the next start.
        QTest::newRow("wrong device")
            << hex("01 04 01") << QStringList{"error device_id_error", "|", "error unexpected_end"};
        QTest::newRow("wrong model")
            << hex("00 05 01") << QStringList{"error model_id_error", "|", "error unexpected_end"};
        QTest::newRow("unknown command")
            << hex("00 04 0e") << QStringList{"error command_error", "|", "error unexpected_end"};
        // 7f is a valid data byte but no command, and the bytes after it are ignored.
        QTest::newRow("highest data byte as command") << hex(
            "00 04 7f 01 02") << QStringList{"error command_error", "|", "error unexpected_end"};
        QTest::newRow("end before the command")
            << hex("00 04") << QStringList{"|", "error unexpected_end"};
        QTest::newRow("empty body") << QByteArray() << QStringList{"|", "error unexpected_end"};

        // The four slot nibbles come low first: 01 02 03 04 builds 0x4321.
        QTest::newRow("export request")
            << hex("00 04 08 01 02 03 04") << QStringList{"|", "preset_export_request 4321"};
        // 0f 0f 00 00 builds 0x00FF, the slot 255.
        QTest::newRow("export request for slot 255")
            << hex("00 04 08 0f 0f 00 00") << QStringList{"|", "preset_export_request 00FF"};
        // Only the low four bits of each byte count, so 71 52 33 14 gives the same number as 01 02
        // 03 04.
        QTest::newRow("export request, high bits of nibbles ignored")
            << hex("00 04 08 71 52 33 14") << QStringList{"|", "preset_export_request 4321"};
        // A request with a missing nibble gives no request event, only the end error.
        QTest::newRow("export request with three nibbles")
            << hex("00 04 08 01 02 03") << QStringList{"|", "error unexpected_end"};
        QTest::newRow("export request with five nibbles")
            << hex("00 04 08 01 02 03 04 05")
            << QStringList{"error unexpected_data", "|", "error unexpected_end"};

        // Nibble pairs come low first: 05 0a makes A5 and 0f 00 makes 0F; the end listener runs
        // only after the marker.
        QTest::newRow("export") << hex("00 04 0a 05 0a 0f 00")
                                << QStringList{"preset_export_start", "preset_export_data A5",
                                       "preset_export_data 0F", "|", "preset_export_end"};
        // A lost nibble would leave the last byte wrong: the export is refused
        // as one cut short is, not completed with half a byte.
        QTest::newRow("export with an odd nibble count")
            << hex("00 04 0a 05 0a 03")
            << QStringList{"preset_export_start", "preset_export_data A5", "|",
                   "message_interrupted 0a", "error odd_nibble_count"};
        // With one nibble no whole byte can be made, so no data event comes before the refusal.
        QTest::newRow("export of one nibble")
            << hex("00 04 0a 03")
            << QStringList{
                   "preset_export_start", "|", "message_interrupted 0a", "error odd_nibble_count"};
        // An export with no data still starts and ends normally.
        QTest::newRow("empty export")
            << hex("00 04 0a") << QStringList{"preset_export_start", "|", "preset_export_end"};
        // Import pairs nibbles as export does, but a trailing lone nibble is handed on at the end
        // as a byte with a zero high nibble: 72 gives 02 after the marker, with its high bits
        // ignored.
        QTest::newRow("import") << hex("00 04 0b 08 00 05 00 72")
                                << QStringList{"preset_import_start", "preset_import_data 08",
                                       "preset_import_data 05", "|", "preset_import_data 02",
                                       "preset_import_end"};

        // These pair into the bytes 21, FF and 70, and their CRC is taken over the nibble bytes
        // themselves.
        const QByteArray nibbles = hex("01 02 0f 0f 00 07");
        QTest::newRow("firmware with a matching CRC")
            << firmware_body(nibbles, crc_of(nibbles))
            << QStringList{"firmware_update_start", "firmware_update_data 21",
                   "firmware_update_data FF", "firmware_update_data 70", "|",
                   "firmware_update_end"};
        // As with import, the lone last nibble 0f is flushed at the end as 0F before
        // firmware_update_end.
        QTest::newRow("firmware with an odd nibble count")
            << firmware_body(hex("01 02 0f"), crc_of(hex("01 02 0f")))
            << QStringList{"firmware_update_start", "firmware_update_data 21", "|",
                   "firmware_update_data 0F", "firmware_update_end"};
        // XOR with 0x10 flips one bit of the CRC's high nibble: the data is still handed on, but
        // the end reports a CRC error instead of the end event.
        QTest::newRow("firmware with a wrong CRC")
            << firmware_body(nibbles, std::uint8_t(crc_of(nibbles) ^ 0x10))
            << QStringList{"firmware_update_start", "firmware_update_data 21",
                   "firmware_update_data FF", "firmware_update_data 70", "|",
                   "error firmware_update_crc_error"};
        // The CRC of no bytes is the zero start value, so an empty update ends normally.
        QTest::newRow("firmware without data") << firmware_body(
            {}, 0) << QStringList{"firmware_update_start", "|", "firmware_update_end"};
        // Only one CRC nibble arrived, so there is no firmware start and the end reports
        // unexpected_end.
        QTest::newRow("firmware cut before its CRC")
            << hex("00 04 05 01") << QStringList{"|", "error unexpected_end"};
    }

    // Each row must give the same events byte by byte, as one span, and in spans of 3 that split
    // the header, commands and nibble pairs at varying points.
    void events()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, events);
        QCOMPARE(decode(body), events);
        QCOMPARE(decode(body, true, 1000), events);
        QCOMPARE(decode(body, true, 3), events);
    }

    // A message that a status byte other than F7 cut short is never taken for
    // a whole one, whatever had arrived: no end listener runs, no byte is
    // flushed, and once its command is known it is named.
    void cut_short_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("events");
        const QString error = QStringLiteral("error interrupted_message");

        // Interrupted, the odd export reports the interruption rather than odd_nibble_count: the
        // interruption wins over the end checks.
        QTest::newRow("export") << hex("00 04 0a 05 0a 03")
                                << QStringList{"preset_export_start", "preset_export_data A5", "|",
                                       "message_interrupted 0a", error};
        QTest::newRow("empty export") << hex(
            "00 04 0a") << QStringList{"preset_export_start", "|", "message_interrupted 0a", error};
        QTest::newRow("import") << hex("00 04 0b 08 00")
                                << QStringList{"preset_import_start", "preset_import_data 08", "|",
                                       "message_interrupted 0b", error};
        // Commands without data only get named on interruption; their listener never runs.
        QTest::newRow("import succeeded")
            << hex("00 04 0c") << QStringList{"|", "message_interrupted 0c", error};
        QTest::newRow("import failed")
            << hex("00 04 0d") << QStringList{"|", "message_interrupted 0d", error};
        QTest::newRow("export refused")
            << hex("00 04 09") << QStringList{"|", "message_interrupted 09", error};
        // Even a complete request is dropped, since only F7 can confirm it.
        QTest::newRow("whole export request")
            << hex("00 04 08 01 02 03 04") << QStringList{"|", "message_interrupted 08", error};
        const QByteArray nibbles = hex("01 02");
        QTest::newRow("firmware with a matching CRC")
            << firmware_body(nibbles, crc_of(nibbles))
            << QStringList{"firmware_update_start", "firmware_update_data 21", "|",
                   "message_interrupted 05", error};
        // Before a command is known there is nothing to name, so only the error is reported.
        QTest::newRow("before the command") << hex("00 04") << QStringList{"|", error};
        QTest::newRow("empty body") << QByteArray() << QStringList{"|", error};
        // After a device id error the parser has already stopped, so the interruption reports
        // unexpected_end and names no command.
        QTest::newRow("after an error")
            << hex("01 04 0c") << QStringList{"error device_id_error", "|", "error unexpected_end"};
    }

    // Runs every row through sysex_interrupted in the three feeding modes used by events().
    void cut_short()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, events);
        QCOMPARE(decode(body, true, 0, true), events);
        QCOMPARE(decode(body, true, 1000, true), events);
        QCOMPARE(decode(body, true, 3, true), events);
        // Nothing of the instrument's was going on.
        QCOMPARE(decode(body, false, 0, true), (QStringList{"|", "error unexpected_end"}));
    }

    // The refused export leaves its odd nibble 03 behind; the next export's 01 02 must still give
    // 21, and it must not be paired with that nibble.
    void a_cut_short_message_leaves_the_next_one_whole()
    {
        sysex_parser parser;
        event_log log;
        log.install(parser);
        parser.sysex_start();
        feed(parser, hex("00 04 0a 05 0a 03"));
        parser.sysex_interrupted();
        parser.sysex_start();
        feed(parser, hex("00 04 0a 01 02"));
        parser.sysex_end();
        QCOMPARE(log.events,
            (QStringList{"preset_export_start", "preset_export_data A5", "message_interrupted 0a",
                "error interrupted_message", "preset_export_start", "preset_export_data 21",
                "preset_export_end"}));
    }

    // A data listener may end or restart the message it is given: the rest of
    // a span then goes where it would had the bytes come one at a time.
    void a_data_listener_may_end_the_message_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("forgotten") << false << QStringList{"preset_export_data 01"};
        // The rest is read as the head of a new message: 02 is no device.
        QTest::newRow("restarted")
            << true << QStringList{"preset_export_data 01", "error device_id_error"};
    }

    // Data listeners are handed each byte as it completes, so here the listener sees 01 and then
    // ends or restarts the message.
    void a_data_listener_may_end_the_message()
    {
        QFETCH(bool, restart);
        QFETCH(QStringList, events);
        // The nibble pairs 01 00, 02 00 and 03 00 would give three data bytes if no listener
        // intervened.
        const QByteArray body = hex("00 04 0a 01 00 02 00 03 00");
        // With span 1000 the bytes after 01 are still in the span being parsed when the listener
        // acts, so this checks that the span loop honours the new state.
        for (const int span : {0, 1000}) {
            sysex_parser parser;
            event_log log;
            log.install(parser);
            parser.set_preset_export_data_listener(
                [&log, &parser, restart](zentorix::writable_byte_span s) {
                    log.add("preset_export_data " + link_test::hex_of(s.data(), s.size()));
                    if (restart)
                        parser.sysex_start();
                    else
                        parser.reset();
                });
            parser.sysex_start();
            feed(parser, body, span);
            QCOMPARE(log.events, QStringList{"preset_export_start"} + events);
        }
    }

    // Without a start even a whole connection ack gives no event.
    void ignores_everything_until_started()
    {
        QCOMPARE(decode(hex("00 04 01"), false), (QStringList{"|", "error unexpected_end"}));

        // After an error, bytes are ignored until the next start.
        sysex_parser parser;
        event_log log;
        log.install(parser);
        parser.sysex_start();
        // 01 is no device, so the error comes at once and the following 00 04 01 are ignored,
        // though they would be a valid message on their own.
        for (const char c : hex("01 00 04 01"))
            parser.parse(std::byte(c));
        // A new start clears the error, so the same three bytes now give the ack at the end.
        parser.sysex_start();
        for (const char c : hex("00 04 01"))
            parser.parse(std::byte(c));
        parser.sysex_end();
        QCOMPARE(log.events, (QStringList{"error device_id_error", "connection_request_acked"}));
    }

    void a_data_section_starts_on_a_low_nibble_data()
    {
        QTest::addColumn<QByteArray>("odd");
        QTest::addColumn<QStringList>("odd_events");
        QTest::newRow("after a refused export")
            << hex("00 04 0a 05 0a 03")
            << QStringList{"preset_export_start", "preset_export_data A5", "message_interrupted 0a",
                   "error odd_nibble_count"};
        QTest::newRow("after an import")
            << hex("00 04 0b 05 0a 03")
            << QStringList{"preset_import_start", "preset_import_data A5", "preset_import_data 03",
                   "preset_import_end"};
    }

    // Each row's odd body is followed by an export of 01 02, which must give 21; a low nibble kept
    // across messages would pair 02 with it instead.
    void a_data_section_starts_on_a_low_nibble()
    {
        // A section that ended on a lone low nibble must not shift the next one.
        QFETCH(QByteArray, odd);
        QFETCH(QStringList, odd_events);
        sysex_parser parser;
        event_log log;
        log.install(parser);
        for (const QByteArray& body : {odd, hex("00 04 0a 01 02")}) {
            parser.sysex_start();
            for (const char c : body)
                parser.parse(std::byte(c));
            parser.sysex_end();
        }
        const QStringList next{"preset_export_start", "preset_export_data 21", "preset_export_end"};
        QCOMPARE(log.events, odd_events + next);
    }

    // No export may make its receiver hold more than the largest preset could
    // need: one that goes on past the bound is refused as soon as it does,
    // without waiting for an end that may never come.
    void an_export_longer_than_any_preset_is_refused_at_once_data()
    {
        QTest::addColumn<int>("nibbles");
        QTest::addColumn<bool>("refused");
        // A preset of max_export_bytes bytes takes twice as many nibbles.
        const int most = int(2 * sysex_parser::max_export_bytes);
        QTest::newRow("as long as a preset may be") << most << false;
        QTest::newRow("one nibble more") << most + 1 << true;
        QTest::newRow("one byte more") << most + 2 << true;
        QTest::newRow("a megabyte") << (1 << 20) << true;
    }

    void an_export_longer_than_any_preset_is_refused_at_once()
    {
        QFETCH(int, nibbles);
        QFETCH(bool, refused);
        // The nibbles 07 pair into bytes of 77; the count alone decides the outcome.
        const QByteArray body = hex("00 04 0a") + QByteArray(nibbles, char(0x07));
        for (const int span : {0, 1000, 3}) {
            const QStringList events = decode(body, true, span);
            const int data = int(events.filter(QStringLiteral("preset_export_data")).size());
            // Data events stop at the bound: with most + 1 nibbles the extra nibble triggers the
            // refusal, so there are still most / 2 events.
            QCOMPARE(data, std::min(nibbles, int(2 * sysex_parser::max_export_bytes)) / 2);
            QCOMPARE(events.first(), QStringLiteral("preset_export_start"));
            // What follows the start event and the data events is either a clean end or the
            // refusal.
            const QStringList tail = events.mid(1 + data);
            // The refusal appears before "|", so the parser stopped mid-message, and the later F7
            // finds nothing in progress.
            if (refused) {
                // Before the end: the rest of the message is never read.
                QCOMPARE(tail,
                    (QStringList{"message_interrupted 0a", "error export_too_long", "|",
                        "error unexpected_end"}));
            } else {
                QCOMPARE(tail, (QStringList{"|", "preset_export_end"}));
            }
        }
    }

    // The bound above holds for every preset the schema can describe: each
    // field set at its widest, a name as long as a file name allows, and 256
    // steps in every sequence.
    void the_widest_preset_fits_an_export()
    {
        proto::Preset widest;
        // Every repeated field gets 256 elements, filled recursively as in fill_at_widest.
        fill_at_widest(widest, 256);
        widest.set_id(255);
        // The lower bound shows the fill really produced a large preset, so passing the upper
        // bound means something.
        QVERIFY(widest.ByteSizeLong() > 8 * 1024);
        QVERIFY2(widest.ByteSizeLong() <= sysex_parser::max_export_bytes,
            qPrintable(QString::number(widest.ByteSizeLong())));
    }

    void buffered_data_is_handed_on_in_blocks()
    {
        // The buffered parser gathers data bytes into blocks of 3 and hands on a shorter last
        // block at the end: five bytes give 01 02 03, then 04 05.
        sysex_parser_buffered<3> parser;
        QStringList spans;
        parser.set_preset_export_data_listener([&spans](zentorix::writable_byte_span s) {
            spans << link_test::hex_of(s.data(), s.size());
        });
        parser.sysex_start();
        for (const char c : hex("00 04 0a 01 00 02 00 03 00 04 00 05 00"))
            parser.parse(std::byte(c));
        parser.sysex_end();
        QCOMPARE(spans, (QStringList{"01 02 03", "04 05"}));
    }

    // Checks the table's first entries and a fixed check value, then compares the table against a
    // bit-by-bit reference for all 65536 pairs of CRC value and byte.
    void crc_table()
    {
        const std::uint8_t first[] = {0x00, 0x31, 0x62, 0x53, 0xC4, 0xF5, 0xA6, 0x97};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(sysex_parser::crc8x_table[std::size_t(i)], first[i]);
        QCOMPARE(crc_of("123456789"), std::uint8_t(0xA2));
        // Table driven equals bit by bit for every byte after every CRC value.
        for (unsigned crc = 0; crc < 256; ++crc) {
            for (unsigned b = 0; b < 256; ++b) {
                // The reference XORs the byte into the CRC, then shifts eight times, XORing 0x31
                // whenever a set top bit is shifted out, and masks to 8 bits.
                unsigned slow = crc ^ b;
                for (int bit = 0; bit < 8; ++bit)
                    slow = (slow & 0x80) ? ((slow << 1) ^ 0x31) & 0xFF : (slow << 1) & 0xFF;
                if (sysex_parser::crc8x_next(std::uint8_t(crc), std::uint8_t(b)) != slow)
                    QFAIL(qPrintable(QStringLiteral("crc %1 byte %2").arg(crc).arg(b)));
            }
        }
    }

    // The listener in place when the command byte is read is the one called at the end; installing
    // another before the end does not change that.
    void the_listener_of_the_command_byte_runs_at_the_end()
    {
        sysex_parser parser;
        QStringList seen;
        parser.set_preset_import_succeeded_listener(
            [&seen] { seen << "installed at the command byte"; });
        parser.sysex_start();
        for (const char c : hex("00 04 0c"))
            parser.parse(std::byte(c));
        parser.set_preset_import_succeeded_listener([&seen] { seen << "installed later"; });
        parser.sysex_end();
        QCOMPARE(seen, QStringList{"installed at the command byte"});

        // The export request's number goes to the listener installed at the end.
        parser.set_preset_export_request_listener([&seen](std::uint16_t) { seen << "early"; });
        parser.sysex_start();
        for (const char c : hex("00 04 08 01 00 00 00"))
            parser.parse(std::byte(c));
        // Unlike the data-less commands, the export request's slot reaches whichever listener is
        // installed when the message ends: 01 00 00 00 gives 1.
        parser.set_preset_export_request_listener(
            [&seen](std::uint16_t id) { seen << QString::number(id); });
        parser.sysex_end();
        QCOMPARE(seen.last(), QStringLiteral("1"));
    }

    // Each call installs the next tag's listener before appending its own tag, so it must still
    // read its own members after its slot has been replaced.
    void a_listener_may_replace_its_slot_while_it_runs()
    {
        sysex_parser parser;
        QStringList seen;
        struct replacing {
            sysex_parser* parser;
            QStringList* seen;
            int tag;
            void operator()() const
            {
                parser->set_preset_export_end_listener(replacing{parser, seen, tag + 1});
                seen->append(QString::number(tag));
            }
        };
        // Two exports must give 1 then 2: each export runs the listener that the previous one
        // installed.
        parser.set_preset_export_end_listener(replacing{&parser, &seen, 1});
        for (int i = 0; i < 2; ++i) {
            parser.sysex_start();
            for (const char c : hex("00 04 0a"))
                parser.parse(std::byte(c));
            parser.sysex_end();
        }
        QCOMPARE(seen, (QStringList{"1", "2"}));
    }

    void the_pending_command_listener_may_be_replaced_while_it_runs()
    {
        // A listener that starts another message replaces the pending command
        // listener, which is the very callable running.
        sysex_parser parser;
        QStringList seen;
        struct restarting {
            int tag; // where a callable overwritten by the import-failed one would read a pointer
            sysex_parser* parser;
            QStringList* seen;
            void operator()() const
            {
                // The nested message starts and reads command 0d but never ends, so the
                // import-failed listener never runs; the outer call must still see its own tag and
                // pointers.
                parser->sysex_start();
                for (const char c : hex("00 04 0d"))
                    parser->parse(std::byte(c));
                seen->append(QString::number(tag));
            }
        };
        parser.set_connection_request_acked_listener(restarting{7, &parser, &seen});
        parser.set_preset_import_failed_listener([&seen] { seen << "import failed"; });
        parser.sysex_start();
        for (const char c : hex("00 04 01"))
            parser.parse(std::byte(c));
        parser.sysex_end();
        // Only the outer listener's tag appears, read correctly after the pending command listener
        // was replaced while it ran.
        QCOMPARE(seen, QStringList{"7"});
    }

    void reset_forgets_a_message_in_progress()
    {
        sysex_parser parser;
        event_log log;
        log.install(parser);
        parser.sysex_start();
        for (const char c : hex("00 04 0a 01"))
            parser.parse(std::byte(c));
        // Reset drops the started export and its pending low nibble 01, so the following end finds
        // no message and reports unexpected_end instead of preset_export_end.
        parser.reset();
        parser.sysex_end();
        parser.sysex_start();
        for (const char c : hex("00 04 0a 02 00"))
            parser.parse(std::byte(c));
        // The next export's 02 00 gives 02, showing the dropped nibble was not kept.
        parser.sysex_end();
        QCOMPARE(log.events,
            (QStringList{"preset_export_start", "error unexpected_end", "preset_export_start",
                "preset_export_data 02", "preset_export_end"}));
    }
};

// Runs the test class without a GUI application; the moc include provides the Q_OBJECT code for
// this class.
SORVEX_TEST_GUILESS_MAIN(test_sysex_parser)
#include "test_sysex_parser.moc"
