/*
 * Encodes a looping GIF89a animation in memory. The constructor rounds the shared palette up to a
 * power of two and fixes the LZW minimum code size. Each add_frame call maps one frame's pixels to
 * palette indices, compresses them with lzw through bit_sink and appends a complete frame block to
 * frames_. finish then puts the header, the global palette and the loop extension before the
 * stored frames. finish does not change the writer, so it can be called more than once.
 */
#include "gif_writer.h"

#include <QHash>

#include <unordered_map>

namespace {

void put_u16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Packs variable-width codes least significant bit first, as GIF wants.
class bit_sink {
public:
    // acc_ keeps fewer than 8 pending bits after each call, so a code of at most 12 bits shifted
    // by up to 7 still fits in 32 bits.
    void put(unsigned code, int width)
    {
        acc_ |= std::uint32_t(code) << used_;
        used_ += width;
        while (used_ >= 8) {
            bytes_.append(char(acc_ & 0xFF));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    QByteArray take()
    {
        if (used_ > 0)
            bytes_.append(char(acc_ & 0xFF));
        acc_ = 0;
        used_ = 0;
        return std::move(bytes_);
    }

private:
    QByteArray bytes_;
    std::uint32_t acc_ = 0;
    int used_ = 0;
};

// LZW over the palette indices. Each table key is the current code shifted left 8 bits plus the
// next index, which is unique because an index is below 256. Example with min_bits 2 and indices 0
// 0 0: clear 4 goes out at width 3. The pair 0,0 is not found, so code 0 is written and the pair
// becomes code 6. The third 0 extends that string to code 6, and the end writes 6 and then 5.
QByteArray lzw(const QByteArray& indices, int min_bits)
{
    const unsigned clear = 1u << min_bits;
    const unsigned end = clear + 1;
    int width = min_bits + 1;
    unsigned last_code = end;
    std::unordered_map<std::uint32_t, unsigned> table;
    bit_sink sink;
    sink.put(clear, width);

    int current = -1;
    for (const char c : indices) {
        const unsigned value = static_cast<unsigned char>(c);
        if (current < 0) {
            current = int(value);
            continue;
        }
        const std::uint32_t key = (std::uint32_t(current) << 8) | value;
        const auto found = table.find(key);
        if (found != table.end()) {
            current = int(found->second);
            continue;
        }
        sink.put(unsigned(current), width);
        table.emplace(key, ++last_code);
        // The width grows once the newest code no longer fits it: with min_bits 4, codes start at
        // 18 and width 5 becomes 6 when code 32 is added.
        if (last_code >= (1u << width))
            ++width;
        if (last_code == 4095) {
            // The code table is full: start over.
            sink.put(clear, width);
            table.clear();
            width = min_bits + 1;
            last_code = end;
        }
        current = int(value);
    }
    if (current >= 0)
        sink.put(unsigned(current), width);
    sink.put(end, width);
    return sink.take();
}

} // namespace

gif_writer::gif_writer(QVector<QRgb> palette)
    : palette_(std::move(palette))
{
    // The smallest size of at least 2 bits whose table holds the palette: 9 colours give 4 bits
    // and 16 entries, and the padding entries are 0.
    while ((1 << code_bits_) < palette_.size())
        ++code_bits_;
    palette_.resize(1 << code_bits_);
}

bool gif_writer::add_frame(const QImage& frame, int delay_cs)
{
    // Entry 0 is left out so that no opaque pixel maps to the transparent index. Alpha is forced
    // to opaque on both sides, and a colour listed twice maps to its last index.
    QHash<QRgb, int> index_of;
    for (int i = 1; i < palette_.size(); ++i)
        index_of.insert(palette_[i] | 0xFF000000u, i);

    const QImage image = frame.convertToFormat(QImage::Format_ARGB32);
    QByteArray indices;
    indices.reserve(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A fully transparent pixel takes index 0 whatever its colour. A partly transparent
            // one fails below even when its colour is listed.
            if (qAlpha(line[x]) == 0) {
                indices.append(char(0));
                continue;
            }
            const auto it = index_of.constFind(line[x] | 0xFF000000u);
            if (it == index_of.constEnd() || qAlpha(line[x]) != 0xFF)
                return false;
            indices.append(char(*it));
        }
    }

    // Graphic control: restore to the (transparent) background after each
    // frame, palette entry 0 transparent.
    frames_.append("\x21\xF9\x04", 3);
    // Disposal method 2 sits in bits 2 to 4, and the low bit enables the transparent index, which
    // is written after the delay.
    frames_.append(char((2 << 2) | 1));
    put_u16(frames_, delay_cs);
    frames_.append(char(0));
    frames_.append(char(0));
    // Image descriptor: the whole picture, no local palette.
    frames_.append(char(0x2C));
    put_u16(frames_, 0);
    put_u16(frames_, 0);
    put_u16(frames_, image.width());
    put_u16(frames_, image.height());
    frames_.append(char(0));
    frames_.append(char(code_bits_));
    const QByteArray data = lzw(indices, code_bits_);
    for (int at = 0; at < data.size(); at += 255) {
        const int n = std::min(255, data.size() - at);
        frames_.append(char(n));
        frames_.append(data.constData() + at, n);
    }
    frames_.append(char(0));
    return true;
}

QByteArray gif_writer::finish(int width, int height) const
{
    QByteArray out("GIF89a");
    put_u16(out, width);
    put_u16(out, height);
    // The flags mark a global palette with colour resolution 7, and size field code_bits_ - 1
    // declares 2^code_bits_ entries, exactly the padded palette's size.
    out.append(char(0x80 | (7 << 4) | (code_bits_ - 1)));
    out.append(char(0)); // background: the transparent entry
    out.append(char(0)); // square pixels
    for (const QRgb c : palette_) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    put_u16(out, 0);
    out.append(char(0));
    out.append(frames_);
    out.append(char(0x3B));
    return out;
}
