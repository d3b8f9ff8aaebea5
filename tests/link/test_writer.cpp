// Every message the computer sends, byte for byte as the instrument receives
// it on the other end of a real serial line.
#include "test_main.h"

#include "link_fixture.h"

#include "sorvex_gui/preset_helper.h"

using namespace link_test;

// Each test drives the writer through the fixture and checks what the emulated instrument on the
// far end decoded: the raw bytes, the command, the slot, and whether the writer reports its work
// finished.
class test_writer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function, so each gets a new fixture; a device that
    // failed to start aborts the test with its own error text.
    void init()
    {
        fixture = std::make_unique<link_fixture>();
        QVERIFY2(fixture->device.ok(), qPrintable(fixture->device.error_string()));
        QVERIFY(fixture->connect());
    }

    // Destroying the fixture here keeps one test's port and device from leaking into the next.
    void cleanup() { fixture.reset(); }

    // Each row names the writer call, its argument, the exact bytes the instrument must receive,
    // the command it must decode and the slot it must report, with -1 for messages that carry
    // none.
    void wire_bytes_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("slot");

        // The order gives 0, 1 and 2, matching the cases of the switch in wire_bytes.
        enum { sysex, export_request, prenibled };
        QTest::newRow("connection request")
            << int(sysex) << QByteArray(writer_t::connection_request.data())
            << hex("f0 00 3f 5a 00 04 00 f7") << int(command::connection_request) << -1;
        QTest::newRow("firmware update request")
            << int(sysex) << QByteArray(writer_t::firmware_update_request.data())
            << hex("f0 00 3f 5a 00 04 02 f7") << int(command::firmware_update_request) << -1;
        // The slot travels as nibbles, low one first: slot 200 is 0xC8 and appears as 08 0c, slot
        // 255 as 0f 0f; this row and the next show the string for write_export_request and the
        // nibbles for write_prenibled giving the same bytes for slot 0.
        QTest::newRow("export request for slot 0") << int(export_request) << QByteArray("00000000")
                                                   << hex("f0 00 3f 5a 00 04 08 00 00 00 00 f7")
                                                   << int(command::preset_export_request) << 0;
        QTest::newRow("slot 0 ready-made")
            << int(prenibled) << slot_nibbles(0) << hex("f0 00 3f 5a 00 04 08 00 00 00 00 f7")
            << int(command::preset_export_request) << 0;
        QTest::newRow("slot 1") << int(prenibled) << slot_nibbles(1)
                                << hex("f0 00 3f 5a 00 04 08 01 00 00 00 f7")
                                << int(command::preset_export_request) << 1;
        QTest::newRow("slot 200") << int(prenibled) << slot_nibbles(200)
                                  << hex("f0 00 3f 5a 00 04 08 08 0c 00 00 f7")
                                  << int(command::preset_export_request) << 200;
        QTest::newRow("slot 255") << int(prenibled) << hex("0f 0f 00 00")
                                  << hex("f0 00 3f 5a 00 04 08 0f 0f 00 00 f7")
                                  << int(command::preset_export_request) << 255;
    }

    void wire_bytes()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, bytes);
        QFETCH(int, cmd);
        QFETCH(int, slot);
        auto& f = *fixture;
        switch (call) {
        case 0:
            f.writer.write_sysex(std::string_view(argument.constData()));
            break;
        case 1:
            f.writer.write_export_request(std::string_view(argument.constData()));
            break;
        default:
            f.writer.write_prenibled(argument);
        }
        // Exactly one message must arrive, and the writer must then report finished().
        QVERIFY(f.device.wait_for_messages(1, 5s));
        f.settle();
        const auto received = f.device.messages();
        QCOMPARE(received.size(), std::size_t(1));
        QCOMPARE(received[0].bytes, bytes);
        QVERIFY(received[0].cmd.has_value());
        QCOMPARE(int(*received[0].cmd), cmd);
        QVERIFY(!received[0].error);
        QCOMPARE(received[0].slot, slot);
        QVERIFY(f.writer.finished());
    }

    void preset_import()
    {
        auto& f = *fixture;
        proto::Preset preset;
        preset.set_id(5);
        preset.set_name("A");
        f.writer.write_import(
            preset_helper::byte_array_to_sys(preset_helper::preset_to_byteArray(preset)));
        QVERIFY(f.device.wait_for_messages(1, 5s));
        const auto received = f.device.messages();
        // The payload 08 05 12 01 41 is the preset encoded (field 1 is 5, field 2 is "A"), and
        // each byte goes out as two nibbles, low first: 0x12 becomes 02 01 and 0x41 becomes 01 04.
        QCOMPARE(received[0].bytes, hex("f0 00 3f 5a 00 04 0b 08 00 05 00 02 01 01 00 01 04 f7"));
        QCOMPARE(received[0].cmd, std::optional<command>(command::preset_import));
        QCOMPARE(received[0].payload, hex("08 05 12 01 41"));
        // The slot the instrument reports is the preset's id, 5.
        QCOMPARE(received[0].slot, 5);

        // A full preset arrives whole and is what the instrument stores.
        const auto full = sorvex_emulator::full_preset(200, "Every field");
        f.writer.write_import(
            preset_helper::byte_array_to_sys(preset_helper::preset_to_byteArray(full)));
        QVERIFY(f.device.wait_for_messages(2, 5s));
        QCOMPARE(f.device.messages()[1].payload, encoded(full));
        QVERIFY(f.wait_for_events(2));
        QCOMPARE(f.log.events, (QStringList{"preset_import_succeeded", "preset_import_succeeded"}));
        QCOMPARE(f.device.slot_bytes(200), encoded(full));
    }

    void binding_again_counts_written_bytes_once()
    {
        // A workflow binds again a port that an earlier one left open.
        auto& f = *fixture;
        f.writer.set_port(&f.port);
        // Large enough for the port to report it written in several parts.
        proto::Preset big;
        big.set_id(9);
        big.set_name(std::string(150000, 'A'));
        f.writer.write_import(
            preset_helper::byte_array_to_sys(preset_helper::preset_to_byteArray(big)));
        QVERIFY(f.device.wait_for_messages(1, 5s));
        // Only once the port's buffer is empty have all the partial write reports come in, so
        // finished() is judged on the full count.
        QVERIFY(sorvex_emulator::pump_until([&] { return f.port.bytesToWrite() == 0; }, 5s));
        f.settle();
        QVERIFY(f.writer.finished());
    }

    void an_unbound_writer_only_logs()
    {
        auto& f = *fixture;
        f.disconnect();
        // ignoreMessage also fails the test if the message never comes, so these lines check that
        // the writer logs instead of writing.
        QTest::ignoreMessage(QtDebugMsg, "No bytes written: no port bound");
        f.writer.write_sysex(writer_t::connection_request);
        // Bound to a port that is not open, the port refuses the write.
        f.writer.set_port(&f.port);
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QSerialPort): device not open");
        QTest::ignoreMessage(QtDebugMsg, "No bytes written");
        f.writer.write_sysex(writer_t::connection_request);
        f.settle();
        QCOMPARE(f.device.message_count(), std::size_t(0));
    }

private:
    // Held by pointer so init and cleanup can build and destroy a fixture around each test.
    std::unique_ptr<link_fixture> fixture;
};

SORVEX_TEST_GUILESS_MAIN(test_writer)
#include "test_writer.moc"
