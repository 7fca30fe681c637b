#pragma once

#include <QString>

class QWidget;

// A window's Left and Top, in twips, under its own settings section. A top-level window is
// placed on the screen; an inner window (a widget inside a QMdiSubWindow) moves its frame
// within the main window's client area.
namespace WindowPosition {

void load(QWidget *window, const QString &section);
void store(QWidget *window, const QString &section);

} // namespace WindowPosition
