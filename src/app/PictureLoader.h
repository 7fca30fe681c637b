#pragma once

#include <QImage>
#include <QString>

// The one picture loader of the program: BMP (RLE included), JPG, GIF, ICO, WMF and EMF.
// A file that is not a readable picture gives a null image, never a crash.
namespace PictureLoader {

QImage load(const QString &path);

} // namespace PictureLoader
