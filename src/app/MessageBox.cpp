/*
 * Turns a message request into a modal Qt box and maps the pressed button back to an Answer. The
 * short show() fills in a Message and passes it to the full one, which either hands it to the
 * installed responder or builds a Box, runs it and translates the result. escapeAnswer() decides
 * both whether the Box can be dismissed and which button Esc stands for. The responder is shared
 * by the whole process and is not locked.
 */
#include "app/MessageBox.h"

#include "app/PlainText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace MessageBox {

namespace {

// Returned by reference so that setResponder() can replace it; while it is empty, show() opens
// real boxes.
Responder &responder()
{
    static Responder instance;
    return instance;
}

// Becomes the default button of the short show(): a YesNo question starts on Yes, so Enter alone
// answers Yes.
Answer firstButton(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel:
        return Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return Answer::Yes;
    case Buttons::RetryCancel:
        return Answer::Retry;
    }
    return Answer::Ok;
}

QMessageBox::StandardButton standard(Answer answer)
{
    switch (answer) {
    case Answer::Ok:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    case Answer::Retry:
        return QMessageBox::Retry;
    }
    return QMessageBox::Ok;
}

// A box without an Esc answer ignores Esc and cannot be closed but by one of its buttons.
class Box final : public QMessageBox {
public:
    Box(QWidget *parent, bool escapable) : QMessageBox(parent), m_escapable(escapable)
    {
        // CustomizeWindowHint without a close-button hint leaves the title bar with no close box.
        if (!escapable)
            setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                           | Qt::WindowTitleHint);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!m_escapable && event->matches(QKeySequence::Cancel)) {
            // Accepted, so the key goes no further; passed on, it could reach the dialog's own Esc
            // handling.
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        // A close request can still come from the window manager without a close box; ignoring it
        // keeps the question open.
        if (!m_escapable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    const bool m_escapable;
};

} // namespace

std::optional<Answer> escapeAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
    case Buttons::RetryCancel:
        return Answer::Cancel;
    case Buttons::YesNo:
        return std::nullopt;
    }
    return std::nullopt;
}

Answer show(const QString &text, const QString &title, Buttons buttons, Icon icon, QWidget *parent)
{
    return show(Message{text, title, buttons, icon, firstButton(buttons)}, parent);
}

Answer show(const Message &request, QWidget *parent)
{
    // A copy, so that the title can be filled in before the responder sees it: tests get the title
    // a user would.
    Message message = request;
    if (message.title.isEmpty())
        message.title = QStringLiteral("Dossiva");
    // Asked before any widget is created, so an answered message opens no window.
    if (responder())
        return responder()(message);

    // No value, as for YesNo, makes the Box refuse Esc and leaves its escape button unset.
    const std::optional<Answer> escape = escapeAnswer(message.buttons);
    Box box(parent ? parent : QApplication::activeWindow(), escape.has_value());
    box.setWindowTitle(literalTitle(message.title));
    box.setTextFormat(Qt::PlainText);
    box.setText(message.text);
    switch (message.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    QMessageBox::StandardButtons set;
    switch (message.buttons) {
    case Buttons::Ok:
        set = QMessageBox::Ok;
        break;
    case Buttons::OkCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case Buttons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        break;
    case Buttons::YesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case Buttons::RetryCancel:
        set = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    }
    // The buttons must be in the box before the default, the Esc button and the captions, which
    // all refer to them.
    box.setStandardButtons(set);
    box.setDefaultButton(standard(message.defaultButton));
    if (escape)
        box.setEscapeButton(standard(*escape));
    const std::pair<QMessageBox::StandardButton, const char *> captions[] = {
        {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"},
        {QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"},
        {QMessageBox::Retry, "重试(&R)"}};
    for (const auto &[which, caption] : captions) {
        // button() gives null for a button outside the set, so one table serves every combination.
        if (QAbstractButton *button = box.button(which))
            button->setText(QString::fromUtf8(caption));
    }

    // Blocks in a nested event loop until the box is done; the result is the pressed standard
    // button's value.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Retry:
        return Answer::Retry;
    case QMessageBox::Ok:
        return Answer::Ok;
    // OkCancel then gives Cancel, while YesNo, having no Esc answer, gives its default button.
    default:
        // Only when the box went away without an answer (its parent closed under it).
        return escape.value_or(message.defaultButton);
    }
}

void apostropheRefusal(QWidget *parent, const QString &lead)
{
    show(lead + QStringLiteral("<'>,请删除。"), QStringLiteral("提示："), Buttons::Ok, Icon::Exclamation,
         parent);
}

// Replaces the earlier responder outright; nothing is stacked or restored.
void setResponder(Responder r)
{
    responder() = std::move(r);
}

} // namespace MessageBox
