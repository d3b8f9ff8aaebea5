// Whole exchanges over the link, driven by a small loop the way the transfer
// workflows drive it: one request, wait for its answer, then the next.
#include "test_main.h"

#include "link_fixture.h"

#include "sorvex_gui/preset_helper.h"

#include <random>

using namespace link_test;

// Lets the garbage enum be a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(sorvex_emulator::garbage)

namespace {

// One preset for each slot from 0 to 255. The tests hand the same list to the emulator and then
// compare what comes back with it byte for byte.
std::vector<proto::Preset> instrument_presets()
{
    std::vector<proto::Preset> presets;
    for (std::uint32_t slot = 0; slot < 256; ++slot)
        presets.push_back(
            sorvex_emulator::full_preset(slot, sorvex_emulator::generated_name(slot)));
    return presets;
}

// Asks for slot 0, then for each next slot when an answer has ended, up to 255.
struct backup_loop {
    // A reference to the fixture, so the loop must not outlive it.
    link_fixture& f;
    // Bytes of the export in progress. They are emptied at each export start and appended to by
    // each data event.
    QByteArray current;
    std::vector<proto::Preset> received;
    // Counts refusals. After a refusal the loop requests nothing more, so a test has to ask for
    // the next slot itself.
    int refused = 0;

    explicit backup_loop(link_fixture& fixture)
        : f(fixture)
    {
        auto& p = f.reader.message_handler;
        p.set_preset_export_start_listener([this] { current.clear(); });
        p.set_preset_export_data_listener([this](zentorix::writable_byte_span s) {
            current.append(reinterpret_cast<const char*>(s.data()), int(s.size()));
        });
        p.set_preset_export_end_listener([this] { on_end(); });
        p.set_preset_export_request_nacked_listener([this] { ++refused; });
    }

    void start() { f.writer.write_export_request("00000000"); }

    // The next request follows the id in the answer, not a counter of its own: an answer with id
    // 41 leads to a request for slot 42. An answer that does not parse ends the loop, since
    // nothing further is requested. Id 255 is stored without a further request.
    void on_end()
    {
        const auto preset = preset_helper::byteArray_to_preset(current);
        if (!preset)
            return;
        received.push_back(*preset);
        if (preset->id() < 255)
            f.writer.write_prenibled(slot_nibbles(int(preset->id()) + 1));
    }

    // Done once the last stored preset has id 255, which in a clean run is the 256th answer.
    bool finished() const { return !received.empty() && received.back().id() == 255; }
};

// Sends each preset when the previous one was accepted.
struct send_loop {
    link_fixture& f;
    std::vector<proto::Preset> presets;
    // Index of the next preset to send. It is advanced as each one is written.
    std::size_t next = 0;
    int accepted = 0;
    int failed = 0;

    send_loop(link_fixture& fixture, std::vector<proto::Preset> to_send)
        : f(fixture)
        , presets(std::move(to_send))
    {
        // Only a success sends the next preset, so at most one import is ever waiting for an
        // answer. A failure is counted and ends the chain.
        f.reader.message_handler.set_preset_import_succeeded_listener([this] {
            ++accepted;
            send_next();
        });
        f.reader.message_handler.set_preset_import_failed_listener([this] { ++failed; });
    }

    void send_next()
    {
        // Past the last preset nothing is written. After the final success the loop stops by
        // itself.
        if (next < presets.size())
            f.writer.write_import(preset_helper::byte_array_to_sys(
                preset_helper::preset_to_byteArray(presets[next++])));
    }
};

// Each request must begin no earlier than the moment the answer to the previous one ended. A
// request whose answer never ended fails the check and names its index.
void verify_one_request_in_flight(const std::vector<sorvex_emulator::received_message>& messages)
{
    for (std::size_t i = 1; i < messages.size(); ++i) {
        QVERIFY2(messages[i - 1].answered_at.has_value(), qPrintable(QString::number(i - 1)));
        QVERIFY2(messages[i].first_byte_at >= *messages[i - 1].answered_at,
            qPrintable(
                QStringLiteral("request %1 sent before the answer to %2 ended").arg(i).arg(i - 1)));
    }
}

QByteArray firmware_image(bool good_crc)
{
    // Image layout: 7 header bytes, 2 checksum nibbles, 3931136 data nibbles and the closing F7,
    // which makes 3931146 bytes, the size firmware_update checks.
    constexpr int data_nibbles = 3931136;
    // A fixed seed gives the same image on every run. Each byte holds one nibble from 0 to 15.
    std::mt19937 random(1234);
    QByteArray nibbles(data_nibbles, Qt::Uninitialized);
    std::uint8_t crc = 0;
    for (char& c : nibbles) {
        c = char(random() & 0x0F);
        // The checksum runs over the nibble values in the order they are sent.
        crc = sysex_parser::crc8x_next(crc, std::uint8_t(c));
    }
    if (!good_crc)
        crc ^= 0x01;
    QByteArray image = hex("f0 00 3f 5a 00 04 05");
    // The checksum is sent low nibble first, then high nibble.
    image.append(char(crc & 0x0F));
    image.append(char(crc >> 4));
    image.append(nibbles);
    image.append(char(0xF7));
    return image;
}

} // namespace

