#include "TestSupport.h"

#include "app/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <optional>

using MessageBox::Answer;
using MessageBox::Buttons;
using OptionalAnswer = std::optional<Answer>;
Q_DECLARE_METATYPE(OptionalAnswer)
Q_DECLARE_METATYPE(MessageBox::Buttons)

namespace {

// Shows a real box (no responder) and runs `act` on it once it is up; `act` must answer it.
Answer onRealBox(const MessageBox::Message &message, const std::function<void(QMessageBox *)> &act)
{
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        act(box);
    });
    poll.start();
    const RealMessageBoxes real;
    return MessageBox::show(message);
}

// What a user's key reaches first: the focused button, which hands Esc on to the box.
void press(QMessageBox *box, Qt::Key key)
{
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
}

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Esc and the title bar's close box answer with the cancelling (or only) button; a Yes/No
    // question has neither, so that Esc cannot answer No and throw away what was typed.
    void escapeAnswersOnlyWithACancel_data()
    {
        QTest::addColumn<Buttons>("buttons");
        QTest::addColumn<bool>("closeBox"); // the close box instead of Esc
        QTest::addColumn<OptionalAnswer>("escape");
        const struct {
            const char *name;
            Buttons buttons;
            OptionalAnswer escape;
        } sets[] = {{"ok", Buttons::Ok, Answer::Ok},
                    {"ok/cancel", Buttons::OkCancel, Answer::Cancel},
                    {"yes/no", Buttons::YesNo, std::nullopt},
                    {"yes/no/cancel", Buttons::YesNoCancel, Answer::Cancel},
                    {"retry/cancel", Buttons::RetryCancel, Answer::Cancel}};
        for (const auto &set : sets) {
            QTest::addRow("%s, Esc", set.name) << set.buttons << false << set.escape;
            QTest::addRow("%s, close box", set.name) << set.buttons << true << set.escape;
        }
    }

    void escapeAnswersOnlyWithACancel()
    {
        QFETCH(Buttons, buttons);
        QFETCH(bool, closeBox);
        QFETCH(OptionalAnswer, escape);
        QCOMPARE(MessageBox::escapeAnswer(buttons), escape);

        bool stayedOpen = false;
        bool closeButtonShown = true;
        const Answer answer = onRealBox({QStringLiteral("有添加记录，需要保存码？(Y/N)"), QString(), buttons,
                                         MessageBox::Icon::Question, Answer::Ok},
                                        [&](QMessageBox *box) {
                                            closeButtonShown = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
                                            if (closeBox)
                                                box->close();
                                            else
                                                press(box, Qt::Key_Escape);
                                            stayedOpen = box->isVisible();
                                            if (stayedOpen)
                                                box->buttons().first()->click();
                                        });
        if (escape) {
            QVERIFY(!stayedOpen);
            QCOMPARE(answer, *escape);
        } else {
            QVERIFY(stayedOpen);
            QVERIFY(!closeButtonShown);
            QCOMPARE(answer, Answer::Yes);
        }
    }

    // Enter still answers with the default button, and the buttons answer as before.
    void buttonsAndEnterAnswer()
    {
        const MessageBox::Message question{QStringLiteral("真的要删除吗？"), QStringLiteral("确认删除"), Buttons::YesNo,
                                           MessageBox::Icon::Critical, Answer::No};
        QCOMPARE(onRealBox(question, [](QMessageBox *box) { press(box, Qt::Key_Return); }), Answer::No);
        QCOMPARE(onRealBox(question, [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }), Answer::Yes);
        QCOMPARE(onRealBox(question, [](QMessageBox *box) { press(box, Qt::Key_Y); }), Answer::Yes);
    }

    // Text from the register (a type name) is shown as it stands, never as markup; so is a
    // title with the modified-mark placeholder in it.
    void textAndTitleShowAsTheyStand()
    {
        const QString text = QStringLiteral("真的要删除[<font color=red size=6>全部档案</font>]类型吗？");
        const QString title = QStringLiteral("类型 [*] 甲");
        Qt::TextFormat format = Qt::RichText;
        QString shownText, shownTitle;
        onRealBox({text, title, Buttons::YesNo, MessageBox::Icon::Critical, Answer::No}, [&](QMessageBox *box) {
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            format = label->textFormat();
            shownText = label->text();
            shownTitle = box->windowHandle()->title();
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownText, text);
        QCOMPARE(shownTitle, title);
    }

    // The scripted responder presses Esc as the real box answers it.
    void scriptedEscapeAnswersAsTheBox()
    {
        ScriptedMessages messages;
        messages.expectEscape(QStringLiteral("a"), Answer::Yes).expectEscape(QStringLiteral("b"), Answer::Yes);
        QCOMPARE(MessageBox::show(QStringLiteral("a"), QString(), Buttons::YesNo), Answer::Yes);
        QCOMPARE(MessageBox::show(QStringLiteral("b"), QString(), Buttons::OkCancel), Answer::Cancel);
        QVERIFY(messages.allAnswered());
    }
};

DOSSIVA_TEST(MessageBoxTest)
#include "test_message_box.moc"
