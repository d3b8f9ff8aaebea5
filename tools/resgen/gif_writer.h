#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QVector>

// A minimal GIF89a encoder for looping animations: Qt reads GIF but cannot
// write it. Every frame covers the whole picture and is drawn with colours of
// one shared palette only; palette entry 0 is transparent.
class gif_writer {
public:
    // At most 256 colours; entry 0 is the transparent one.
    explicit gif_writer(QVector<QRgb> palette);

    // Adds a frame shown for `delay_cs` hundredths of a second. Every pixel
    // must be a palette colour or fully transparent; false (and the frame is
    // left out) when one is not.
    bool add_frame(const QImage& frame, int delay_cs);

    // The file: header, palette, endless looping, frames, trailer.
    QByteArray finish(int width, int height) const;

private:
    QVector<QRgb> palette_;
    int code_bits_ = 2; // LZW minimum code size, at least 2 by the format
    QByteArray frames_;
};
