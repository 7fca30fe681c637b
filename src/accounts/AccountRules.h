#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// What every window that makes an account asks of its name and password.
namespace AccountRules {

inline constexpr int NameCharacters = 5;
inline constexpr int PasswordCharacters = 20;

// The name typed in `box` without its surrounding blanks; empty when there is none, or when
// it holds an apostrophe, which is refused with a message and the focus back in the box.
QString typedName(QWidget *parent, QLineEdit *box);

// The two password boxes differ: says so, empties both and puts the focus into the first.
void refuseMismatch(QWidget *parent, QLineEdit *password, QLineEdit *repeat);

} // namespace AccountRules
