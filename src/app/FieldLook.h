#pragma once

#include <QString>

class QWidget;

// The look of a data-entry box with the focus: blue background and white text, the
// selection from the first character over as many characters as the text has without its
// surrounding blanks; white and black again when the focus leaves. Works on QLineEdit,
// QPlainTextEdit and QTextEdit.
namespace FieldLook {

void apply(QWidget *field);

} // namespace FieldLook

// A text to be stored may not hold an apostrophe.
inline bool hasApostrophe(const QString &text)
{
    return text.contains(QLatin1Char('\''));
}
