#include "app/OneLine.h"

#include <QLineEdit>
#include <QScopedValueRollback>

#include <memory>
#include <utility>

namespace {

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

struct Texts {
    QString before; // before the last change
    QString current;
    QString uncut; // what the last cut was made in
    bool cutting = false;
};

} // namespace

namespace OneLine {

void apply(QLineEdit *box)
{
    if (box->property("oneLine").toBool())
        return;
    box->setProperty("oneLine", true);
    auto texts = std::make_shared<Texts>(Texts{box->text(), box->text(), {}});
    QObject::connect(box, &QLineEdit::textChanged, box,
                     [texts](const QString &text) { texts->before = std::exchange(texts->current, text); });
    QObject::connect(box, &QLineEdit::textEdited, box, [box, texts](const QString &text) {
        if (texts->cutting)
            return;
        // An undo of the cut: the paste goes back with it, in one step.
        if (!texts->uncut.isNull() && text == texts->uncut && box->isRedoAvailable()) {
            texts->uncut = QString();
            box->undo();
            return;
        }
        texts->uncut = QString();
        // What went in ends at the cursor and starts where the text first differs.
        const QString &before = texts->before;
        const qsizetype end = box->cursorPosition();
        qsizetype start = 0;
        while (start < end && start < before.size() && text.at(start) == before.at(start))
            ++start;
        for (qsizetype i = start; i < end; ++i) {
            if (isLineBreak(text.at(i))) {
                texts->uncut = text;
                const QScopedValueRollback cutting(texts->cutting, true);
                box->setSelection(int(i), int(end - i));
                box->del();
                return;
            }
        }
    });
}

} // namespace OneLine
