/*
 * Checks how a file name for saving is settled, at two levels. The first test scripts both the
 * dialog and the message box and follows the name through saveFileNameWithSuffix, which adds the
 * ending afterwards. The second opens the real Qt dialog through DesktopServices and works it from
 * timers, since the call that opens it blocks until the dialog is closed. In both, an empty path
 * means that nothing may be written.
 */
#include "TestSupport.h"

#include "app/DesktopServices.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `step` on the next modal window of type W once it is up.
template <typename W> void onNext(std::function<void(W *)> step)
{
    // Allocated on the heap because onNext returns long before the window appears. The timer then
    // fires inside the event loop of the modal window and disposes of itself.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto *window = qobject_cast<W *>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            // Stopped before the step runs, as a step may open another modal window whose event
            // loop would let this timer fire again. deleteLater is used because the timer is still
            // delivering its own signal.
            timer->stop();
            step(window);
        }
    });
    timer->start(10);
}

} // namespace

// The system's own save dialog, as every export and the scanning window use it.
class DesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The ending added after the dialog names a file the dialog did not ask about: replacing
    // it is asked here.
    void anAddedEndingAsksBeforeReplacing_data()
    {
        QTest::addColumn<QString>("chosen"); // "" cancels the dialog
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("answer"); // -1: no question
        QTest::addColumn<QString>("result");
        QTest::newRow("cancelled") << "" << "" << -1 << "";
        QTest::newRow("no ending, nothing there") << "trail" << "" << -1 << "trail.csv";
        // The ending is matched without regard to case, so nothing is added. The file exists, yet
        // no second question comes, because the name is the one the dialog itself returned.
        QTest::newRow("the ending already") << "trail.CSV" << "trail.CSV" << -1 << "trail.CSV";
        // The ending is appended, not exchanged: "trail.txt" becomes "trail.txt.csv", and that is
        // the name checked for an existing file.
        QTest::newRow("another ending, replace") << "trail.txt" << "trail.txt.csv" << int(MessageBox::Answer::Yes)
                                                 << "trail.txt.csv";
        QTest::newRow("another ending, keep") << "trail.txt" << "trail.txt.csv" << int(MessageBox::Answer::No)
                                              << "";
    }
    void anAddedEndingAsksBeforeReplacing()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        QFETCH(int, answer);
        QFETCH(QString, result);
        QTemporaryDir dir;
        if (!existing.isEmpty()) {
            QFile file(dir.filePath(existing));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ScriptedDesktop desk;
        // A null string is what the scripted dialog hands back for a cancelled choice.
        desk.fileNames << (chosen.isEmpty() ? QString() : dir.filePath(chosen));
        ScriptedMessages msgs;
        if (answer >= 0)
            msgs.expect(
                [&](const MessageBox::Message &m) {
                    QCOMPARE(m.text, QStringLiteral("“%1”已经存在。\n要替换它吗？").arg(dir.filePath(existing)));
                    QCOMPARE(m.title, QStringLiteral("导出"));
                    QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
                    // No is the default, so pressing Enter without reading does not replace the
                    // file.
                    QCOMPARE(m.defaultButton, MessageBox::Answer::No);
                },
                MessageBox::Answer(answer));
        const QString path = saveFileNameWithSuffix(nullptr, QStringLiteral("导出"), dir.path(),
                                                    QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral(".csv"));
        QVERIFY(msgs.allAnswered());
        QCOMPARE(path, result.isEmpty() ? QString() : dir.filePath(result));
    }

    void theSaveDialogNamesWhatItSaves_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("asked"); // whether replacing a file is asked first
        QTest::addColumn<QString>("chosen");
        QTest::newRow("a new name") << QStringLiteral("新的") << false << QStringLiteral("新的.csv");
        QTest::newRow("a new name with the extension") << QStringLiteral("新的.csv") << false << QStringLiteral("新的.csv");
        // The dialog must add the extension before it looks for an existing file; "旧的" alone
        // matches nothing in the folder, and "旧的.csv" does.
        QTest::newRow("the name of a file there, without the extension") << QStringLiteral("旧的") << true << QString();
        QTest::newRow("the name of a file there") << QStringLiteral("旧的.csv") << true << QString();
    }
    void theSaveDialogNamesWhatItSaves()
    {
        QFETCH(QString, typed);
        QFETCH(bool, asked);
        QFETCH(QString, chosen);
        QTemporaryDir folder;
        QFile old(folder.filePath(QStringLiteral("旧的.csv")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        bool question = false;
        // The step captures local variables by reference. They stay valid because saveFileName
        // below does not return until the dialog has closed.
        onNext<QFileDialog>([&](QFileDialog *dialog) {
            // "fileNameEdit" is the object name inside Qt's own widget dialog, so this step
            // depends on that dialog being shown and not a native one.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
            if (asked) {
                // Not replaced: the dialog stays, and is then given up.
                onNext<QMessageBox>([&, dialog](QMessageBox *box) {
                    question = true;
                    box->button(QMessageBox::No)->click();
                    // Delayed until the question box has closed and control is back with the
                    // dialog, which is then rejected, giving an empty path.
                    QTimer::singleShot(0, dialog, &QDialog::reject);
                });
            }
            // Comes last: with a name already taken, click() does not return until the question is
            // answered, so the step for that box must be waiting by then.
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
        });
        const QString path = DesktopServices::instance().saveFileName(
            nullptr, QStringLiteral("导出"), folder.filePath(QStringLiteral("操作记录.csv")),
            QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
        // Also catches the opposite case, a question that was expected but never appeared.
        QCOMPARE(question, asked);
        QCOMPARE(path, chosen.isEmpty() ? QString() : folder.filePath(chosen));
    }
};

DOSSIVA_TEST(DesktopTest)
#include "test_desktop.moc"
