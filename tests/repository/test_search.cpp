/*
 * Drives the search dialog against a small register and checks the outcome in the repository tree.
 * Each test works on the same three records: two under 合同 and one under 报告. A search travels from
 * the dialog's text and check boxes into appState().SearchFilter, and the tree of m_manager is
 * then compared as one string. Several tests also check the opposite: that focus moves, stray
 * Enter keys or a refused search leave both filter and tree alone. The last one goes through the
 * menu item and looks at the saved window position.
 */
#include "RepositoryFixture.h"
#include "RepositoryTree.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "data/Database.h"
#include "repository/frmManager.h"
#include "repository/frmSearchForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using RepositoryTree::treeText;

// Qt Test calls init() before and cleanup() after each test function and again for each data row,
// so no row sees the filter or tree of the one before.
class SearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Searches leave their filter in the shared state and the position test leaves settings
        // behind. Both go first, because the tests below count on an empty SearchFilter and on a
        // dialog with no stored position.
        AppState::reset();
        clearSettings();
        appState().CurrentAuthority = QStringLiteral("超级权限");
        m_frame = std::make_unique<FakeMainFrame>();
        m_reg = std::make_unique<TestRegister>();
        m_reg->addType(QStringLiteral("合同"));
        m_reg->addType(QStringLiteral("报告"));
        // The records are chosen to collide: "price" occurs in all three with different letter
        // case, in two file names and in one note, while "50%" and "500" differ only when the
        // percent sign is literal.
        m_reg->addRecord(QStringLiteral("合同"), QStringLiteral("HT-01"), QStringLiteral("Price 50%.pdf"),
                         QStringLiteral("O'Brien 签字"));
        m_reg->addRecord(QStringLiteral("合同"), QStringLiteral("HT-02"), QStringLiteral("price 500.pdf"));
        m_reg->addRecord(QStringLiteral("报告"), QStringLiteral("BG-01"), QStringLiteral("年度.doc"),
                         QString(), QStringLiteral("PRICE 表"));
        // Made last, once the records are in: some tests read its tree without loading it first.
        m_manager = std::make_unique<frmManager>();
    }

    // Reverse order of init(). Without the explicit resets, the assignments in the next init()
    // would build each new object while the old one was still alive.
    void cleanup()
    {
        m_manager.reset();
        m_reg.reset();
        m_frame.reset();
    }

    void startsWithEveryBoxTickedAndTheButtonOff()
    {
        frmSearchForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("档案查询模块"));
        const QStringList captions = {"档案名", "文件名", "文件说明", "参考说明"};
        for (int i = 1; i <= 4; ++i) {
            // The object names count from 1, as the chkValue array does, hence the i - 1 for the
            // caption list.
            auto *box = form.findChild<QCheckBox *>(QStringLiteral("chkValue(%1)").arg(i));
            QVERIFY(box);
            QCOMPARE(box->text(), captions[i - 1]);
            QVERIFY(box->isChecked());
        }
        QCOMPARE(TextLimit::limit(form.txtSearch), 20);
        QCOMPARE(form.cmdSearch->text(), QStringLiteral("开始搜索(&S)"));
        QVERIFY(!form.cmdSearch->isEnabled());
    }

    void buttonNeedsANonBlankText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("blanks") << "    " << false;
        QTest::newRow("text") << "a" << true;
        QTest::newRow("padded") << "  x  " << true;
    }

    void buttonNeedsANonBlankText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        frmSearchForm form;
        // Typed as key events, so the button state follows from what the edit field does on input;
        // a row of four blanks must leave it off.
        QTest::keyClicks(form.txtSearch, typed);
        QCOMPARE(form.cmdSearch->isEnabled(), enabled);
    }

    void enterMovesToTheButtonWithoutSearching()
    {
        frmSearchForm form;
        form.show();
        form.txtSearch->setFocus();
        QTest::keyClick(form.txtSearch, Qt::Key_Return);
        // A disabled button cannot take the focus, and the button stays disabled until there is
        // text.
        QCOMPARE(form.focusWidget(), form.txtSearch); // nothing to move to yet
        QTest::keyClicks(form.txtSearch, QStringLiteral("HT"));
        QTest::keyClick(form.txtSearch, Qt::Key_Return);
        QCOMPARE(form.focusWidget(), form.cmdSearch);
        QVERIFY(form.isVisible());
        QVERIFY(appState().SearchFilter.isEmpty());
        // "HT" does not occur in BG-01, so a search that had run would have emptied 报告.
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告:BG-01 合同:HT-01,HT-02"));
    }

    // Only the button searches: Enter on a check box leaves the window as it is.
    void enterOnACheckBoxDoesNotSearch()
    {
        frmSearchForm form;
        form.show();
        form.txtSearch->setText(QStringLiteral("HT"));
        for (int i = 1; i <= 4; ++i) {
            form.chkValue[i]->setFocus();
            // Return and the keypad's Enter are separate key codes. QDialog by default passes both
            // on to its default button, which would start the search from here.
            QTest::keyClick(form.chkValue[i], Qt::Key_Return);
            QTest::keyClick(form.chkValue[i], Qt::Key_Enter);
        }
        QVERIFY(form.isVisible());
        QVERIFY(appState().SearchFilter.isEmpty());
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告:BG-01 合同:HT-01,HT-02"));
        form.cmdSearch->setFocus();
        // The counterpart: the same key on the focused button does search and closes the window.
        QTest::keyClick(form.cmdSearch, Qt::Key_Return);
        QVERIFY(!form.isVisible());
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告: 合同:HT-01,HT-02"));
    }

    // What a search finds: the text trimmed, matched in the ticked fields, letter case and
    // wildcard characters taken as plain text.
    void searchNarrowsTheTree_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ticked"); // boxes 1 to 4
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("fields");
        // The filter holds field names, not captions: box 1 is labelled 档案名 but stands for the
        // field 档案号.
        const QStringList all = {"档案号", "文件名", "文件说明", "参考说明"};
        QTest::newRow("letter case") << "price"
                                     << "1111"
                                     << "报告:BG-01 合同:HT-01,HT-02" << all;
        // As a wildcard, 50% would also find "price 500.pdf" and bring in HT-02.
        QTest::newRow("percent literal") << "50%"
                                         << "1111"
                                         << "报告: 合同:HT-01" << all;
        // As a one-character wildcard, the underscore would match the hyphen in HT-01 and HT-02,
        // so the expected tree has no records. Types without a hit stay in the tree with an empty
        // list.
        QTest::newRow("underscore literal") << "HT_0"
                                            << "1111"
                                            << "报告: 合同:" << all;
        // Covers a character that ends a string literal in SQL, and letter case again, since the
        // record has "O'Brien".
        QTest::newRow("apostrophe") << "o'brien"
                                    << "1111"
                                    << "报告: 合同:HT-01" << all;
        QTest::newRow("blanks trimmed") << "  年度  "
                                        << "1111"
                                        << "报告:BG-01 合同:" << all;
        QTest::newRow("numbers only") << "HT"
                                      << "1000"
                                      << "报告: 合同:HT-01,HT-02" << QStringList{"档案号"};
        QTest::newRow("numbers only, text elsewhere") << "price"
                                                      << "1000"
                                                      << "报告: 合同:" << QStringList{"档案号"};
        // Only BG-01 has the word in its note; the other two have it in the file name, which is
        // not ticked here.
        QTest::newRow("notes only") << "price"
                                    << "0001"
                                    << "报告:BG-01 合同:" << QStringList{"参考说明"};
        QTest::newRow("nothing matches") << "不存在"
                                         << "1111"
                                         << "报告: 合同:" << all;
    }

    void searchNarrowsTheTree()
    {
        QFETCH(QString, typed);
        QFETCH(QString, ticked);
        QFETCH(QString, tree);
        QFETCH(QStringList, fields);
        frmSearchForm form;
        form.show();
        for (int i = 1; i <= 4; ++i)
            form.chkValue[i]->setChecked(ticked[i - 1] == QLatin1Char('1'));
        form.txtSearch->setText(typed);
        QTest::mouseClick(form.cmdSearch, Qt::LeftButton);
        // The filter keeps the letter case as typed; only the outer blanks are gone.
        QCOMPARE(appState().SearchFilter.text, typed.trimmed());
        QCOMPARE(appState().SearchFilter.fields, fields);
        QCOMPARE(treeText(*m_manager), tree);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    void noBoxTickedKeepsEverything()
    {
        // Puts an earlier search in place by hand and reloads, so there is a narrowed tree that
        // the refused search could disturb.
        appState().SearchFilter = {QStringLiteral("HT-02"), {QStringLiteral("档案号")}};
        m_manager->cmdLoad_Click();
        frmSearchForm form;
        form.show();
        for (int i = 1; i <= 4; ++i)
            form.chkValue[i]->setChecked(false);
        QTest::keyClicks(form.txtSearch, QStringLiteral("BG"));
        ScriptedMessages msgs;
        // The expectation has to be registered before the click, because the message comes up
        // while the click is being handled.
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text,
                     QStringLiteral("请您选择一个查询项目：\n\n如：档案名、文件名、档案说明等等...    "));
            QCOMPARE(m.title, QStringLiteral("Dossiva"));
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
            QCOMPARE(m.icon, MessageBox::Icon::Information);
        });
        form.cmdSearch->click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(form.isVisible());
        // Still the earlier text, not "BG": the refusal comes before the filter is touched.
        QCOMPARE(appState().SearchFilter.text, QStringLiteral("HT-02"));
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告: 合同:HT-02"));
    }

    void aSecondSearchReplacesTheFirstAndRefreshRestores()
    {
        // No record matches both texts. If the second search worked on the result of the first,
        // BG-01 would be missing from the tree.
        for (const char *text : {"HT-01", "BG"}) {
            frmSearchForm form;
            form.show();
            QTest::keyClicks(form.txtSearch, QString::fromUtf8(text));
            form.cmdSearch->click();
        }
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告:BG-01 合同:"));
        m_manager->refreshCommand();
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告:BG-01 合同:HT-01,HT-02"));
    }

    void theRepositoryOpensItModallyAndItKeepsItsPosition()
    {
        // Through the menu item; the dialog is found and driven once it is up.
        bool seen = false;
        // Queued before the trigger, since the modal dialog blocks there. Its own event loop fires
        // the timer, and trigger() returns once the click has closed the dialog.
        QTimer::singleShot(0, this, [&seen] {
            auto *form = qobject_cast<frmSearchForm *>(QApplication::activeModalWidget());
            QVERIFY(form);
            seen = true;
            QCOMPARE(form->pos(), QPoint(0, 0)); // never closed before: top left
            form->move(90, 60);
            form->txtSearch->setText(QStringLiteral("年度"));
            form->cmdSearch->click();
        });
        m_manager->findChild<QAction *>(QStringLiteral("MnuSearchFile"))->trigger();
        // A failed check inside the lambda returns only from the lambda, so this confirms that the
        // dialog really was found.
        QVERIFY(seen);
        QCOMPARE(treeText(*m_manager), QStringLiteral("报告:BG-01 合同:"));
        const QString app = Settings::executableApp();
        // Positions are stored at 15 units per pixel: 90 * 15 = 1350 for Left and 60 * 15 = 900
        // for Top.
        QCOMPARE(Settings::read(app, QStringLiteral("SearchForm"), QStringLiteral("Left")),
                 QStringLiteral("1350"));
        QCOMPARE(Settings::read(app, QStringLiteral("SearchForm"), QStringLiteral("Top")),
                 QStringLiteral("900"));
    }

private:
    // Members are destroyed in reverse order of declaration, so this order matches cleanup():
    // manager, register, frame.
    std::unique_ptr<FakeMainFrame> m_frame;
    std::unique_ptr<TestRegister> m_reg;
    std::unique_ptr<frmManager> m_manager;
};

DOSSIVA_TEST(SearchTest)
#include "test_search.moc"
