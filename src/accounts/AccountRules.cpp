#include "accounts/AccountRules.h"

#include "app/MessageBox.h"

#include <QLineEdit>

namespace AccountRules {

void refuseMismatch(QWidget *parent, QLineEdit *password, QLineEdit *repeat)
{
    MessageBox::show(QStringLiteral("两次口令不符，请重新再来    "), QStringLiteral("口令不符"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Information, parent);
    password->clear();
    repeat->clear();
    password->setFocus();
}

} // namespace AccountRules
