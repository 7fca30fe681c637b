#include "app/SharedBehaviour.h"

#include "app/OneLine.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextEdit>

#include <utility>

namespace SharedBehaviour {

namespace {

class Style final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return PasswordCharacter;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool isEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Alt with a character key: an access key. One that reaches a text box took no enabled
// control (its button is disabled, or the window has none), and Qt would type its letter.
bool isStrayAccessKey(QObject *watched, const QKeyEvent *key)
{
    if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::AltModifier || key->text().isEmpty()
        || !key->text().at(0).isPrint())
        return false;
    if (const auto *combo = qobject_cast<QComboBox *>(watched))
        return combo->isEditable();
    return qobject_cast<QLineEdit *>(watched) || qobject_cast<QPlainTextEdit *>(watched)
           || qobject_cast<QTextEdit *>(watched) || qobject_cast<QAbstractSpinBox *>(watched);
}

class Filter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // Qt presses a focused button on Enter only when it is a default or auto-default
            // one (in dialogs); elsewhere the key would reach the window and be lost.
            auto *button = qobject_cast<QPushButton *>(watched);
            const auto *key = static_cast<QKeyEvent *>(event);
            if (button && isEnter(key) && !button->autoDefault() && !button->isDefault()) {
                if (!key->isAutoRepeat())
                    button->click();
                return true;
            }
            if (isStrayAccessKey(watched, key))
                return true;
        } else if (event->type() == QEvent::Polish) {
            // Before the label is first shown: Qt would guess rich text from the content.
            if (auto *label = qobject_cast<QLabel *>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
            // A list or number box keeps its own line box as it is.
            if (auto *line = qobject_cast<QLineEdit *>(watched); line && !qobject_cast<QComboBox *>(line->parentWidget())
                && !qobject_cast<QAbstractSpinBox *>(line->parentWidget()))
                OneLine::apply(line);
        }
        return false;
    }
};

} // namespace

void install()
{
    static bool installed = false;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || std::exchange(installed, true))
        return;
    app->installEventFilter(new Filter(app));
    QApplication::setStyle(new Style(QStyleFactory::create(QApplication::style()->name())));
}

} // namespace SharedBehaviour
