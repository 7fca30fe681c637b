/*
 * Reads the name box and clears up after two passwords that differ; comparing the passwords is
 * left to the caller.
 */
#include "accounts/AccountRules.h"

#include "app/FieldLook.h"
#include "app/MessageBox.h"

#include <QLineEdit>

namespace AccountRules {

QString typedName(QWidget *parent, QLineEdit *box)
{
    const QString name = box->text().trimmed();
    // A blank box leaves here too, without a message, so an empty result has not always been
    // reported.
    if (!hasApostrophe(name))
        return name;
    MessageBox::apostropheRefusal(parent, QStringLiteral("操作员姓名之中有特殊字符"));
    box->setFocus();
    return QString();
}

void refuseMismatch(QWidget *parent, QLineEdit *password, QLineEdit *repeat)
{
    MessageBox::show(QStringLiteral("两次口令不符，请重新再来    "), QStringLiteral("口令不符"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Information, parent);
    password->clear();
    repeat->clear();
    password->setFocus();
}

} // namespace AccountRules
