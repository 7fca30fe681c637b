#pragma once

// Pictures of every format the program reads, made byte by byte (no picture files are
// kept in the tree), for the tests of the loader and of the windows that show pictures.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QString>
#include <QtDebug>

#include <algorithm>

namespace PictureFixtures {

// Little-endian writers for the fixtures, which are made here byte by byte.
struct Bytes {
    QByteArray d;
    Bytes &u8(unsigned v)
    {
        d.append(char(v & 0xff));
        return *this;
    }
    Bytes &u16(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes &u32(quint32 v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes &raw(const QByteArray &b)
    {
        d.append(b);
        return *this;
    }
};

// Palette entries blue, green, red, reserved.
const quint32 Black = 0x000000, Red = 0xff0000, Green = 0x00ff00, Blue = 0x0000ff;

inline QByteArray bmp(int width, int height, int bits, int compression, const QList<quint32> &palette,
                      const QByteArray &pixels)
{
    Bytes b;
    const quint32 offset = 14 + 40 + 4 * palette.size();
    b.raw("BM").u32(offset + pixels.size()).u32(0).u32(offset);
    b.u32(40).u32(width).u32(height).u16(1).u16(bits).u32(compression).u32(pixels.size());
    b.u32(3780).u32(3780).u32(palette.size()).u32(0);
    for (quint32 c : palette)
        b.u32(c);
    return b.raw(pixels).d;
}

// 4 x 2, run-length coded with 8 bits: bottom row red, top row green then blue.
inline QByteArray rle8()
{
    const QByteArray runs = Bytes()
                                .u8(4)
                                .u8(1)
                                .u8(0)
                                .u8(0) // bottom: four of 1, end of line
                                .u8(2)
                                .u8(2)
                                .u8(2)
                                .u8(3)
                                .u8(0)
                                .u8(0)
                                .u8(0)
                                .u8(1) // end of picture
                                .d;
    return bmp(4, 2, 8, 1, {Black, Red, Green, Blue}, runs);
}

// 4 x 2, run-length coded with 4 bits: bottom row red/green alternating, top row blue.
inline QByteArray rle4()
{
    const QByteArray runs = Bytes().u8(4).u8(0x12).u8(0).u8(0).u8(4).u8(0x33).u8(0).u8(0).u8(0).u8(1).d;
    return bmp(4, 2, 4, 2, {Black, Red, Green, Blue}, runs);
}

// 3 x 2, 24 bits uncompressed, rows padded to four bytes.
inline QByteArray plainBmp()
{
    Bytes px;
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x)
            px.u8(0).u8(0).u8(0xff); // blue, green, red: red
        px.u8(0).u8(0).u8(0);
    }
    return bmp(3, 2, 24, 0, {}, px.d);
}

// A 3 x 2 GIF whose codes are written with a clear code before each one, so that the code
// width never grows: the simplest valid LZW stream.
inline QByteArray gif()
{
    Bytes b;
    b.raw("GIF89a").u16(3).u16(2).u8(0x81).u8(0).u8(0); // global table of 4 colours
    b.u8(0).u8(0).u8(0).u8(0xff).u8(0).u8(0).u8(0).u8(0xff).u8(0).u8(0).u8(0).u8(0xff);
    b.u8(0x2C).u16(0).u16(0).u16(3).u16(2).u8(0);
    const QList<int> pixels = {1, 1, 1, 2, 2, 2};
    QList<int> codes;
    for (int p : pixels)
        codes << 4 << p;
    codes << 5;
    QByteArray packed;
    quint32 acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= quint32(c) << bits;
        bits += 3;
        while (bits >= 8) {
            packed.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        packed.append(char(acc & 0xff));
    b.u8(2).u8(packed.size()).raw(packed).u8(0).u8(0x3B);
    return b.d;
}

inline QByteArray written(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qWarning() << "cannot write" << format << writer.errorString();
    return out;
}

inline QImage filled(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

struct WmfRecord {
    unsigned function;
    QList<unsigned> params;
};

// A WMF of 1 x 0.5 inch (96 x 48 pixels) with a red rectangle over its left half.
inline QByteArray wmf(bool placeable = true, const QList<WmfRecord> &extra = {})
{
    QList<WmfRecord> records = {
        {0x020B, {0, 0}},                 // window origin
        {0x020C, {720, 1440}},            // window extent
        {0x02FC, {0, 0x00ff, 0x0000, 0}}, // solid red brush
        {0x012D, {0}},                    // select it
        {0x041B, {720, 720, 0, 0}},       // rectangle: bottom, right, top, left
    };
    records += extra;
    records.append(WmfRecord{0x0000, {}});
    Bytes body;
    quint32 maxWords = 3;
    for (const auto &r : records) {
        const quint32 words = 3 + r.params.size();
        maxWords = std::max(maxWords, words);
        body.u32(words).u16(r.function);
        for (unsigned p : r.params)
            body.u16(p);
    }
    Bytes b;
    if (placeable) {
        b.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(1440).u16(720).u16(1440).u32(0);
        quint16 sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum ^= quint16(uchar(b.d[i]) | (uchar(b.d[i + 1]) << 8));
        b.u16(sum);
    }
    b.u16(1).u16(9).u16(0x0300).u32((18 + body.d.size()) / 2).u16(1).u32(maxWords).u16(0);
    return b.raw(body.d).d;
}

// An EMF of 20 x 10 mm (76 x 38 pixels) with a red rectangle over its left half.
inline QByteArray emf(const QByteArray &extraRecords = {})
{
    Bytes r;
    r.u32(39).u32(24).u32(1).u32(0).u32(0x000000ff).u32(0); // brush 1: solid red
    r.u32(37).u32(12).u32(1);                               // select it
    r.u32(43).u32(24).u32(0).u32(0).u32(38).u32(38);        // rectangle
    r.raw(extraRecords);
    r.u32(14).u32(20).u32(0).u32(16).u32(20); // end
    Bytes b;
    b.u32(1).u32(88).u32(0).u32(0).u32(75).u32(37); // bounds, pixels
    b.u32(0).u32(0).u32(2000).u32(1000);            // frame, 0.01 mm
    b.u32(0x464D4520).u32(0x10000).u32(88 + r.d.size()).u32(5).u16(2).u16(0);
    b.u32(0).u32(0).u32(0).u32(1024).u32(768).u32(271).u32(203);
    return b.raw(r.d).d;
}

// A whole, valid file of the format, and the file name it goes by.
struct Sample {
    const char *format;
    const char *fileName;
    QByteArray bytes;
};

inline QList<Sample> everyFormat()
{
    return {
        {"bmp", "plain.bmp", plainBmp()}, {"rle8", "eight.rle", rle8()},
        {"rle4", "four.bmp", rle4()},     {"jpg", "photo.jpg", written(filled(40, 30, Qt::red), "jpeg")},
        {"gif", "anim.gif", gif()},       {"ico", "icon.ico", written(filled(16, 16, Qt::red), "ico")},
        {"wmf", "drawing.wmf", wmf()},    {"emf", "drawing.emf", emf()},
    };
}

} // namespace PictureFixtures