class test_exchanges : public QObject {
    Q_OBJECT

private slots:
    // A new fixture for each test function and data row, so emulator scripts and logged events
    // never carry over. A device that failed to start fails the test with its own error text.
    void init()
    {
        fixture = std::make_unique<link_fixture>();
        QVERIFY2(fixture->device.ok(), qPrintable(fixture->device.error_string()));
        QVERIFY(fixture->connect());
    }

    void cleanup() { fixture.reset(); }

    void backup_of_all_slots_data()
    {
        QTest::addColumn<bool>("rough_line");
        QTest::newRow("clean line") << false;
        QTest::newRow("split answers, real-time bytes, a late one") << true;
    }

    void backup_of_all_slots()
    {
        QFETCH(bool, rough_line);
        auto& f = *fixture;
        const auto presets = instrument_presets();
        f.device.set_presets(presets);
        if (rough_line) {
            // Every export answer, for all requests, is cut into 700-byte pieces with no pause,
            // and real-time bytes are inserted every 97 bytes. The parser has to pass over those
            // bytes inside a system-exclusive message.
            f.device.script_command(command::preset_export_request,
                reply::answer().split_every(700, 0ms).with_realtime_every(97).for_requests(
                    reply::unlimited));
            // The answer for slot 100 is delayed 150 ms and cut around bytes 999 to 1001 with 1 ms
            // gaps, so a message boundary falls in the middle of the payload.
            f.device.script_slot(100, reply::answer().late(150ms).split_at({999, 1000, 1001}, 1ms));
        }
        backup_loop loop(f);
        loop.start();
        QVERIFY(sorvex_emulator::pump_until([&] { return loop.finished(); }, 60s));
        // Settling after the last answer lets any unrequested extra message arrive before the
        // counts are checked.
        f.settle();

        QCOMPARE(loop.received.size(), std::size_t(256));
        for (std::size_t i = 0; i < 256; ++i)
            QCOMPARE(encoded(loop.received[i]), encoded(presets[i]));
        const auto messages = f.device.messages();
        QCOMPARE(messages.size(), std::size_t(256));
        for (int slot = 0; slot < 256; ++slot) {
            // Each request is the fixed header, the four slot nibbles and F7, in slot order, with
            // no request sent twice.
            QCOMPARE(messages[std::size_t(slot)].bytes,
                hex("f0 00 3f 5a 00 04 08") + slot_nibbles(slot) + hex("f7"));
        }
        verify_one_request_in_flight(messages);
        // At least 150 ms between the last byte of request 100 and the end of its answer shows
        // that the delay took effect and that the loop waited through it.
        if (rough_line)
            QVERIFY(*messages[100].answered_at - messages[100].last_byte_at >= 150ms);
    }

    void send_of_all_slots()
    {
        auto& f = *fixture;
        auto presets = instrument_presets();
        // The names are changed so the bytes stored in each slot can only have come from this
        // send.
        for (auto& p : presets)
            p.set_name("SENT " + std::to_string(p.id()));
        send_loop loop(f, presets);
        loop.send_next();
        QVERIFY(sorvex_emulator::pump_until([&] { return loop.accepted == 256; }, 60s));
        f.settle();

        QCOMPARE(loop.failed, 0);
        const auto messages = f.device.messages();
        QCOMPARE(messages.size(), std::size_t(256));
        for (int slot = 0; slot < 256; ++slot) {
            QCOMPARE(
                messages[std::size_t(slot)].cmd, std::optional<command>(command::preset_import));
            QCOMPARE(messages[std::size_t(slot)].slot, slot);
            QCOMPARE(f.device.slot_bytes(slot), encoded(presets[std::size_t(slot)]));
        }
        verify_one_request_in_flight(messages);
    }

