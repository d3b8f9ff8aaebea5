#include "stand_ins.h"

#include "font_stand_in.h"
#include "gif_writer.h"
#include "sorvex_gui/connect/sysex_parser.h"
#include "sorvex_gui/preset_helper.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QtMath>

#include <array>
#include <functional>

namespace stand_ins {

namespace {

const QColor yellow(255, 215, 0);
const QColor cyan(45, 204, 211);
const QColor dark(47, 50, 52);
const QColor darker(34, 35, 36);

// QSaveFile writes to a temporary file and replaces path only on commit, so a short write or a
// failed commit leaves any earlier file in place.
QString save_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

QString save_image(const QImage& image, const QString& path, const char* format)
{
    QImageWriter writer(path, format);
    if (!writer.write(image))
        return QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
    return {};
}

QImage canvas(int w, int h, const QColor& fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// A banner: the product's dark ground with big rounded bars and discs in one
// leading colour, so that the two pages' banners are told apart at a glance.
QImage banner(int w, int h, const QColor& lead, const QColor& second)
{
    // u = h / 8 sets every margin and radius. At 584 x 144, u is 18 and the bar is 321.2 x 108 at
    // 18,18. The five discs of radius 10.8 centre from x 385.44 in steps of 25.2, so the last ends
    // near 497, inside the width.
    QImage image = canvas(w, h, darker);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(lead);
    const qreal u = h / 8.0;
    p.drawRoundedRect(QRectF(u, u, w * 0.55, h - 2 * u), u, u);
    p.setBrush(second);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(w * 0.66 + i * 1.4 * u, h / 2.0), u * 0.6, u * 0.6);
    p.setBrush(dark);
    p.drawRect(QRectF(2 * u, 3 * u, w * 0.55 - 2 * u, 2 * u));
    return image;
}

// The maker's logo: a yellow wedge and three cyan bars on a clear ground.
QImage logo(int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(yellow);
    QPainterPath wedge;
    // The wedge's left edge slants from 0.55 w at the top to 0.62 w at the bottom. The bars start
    // at 0.66, 0.76 and 0.86 w and end by 0.92 w, so all three lie on the yellow.
    wedge.moveTo(w * 0.55, 0);
    wedge.lineTo(w, 0);
    wedge.lineTo(w, h);
    wedge.lineTo(w * 0.62, h);
    wedge.closeSubpath();
    p.drawPath(wedge);
    p.setBrush(cyan);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(w * (0.66 + 0.1 * i), h * 0.3, w * 0.06, h * 0.4));
    return image;
}

QImage window_icon(int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(yellow);
    p.drawRoundedRect(QRectF(0, 0, w, h), h / 5.0, h / 5.0);
    p.setBrush(darker);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(w * (0.25 + 0.25 * i), h / 2.0), h / 4.0, h / 4.0);
    return image;
}

// The updater page's picture, drawn into its bottom left corner.
QImage updater_background(int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(darker);
    for (int i = 0; i < 12; ++i) {
        // The heights run 20, 57, 94, 21 and so on and never exceed 129, so every bar fits the
        // 149-pixel height; the twelfth bar ends at x 314.
        const int bar = 20 + (i * 37) % 110;
        p.drawRect(QRect(10 + i * 26, h - bar, 18, bar));
    }
    p.setBrush(cyan);
    p.drawRect(QRect(0, h - 4, w / 3, 4));
    return image;
}

// The spinner: eight dots circling the middle of a 200 x 200 picture. The
// label that shows it is 161 x 79 and centres it without scaling, so every
// dot stays within the centred 161 x 79 area.
QString write_spinner(const QString& path)
{
    constexpr int size = 200;
    constexpr int dots = 8;
    constexpr qreal orbit = 26;
    constexpr qreal dot_radius = 7;
    // Entry 0 is the transparent index and is never painted. Entries 1 to 8 are yellow scaled by k
    // from 0.25 to 1: shade 0 is (63, 53, 0) and shade 7 is (255, 215, 0).
    QVector<QRgb> palette{qRgb(47, 50, 52)};
    for (int shade = 0; shade < dots; ++shade) {
        const qreal k = 0.25 + 0.75 * shade / (dots - 1);
        palette.append(qRgb(int(255 * k), int(215 * k), 0));
    }
    gif_writer gif(palette);
    for (int frame = 0; frame < dots; ++frame) {
        QImage image = canvas(size, size);
        QPainter p(&image);
        // Unlike the other pictures, no antialiasing is set here. Blended edge pixels would be
        // partly transparent or off the palette, and add_frame would reject the frame.
        p.setPen(Qt::NoPen);
        for (int d = 0; d < dots; ++d) {
            const qreal angle = 2 * M_PI * d / dots;
            // The brightest dot is the one where d - frame is 7 mod 8: dot 7 in frame 0 and dot 0
            // in frame 1, so the light steps one dot forward each frame.
            const int shade = (d - frame + dots) % dots;
            p.setBrush(QColor::fromRgb(palette[1 + shade]));
            // Dot edges reach at most 26 + 7 = 33 pixels from the middle, so the drawing spans 67
            // to 133 on each axis. That is within the 39.5-pixel half height of the label area.
            p.drawEllipse(
                QPointF(size / 2.0 + orbit * qCos(angle), size / 2.0 + orbit * qSin(angle)),
                dot_radius, dot_radius);
        }
        p.end();
        // The painter has ended, so the image is complete. At 8 hundredths per frame, one turn of
        // eight frames lasts 0.64 seconds.
        if (!gif.add_frame(image, 8))
            return QStringLiteral("spinner frame %1 uses a colour outside its palette").arg(frame);
    }
    return save_file(path, gif.finish(size, size));
}

