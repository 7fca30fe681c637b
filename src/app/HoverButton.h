#pragma once

#include <QLabel>

class QFrame;

// A small picture that behaves as a flat button. Four thin lines around it are hidden at
// rest; over the picture they show raised (top and right white, bottom and left grey),
// pressed they show sunken, released raised again. Moving over the surrounding area (the
// widgets given to hideFrameOver) hides them. Shown and hidden once per entry and exit.
class HoverButton : public QLabel {
    Q_OBJECT
public:
    // `lineSuffix` names the lines: lTop, lRight, lBottom, lLeft, each followed by the suffix
    // ("" or "_1"). The lines are children of `parent`, so they can stand outside the picture.
    HoverButton(const QString &objectName, const QString &lineSuffix, QWidget *parent);

    // A picture from the resources (SVG or bitmap), drawn at `size` pixels.
    void setPicture(const QString &resource, const QSize &size);

    bool frameShown() const { return m_frameShown; }
    void showFrame();
    void hideFrame();
    // Mouse moves over `area` hide the frame.
    void hideFrameOver(QWidget *area);

    QFrame *lTop() const { return m_top; }
    QFrame *lRight() const { return m_right; }
    QFrame *lBottom() const { return m_bottom; }
    QFrame *lLeft() const { return m_left; }

Q_SIGNALS:
    // The picture's Click: the left button pressed and released over the picture; once for a
    // double click.
    void clicked();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeLines();
    void paintLines(bool sunken);

    QFrame *m_top;
    QFrame *m_right;
    QFrame *m_bottom;
    QFrame *m_left;
    bool m_frameShown = false;
    bool m_afterDoubleClick = false;
};
