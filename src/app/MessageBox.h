#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Every message of the program goes through show(), so that tests can answer it. Text and
// title are shown as they stand, never as rich text.
namespace MessageBox {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct Message {
    QString text;
    QString title; // as shown: an empty title shows the program title "Dossiva"
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer defaultButton = Answer::Ok;
};

// Shows the message modally over `parent` (or the active window) and gives the answer.
// Without a given default the first button is the default.
Answer show(const QString &text, const QString &title = QString(), Buttons buttons = Buttons::Ok,
            Icon icon = Icon::None, QWidget *parent = nullptr);
Answer show(const Message &message, QWidget *parent = nullptr);

// What Esc (or the title bar's close box) answers: the cancelling button, or the only one.
// A Yes/No question has none: Esc does nothing there, the question must be answered.
std::optional<Answer> escapeAnswer(Buttons buttons);

// The message for text containing an apostrophe: the shared refusal, with its own lead text.
void apostropheRefusal(QWidget *parent, const QString &lead = QStringLiteral("该项目之中有特殊字符"));

// Tests install a responder; it answers instead of a real box. Pass {} to remove it.
using Responder = std::function<Answer(const Message &)>;
void setResponder(Responder responder);

} // namespace MessageBox
