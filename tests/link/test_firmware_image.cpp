// The program's verdict on a firmware image is the instrument's: an image the
// instrument takes passes, one whose checksum does not match its data is told
// apart from one that is no complete firmware_update message at all.
#include "test_main.h"

#include "sorvex_gui/connect/firmware_image.h"
#include "sorvex_gui/connect/sysex_parser.h"

using firmware_image::fault;

Q_DECLARE_METATYPE(firmware_image::fault)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// F0, the maker, device and model, and the firmware_update command.
const QByteArray head = hex("f0003f5a000405");

// An image of these data nibbles carrying the checksum `crc`.
QByteArray image(const QByteArray& nibbles, std::uint8_t crc)
{
    return head + char(crc & 0x0F) + char(crc >> 4) + nibbles + char(0xF7);
}

std::uint8_t crc_of(const QByteArray& nibbles)
{
    std::uint8_t crc = 0;
    for (const char c : nibbles)
        crc = sysex_parser::crc8x_next(crc, static_cast<std::uint8_t>(c));
    return crc;
}

const QByteArray data = hex("0102030405060708090a0b0c0d0e0f00");
const QByteArray good = image(data, crc_of(data));

} // namespace

class test_firmware_image : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<fault>("verdict");
        QTest::newRow("an image the instrument takes") << good << fault::none;
        // The instrument's parser skips real-time bytes wherever they come.
        QTest::newRow("with real-time bytes inside") << good.left(9) + char(0xF8) + good.mid(9, 5)
                + char(0xFE) + good.mid(14) << fault::none;
        QTest::newRow("a checksum that does not match")
            << image(data, std::uint8_t(crc_of(data) ^ 0x01)) << fault::checksum;
        QTest::newRow("a data nibble changed")
            << image(QByteArray(data).replace(0, 1, "\x0e"), crc_of(data)) << fault::checksum;
        QTest::newRow("no end") << good.chopped(1) << fault::malformed;
        QTest::newRow("broken off by a note before its end")
            << good.chopped(1) + hex("903c40f7") << fault::malformed;
        QTest::newRow("ending before its checksum")
            << head + char(0x01) + char(0xF7) << fault::malformed;
        QTest::newRow("another maker's")
            << QByteArray(good).replace(2, 2, hex("2109")) << fault::malformed;
        QTest::newRow("another device")
            << QByteArray(good).replace(4, 1, hex("01")) << fault::malformed;
        QTest::newRow("another command")
            << QByteArray(good).replace(6, 1, hex("0b")) << fault::malformed;
        QTest::newRow("nothing") << QByteArray() << fault::malformed;
    }

    void verdicts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(fault, verdict);
        QCOMPARE(firmware_image::check(bytes), verdict);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_firmware_image)
#include "test_firmware_image.moc"
