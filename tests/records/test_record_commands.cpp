/*
 * Runs three commands once per table row and checks which modal window, if any, came up. A row
 * puts the authority, type and record number into the shared appState(), since the commands take
 * no arguments. A zero timer set beforehand notes the window's object name from inside its event
 * loop and closes it, so that control comes back to the test. An empty name means that the command
 * refused.
 */
#include "RecordsFixture.h"

#include "app/Commands.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

// Each command opens its window only when the operator's level allows it and the
// selection it needs is there, whatever enabled the button that called it.
class RecordCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandsCheckBeforeOpening_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("recordNo");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("message"); // why nothing opened, where the button was enabled
        const QString add = QStringLiteral("frmNewForm");
        const QString modify = QStringLiteral("frmModifyForm");
        const QString types = QStringLiteral("frmCatalog");
        const QString type = QStringLiteral("合同");
        const QString record = QStringLiteral("m-1");
        // The lower levels find add enabled as soon as the repository opens, nothing selected.
        const QString chooseType = QStringLiteral("请先在档案仓库中选择一个档案类型，然后再添加档案。");
        QTest::newRow("add, lowest level")
            << 0 << QStringLiteral("只能添加") << type << QString() << add << QString();
        // The same level opens frmNewForm in the row above; only the empty type turns that into a
        // message.
        QTest::newRow("add, 只能添加, no type selected")
            << 0 << QStringLiteral("只能添加") << QString() << QString() << QString() << chooseType;
        QTest::newRow("add, 不能修改, no type selected")
            << 0 << QStringLiteral("不能修改") << QString() << QString() << QString() << chooseType;
        QTest::newRow("add, no type selected")
            << 0 << QStringLiteral("超级权限") << QString() << QString() << QString() << chooseType;
        QTest::newRow("modify, 可以修改")
            << 1 << QStringLiteral("可以修改") << type << record << modify << QString();
        // A refused modify is silent: neither a window nor a message, and the same holds when no
        // record is selected.
        QTest::newRow("modify, 不能修改")
            << 1 << QStringLiteral("不能修改") << type << record << QString() << QString();
        QTest::newRow("modify, no record selected")
            << 1 << QStringLiteral("超级权限") << type << QString() << QString() << QString();
        QTest::newRow("types, lowest level")
            << 2 << QStringLiteral("只能添加") << QString() << QString() << types << QString();
    }
    void commandsCheckBeforeOpening()
    {
        QFETCH(int, command);
        QFETCH(QString, authority);
        QFETCH(QString, type);
        QFETCH(QString, recordNo);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        RecordsFixture fx;
        ScriptedMessages msgs;
        if (!message.isEmpty())
            msgs.expect([&](const MessageBox::Message &m) {
                QCOMPARE(m.text, message);
                QCOMPARE(m.title, QStringLiteral("Dossiva"));
                QCOMPARE(m.icon, MessageBox::Icon::Information);
            });
        appState().CurrentAuthority = authority;
        appState().CurrentType = type;
        appState().CurrentRecordNo = recordNo;
        QString seen;
        bool busy = false;
        // Must be queued before the command, which returns only after its modal window is closed.
        // If nothing opens, the timer fires later, finds no modal widget, and seen stays empty.
        QTimer::singleShot(0, this, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                seen = modal->objectName();
                // Noted here and judged at the end, since a check failing in here would leave just
                // the lambda, with the window still open.
                busy = QApplication::overrideCursor() != nullptr;
                modal->close();
            }
        });
        switch (command) {
        case 0:
            Commands::openAddRecord();
            break;
        case 1:
            Commands::openModifyRecord();
            break;
        default:
            Commands::openArchiveTypes();
        }
        // Gives the timer its turn in rows that opened nothing; it writes to locals by reference
        // and must not outlive them.
        settle();
        QCOMPARE(seen, opened);
        QVERIFY(msgs.allAnswered());
        // The busy pointer is for the loading, not for the open window.
        QVERIFY(!busy);
        QVERIFY(!QApplication::overrideCursor());
    }
};

DOSSIVA_TEST(RecordCommandsTest)
#include "test_record_commands.moc"
