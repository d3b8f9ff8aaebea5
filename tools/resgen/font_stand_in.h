#pragma once

#include <QByteArray>
#include <QString>

// Turns a free TrueType face into the stand-in for one of the product's
// embedded fonts. The window's widgets, their sizes and their texts' point
// sizes are fixed; the product's face draws smaller glyphs on tighter lines
// than any free face, so the stand-in is a free face with
//
// - its glyphs drawn smaller at every point size: the em holds 1 / scale as
//   many font units while the outlines stay as they are;
// - its lines exactly as tall as the glyphs of the printable ASCII characters
//   reach, instead of the usual extent that leaves room for stacked accents
//   (every name the program shows fits a line of the font; an accent above a
//   capital may reach into the line above);
// - a family name of its own, so that the system's copy of the face is never
//   taken for it (and as the free face's licence asks of a changed copy). The
//   copyright and licence records stay.
//
// Nothing else changes: outlines, advances, kerning and hinting are the
// face's.
namespace font_stand_in {

struct shape {
    QString family;
    double glyph_scale = 1.0; // 0 < glyph_scale <= 1
};

// The reshaped font, or an empty array with `error` set when `font` is no
// TrueType font this can reshape.
QByteArray reshape(const QByteArray& font, const shape& to, QString& error);

} // namespace font_stand_in
