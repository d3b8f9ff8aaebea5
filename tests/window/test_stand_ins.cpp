// The data that the build embeds and ships in place of the product's own:
// the firmware image, the pictures, the spinner, the fonts and the preset
// sets beside the program.
#include "test_main.h"

#include "sorvex_gui/editable_mask_delegate.h"
#include "sorvex_gui/fonts.h"
#include "sorvex_gui/preset_helper.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QRawFont>
#include <QResource>
#include <QSet>

namespace {

// The folder of the shipped preset sets, fixed by the build through a macro.
const QString shipped = QStringLiteral(SORVEX_SHIPPED_RESOURCES_DIR);

// CRC-8 taken most significant bit first from a zero start, with no final xor. After each shift
// that pushes out a set top bit, 0x31 is xored in. For the single byte 0x01, seven shifts give
// 0x80, and the eighth drops that bit and xors in 0x31, giving 0x31.
std::uint8_t crc8(const QByteArray& bytes)
{
    std::uint8_t crc = 0;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? std::uint8_t((crc << 1) ^ 0x31) : std::uint8_t(crc << 1);
    }
    return crc;
}

// Gives an empty array when the path cannot be opened, so a missing resource shows up as failed
// checks on empty data rather than as an error here.
QByteArray read_resource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Compared with == against a name-sorted listing, so the set must hold exactly these four entries
// in this order.
const QStringList bank_names{"BANK A", "BANK B", "BANK C", "BANK D"};

// The presets of a shipped set in slot order, checking on the way that the
// set is four bank folders of 64 files named after their presets.
QVector<proto::Preset> read_set(const QString& folder, QString& problem)
{
    // On the first problem, problem is filled in and an empty vector is returned. On success
    // problem is left untouched.
    QVector<proto::Preset> presets;
    const QDir set(folder);
    const QStringList banks = set.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    if (banks != bank_names) {
        problem = folder + " holds " + banks.join(", ");
        return {};
    }
    for (const QString& bank : banks) {
        const QDir dir(set.filePath(bank));
        // Files sorted by name give the slot order, and shipped_sets checks that this order
        // matches each preset's id.
        const QStringList files
            = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        if (files.size() != 64) {
            problem = QStringLiteral("%1 holds %2 entries").arg(dir.path()).arg(files.size());
            return {};
        }
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            auto preset = preset_helper::preset_from_text(file);
            if (!preset) {
                problem = file.fileName() + " is no preset";
                return {};
            }
            // The full path built from the set folder, id and name must equal the file's own path,
            // so both the bank folder and the file name follow from the preset.
            if (preset_helper::file_path(folder, preset->id(), preset->name()) != file.fileName()) {
                problem = file.fileName() + " is not named after its preset";
                return {};
            }
            presets.append(*preset);
        }
    }
    return presets;
}

} // namespace

class test_stand_ins : public QObject {
    Q_OBJECT

private slots:
    void checksum_is_the_instruments()
    {
        QCOMPARE(crc8("123456789"), std::uint8_t(0xA2));
        // The one-byte case follows the trace given at crc8.
        QCOMPARE(crc8(QByteArray(1, '\x01')), std::uint8_t(0x31));
    }

    void firmware_image_is_one_firmware_update_message()
    {
        const QByteArray image = read_resource(QStringLiteral(":/Resources/firmware.sys"));
        // 3,931,146 bytes: a seven-byte prefix, two checksum nibbles, 3,931,136 data nibbles and
        // one closing byte.
        QCOMPARE(image.size(), 3931146);
        QVERIFY(image.startsWith(QByteArray("\xF0\x00\x3F\x5A\x00\x04\x05", 7)));
        QCOMPARE(static_cast<unsigned char>(image.back()), 0xF7u);
        QCOMPARE(QResource(QStringLiteral(":/Resources/firmware.sys")).compressionAlgorithm(),
            QResource::ZlibCompression);
#ifndef SORVEX_REAL_FIRMWARE
        // Two CRC nibbles and 3,931,136 data nibbles.
        const QByteArray nibbles = image.mid(9, image.size() - 10);
        QCOMPARE(nibbles.size(), 3931136);
        for (int i = 0; i < nibbles.size(); ++i) {
            if (static_cast<unsigned char>(nibbles[i]) > 0x0F)
                QFAIL(qPrintable(QStringLiteral("byte %1 is no nibble").arg(9 + i)));
        }
        QByteArray head;
        // Each byte is rebuilt from two nibbles, low nibble first, so 128 nibbles give the first
        // 64 bytes.
        for (int i = 0; i < 2 * 64; i += 2)
            head.append(char(nibbles[i] | (nibbles[i + 1] << 4)));
        QVERIFY2(head.startsWith("NOT FIRMWARE"), head.constData());
        // The carried checksum is deliberately wrong.
        const int carried = image[7] | (image[8] << 4);
        QVERIFY(image[7] <= 0x0F && image[8] <= 0x0F);
        QVERIFY(carried != crc8(nibbles));
#endif
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("window icon") << ":/Resources/menubarlogo.png" << QSize(291, 93);
        QTest::newRow("background") << ":/Resources/background.png" << QSize(900, 149);
        QTest::newRow("logo") << ":/Resources/zentorix@2x.png" << QSize(2235, 284);
        QTest::newRow("editor banner") << ":/Resources/sorvex@2x.png" << QSize(2336, 577);
        QTest::newRow("updater banner") << ":/Resources/sorvex_updater@2x.png" << QSize(2336, 577);
        QTest::newRow("small logo") << ":/Resources/zentorix.png" << QSize(232, 30);
        QTest::newRow("small banner") << ":/Resources/sorvex.png" << QSize(584, 144);
        QTest::newRow("small updater banner")
            << ":/Resources/sorvex_updater.png" << QSize(584, 144);
        QTest::newRow("rename background") << ":/Resources/rename_background.jpg" << QSize(250, 30);
        QTest::newRow("menu bar icon") << ":/Resources/menubarlogo.ico" << QSize(64, 64);
    }

