/*
 * Draws a picture label that acts as a button, with a raised frame while the pointer is over it.
 * The frame is four thin line widgets that are siblings of the label, so the label itself has to
 * place, show and hide them. Moving over or entering the label shows the frame; a mouse move seen
 * by the event filter on the parent, or on an area given to hideFrameOver, hides it. Pressing
 * recolours the lines, and releasing the left button inside the label emits clicked().
 */
#include "app/HoverButton.h"

#include "app/Twips.h"

#include <QFrame>
#include <QIcon>
#include <QMouseEvent>

#include <utility>

namespace {

// The line is a child of the button's parent, since it lies just outside the button's rectangle
// and would be clipped inside it.
QFrame *makeLine(QWidget *parent, const QString &name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setAutoFillBackground(true);
    line->hide();
    return line;
}

void setLineColor(QFrame *line, const QColor &color)
{
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
}

const QColor White = Twips::color(0x00FFFFFF);
const QColor Grey = Twips::color(0x00808080);

} // namespace

HoverButton::HoverButton(const QString &objectName, const QString &lineSuffix, QWidget *parent)
    : QLabel(parent),
      m_top(makeLine(parent, QStringLiteral("lTop") + lineSuffix)),
      m_right(makeLine(parent, QStringLiteral("lRight") + lineSuffix)),
      m_bottom(makeLine(parent, QStringLiteral("lBottom") + lineSuffix)),
      m_left(makeLine(parent, QStringLiteral("lLeft") + lineSuffix))
{
    setObjectName(objectName);
    setMouseTracking(true);
    setAlignment(Qt::AlignCenter);
    paintLines(false);
    if (parent) {
        // Without tracking, the parent gets moves only while a mouse button is held, and the frame
        // would stay after the pointer left.
        parent->setMouseTracking(true);
        parent->installEventFilter(this);
    }
}

void HoverButton::setPicture(const QString &resource, const QSize &size)
{
    setPixmap(QIcon(resource).pixmap(size));
    resize(size);
}

void HoverButton::showFrame()
{
    if (m_frameShown)
        return;
    m_frameShown = true;
    placeLines();
    for (QFrame *line : {m_top, m_right, m_bottom, m_left}) {
        line->show();
        line->raise();
    }
}

void HoverButton::hideFrame()
{
    if (!m_frameShown)
        return;
    m_frameShown = false;
    for (QFrame *line : {m_top, m_right, m_bottom, m_left})
        line->hide();
}

// For widgets that cover the parent near the button: they take the moves that the parent would
// otherwise see.
void HoverButton::hideFrameOver(QWidget *area)
{
    area->setMouseTracking(true);
    area->installEventFilter(this);
}

void HoverButton::paintLines(bool sunken)
{
    setLineColor(m_top, sunken ? Grey : White);
    setLineColor(m_bottom, sunken ? White : Grey);
    setLineColor(m_right, White);
    setLineColor(m_left, Grey);
}

void HoverButton::placeLines()
{
    // QRect's right() and bottom() are the last pixels inside. A 16 by 16 button at (10, 20) ends
    // at x 25, so the right line stands at x 26 and the top line runs 18 pixels from x 9.
    const QRect r = geometry();
    m_top->setGeometry(r.left() - 1, r.top() - 1, r.width() + 2, 1);
    m_bottom->setGeometry(r.left() - 1, r.bottom() + 1, r.width() + 2, 1);
    m_left->setGeometry(r.left() - 1, r.top() - 1, 1, r.height() + 2);
    m_right->setGeometry(r.right() + 1, r.top() - 1, 1, r.height() + 2);
}

void HoverButton::mouseMoveEvent(QMouseEvent *event)
{
    showFrame();
    // Handed up unaccepted, the move would reach the surrounding area and hide the frame.
    event->accept();
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    showFrame();
    QLabel::enterEvent(event);
}

void HoverButton::mousePressEvent(QMouseEvent *event)
{
    paintLines(true);
    event->accept();
}

void HoverButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The click before it did the command; the double click's release does not do it again.
    paintLines(true);
    // Qt sends press, release, double click, release; this flag marks that second release.
    m_afterDoubleClick = true;
    event->accept();
}

void HoverButton::mouseReleaseEvent(QMouseEvent *event)
{
    paintLines(false);
    event->accept();
    // Reads and clears the flag in one step, so the next ordinary click counts again.
    if (std::exchange(m_afterDoubleClick, false))
        return;
    // Any button sinks the picture; only the left one clicks it, as on a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void HoverButton::moveEvent(QMoveEvent *event)
{
    placeLines();
    QLabel::moveEvent(event);
}

void HoverButton::resizeEvent(QResizeEvent *event)
{
    placeLines();
    QLabel::resizeEvent(event);
}

void HoverButton::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (m_frameShown)
        for (QFrame *line : {m_top, m_right, m_bottom, m_left})
            line->show();
}

void HoverButton::hideEvent(QHideEvent *event)
{
    // As siblings, the lines would stay visible when only the button is hidden.
    for (QFrame *line : {m_top, m_right, m_bottom, m_left})
        line->hide();
    m_frameShown = false;
    QLabel::hideEvent(event);
}

bool HoverButton::eventFilter(QObject *watched, QEvent *event)
{
    // Only moves over the watched areas count here; the event still goes on to its widget.
    if (watched != this && event->type() == QEvent::MouseMove)
        hideFrame();
    return QLabel::eventFilter(watched, event);
}
