#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QFrame;
class QWidget;

// Thin coloured lines, as the windows draw their 3-D frames and decorations.
namespace Lines {

QFrame *line(QWidget *parent, const QRect &geometry, const QColor &color, const QString &name = QString());
void setColor(QFrame *line, const QColor &color);

// The raised frame along a window's edges: top and left white, bottom and right grey.
void raisedBorder(QWidget *window);
// A sunken frame of four lines around `box` (in the parent's coordinates).
void sunkenFrame(QWidget *parent, const QRect &box);

} // namespace Lines
