// The reader on a real serial port: whatever way the instrument's bytes are cut
// into reads, the listeners see the same events; a connection never completes
// another connection's message; listeners that open message boxes or close the
// connection neither duplicate, lose nor reorder an event.
#include "test_main.h"

#include "link_fixture.h"

#include "sorvex_gui/preset_helper.h"

using namespace link_test;

namespace {

QStringList export_events(const QByteArray& encoded_preset)
{
    QStringList events{"preset_export_start"};
    for (const char c : encoded_preset)
        events << "preset_export_data " + QString::fromLatin1(QByteArray(1, c).toHex().toUpper());
    events << "preset_export_end";
    return events;
}

QStringList captured_debug;

void capture_debug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        captured_debug << text;
}

} // namespace

class test_reader : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        fixture = std::make_unique<link_fixture>();
        QVERIFY2(fixture->device.ok(), qPrintable(fixture->device.error_string()));
        QVERIFY(fixture->connect());
    }

    void cleanup() { fixture.reset(); }

    void stream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("connection acknowledged")
            << hex("f0 00 3f 5a 00 04 01 f7") << QStringList{"connection_request_acked"};
        QTest::newRow("two answers in a row")
            << hex("f0 00 3f 5a 00 04 0c f7 f0 00 3f 5a 00 04 0d f7")
            << QStringList{"preset_import_succeeded", "preset_import_failed"};
        // A foreign message reaches the protocol parser only as an end, which
        // it reports as an error; the instrument's next message is parsed.
        QTest::newRow("foreign manufacturer, then the instrument")
            << hex("f0 00 21 09 00 04 0c f7 f0 00 3f 5a 00 04 01 f7")
            << QStringList{"error unexpected_end", "connection_request_acked"};
        QTest::newRow("foreign message that looks like an export")
            << hex("f0 00 21 09 00 04 0a 05 0a f7") << QStringList{"error unexpected_end"};
        // A cut-short export is never taken for a whole one, wherever it was
        // cut: after a field of the preset it could still parse.
        QTest::newRow("a note cuts an export short")
            << hex("f0 00 3f 5a 00 04 0a 05 0a 03 90 3c 40")
            << QStringList{"preset_export_start", "preset_export_data A5", "message_interrupted 0a",
                   "error interrupted_message"};
        QTest::newRow("wrong device")
            << hex("f0 00 3f 5a 01 04 01 f7")
            << QStringList{"error device_id_error", "error unexpected_end"};

        // A full preset crosses several 1000-byte MIDI spans, one of them in
        // the middle of a byte's two nibbles.
        const QByteArray preset = encoded(sorvex_emulator::full_preset(77, "Full"));
        QTest::newRow("a full preset")
            << sorvex_emulator::emulator::export_message(preset) << export_events(preset);
    }

    void stream()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        const auto pause = bytes.size() < 100 ? 1ms : 0ms;
        const QList<std::pair<const char*, reply>> ways{
            {"whole", reply::raw(bytes)},
            {"byte by byte", reply::raw(bytes).split_every(1, pause)},
            {"in 333-byte pieces", reply::raw(bytes).split_every(333, 2ms)},
            {"with real-time bytes", reply::raw(bytes).with_realtime_every(1)},
        };
        for (const auto& [how, r] : ways) {
            fixture->log.events.clear();
            fixture->device.send(r);
            fixture->wait_for_events(events.size());
            fixture->settle();
            QVERIFY2(fixture->log.events == events, how);
        }
    }

    void an_answer_counts_when_its_end_arrives()
    {
        auto& f = *fixture;
        f.device.send(hex("f0 00 3f 5a 00 04 01"));
        f.settle(100ms);
        QCOMPARE(f.log.events, QStringList{});
        f.device.send(hex("f7"));
        QVERIFY(f.wait_for_events(1));
        f.settle();
        QCOMPARE(f.log.events, QStringList{"connection_request_acked"});
    }

    void a_cut_off_message_is_not_completed_by_the_next_connection()
    {
        auto& f = *fixture;
        const auto first = sorvex_emulator::full_preset(3, "Cut");
        const auto second = sorvex_emulator::full_preset(4, "Whole");
        f.device.set_presets({first, second});
        // Well past the first 1000-byte span, so both parsers are mid-message.
        f.device.script_slot(3, reply::answer().stall_after(1500));

        f.writer.write_prenibled(slot_nibbles(3));
        f.device.wait_until_sent(5s);
        QVERIFY(f.wait_for_events(300));
        f.settle();
        f.disconnect();

        f.log.events.clear();
        QVERIFY(f.connect());
        f.writer.write_prenibled(slot_nibbles(4));
        QVERIFY(f.wait_for_events(2));
        f.settle();
        QCOMPARE(f.exports(), QList<QByteArray>{encoded(second)});
        QCOMPARE(f.log.events, export_events(encoded(second)));
    }

    void input_from_before_the_connection_is_dropped()
    {
        auto& f = *fixture;
        f.disconnect();
        QVERIFY(f.device.wait_for_program_port(false, 2s));
        // The instrument answers into a closed port: a stale export, cut off.
        const auto stale = sorvex_emulator::emulator::export_message(
            encoded(sorvex_emulator::full_preset(9, "Old")));
        f.device.send(stale.left(stale.size() / 2));
        QVERIFY(f.device.wait_until_sent(2s));

        QVERIFY(f.connect());
        f.device.set_preset(sorvex_emulator::full_preset(10, "New"));
        f.writer.write_prenibled(slot_nibbles(10));
        QVERIFY(f.wait_for_events(2));
        f.settle();
        QCOMPARE(f.exports(), QList<QByteArray>{encoded(sorvex_emulator::full_preset(10, "New"))});
        QCOMPARE(f.events_named("preset_export_start").size(), 1);
    }

    void a_message_box_in_a_listener_loses_or_repeats_nothing_data()
    {
        QTest::addColumn<int>("split_at");
        QTest::addColumn<int>("pause_ms");
        QTest::newRow("second answer arrives whole during the box") << 0 << 0;
        QTest::newRow("second answer arrives partly during the box") << 40 << 300;
    }

    void a_message_box_in_a_listener_loses_or_repeats_nothing()
    {
        QFETCH(int, split_at);
        QFETCH(int, pause_ms);
        auto& f = *fixture;
        const auto first = sorvex_emulator::full_preset(1, "First");
        const auto second = sorvex_emulator::full_preset(2, "Second");
        f.device.set_presets({first, second});

        int ends = 0;
        f.reader.message_handler.set_preset_export_end_listener([&] {
            f.log.add(QStringLiteral("preset_export_end"));
            if (++ends != 1)
                return;
            // What a modal message box does: run the event loop until it is
            // closed. Meanwhile the next answer comes in, and the port
            // announces it.
            f.writer.write_prenibled(slot_nibbles(2));
            sorvex_emulator::pump_until([&] { return f.device.message_count() >= 2; }, 2s);
            sorvex_emulator::pump_until([] { return false; }, 100ms);
            emit f.port.readyRead();
            sorvex_emulator::pump_until([] { return false; }, 50ms);
        });
        f.device.script_slot(
            2, reply::answer().split_at({split_at}, std::chrono::milliseconds(pause_ms)));

        f.writer.write_prenibled(slot_nibbles(1));
        QVERIFY(sorvex_emulator::pump_until([&] { return ends >= 2; }, 5s));
        f.settle();
        QCOMPARE(ends, 2);
        QCOMPARE(f.log.events, export_events(encoded(first)) + export_events(encoded(second)));
    }

    void a_listener_that_closes_the_connection_stops_the_rest()
    {
        auto& f = *fixture;
        const auto preset = sorvex_emulator::full_preset(5, "Once");
        f.device.set_preset(preset);
        // The instrument sends its answer twice in one go, then a note of
        // its own.
        f.device.script_slot(
            5, reply::answer().copies(2).followed_by(hex("f0 00 3f 5a 00 04 01 f7")));
        f.reader.message_handler.set_preset_export_end_listener([&] {
            f.log.add(QStringLiteral("preset_export_end"));
            f.disconnect();
        });
        f.writer.write_prenibled(slot_nibbles(5));
        QVERIFY(f.wait_for_events(int(preset.ByteSizeLong()) + 2));
        f.settle();
        QCOMPARE(f.log.events, export_events(encoded(preset)));
        QVERIFY(!f.port.isOpen());

        // Nothing of that connection turns up in the next one.
        f.log.events.clear();
        QVERIFY(f.connect());
        f.writer.write_sysex(writer_t::connection_request);
        QVERIFY(f.wait_for_events(1));
        f.settle();
        QCOMPARE(f.log.events, QStringList{"connection_request_acked"});
    }

    void a_listener_that_reconnects_gets_only_the_new_answers()
    {
        // A workflow that ends inside a listener and the next one that starts
        // there too: the rest of the old bytes must not reach the new one,
        // and the parsers start afresh.
        auto& f = *fixture;
        const auto old_preset = sorvex_emulator::full_preset(6, "Old");
        const auto new_preset = sorvex_emulator::full_preset(7, "New");
        f.device.set_presets({old_preset, new_preset});
        const QByteArray old_answer
            = sorvex_emulator::emulator::export_message(encoded(old_preset));
        // The old answer, then half of a duplicate, in one go.
        f.device.script_slot(6, reply::answer().followed_by(old_answer.left(1200)));
        bool reconnected = false;
        // Checked after the parse: a failed check in a listener would only
        // leave the listener.
        bool connected = false;
        f.reader.message_handler.set_preset_export_end_listener([&] {
            f.log.add(QStringLiteral("preset_export_end"));
            if (reconnected)
                return;
            reconnected = true;
            f.disconnect();
            connected = f.connect();
            f.writer.write_prenibled(slot_nibbles(7));
        });
        f.writer.write_prenibled(slot_nibbles(6));
        QVERIFY(sorvex_emulator::pump_until([&] { return f.exports().size() >= 2; }, 5s));
        QVERIFY(connected);
        f.settle();
        QCOMPARE(f.exports(), (QList<QByteArray>{encoded(old_preset), encoded(new_preset)}));
        QCOMPARE(
            f.log.events, export_events(encoded(old_preset)) + export_events(encoded(new_preset)));
    }

    void a_listener_that_reconnects_mid_message_gets_only_the_new_answers_data()
    {
        QTest::addColumn<bool>("at_the_start");
        QTest::newRow("from the start listener") << true;
        QTest::newRow("from the data listener") << false;
    }

    // A listener that rebinds while both parsers are in the middle of a
    // message (the reader has passed on the first thousand bytes of a long
    // answer): neither may carry that message into the new connection, whose
    // first F0 would otherwise end it there.
    void a_listener_that_reconnects_mid_message_gets_only_the_new_answers()
    {
        QFETCH(bool, at_the_start);
        auto& f = *fixture;
        f.device.set_preset(sorvex_emulator::full_preset(8, "Long"));
        f.device.script_slot(8, reply::answer().stall_after(1500));
        bool reconnected = false;
        bool connected = false;
        const auto reconnect = [&] {
            if (reconnected)
                return;
            reconnected = true;
            f.disconnect();
            connected = f.connect();
            f.writer.write_sysex(writer_t::connection_request);
        };
        if (at_the_start) {
            f.reader.message_handler.set_preset_export_start_listener([&] {
                f.log.add(QStringLiteral("preset_export_start"));
                reconnect();
            });
        } else {
            f.reader.message_handler.set_preset_export_data_listener(
                [&](zentorix::writable_byte_span) { reconnect(); });
        }
        f.writer.write_prenibled(slot_nibbles(8));
        QVERIFY(f.wait_for_events(2));
        f.settle(100ms);
        QVERIFY(reconnected);
        QVERIFY(connected);
        QCOMPARE(f.events_named(QStringLiteral("connection_request_acked")).size(), 1);
        QCOMPARE(f.log.events.last(), QStringLiteral("connection_request_acked"));
        QCOMPARE(f.events_named(QStringLiteral("preset_export_end")), QStringList{});
        QCOMPARE(f.events_named(QStringLiteral("message_interrupted")), QStringList{});
        QCOMPARE(f.events_named(QStringLiteral("error")), QStringList{});
    }

    // Whether an answer can answer a request depends on the read that brought
    // its F0: a message whose head straddles two reads began in the first.
    void a_message_began_in_the_read_of_its_f0()
    {
        auto& f = *fixture;
        std::uint64_t began_in = 0;
        f.reader.message_handler.set_connection_request_acked_listener(
            [&] { began_in = f.reader.message_began_in(); });
        const std::uint64_t before = f.reader.reads();
        f.device.send(hex("f0 00"));
        QVERIFY(sorvex_emulator::pump_until([&] { return f.reader.reads() > before; }, 5s));
        const std::uint64_t f0_read = f.reader.reads();
        f.device.send(hex("3f 5a 00 04 01 f7"));
        QVERIFY(sorvex_emulator::pump_until([&] { return began_in != 0; }, 5s));
        QCOMPARE(began_in, f0_read);
        QVERIFY(f.reader.reads() > f0_read);
    }

    void a_listener_may_re_register_listeners_inside_a_message_box()
    {
        // The page toggler re-registers the export end listener; a user may
        // press it while a message box of that very listener is open.
        auto& f = *fixture;
        QStringList seen;
        struct editor_end {
            int page;
            link_fixture* f;
            QStringList* seen;
            void operator()() const
            {
                f->reader.message_handler.set_preset_export_end_listener(
                    editor_end{page + 1, f, seen});
                sorvex_emulator::pump_until([] { return false; }, 20ms);
                seen->append(QStringLiteral("page %1").arg(page));
            }
        };
        f.reader.message_handler.set_preset_export_end_listener(editor_end{1, &f, &seen});
        f.device.send(sorvex_emulator::emulator::message(command::preset_export));
        f.device.send(sorvex_emulator::emulator::message(command::preset_export));
        QVERIFY(sorvex_emulator::pump_until([&] { return seen.size() >= 2; }, 5s));
        QCOMPARE(seen, (QStringList{"page 1", "page 2"}));
    }

    void port_errors_are_logged_once_however_often_bound()
    {
        auto& f = *fixture;
        // Binding again without unbinding, as a workflow does on a port left open.
        f.writer.set_port(&f.port);
        f.reader.set_port(&f.port);
        captured_debug.clear();
        const auto previous = qInstallMessageHandler(capture_debug);
        emit f.port.errorOccurred(QSerialPort::ReadError);
        emit f.port.errorOccurred(QSerialPort::WriteError);
        emit f.port.errorOccurred(QSerialPort::ResourceError);
        emit f.port.errorOccurred(QSerialPort::TimeoutError);
        qInstallMessageHandler(previous);
        QCOMPARE(captured_debug, (QStringList{"I/O error on Read ", "IO error occured"}));

        // A read error that repeats, as on a line that has gone, is logged
        // once until something is read again.
        captured_debug.clear();
        qInstallMessageHandler(capture_debug);
        for (int i = 0; i < 3; ++i)
            emit f.port.errorOccurred(QSerialPort::ReadError);
        qInstallMessageHandler(previous);
        QCOMPARE(captured_debug, QStringList{});
        f.device.send(hex("f0 00 3f 5a 00 04 01 f7"));
        QVERIFY(f.wait_for_events(1));
        qInstallMessageHandler(capture_debug);
        for (int i = 0; i < 3; ++i)
            emit f.port.errorOccurred(QSerialPort::ReadError);
        qInstallMessageHandler(previous);
        QCOMPARE(captured_debug, QStringList{"I/O error on Read "});

        // Unbound, they hear nothing; unbinding twice is harmless.
        f.disconnect();
        f.writer.deactivate();
        f.reader.deactivate();
        captured_debug.clear();
        qInstallMessageHandler(capture_debug);
        emit f.port.errorOccurred(QSerialPort::ReadError);
        emit f.port.errorOccurred(QSerialPort::WriteError);
        qInstallMessageHandler(previous);
        QCOMPARE(captured_debug, QStringList{});
    }

private:
    std::unique_ptr<link_fixture> fixture;
};

SORVEX_TEST_GUILESS_MAIN(test_reader)
#include "test_reader.moc"
