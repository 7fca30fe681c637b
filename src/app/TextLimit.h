#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;

// The length limit of a data-entry box, counted in characters: one outside the Basic
// Multilingual Plane (two UTF-16 units) is one, and is never cut in half. Typing or pasting
// past the limit keeps only what fits of the text that went in. A plain setText keeps only
// the first characters, as Qt's own limit does: whatever the window itself puts in (a stored
// value, a chosen path) goes through setWhole.
namespace TextLimit {

void apply(QLineEdit *box, int characters);
void apply(QPlainTextEdit *box, int characters);

// Puts a text the window itself chose (a file path, a stored record) whole into a limited
// box, even past the limit; typing may then not lengthen it, only shorten it.
void setWhole(QLineEdit *box, const QString &text);
void setWhole(QPlainTextEdit *box, const QString &text);

// The limit of a box, or -1 when it has none.
int limit(const QLineEdit *box);
int limit(const QPlainTextEdit *box);

qsizetype characters(const QString &text);

} // namespace TextLimit
