/*
 * Drives a folder-choosing dialog over a temporary directory and checks what its widgets, its
 * result and its receiver hold afterwards. Each test builds a fixture that offers two drives, one
 * that exists and one that does not, with a folder already set. The tests then act through the
 * child widgets or the button handlers. Message boxes are scripted, so the answers must be queued
 * before the action that raises them.
 */
#include "TestSupport.h"

#include "app/TextLimit.h"
#include "config/SelectPath.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

struct Chooser {
    explicit Chooser(QLineEdit *receiver = nullptr) : dialog(receiver)
    {
        // The folders must exist before the dialog is pointed at them; mkpath makes both levels in
        // one call.
        QDir(root.path()).mkpath(QStringLiteral("backup/daily"));
        dialog.setDrives({root.path(), missingDrive()});
        dialog.setFolder(root.filePath(QStringLiteral("backup")));
        dialog.show();
    }
    // A sibling of the temporary directory, not a child: the suffix extends the directory's own
    // name, and nothing here creates that path.
    QString missingDrive() const { return root.path() + QStringLiteral("-no-medium"); }
    QLineEdit *pathList() const { return dialog.findChild<QLineEdit *>(QStringLiteral("PathList")); }
    QComboBox *drives() const { return dialog.findChild<QComboBox *>(QStringLiteral("Drive1")); }
    QTreeView *folders() const { return dialog.findChild<QTreeView *>(QStringLiteral("Dir1")); }

    // Declared before the dialog, so the directory exists when the dialog is built and is removed
    // only after the dialog is destroyed.
    QTemporaryDir root;
    SelectPath dialog;
};

} // namespace

class SelectPathTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosingAFolderShowsItAtOnce()
    {
        ScriptedMessages msgs;
        Chooser chooser;
        QCOMPARE(chooser.pathList()->text(), QDir::toNativeSeparators(chooser.root.filePath("backup")));
        QVERIFY(chooser.pathList()->isReadOnly());
        QCOMPARE(chooser.drives()->currentData().toString(), chooser.root.path());
        // The unchecked cast holds only while the view shows the file system model directly; a
        // proxy in between would break it.
        auto *model = static_cast<QFileSystemModel *>(chooser.folders()->model());
        chooser.folders()->setCurrentIndex(model->index(chooser.root.filePath("backup/daily")));
        QCOMPARE(chooser.pathList()->text(), QDir::toNativeSeparators(chooser.root.filePath("backup/daily")));
    }

    void aDriveWithoutMediumAsksUntilCancelled_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("cancel at once") << 0;
        QTest::newRow("retry twice") << 2;
    }

    void aDriveWithoutMediumAsksUntilCancelled()
    {
        QFETCH(int, retries);
        ScriptedMessages msgs;
        Chooser chooser;
        const QString before = chooser.pathList()->text();
        const auto check = [&](const MessageBox::Message &m) {
            QCOMPARE(m.text, QDir::toNativeSeparators(chooser.missingDrive()) + QStringLiteral(" 驱动器没有准备好！"));
            QCOMPARE(m.title, QStringLiteral("驱动器没有准备好！"));
            QCOMPARE(m.buttons, MessageBox::Buttons::RetryCancel);
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        };
        for (int i = 0; i < retries; ++i)
            msgs.expect(check, MessageBox::Answer::Retry);
        // With retries = 2 the script is Retry, Retry, Cancel: three messages, hence retries + 1
        // below.
        msgs.expect(check, MessageBox::Answer::Cancel);
        chooser.drives()->setCurrentIndex(1);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(msgs.shown().size(), retries + 1);
        QCOMPARE(chooser.drives()->currentIndex(), 0);
        QCOMPARE(chooser.pathList()->text(), before);
    }

    void okHandsTheFolderToTheReceiver()
    {
        ScriptedMessages msgs;
        QLineEdit Text1;
        TextLimit::apply(&Text1, 10); // the folder arrives whole, past what may be typed
        Chooser chooser(&Text1);
        chooser.dialog.OK_Click();
        // Guards the next comparison: a path of 10 characters or fewer would pass even if the
        // limit cut it.
        QVERIFY(chooser.pathList()->text().size() > 10);
        QCOMPARE(Text1.text(), chooser.pathList()->text());
        QCOMPARE(chooser.dialog.chosenFolder(), chooser.pathList()->text());
        QCOMPARE(chooser.dialog.result(), int(QDialog::Accepted));

        // Without a receiver OK must still accept.
        Chooser alone;
        alone.dialog.OK_Click();
        QCOMPARE(alone.dialog.result(), int(QDialog::Accepted));
        Chooser cancelled;
        cancelled.dialog.NOOK_Click();
        QVERIFY(cancelled.dialog.chosenFolder().isEmpty());
        QCOMPARE(cancelled.dialog.windowTitle(), QStringLiteral("请选择路径"));
    }
};

DOSSIVA_TEST(SelectPathTest)
#include "test_selectpath.moc"