    void a_refused_import_is_reported_and_not_stored()
    {
        auto& f = *fixture;
        const auto presets = instrument_presets();
        // Slot 3 is refused. Since a failure sends nothing more, slots 0 to 2 are accepted and
        // slot 4 is never sent.
        f.device.script_slot(3, reply::refuse());
        send_loop loop(f, {presets.begin(), presets.begin() + 5});
        loop.send_next();
        QVERIFY(sorvex_emulator::pump_until([&] { return loop.failed == 1; }, 5s));
        f.settle();
        QCOMPARE(loop.accepted, 3);
        // The refused slot stays empty, while the slot before it holds what was sent.
        QVERIFY(f.device.slot_bytes(3).isEmpty());
        QCOMPARE(f.device.slot_bytes(2), encoded(presets[2]));
    }

    void a_refused_or_unanswered_export_request()
    {
        auto& f = *fixture;
        f.device.set_presets(instrument_presets());
        // The empty slot 4 is refused and slot 6 gets no answer at all. By the first refusal the
        // loop holds slots 0 to 3, which is four presets.
        f.device.clear_slot(4);
        f.device.script_slot(6, reply::silence());
        backup_loop loop(f);
        loop.start();
        // Slot 4 is empty: refused.
        QVERIFY(sorvex_emulator::pump_until([&] { return loop.refused == 1; }, 5s));
        QCOMPARE(loop.received.size(), std::size_t(4));
        // Asked by hand for slot 5. Its answer makes the loop ask for slot 6, which brings the
        // emulator to seven requests, for slots 0 to 6.
        f.writer.write_prenibled(slot_nibbles(5));
        QVERIFY(sorvex_emulator::pump_until([&] { return f.device.message_count() == 7; }, 5s));
        // The extra 150 ms shows that no answer for slot 6 turns up late.
        f.settle(150ms);
        // Slot 6 gets no answer at all: only a time-out would notice.
        QCOMPARE(loop.received.size(), std::size_t(5));
        QVERIFY(!f.device.messages()[6].answered_at);
    }

    // A foreign manufacturer gives only unexpected_end. Each other kind first reports its own
    // identifier error, then unexpected_end.
    void garbled_answers_data()
    {
        QTest::addColumn<sorvex_emulator::garbage>("kind");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("foreign manufacturer") << sorvex_emulator::garbage::foreign_manufacturer
                                              << QStringList{"error unexpected_end"};
        QTest::newRow("wrong device")
            << sorvex_emulator::garbage::wrong_device
            << QStringList{"error device_id_error", "error unexpected_end"};
        QTest::newRow("wrong model") << sorvex_emulator::garbage::wrong_model
                                     << QStringList{"error model_id_error", "error unexpected_end"};
        QTest::newRow("unknown command")
            << sorvex_emulator::garbage::unknown_command
            << QStringList{"error command_error", "error unexpected_end"};
    }

    void garbled_answers()
    {
        QFETCH(sorvex_emulator::garbage, kind);
        QFETCH(QStringList, events);
        auto& f = *fixture;
        const auto presets = instrument_presets();
        f.device.set_presets(presets);
        f.device.script_slot(10, reply::garbled(kind));
        f.writer.write_prenibled(slot_nibbles(10));
        // Waits for as many events as expected, then settles, so that any extra event would show
        // up in the comparison.
        QVERIFY(f.wait_for_events(events.size()));
        f.settle();
        QCOMPARE(f.log.events, events);

        // The next answer is read as if nothing had happened.
        f.log.events.clear();
        f.writer.write_prenibled(slot_nibbles(11));
        QVERIFY(sorvex_emulator::pump_until([&] { return f.exports().size() == 1; }, 5s));
        QCOMPARE(f.exports(), QList<QByteArray>{encoded(presets[11])});
    }

