/*
 * Holds a box to a number of characters by cutting only what just went in, never the text around
 * it. A line box is cut in its validator, before the change is announced; a multi-line box is cut
 * afterwards, in settle. Both work out the changed range, pass it to fit, and let a text already
 * past the limit shrink but not grow. Each limiter is a child of its box, so it goes with the box
 * and later calls find it there.
 */
#include "app/TextLimit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

namespace {

// True when unit i is the second half of a surrogate pair, so that a cut before i would split a
// character; an unpaired half counts as a character of its own.
bool isLow(const QString &text, qsizetype i)
{
    return i > 0 && i < text.size() && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate();
}

// Where `text` holds `allowed` characters more from `from` on, but not past `to`; never
// between the two units of one character.
qsizetype advance(const QString &text, qsizetype from, qsizetype to, qsizetype allowed)
{
    qsizetype at = from;
    while (at < to && allowed > 0) {
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        --allowed;
    }
    return qMin(at, to);
}

// `text` with what went in at [start, end) cut so that the whole holds at most `allowed`
// characters; `end` becomes the end of what was kept.
QString fit(const QString &text, qsizetype start, qsizetype &end, qsizetype allowed)
{
    // Widening the range to whole pairs keeps half a character out of both outside parts, where it
    // would be counted as one.
    if (isLow(text, start))
        --start;
    if (isLow(text, end))
        ++end;
    // The outside parts are kept whatever their length: when they fill the limit by themselves,
    // nothing of the new text stays.
    const qsizetype outside = TextLimit::characters(text.left(start)) + TextLimit::characters(text.mid(end));
    const qsizetype kept = advance(text, start, end, qMax<qsizetype>(0, allowed - outside));
    QString result = text.left(kept) + text.mid(end);
    end = kept;
    return result;
}

// The limiters carry no meta-object of their own: they are found by name.
constexpr const char *Name = "TextLimit";

// For a line: the validator sees every change, typed, pasted or set, before it shows.
class LineLimit : public QValidator {
public:
    LineLimit(QLineEdit *box, int characters) : QValidator(box), m_limit(characters), m_before(box->text())
    {
        setObjectName(QLatin1String(Name));
        // textChanged comes after validation, so validate still finds the previous text in
        // m_before.
        connect(box, &QLineEdit::textChanged, this, [this](const QString &text) { m_before = text; });
    }

    State validate(QString &input, int &pos) const override
    {
        const qsizetype allowed = qMax(qsizetype(m_limit), TextLimit::characters(m_before));
        if (m_whole || TextLimit::characters(input) <= allowed)
            return Acceptable;
        // What went in: the part that differs from the text before, ending at the cursor.
        const qsizetype cursor = qBound(qsizetype(0), qsizetype(pos), input.size());
        // With limit 5 and "XYZ" pasted into "abcd" after "ab", input is "abXYZcd" and pos 5:
        // prefix 2, suffix 2, end 5. Four characters lie outside, so one is kept: "abXcd", cursor
        // at 3.
        qsizetype prefix = 0;
        while (prefix < cursor && prefix < m_before.size() && input.at(prefix) == m_before.at(prefix))
            ++prefix;
        // Stops at the cursor and at the prefix, so that a repeated letter is not matched twice.
        qsizetype suffix = 0;
        while (suffix < input.size() - cursor && suffix < m_before.size() - prefix &&
               input.at(input.size() - 1 - suffix) == m_before.at(m_before.size() - 1 - suffix))
            ++suffix;
        qsizetype end = input.size() - suffix;
        input = fit(input, prefix, end, allowed);
        pos = int(qMin(qsizetype(pos), end));
        return Acceptable;
    }

    int m_limit;
    mutable QString m_before;
    bool m_whole = false;
};

// For a multi-line box: the document tells what went in; the cut is made once it has
// settled.
class PlainLimit : public QObject {
public:
    PlainLimit(QPlainTextEdit *box, int characters) : QObject(box), m_box(box), m_limit(characters)
    {
        setObjectName(QLatin1String(Name));
        m_length = TextLimit::characters(box->toPlainText());
        connect(box->document(), &QTextDocument::contentsChange, this,
                [this](int position, int, int added) {
                    m_start = position;
                    m_end = position + added;
                });
        connect(box, &QPlainTextEdit::textChanged, this, &PlainLimit::settle);
    }

    void settle()
    {
        const QString text = m_box->toPlainText();
        const qsizetype allowed = qMax(qsizetype(m_limit), m_length);
        // Removing the excess emits textChanged again; m_cutting keeps that nested call from
        // cutting too.
        if (!m_whole && !m_cutting && m_start >= 0 && TextLimit::characters(text) > allowed) {
            const QScopedValueRollback cutting(m_cutting, true);
            // Qt may count the document's closing separator as added, which puts m_end past the
            // plain text.
            qsizetype end = qBound(m_start, m_end, text.size());
            const QString kept = fit(text, m_start, end, allowed);
            const qsizetype cut = text.size() - kept.size();
            QTextCursor cursor(m_box->document());
            // fit moved end to where the kept part stops; the excess follows it directly, cut
            // units long.
            cursor.setPosition(int(end));
            cursor.setPosition(int(end + cut), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            m_box->setTextCursor(cursor);
        }
        m_start = -1;
        m_length = TextLimit::characters(m_box->toPlainText());
    }

    QPlainTextEdit *m_box;
    int m_limit;
    qsizetype m_length = 0;
    qsizetype m_start = -1;
    qsizetype m_end = -1;
    bool m_whole = false;
    bool m_cutting = false;
};

LineLimit *lineLimit(const QLineEdit *box)
{
    return dynamic_cast<LineLimit *>(box->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly));
}

PlainLimit *plainLimit(const QPlainTextEdit *box)
{
    return dynamic_cast<PlainLimit *>(box->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly));
}

} // namespace

namespace TextLimit {

qsizetype characters(const QString &text)
{
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i)
        if (isLow(text, i))
            --count;
    return count;
}

void apply(QLineEdit *box, int characters)
{
    if (LineLimit *old = lineLimit(box)) {
        old->m_limit = characters;
        return;
    }
    // QLineEdit's own maximum counts UTF-16 units and cuts before the validator sees the text, so
    // it is set to Qt's default.
    box->setMaxLength(32767);
    box->setValidator(new LineLimit(box, characters));
}

void apply(QPlainTextEdit *box, int characters)
{
    if (PlainLimit *old = plainLimit(box)) {
        old->m_limit = characters;
        return;
    }
    new PlainLimit(box, characters);
}

void setWhole(QLineEdit *box, const QString &text)
{
    LineLimit *limit = lineLimit(box);
    if (!limit) {
        box->setText(text);
        return;
    }
    // setText validates and emits textChanged before it returns, so the flag covers the whole
    // change and m_before takes the full text, whose length then bounds later edits.
    const QScopedValueRollback whole(limit->m_whole, true);
    box->setText(text);
}

void setWhole(QPlainTextEdit *box, const QString &text)
{
    PlainLimit *limit = plainLimit(box);
    if (!limit) {
        box->setPlainText(text);
        return;
    }
    // settle runs inside setPlainText, skips the cut and records the full length in m_length.
    const QScopedValueRollback whole(limit->m_whole, true);
    box->setPlainText(text);
}

int limit(const QLineEdit *box)
{
    const LineLimit *limit = lineLimit(box);
    return limit ? limit->m_limit : -1;
}

int limit(const QPlainTextEdit *box)
{
    const PlainLimit *limit = plainLimit(box);
    return limit ? limit->m_limit : -1;
}

} // namespace TextLimit
