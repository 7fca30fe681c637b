/*
 * Builds thin lines from child frames filled with one palette colour, and composes borders from
 * four of them. The parent widget owns each line, which keeps the geometry it was given, so a
 * border does not follow a later resize.
 */
#include "app/Lines.h"

#include "app/Twips.h"

#include <QFrame>

namespace Lines {

QFrame *line(QWidget *parent, const QRect &geometry, const QColor &color, const QString &name)
{
    auto *frame = new QFrame(parent);
    if (!name.isEmpty())
        frame->setObjectName(name);
    frame->setGeometry(geometry);
    // A child widget does not paint its Window colour by itself; setColor() relies on this.
    frame->setAutoFillBackground(true);
    setColor(frame, color);
    return frame;
}

void setColor(QFrame *line, const QColor &color)
{
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
}

void raisedBorder(QWidget *window)
{
    const int w = window->width();
    const int h = window->height();
    const QColor grey = Twips::color(0x00808080);
    line(window, QRect(0, 0, w, 1), Qt::white);
    line(window, QRect(0, 0, 1, h), Qt::white);
    line(window, QRect(0, h - 1, w, 1), grey);
    line(window, QRect(w - 1, 0, 1, h), grey);
}

void sunkenFrame(QWidget *parent, const QRect &box)
{
    const QColor grey = Twips::color(0x00808080);
    line(parent, QRect(box.left(), box.top(), box.width(), 1), grey);
    line(parent, QRect(box.left(), box.top(), 1, box.height()), grey);
    // QRect::bottom() is top + height - 1: a box at y 10, 5 high, gets this line at 14, its last
    // row.
    line(parent, QRect(box.left(), box.bottom(), box.width(), 1), Qt::white);
    line(parent, QRect(box.right(), box.top(), 1, box.height()), Qt::white);
}

} // namespace Lines
