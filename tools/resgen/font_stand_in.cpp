/*
 * Rewrites a TrueType font so that its glyphs draw smaller and its line metrics fit the printable
 * ASCII glyphs tightly, then gives it a new family name. reshape splits the file into a
 * tag-to-bytes map with read_tables, enlarges the em in head, measures the ASCII glyph boxes
 * through cmap, loca and glyf, writes those extents into hhea and OS/2, and rebuilds the name
 * table. write_tables then lays the map out again with a fresh directory, per-table checksums and
 * the whole-file adjustment. Every failure leaves a reason in `error` and yields an empty array.
 */
#include "font_stand_in.h"

#include <QtEndian>
#include <QtMath>

#include <algorithm>
#include <map>

namespace font_stand_in {

namespace {

using tables = std::map<QByteArray, QByteArray>; // by tag, as the directory sorts them

quint16 u16(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void put16(QByteArray& bytes, int at, quint16 value)
{
    qToBigEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, int at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

QByteArray padded(QByteArray bytes)
{
    // Pads with zero bytes to a multiple of four: a size of 5 gains 3, a size of 8 gains none.
    bytes.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    return bytes;
}

quint32 checksum(const QByteArray& bytes)
{
    const QByteArray words = padded(bytes);
    // Sums big-endian 32-bit words and lets the sum wrap, as table checksums are defined.
    quint32 sum = 0;
    for (int at = 0; at < words.size(); at += 4)
        sum += u32(words, at);
    return sum;
}

bool read_tables(const QByteArray& font, tables& out, QString& error)
{
    // Only the 0x00010000 version tag is accepted, so outlines in any other container are rejected
    // here.
    if (font.size() < 12 || u32(font, 0) != 0x00010000u) {
        error = QStringLiteral("not a TrueType font");
        return false;
    }
    const int count = u16(font, 4);
    if (font.size() < 12 + 16 * count) {
        error = QStringLiteral("the table directory is cut off");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const int entry = 12 + 16 * i;
        const quint32 offset = u32(font, entry + 8);
        const quint32 length = u32(font, entry + 12);
        // Written as `length > size - offset` so that a large offset plus length cannot wrap past
        // the check.
        if (offset > quint32(font.size()) || length > quint32(font.size()) - offset) {
            error = QStringLiteral("a table lies outside the file");
            return false;
        }
        // A tag that appears twice keeps the later table.
        out[font.mid(entry, 4)] = font.mid(int(offset), int(length));
    }
    return true;
}

QByteArray write_tables(const tables& all)
{
    const int count = int(all.size());
    // powers ends as the largest p with 2^p <= count: for 7 tables, 2 and 4 fit and 8 does not, so
    // p = 2, searchRange = 64 and rangeShift = 112 - 64 = 48.
    int powers = 0;
    while ((2 << powers) <= count)
        ++powers;
    const int search_range = 16 << powers;

    QByteArray header(12, '\0');
    put32(header, 0, 0x00010000u);
    put16(header, 4, quint16(count));
    put16(header, 6, quint16(search_range));
    put16(header, 8, quint16(powers));
    put16(header, 10, quint16(16 * count - search_range));

    QByteArray directory;
    QByteArray body;
    const int start = 12 + 16 * count;
    int head_at = -1;
    for (const auto& [tag, data] : all) {
        QByteArray entry(16, '\0');
        entry.replace(0, 4, tag);
        put32(entry, 4, checksum(data));
        put32(entry, 8, quint32(start + body.size()));
        put32(entry, 12, quint32(data.size()));
        directory += entry;
        // Tags are compared as four raw bytes, so only the exact "head" tag marks where the
        // adjustment goes.
        if (tag == "head")
            head_at = start + body.size();
        body += padded(data);
    }
    QByteArray font = header + directory + body;
    // The whole file sums to a fixed magic number once the head table carries
    // this adjustment (computed while it holds zero).
    put32(font, head_at + 8, 0xB1B0AFBAu - checksum(font));
    return font;
}

QByteArray encoded(const QString& text, quint16 platform)
{
    if (platform == 1) // Macintosh: one byte a character; the names are ASCII
        return text.toLatin1();
    // Any platform other than 1 is written as big-endian UTF-16, one code unit per QChar.
    QByteArray utf16(text.size() * 2, '\0');
    for (int i = 0; i < text.size(); ++i)
        put16(utf16, 2 * i, text.at(i).unicode());
    return utf16;
}

QString decoded(const QByteArray& bytes, quint16 platform)
{
    if (platform == 1)
        return QString::fromLatin1(bytes);
    QString text;
    // An odd trailing byte is dropped.
    for (int at = 0; at + 1 < bytes.size(); at += 2)
        text += QChar(u16(bytes, at));
    return text;
}

// The name table with the family, full, unique and PostScript names made from
// `family` and the face's own style name; the typographic family and style
// records, which would name the free face again, are left out.
bool renamed(QByteArray& name, const QString& family, QString& error)
{
    enum : quint16 { family_id = 1, style_id = 2, unique_id = 3, full_id = 4, postscript_id = 6 };
    // The header's first field must be zero. The rebuilt header leaves it zero too, so format 0 is
    // kept.
    if (name.size() < 6 || u16(name, 0) != 0) {
        error = QStringLiteral("the name table is not of format 0");
        return false;
    }
    const int count = u16(name, 2);
    const int storage = u16(name, 4);
    if (name.size() < 6 + 12 * count) {
        error = QStringLiteral("the name table is cut off");
        return false;
    }
    struct record {
        quint16 platform, encoding, language, id;
        QByteArray text;
    };
    std::vector<record> records;
    QString style = QStringLiteral("Regular");
    for (int i = 0; i < count; ++i) {
        const int at = 6 + 12 * i;
        const int length = u16(name, at + 8);
        const int offset = storage + u16(name, at + 10);
        // Offsets are relative to the string storage area named in the header, not to the table
        // start.
        if (offset + length > name.size()) {
            error = QStringLiteral("a name lies outside the name table");
            return false;
        }
        record r{u16(name, at), u16(name, at + 2), u16(name, at + 4), u16(name, at + 6),
            name.mid(offset, length)};
        // The style comes from the last Windows-platform subfamily record and stays "Regular"
        // without one. For example, "Bold Italic" with family "Stand In" gives the full name
        // "Stand In Bold Italic" and the PostScript name "StandIn-BoldItalic".
        if (r.id == style_id && r.platform == 3)
            style = decoded(r.text, r.platform);
        records.push_back(r);
    }

    const bool plain = style == QLatin1String("Regular") || style == QLatin1String("Book");
    const QString full = plain ? family : family + ' ' + style;
    const QString postscript = QString(family).remove(' ') + '-' + QString(style).remove(' ');
    QByteArray directory;
    QByteArray strings;
    int kept = 0;
    for (record& r : records) {
        // IDs 16, 17, 21 and 22 are the typographic and weight-width-slope family and style
        // records.
        if (r.id == 16 || r.id == 17 || r.id == 21 || r.id == 22)
            continue;
        if (r.id == family_id)
            r.text = encoded(family, r.platform);
        else if (r.id == full_id)
            r.text = encoded(full, r.platform);
        else if (r.id == unique_id)
            r.text = encoded(full + QStringLiteral(" stand-in"), r.platform);
        else if (r.id == postscript_id)
            r.text = encoded(postscript, r.platform);
        QByteArray entry(12, '\0');
        put16(entry, 0, r.platform);
        put16(entry, 2, r.encoding);
        put16(entry, 4, r.language);
        put16(entry, 6, r.id);
        put16(entry, 8, quint16(r.text.size()));
        put16(entry, 10, quint16(strings.size()));
        directory += entry;
        strings += r.text;
        ++kept;
    }
    QByteArray header(6, '\0');
    put16(header, 2, quint16(kept));
    // The string storage now starts right after the kept records, since every string was appended
    // in record order.
    put16(header, 4, quint16(6 + 12 * kept));
    name = header + directory + strings;
    return true;
}

// The highest and lowest points that the glyphs of the printable ASCII
// characters reach, in font units (the lowest below the baseline: negative).
bool ascii_extent(const tables& all, int& top, int& bottom, QString& error)
{
    const QByteArray& cmap = all.at("cmap");
    const QByteArray& head = all.at("head");
    const QByteArray& loca = all.at("loca");
    const QByteArray& glyf = all.at("glyf");

    // The Unicode map of the Basic Multilingual Plane: segments of character
    // codes, each mapped by a delta or through a glyph index array.
    int map = -1;
    // If several subtables qualify, the last format 4 subtable for Windows Unicode or any
    // Unicode-platform encoding is used.
    for (int i = 0; cmap.size() >= 4 && i < u16(cmap, 2) && 4 + 8 * i + 8 <= cmap.size(); ++i) {
        const int at = 4 + 8 * i;
        const quint16 platform = u16(cmap, at);
        const quint16 encoding = u16(cmap, at + 2);
        const int offset = int(u32(cmap, at + 4));
        if (((platform == 3 && encoding == 1) || platform == 0) && offset + 14 <= cmap.size()
            && u16(cmap, offset) == 4)
            map = offset;
    }
    if (map < 0) {
        error = QStringLiteral("the font maps no Unicode characters by a format 4 table");
        return false;
    }
    const int segments = u16(cmap, map + 6) / 2;
    const int ends = map + 14;
    // A two-byte pad separates the end codes from the start codes.
    const int starts = ends + 2 * segments + 2;
    const int deltas = starts + 2 * segments;
    const int ranges = deltas + 2 * segments;
    if (ranges + 2 * segments > cmap.size()) {
        error = QStringLiteral("the character map is cut off");
        return false;
    }
    const auto glyph_of = [&](quint16 c) -> int {
        for (int s = 0; s < segments; ++s) {
            if (c > u16(cmap, ends + 2 * s) || c < u16(cmap, starts + 2 * s))
                continue;
            const quint16 delta = u16(cmap, deltas + 2 * s);
            const quint16 range = u16(cmap, ranges + 2 * s);
            // A zero range offset maps by delta alone, with wrap-around: 0x41 with delta 0xFFE3
            // gives glyph 0x24.
            if (range == 0)
                return quint16(c + delta);
            // A non-zero range offset counts in bytes from this segment's own entry in the range
            // array into the glyph index array.
            const int at = ranges + 2 * s + range + 2 * (c - u16(cmap, starts + 2 * s));
            if (at + 2 > cmap.size())
                return 0;
            const quint16 glyph = u16(cmap, at);
            return glyph == 0 ? 0 : quint16(glyph + delta);
        }
        return 0;
    };

    // With short offsets loca holds half the byte offset, hence the doubling below. Each glyph
    // needs its own entry and the next one to find its end.
    const bool long_offsets = u16(head, 50) == 1;
    top = 0;
    bottom = 0;
    for (quint16 c = 0x21; c < 0x7F; ++c) {
        const int glyph = glyph_of(c);
        const int entry = long_offsets ? 4 * glyph : 2 * glyph;
        if (glyph == 0 || entry + (long_offsets ? 8 : 4) > loca.size()) {
            error = QStringLiteral("the font has no glyph for '%1'").arg(QChar(c));
            return false;
        }
        const quint32 from = long_offsets ? u32(loca, entry) : 2u * u16(loca, entry);
        const quint32 to = long_offsets ? u32(loca, entry + 4) : 2u * u16(loca, entry + 2);
        // Fewer than 10 bytes cannot hold the glyph header whose box is read below. A space-like
        // glyph with no outline therefore fails here.
        if (to < from + 10 || to > quint32(glyf.size())) {
            error = QStringLiteral("the glyph of '%1' is empty or cut off").arg(QChar(c));
            return false;
        }
        // yMin sits 4 bytes and yMax 8 bytes into the glyph header. Both are signed, hence the
        // cast through qint16.
        bottom = std::min(bottom, int(qint16(u16(glyf, int(from) + 4))));
        top = std::max(top, int(qint16(u16(glyf, int(from) + 8))));
    }
    return true;
}

} // namespace

QByteArray reshape(const QByteArray& font, const shape& to, QString& error)
{
    tables all;
    if (!read_tables(font, all, error))
        return {};
    for (const char* tag : {"head", "hhea", "OS/2", "name", "cmap", "loca", "glyf"}) {
        if (all.count(tag) == 0) {
            error = QStringLiteral("the font has no %1 table").arg(QLatin1String(tag));
            return {};
        }
    }
    QByteArray& head = all["head"];
    QByteArray& hhea = all["hhea"];
    QByteArray& os2 = all["OS/2"];
    if (head.size() < 54 || hhea.size() < 36 || os2.size() < 78) {
        error = QStringLiteral("a metrics table is cut off");
        return {};
    }
    if (!(to.glyph_scale > 0 && to.glyph_scale <= 1)) {
        error = QStringLiteral("the glyph scale lies outside (0, 1]");
        return {};
    }

    // Glyph outlines keep their units, so a larger em shrinks them on screen. For example, 2048
    // units at scale 0.8 become 2560, and each glyph draws at 0.8 of its former size.
    const int em = qRound(u16(head, 18) / to.glyph_scale);
    if (em < 16 || em > 16384) {
        error = QStringLiteral("the scaled em of %1 units is out of range").arg(em);
        return {};
    }
    // Zeroing the adjustment first matters because write_tables computes the new value from a file
    // in which this field holds zero.
    put32(head, 8, 0); // the adjustment, set again once the file is complete
    put16(head, 18, quint16(em));

    int ascent = 0;
    int descent = 0;
    // The extents are in unchanged font units, so the line box hugs the ASCII glyphs exactly
    // whatever the new em.
    if (!ascii_extent(all, ascent, descent, error))
        return {};
    // Sets ascender, descender and a zero line gap. The negative descent is stored as its
    // two's-complement 16-bit value.
    put16(hhea, 4, quint16(ascent));
    put16(hhea, 6, quint16(descent));
    put16(hhea, 8, 0);
    put16(os2, 68, quint16(ascent));
    put16(os2, 70, quint16(descent));
    put16(os2, 72, 0);
    put16(os2, 74, quint16(ascent));
    // This descent field is unsigned and measured downward, so the negative extent is negated.
    put16(os2, 76, quint16(-descent));

    if (!renamed(all["name"], to.family, error))
        return {};
    return write_tables(all);
}

} // namespace font_stand_in
