/*
 * Recolours an entry box and sets its selection as focus comes and goes. apply() gives the box its
 * unfocused colours and attaches an event filter, which does the rest on each focus change without
 * consuming the event.
 */
#include "app/FieldLook.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace FieldLook {

namespace {

void setColors(QWidget *field, bool focused)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, focused ? QColor(0, 0, 255) : QColor(Qt::white));
    palette.setColor(QPalette::Text, focused ? QColor(Qt::white) : QColor(Qt::black));
    field->setPalette(palette);
}

qsizetype trimmedLength(const QString &text)
{
    return text.trimmed().size();
}

void selectTrimmedLength(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        // The length comes from the trimmed text but counting starts at position 0: "ab  " selects
        // two characters, "ab".
        line->setSelection(0, int(trimmedLength(line->text())));
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        QTextCursor cursor = plain->textCursor();
        cursor.setPosition(0);
        // KeepAnchor leaves the anchor at 0 while the caret moves, which makes the selection.
        cursor.setPosition(int(trimmedLength(plain->toPlainText())), QTextCursor::KeepAnchor);
        plain->setTextCursor(cursor);
    } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
        QTextCursor cursor = rich->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(int(trimmedLength(rich->toPlainText())), QTextCursor::KeepAnchor);
        rich->setTextCursor(cursor);
    }
}

class Filter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *field = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::FocusIn) {
            setColors(field, true);
            // After the box's own focus handling, which would select differently.
            QTimer::singleShot(0, field, [field] {
                // The call is queued, so focus may have moved on before it runs.
                if (field->hasFocus())
                    selectTrimmedLength(field);
            });
        } else if (event->type() == QEvent::FocusOut) {
            setColors(field, false);
        }
        return false;
    }
};

} // namespace

void apply(QWidget *field)
{
    setColors(field, false);
    // The box is the filter's parent, so the filter is destroyed with it.
    field->installEventFilter(new Filter(field));
}

} // namespace FieldLook
