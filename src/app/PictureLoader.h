#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The one picture loader of the program: BMP (RLE included), JPG, GIF, ICO, WMF and EMF.
// A file that is not a readable picture gives a null image, never a crash.
namespace PictureLoader {

QImage load(const QString &path);

// The same for bytes already read; `fileName` only tells a headerless WMF by its extension.
QImage loadData(const QByteArray &data, const QString &fileName = QString());

// Limits that keep a hostile file from exhausting memory.
constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
constexpr int MaxSide = 20000;                  // pixels, either side of a raster picture
constexpr qint64 MaxPixels = 50'000'000;        // width x height of a raster picture
constexpr int MaxMetafileSide = 8192;           // a larger metafile is drawn scaled down to this
constexpr qint64 MaxSvgBytes = 32 * 1024 * 1024; // what a metafile converter may produce
// Every scan of a JPEG is one more pass of the decoder over the whole picture: scans times
// pixels is what a decode costs (about a second per 10^9).
constexpr qint64 MaxJpegScanPixels = 2'000'000'000;

// Whether a raster picture of this size is past the limits above.
inline bool tooLarge(const QSize &size)
{
    return size.width() > MaxSide || size.height() > MaxSide || qint64(size.width()) * size.height() > MaxPixels;
}

enum class Metafile { None, Wmf, Emf };

// What the first bytes say: a placeable WMF, an EMF, or a headerless WMF when the name ends
// in .wmf; None otherwise (the raster readers decide by content).
Metafile metafileKind(const QByteArray &data, const QString &fileName = QString());

// A metafile checked record by record and made safe for its converter; an empty array when
// the structure is broken. `size` receives the natural size in pixels (invalid when the file
// does not say).
QByteArray checkedWmf(const QByteArray &data, QSize *size);
QByteArray checkedEmf(const QByteArray &data, QSize *size);

// The metafile as SVG text, converted in a child process so that a fault in the converter
// cannot take the program with it; empty on any failure.
QByteArray metafileToSvg(const QByteArray &checked, Metafile kind, QSize size);

} // namespace PictureLoader
