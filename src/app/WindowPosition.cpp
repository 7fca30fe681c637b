#include "app/WindowPosition.h"

#include "app/Settings.h"
#include "app/Twips.h"

#include <QMdiSubWindow>
#include <QWidget>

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

} // namespace

void load(QWidget *window, const QString &section)
{
    const QString app = Settings::executableApp();
    const int left = Twips::toPixels(
        Settings::leadingNumber(Settings::read(app, section, Settings::PositionLeft)));
    const int top = Twips::toPixels(
        Settings::leadingNumber(Settings::read(app, section, Settings::PositionTop)));
    frameOf(window)->move(left, top);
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
