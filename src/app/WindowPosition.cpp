/*
 * Keeps a window's place between runs as the top left corner of its frame, converted between
 * pixels and twips. Both load and store first go from the given widget to the frame that really
 * moves, so they agree on whose position is meant. Only a top-level frame is checked against the
 * screens, by reachable.
 */
#include "app/WindowPosition.h"

#include "app/Settings.h"
#include "app/Twips.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowPosition {

namespace {

QWidget *frameOf(QWidget *window)
{
    for (QWidget *w = window; w; w = w->parentWidget()) {
        if (qobject_cast<QMdiSubWindow *>(w))
            return w;
        if (w->isWindow())
            return w;
    }
    return window;
}

// An inner frame's position is relative to its parent, so comparing it with screen rectangles
// would mean nothing.
QPoint onSomeScreen(const QWidget *frame, const QPoint &at)
{
    return frame->isWindow() ? reachable(QRect(at, frame->frameGeometry().size())) : at;
}

} // namespace

QPoint reachable(const QRect &wanted)
{
    // One screen must show at least 32 pixels each way, or all of a smaller window. At x 1900 on a
    // screen 1920 wide starting at 0, a window 400 wide shows 20 and is moved.
    constexpr int Seen = 32;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry() & wanted;
        if (shown.width() >= std::min(Seen, wanted.width()) && shown.height() >= std::min(Seen, wanted.height()))
            return wanted.topLeft();
    }
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry().topLeft() : wanted.topLeft();
}

void load(QWidget *window, const QString &section)
{
    const QString app = Settings::executableApp();
    const int left = Twips::toPixels(
        Settings::leadingNumber(Settings::read(app, section, Settings::PositionLeft)));
    const int top = Twips::toPixels(
        Settings::leadingNumber(Settings::read(app, section, Settings::PositionTop)));
    QWidget *frame = frameOf(window);
    frame->move(onSomeScreen(frame, QPoint(left, top)));
}

void store(QWidget *window, const QString &section)
{
    const QWidget *frame = frameOf(window);
    const QString app = Settings::executableApp();
    const QPoint at = frame->isWindow() ? frame->frameGeometry().topLeft() : frame->pos();
    Settings::write(app, section, Settings::PositionLeft, QString::number(Twips::fromPixels(at.x())));
    Settings::write(app, section, Settings::PositionTop, QString::number(Twips::fromPixels(at.y())));
}

} // namespace WindowPosition