QByteArray nibbles(const QByteArray& bytes)
{
    return preset_helper::byte_array_to_sys(bytes);
}

const QByteArray firmware_head("\xF0\x00\x3F\x5A\x00\x04\x05", 7);
// 7 head bytes, 2 CRC nibbles, 3,931,136 data nibbles and the closing F7 add up to this size.
constexpr int firmware_size = 3931146;
constexpr int firmware_data_nibbles = 3931136;

} // namespace

// Folds sysex_parser::crc8x_next over each byte, starting from 0; an empty array gives 0.
std::uint8_t crc8(const QByteArray& bytes)
{
    std::uint8_t crc = 0;
    for (const char c : bytes)
        crc = sysex_parser::crc8x_next(crc, static_cast<std::uint8_t>(c));
    return crc;
}

QString write_pictures(const QString& folder)
{
    const QString d = folder + QLatin1Char('/');
    // The steps run in order, and the first message stops the rest, leaving the later files
    // unwritten. The lambdas hold d by reference, which stays valid while the array lives.
    const std::array<std::function<QString()>, 11> steps{
        [&] { return save_image(window_icon(291, 93), d + "menubarlogo.png", "png"); },
        [&] { return save_image(updater_background(900, 149), d + "background.png", "png"); },
        [&] { return save_image(logo(2235, 284), d + "zentorix@2x.png", "png"); },
        [&] { return save_image(logo(232, 30), d + "zentorix.png", "png"); },
        [&] { return save_image(banner(2336, 577, cyan, yellow), d + "sorvex@2x.png", "png"); },
        [&] { return save_image(banner(584, 144, cyan, yellow), d + "sorvex.png", "png"); },
        [&] {
            return save_image(banner(2336, 577, yellow, cyan), d + "sorvex_updater@2x.png", "png");
        },
        [&] { return save_image(banner(584, 144, yellow, cyan), d + "sorvex_updater.png", "png"); },
        [&] {
            // JPEG stores no alpha, so the banner, already opaque on its dark fill, is converted
            // to RGB32 first.
            return save_image(banner(250, 30, dark, cyan).convertToFormat(QImage::Format_RGB32),
                d + "rename_background.jpg", "jpg");
        },
        [&] { return save_image(window_icon(64, 64), d + "menubarlogo.ico", "ico"); },
        [&] { return write_spinner(d + "loader.gif"); },
    };
    for (const auto& step : steps) {
        if (QString error = step(); !error.isEmpty())
            return error;
    }
    return {};
}

QString write_fonts(const QString& folder, const QString& regular, const QString& bold)
{
    // The forms were laid out for the product's compact face: two lines of
    // 11-point text share the 24 pixels of the status bar, and a 9-point name
    // keeps its descenders in a 12-pixel row of a list. A free face meets
    // both at three quarters of its size on lines as tall as its ASCII
    // glyphs; a little less leaves room for rounding to whole pixels.
    const font_stand_in::shape usuzi{QStringLiteral("Usuzi Stand In"), 0.74};
    const std::pair<QString, QString> faces[] = {
        {regular, QStringLiteral("usuzi.ttf")},
        {bold, QStringLiteral("usuzi_fat.ttf")},
    };
    // The first face is written before the second is read, so a failure on the bold face leaves
    // usuzi.ttf already written.
    for (const auto& [source, name] : faces) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        QString error;
        const QByteArray font = font_stand_in::reshape(in.readAll(), usuzi, error);
        if (font.isEmpty())
            return source + QStringLiteral(": ") + error;
        if (QString saved = save_file(folder + '/' + name, font); !saved.isEmpty())
            return saved;
    }
    return {};
}