    void answers_whose_payload_is_wrong()
    {
        auto& f = *fixture;
        const auto presets = instrument_presets();
        f.device.set_presets(presets);
        f.device.script_slot(20, reply::garbled(sorvex_emulator::garbage::odd_nibble_count));
        f.device.script_slot(21, reply::garbled(sorvex_emulator::garbage::unparseable_payload));
        f.device.script_slot(22, reply::garbled(sorvex_emulator::garbage::wrong_preset_id));

        // The last nibble missing: the whole bytes arrive, but the export is
        // refused, never completed with a byte that holds half its value.
        f.writer.write_prenibled(slot_nibbles(20));
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return !f.events_named(QStringLiteral("message_interrupted")).isEmpty(); }, 5s));
        QCOMPARE(f.events_named(QStringLiteral("message_interrupted")),
            QStringList{"message_interrupted 0a"});
        QCOMPARE(f.events_named(QStringLiteral("error")), QStringList{"error odd_nibble_count"});
        // One data event per byte, one fewer than the preset's encoded size. The half-received
        // last byte is never delivered.
        QCOMPARE(f.events_named(QStringLiteral("preset_export_data")).size(),
            encoded(presets[20]).size() - 1);
        QVERIFY(f.exports().isEmpty());

        // Slot 21, then slot 22. Each one waits until slot minus 20 exports have ended, that is
        // one and then two.
        for (int slot : {21, 22}) {
            f.writer.write_prenibled(slot_nibbles(slot));
            QVERIFY(
                sorvex_emulator::pump_until([&] { return f.exports().size() == slot - 20; }, 5s));
        }
        const auto exports = f.exports();
        // An unparseable payload still ends as an export. It just does not parse.
        QVERIFY(!preset_helper::byteArray_to_preset(exports[0]));
        // The answer for slot 22 parses but carries id 23.
        QCOMPARE(preset_helper::byteArray_to_preset(exports[1])->id(), 23u);
    }

    void an_export_that_never_ends_data()
    {
        QTest::addColumn<bool>("close_the_port");
        QTest::newRow("then the next request") << false;
        QTest::newRow("then the port closed and opened") << true;
    }

    // An answer that keeps trickling is refused as soon as it is longer than
    // any preset, whatever comes after. The instrument stops when the line
    // is closed or it is asked something else, and the next answer is whole.
    void an_export_that_never_ends()
    {
        QFETCH(bool, close_the_port);
        auto& f = *fixture;
        const auto presets = instrument_presets();
        f.device.set_presets(presets);
        f.device.script_slot(30, reply::answer().trickle(4000, 1ms));
        f.writer.write_prenibled(slot_nibbles(30));
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return !f.events_named(QStringLiteral("message_interrupted")).isEmpty(); }, 10s));
        QCOMPARE(f.events_named(QStringLiteral("error")), QStringList{"error export_too_long"});
        // Exactly max_export_bytes data events arrive before the export is refused.
        QCOMPARE(f.events_named(QStringLiteral("preset_export_data")).size(),
            int(sysex_parser::max_export_bytes));
        QVERIFY(f.exports().isEmpty());

        // The number of bytes the emulator has written so far for its first answer.
        const auto written = [&] { return f.device.sent().at(0).written; };
        const int refused_at = written();
        // More than 8000 further bytes after the refusal show that refusing does not stop the
        // instrument, and the request still counts as unanswered.
        QVERIFY(sorvex_emulator::pump_until([&] { return written() > refused_at + 8000; }, 5s));
        QVERIFY(!f.device.messages().at(0).answered_at);

        f.log.events.clear();
        if (close_the_port) {
            // After the port is closed and the emulator has seen it, the byte count stays fixed
            // for 50 ms, so closing stopped the trickle.
            f.disconnect();
            QVERIFY(f.device.wait_for_program_port(false, 5s));
            const int stopped_at = written();
            f.settle(50ms);
            QCOMPARE(written(), stopped_at);
            QVERIFY(f.connect());
        }
        // Asking for slot 31 is enough to stop the trickle. Its answer arrives whole, and the
        // count stays fixed afterwards.
        f.writer.write_prenibled(slot_nibbles(31));
        QVERIFY(sorvex_emulator::pump_until([&] { return f.exports().size() == 1; }, 5s));
        QCOMPARE(f.exports(), QList<QByteArray>{encoded(presets[31])});
        const int stopped_at = written();
        f.settle(50ms);
        QCOMPARE(written(), stopped_at);
    }

    void an_answer_held_back_comes_when_released_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("answer");
        // The whole request is built by hand and passed to writer.write unchanged.
        QTest::newRow("export request") << hex("f0 00 3f 5a 00 04 08") + slot_nibbles(40)
                + hex("f7") << QStringLiteral("preset_export_end");
        QTest::newRow("connection request")
            << hex("f0 00 3f 5a 00 04 00 f7") << QStringLiteral("connection_request_acked");
    }

    // Lets a test fire the program's timers while an answer is owed, then
    // have it arrive.
    void an_answer_held_back_comes_when_released()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, answer);
        auto& f = *fixture;
        f.device.set_presets(instrument_presets());
        // Both kinds of request are held, so either row's request goes unanswered until release.
        f.device.script_slot(40, reply::answer().held());
        f.device.script_command(command::connection_request, reply::answer().held());
        f.writer.write(request);
        QVERIFY(f.device.wait_for_messages(1, 5s));
        f.settle(100ms);
        // After 100 ms nothing has been logged and the request counts as unanswered, which is the
        // window in which a program's timers could fire.
        QVERIFY(f.log.events.isEmpty());
        QVERIFY(!f.device.messages().at(0).answered_at);

        f.device.release_held();
        QVERIFY(sorvex_emulator::pump_until([&] { return f.log.events.contains(answer); }, 5s));
        QVERIFY(f.device.messages().at(0).answered_at);
    }

    // What a connection request gets when the instrument is not ready yet:
    // nothing the first time, the acknowledgement the next.
    void a_connection_request_unanswered_once_then_acknowledged()
    {
        auto& f = *fixture;
        // Only the first connection request goes unanswered. The second is acknowledged as usual.
        f.device.script_command(command::connection_request, reply::silence());
        f.writer.write_sysex(writer_t::connection_request);
        QVERIFY(f.device.wait_for_messages(1, 5s));
        f.settle(100ms);
        QVERIFY(f.log.events.isEmpty());
        f.writer.write_sysex(writer_t::connection_request);
        QVERIFY(f.wait_for_events(1));
        f.settle();
        QCOMPARE(f.log.events, QStringList{"connection_request_acked"});
    }

    void firmware_update()
    {
        auto& f = *fixture;
        f.writer.write_sysex(writer_t::connection_request);
        QVERIFY(f.wait_for_events(1));
        f.writer.write_sysex(writer_t::firmware_update_request);
        QVERIFY(f.wait_for_events(2));
        const QByteArray image = firmware_image(true);
        QCOMPARE(image.size(), 3931146);
        f.writer.write(image);
        QVERIFY(f.wait_for_events(3, 60s));
        // Scripted only after the first firmware request was acknowledged, so the refusal applies
        // to the second request.
        f.device.script_command(command::firmware_update_request, reply::refuse());
        f.writer.write_sysex(writer_t::firmware_update_request);
        QVERIFY(f.wait_for_events(4));
        f.writer.write(firmware_image(false));
        QVERIFY(f.wait_for_events(5, 60s));
        f.settle();
        QCOMPARE(f.log.events,
            (QStringList{"connection_request_acked", "firmware_update_request_acked",
                "firmware_update_succeeded", "firmware_update_request_nacked",
                "firmware_update_failed"}));

        const auto messages = f.device.messages();
        QCOMPARE(messages.size(), std::size_t(5));
        // The image reaches the instrument byte for byte, with only the second image's checksum
        // failing.
        QCOMPARE(messages[2].bytes, image);
        QVERIFY(messages[2].crc_ok);
        QVERIFY(!messages[4].crc_ok);
        QCOMPARE(messages[4].error,
            std::optional<sorvex_emulator::protocol_error>(
                sorvex_emulator::protocol_error::firmware_update_crc_error));
        // By the end the writer has nothing left to send.
        QVERIFY(f.writer.finished());
    }

    // An instrument may report on the image while it still comes in; the
    // report that ends it follows as usual.
    void a_report_before_the_image_has_arrived()
    {
        auto& f = *fixture;
        // A success report is queued to go out while the image is still arriving, and the image
        // itself is answered with a refusal. The log shows both, in that order.
        f.device.script_early(command::firmware_update, 1000,
            sorvex_emulator::emulator::message(command::firmware_update_succeeded));
        f.device.script_command(command::firmware_update, reply::refuse());
        f.writer.write(firmware_image(true));
        QVERIFY(f.wait_for_events(2, 60s));
        f.settle();
        QCOMPARE(
            f.log.events, (QStringList{"firmware_update_succeeded", "firmware_update_failed"}));

        const auto messages = f.device.messages();
        QCOMPARE(messages.size(), std::size_t(1));
        const auto sent = f.device.sent();
        QCOMPARE(sent.size(), std::size_t(2));
        // The first report answers no message, while the second answers message 0, the image. The
        // first one ended before the image's last byte arrived.
        QCOMPARE(sent[0].in_reply_to, -1);
        QVERIFY(sent[0].last_byte_at);
        QVERIFY(*sent[0].last_byte_at < messages[0].last_byte_at);
        QCOMPARE(sent[1].in_reply_to, 0);
    }

private:
    // Created anew in init and destroyed in cleanup for each test.
    std::unique_ptr<link_fixture> fixture;
};

SORVEX_TEST_GUILESS_MAIN(test_exchanges)
#include "test_exchanges.moc"
