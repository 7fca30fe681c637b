#pragma once

#include <QRect>
#include <QString>

class QWidget;

// A window's Left and Top, in twips, under its own settings section. A top-level window is
// placed on the screen; an inner window (a widget inside a QMdiSubWindow) moves its frame
// within the main window's client area.
namespace WindowPosition {

void load(QWidget *window, const QString &section);
void store(QWidget *window, const QString &section);

// Where a top-level window of this place and size is put: there, while a screen shows a corner
// of it; else (its screen since unplugged, a hand-edited value) the main screen's top left
// corner, since a window out of reach, a modal one above all, would seem to hang the program.
QPoint reachable(const QRect &wanted);

} // namespace WindowPosition