    void pictures()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), size);
        // Plain pictures are kept as they are, the others compressed.
        const bool compressed = path.endsWith(".ico") || path.endsWith(".jpg");
        // So each .png row must report NoCompression, and the .ico and .jpg rows must report some
        // compression.
        QCOMPARE(QResource(path).compressionAlgorithm() != QResource::NoCompression, compressed);
    }

    void banners_differ_in_colour()
    {
        const QImage editor(QStringLiteral(":/Resources/sorvex@2x.png"));
        const QImage updater(QStringLiteral(":/Resources/sorvex_updater@2x.png"));
        // The sample point is a tenth of the way across and a quarter of the way down; for the
        // 2336 x 577 banners that is pixel 233,144.
        const QPoint in_lead(editor.width() / 10, editor.height() / 4);
        QCOMPARE(QColor(editor.pixel(in_lead)), QColor(45, 204, 211));
        QCOMPARE(QColor(updater.pixel(in_lead)), QColor(255, 215, 0));
    }

    // The spinner label shows the middle 161 x 79 of the 200 x 200 animation,
    // unscaled: everything that moves stays there.
    void spinner_loops_inside_the_label()
    {
        QMovie movie(QStringLiteral(":/Resources/loader.gif"));
        QVERIFY(movie.isValid());
        // -1 is QMovie's value for a movie that loops forever.
        QCOMPARE(movie.loopCount(), -1);
        QVERIFY(movie.frameCount() > 1);
        // The shown area starts at 19,60 (integer halves of 39 and 121), so only pixels 19 to 179
        // across and 60 to 138 down may be drawn.
        const QRect shown(QPoint((200 - 161) / 2, (200 - 79) / 2), QSize(161, 79));
        QSet<QByteArray> distinct;
        for (int f = 0; f < movie.frameCount(); ++f) {
            QVERIFY(movie.jumpToFrame(f));
            // Converting to ARGB32 gives every frame the same layout, so alpha can be read and the
            // raw bytes compared.
            const QImage frame = movie.currentImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(frame.size(), QSize(200, 200));
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 200; ++x) {
                    if (!shown.contains(x, y) && qAlpha(frame.pixel(x, y)) != 0)
                        QFAIL(qPrintable(
                            QStringLiteral("frame %1 draws at %2,%3").arg(f).arg(x).arg(y)));
                }
            }
            distinct.insert(QByteArray(
                reinterpret_cast<const char*>(frame.constBits()), int(frame.sizeInBytes())));
        }
        // As many distinct byte images as frames means no two frames are identical.
        QCOMPARE(distinct.size(), movie.frameCount());
    }

    void fonts_are_regular_and_bold()
    {
        // Both fonts are loaded from raw bytes at size 12; an empty array from read_resource makes
        // isValid() fail.
        const QRawFont regular(read_resource(QStringLiteral(":/Resources/usuzi.ttf")), 12);
        const QRawFont bold(read_resource(QStringLiteral(":/Resources/usuzi_fat.ttf")), 12);
        QVERIFY(regular.isValid());
        QVERIFY(bold.isValid());
        QVERIFY(regular.weight() < QFont::Bold);
        QVERIFY(bold.weight() >= QFont::Bold);
        // The family names that fonts reports must be those in the files, and the two fonts must
        // be registered under different ids.
        QCOMPARE(fonts::usuzi().family, regular.familyName());
        QCOMPARE(fonts::usuzi_fat().family, bold.familyName());
        QVERIFY(fonts::usuzi_fat().id != fonts::usuzi().id);
    }

    void shipped_sets_data()
    {
        QTest::addColumn<QString>("set");
        QTest::newRow("factory") << "temporary";
        QTest::newRow("initial") << "INITIAL";
    }

    void shipped_sets()
    {
        QFETCH(QString, set);
        QString problem;
        // Four banks of 64 files give the 256 presets checked below.
        const QVector<proto::Preset> presets = read_set(shipped + '/' + set, problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(presets.size(), 256);
        const QRegExp rule(editable_mask_delegate::name_rule());
        QSet<float> attacks;
        for (int slot = 0; slot < 256; ++slot) {
            const proto::Preset& p = presets[slot];
            // The slot order from the sorted file names must match each preset's id.
            QCOMPARE(int(p.id()), slot);
            const QString name = QString::fromStdString(p.name());
            QVERIFY2(rule.exactMatch(name) && name == name.toUpper(), qPrintable(name));
            // More than one distinct attack value shows that the presets do not all share one
            // setting.
            attacks.insert(p.vca_eg().input_attack());
        }
        QVERIFY(attacks.size() > 1);
    }

    void the_two_sets_have_different_names()
    {
        QString problem;
        // problem is written only on failure, so one string serves both reads, and it is checked
        // before either vector is indexed.
        const auto factory = read_set(shipped + "/temporary", problem);
        const auto initial = read_set(shipped + "/INITIAL", problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        for (int slot = 0; slot < 256; ++slot)
            QVERIFY(factory[slot].name() != initial[slot].name());
    }

    void placeholder_preset()
    {
        // A single preset file beside the sets, read the same way as the files inside them.
        QFile file(shipped + "/INITIAL.sorvexpr");
        const auto placeholder = preset_helper::preset_from_text(file);
        QVERIFY(placeholder);
        QCOMPARE(placeholder->id(), 0u);
        QCOMPARE(placeholder->name(), std::string("INITIAL"));
    }
};

SORVEX_TEST_MAIN(test_stand_ins)
#include "test_stand_ins.moc"
