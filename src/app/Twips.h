#pragma once

#include <QColor>

// Lengths are kept in twips, 15 to a pixel; colours as &H00BBGGRR&.
namespace Twips {

constexpr int PerPixel = 15;

constexpr int toPixels(double twips)
{
    return int(twips / PerPixel + (twips >= 0 ? 0.5 : -0.5));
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
