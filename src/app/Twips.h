#pragma once

#include <QColor>

// Lengths are kept in twips, 15 to a pixel; colours as &H00BBGGRR&.
namespace Twips {

constexpr int PerPixel = 15;

// The largest coordinate a window can have; a stored length past it (or past an int) is
// held there rather than overflowing the conversion.
constexpr int MaxPixels = 16777215;

constexpr int toPixels(double twips)
{
    const double pixels = twips / PerPixel + (twips >= 0 ? 0.5 : -0.5);
    if (pixels != pixels) // not a number
        return 0;
    if (pixels >= MaxPixels)
        return MaxPixels;
    if (pixels <= -MaxPixels)
        return -MaxPixels;
    return int(pixels);
}

constexpr int fromPixels(int pixels)
{
    return pixels * PerPixel;
}

// &H00BBGGRR& as written in the window descriptions.
inline QColor color(unsigned bgr)
{
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
}

} // namespace Twips