QString write_firmware_stand_in(const QString& folder)
{
    // The buffer holds 1,965,568 bytes, half the data nibbles, so the size check below holds only
    // if nibbles yields two bytes per input byte. The note covers the start, and the rest stays
    // zero.
    QByteArray data(firmware_data_nibbles / 2, '\0');
    const QByteArray note("NOT FIRMWARE. A stand-in made by the build of the Sorvex Preset "
                          "Manager; its checksum is wrong on purpose, so no instrument installs "
                          "it.\n");
    data.replace(0, note.size(), note);
    const QByteArray data_nibbles = nibbles(data);
    // Deliberately the complement of the right checksum.
    const std::uint8_t wrong_crc = std::uint8_t(~crc8(data_nibbles));

    QByteArray image = firmware_head;
    // The CRC goes out as two nibbles, low one first, and each is below 0x10. A computed 0x3C is
    // stored as 0xC3, giving 03 then 0C. Since ~x never equals x, the stored value always differs
    // from the right one.
    image.append(char(wrong_crc & 0x0F));
    image.append(char(wrong_crc >> 4));
    image.append(data_nibbles);
    image.append(char(0xF7));
    if (image.size() != firmware_size)
        return QStringLiteral("the stand-in firmware image came out %1 bytes long")
            .arg(image.size());
    return save_file(folder + "/firmware.sys", image);
}

QString copy_firmware(const QString& image_path, const QString& folder)
{
    QFile in(image_path);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the firmware image %1: %2")
            .arg(image_path, in.errorString());
    const QByteArray image = in.readAll();
    // The program sends the image unchanged: it must be one whole firmware-
    // update message, F0 ... F7, with MIDI data bytes in between.
    bool framed = image.startsWith(firmware_head) && image.endsWith(char(0xF7));
    // Every byte from index 1 up to the one before F7 must have its high bit clear, including the
    // head bytes after F0. The loop stops at the first byte that does not.
    for (int i = 1; framed && i < image.size() - 1; ++i)
        framed = (static_cast<unsigned char>(image[i]) & 0x80) == 0;
    if (!framed)
        return QStringLiteral("%1 is not a firmware-update message (F0 00 3F 5A 00 04 05 ... F7)")
            .arg(image_path);
    return save_file(folder + "/firmware.sys", image);
}

namespace {

proto::Preset make_preset(std::uint32_t slot, const std::string& name, float flavour)
{
    proto::Preset p;
    p.set_id(slot);
    p.set_name(name);
    // x runs from 0 at slot 0 to 1 at slot 255: attack rises and release falls with it. Cutoff
    // repeats every 64 slots, glide repeats every 8, and odd slots are legato. Slot 65 gives
    // cutoff 1/63, glide flavour / 7 and legato on.
    const float x = float(slot) / 255.0f;
    p.mutable_vca_eg()->set_input_attack(x * flavour);
    p.mutable_vca_eg()->set_input_release(1.0f - x);
    p.mutable_vcf()->set_input_cutoff(float(slot % 64) / 63.0f);
    p.mutable_settings()->set_input_glide(flavour * float(slot % 8) / 7.0f);
    p.set_legato(slot % 2 == 1);
    return p;
}

QString write_set(
    const QString& folder, const std::function<std::string(int)>& name_of, float flavour)
{
    // Any existing set is removed entirely first, so no preset file from an earlier run survives.
    // If the removal fails, nothing is written.
    QDir set(folder);
    if (set.exists() && !set.removeRecursively())
        return QStringLiteral("cannot clear %1").arg(folder);
    for (const char* bank : {"BANK A", "BANK B", "BANK C", "BANK D"}) {
        if (!QDir().mkpath(folder + '/' + bank))
            return QStringLiteral("cannot create %1/%2").arg(folder, bank);
    }
    for (int slot = 0; slot < 256; ++slot) {
        // The first failing slot stops the loop and leaves the set partly written.
        if (!preset_helper::preset_to_text(make_preset(slot, name_of(slot), flavour), folder))
            return QStringLiteral("cannot write preset %1 into %2").arg(slot).arg(folder);
    }
    return {};
}

} // namespace

QString write_preset_sets(const QString& folder)
{
    // Names follow the editor's rule: 1 to 7 upper-case letters and digits.
    static const std::array<const char*, 8> stems{
        "BASS", "LEAD", "PAD", "KEYS", "PLUK", "BRAS", "SYNC", "ARP"};
    // Names stay within 7 characters: four letters plus at most three digits, as in BASS248 or
    // ARP255, and INIT255 at most.
    const auto factory_name = [](int slot) { return stems[slot % 8] + std::to_string(slot); };
    const auto initial_name = [](int slot) { return "INIT" + std::to_string(slot); };

    // The initial set uses flavour 0.5, which halves attack and glide compared with the factory
    // set. A failure in the factory set leaves INITIAL untouched.
    if (QString e = write_set(folder + "/temporary", factory_name, 1.0f); !e.isEmpty())
        return e;
    if (QString e = write_set(folder + "/INITIAL", initial_name, 0.5f); !e.isEmpty())
        return e;
    proto::Preset placeholder;
    placeholder.set_id(0);
    placeholder.set_name("INITIAL");
    return save_file(folder + "/INITIAL.sorvexpr", preset_helper::preset_to_byteArray(placeholder));
}

} // namespace stand_ins
