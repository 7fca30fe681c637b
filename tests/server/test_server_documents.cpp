/*
 * Checks how the program treats the text of documents when its register lives on a PostgreSQL
 * server. The first test calls the data layer directly, the second drives the windows with a
 * recording main frame and scripted messages, and the third starts the command-line tool as a
 * separate process. Each builds its own ServerRegister, so the tests do not depend on each other's
 * rows. init() skips a test when no test server is available, and otherwise clears settings and
 * application state first, since the window test fills appState().
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "documents/DocumentStore.h"
#include "repository/frmManager.h"
#include "repository/frmSearchForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

namespace {

// Flattens the tree to bare record numbers, whichever type they stand under. The sort makes the
// result comparable with a literal list, and a search without a hit gives an empty list.
QStringList found(Database &db, const QString &text, const QStringList &fields)
{
    QStringList numbers;
    for (const auto &type : Repository::readTree(db, {text, fields}))
        numbers += type.records;
    numbers.sort();
    return numbers;
}

} // namespace

// A server's register keeps no documents' text: saves with a file go through and queue
// nothing, the reading and the search in documents are refused with a word, a search in
// Latin letters finds them only as typed.
class ServerDocumentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
        clearSettings();
        AppState::reset();
        forgetRegister();
    }
    void cleanup() { Database::dropServerConnections(); }

    void savesAndSearchesWithoutTheDocumentsText()
    {
        ServerRegister reg;
        // The type comes first because a record needs an existing one.
        reg.adminRun(QStringLiteral(R"(INSERT INTO dossiva."Catalog" VALUES ('合同'))"));
        Database db = Database::open(reg.path(), reg.connectString());
        QVERIFY(!DocumentStore::present(db));
        QCOMPARE(Records::insert(db, {QStringLiteral("HT-1"), QStringLiteral("/srv/合同.pdf"), QStringLiteral("银行 hetong"),
                                      {}, QStringLiteral("合同")}),
                 Records::Write::Done);
        // The record is addressed by its old type and number; only the file name differs in the
        // new values.
        QCOMPARE(Records::replace(db, QStringLiteral("合同"), QStringLiteral("HT-1"),
                                  {QStringLiteral("HT-1"), QStringLiteral("/srv/新.pdf"), QStringLiteral("银行 hetong"), {},
                                   QStringLiteral("合同")}),
                 Records::Write::Done);
        QCOMPARE(DocumentStore::pages(db, QStringLiteral("HT-1")).size(), 0);
        // The description does hold 银行, so an empty result shows that the search kept to the
        // documents field.
        QCOMPARE(found(db, QStringLiteral("银行"), {Repository::DocumentsField}), QStringList{});
        // Latin letters find themselves, not the Han text by its pinyin.
        QCOMPARE(found(db, QStringLiteral("hetong"), Repository::searchableFields()), QStringList{QStringLiteral("HT-1")});
        QCOMPARE(found(db, QStringLiteral("yinhang"), Repository::searchableFields()), QStringList{});
        QCOMPARE(Repository::deleteRecord(db, QStringLiteral("合同"), QStringLiteral("HT-1")), 1);
    }

    void theWindowsSaySoOnAServer()
    {
        ServerRegister reg;
        appState().DatabasePath = reg.path();
        appState().ConnectString = reg.connectString();
        appState().CurrentOperator = QStringLiteral("admin");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        RecordingMainFrame frame;
        frmManager manager;
        {
            ScriptedMessages msgs;
            // The expected message is set before the trigger, which runs the action's handler
            // before it returns.
            msgs.expect(ServerKeepsNoDocumentText);
            manager.findChild<QAction *>(QStringLiteral("MnuReadDocuments"))->trigger();
            QVERIFY(msgs.allAnswered());
        }
        frmSearchForm form;
        QCheckBox *box = form.findChild<QCheckBox *>(QStringLiteral("chkDocuments"));
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->toolTip(), ServerKeepsNoDocumentText);
        form.txtSearch->setText(QStringLiteral("yinhang"));
        form.cmdSearch_Click();
        // Earlier hints may have been recorded too, so the last one is compared.
        QCOMPARE(frame.hints.value(frame.hints.size() - 1),
                 QStringLiteral("数据库服务器上的数据库不按拼音查询，只查找输入的文字"));
    }

    void theToolSaysSoOnAServer()
    {
        ServerRegister reg;
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("read-documents"), reg.path()},
              QStringList{QStringLiteral("search"), reg.path(), QStringLiteral("银行"), QStringLiteral("--documents")}}) {
            QProcess tool;
            tool.start(QStringLiteral(DOSSIVA_DB_TOOL), arguments);
            // With its input closed, the tool meets the end of input at once should it read from
            // there, instead of waiting out the 60 seconds.
            tool.closeWriteChannel();
            QVERIFY(tool.waitForFinished(60000));
            const QString err = QString::fromUtf8(tool.readAllStandardError());
            QCOMPARE(tool.exitCode(), 1);
            QVERIFY2(err.contains(QLatin1String("keeps no documents' text")), qPrintable(err));
        }
    }
};

DOSSIVA_TEST(ServerDocumentsTest)
#include "test_server_documents.moc"
