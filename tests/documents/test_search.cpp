// Finding records by what their documents say and by pinyin: the matcher, the search's
// conditions, the search window's box and the passage the detail pane shows.
#include "RepositoryFixture.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "documents/DocumentReading.h"
#include "documents/DocumentStore.h"
#include "documents/Pinyin.h"
#include "repository/frmManager.h"
#include "repository/frmSearchForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <sqlite3.h>

namespace {

// Turns the readings of one code point into a list that can be compared. A character without
// readings has a count of 0 and gives an empty list. The parameter is char32_t because characters
// outside the BMP do not fit in one QChar.
QStringList readingsOf(char32_t c)
{
    QStringList out;
    const Pinyin::Readings r = Pinyin::readings(c);
    for (int i = 0; i < r.count; ++i)
        out << QString::fromLatin1(r[i]);
    return out;
}

} // namespace

// init builds a new register before each test and each data row, and cleanup removes it, so a test
// may change records or drop tables without touching the next. The connections opened here are
// local to a block or helper and closed at its end.
class TestSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeMainFrame> m_frame;
    std::unique_ptr<TestRegister> m_reg;

    // Stands in for a reader: it claims the waiting entry under the name test/1 and stores the
    // pages under the same name. The record must be queued and committed beforehand, and be the
    // one that claim hands out, or the check fails. A failing QVERIFY leaves only this helper, not
    // the test that called it.
    void storeText(const QString &record, const QList<DocumentStore::Page> &pages)
    {
        Database db = Database::open(m_reg->path(), ConnectString::make(m_reg->databasePassword()));
        const std::optional<DocumentStore::Entry> entry = DocumentStore::claim(db, QStringLiteral("test/1"));
        QVERIFY(entry && entry->record == record);
        QVERIFY(DocumentStore::store(db, *entry, QStringLiteral("test/1"), pages));
    }

    // Runs the search as the tree does and gathers the record numbers from all types. They are
    // sorted, so the expected lists do not depend on the order of types or records in the tree.
    QStringList found(const QString &text, const QStringList &fields)
    {
        Database db = Database::open(m_reg->path(), ConnectString::make(m_reg->databasePassword()));
        QStringList numbers;
        for (const Repository::TypeRecords &type : Repository::readTree(db, {text, fields}))
            numbers << type.records;
        numbers.sort();
        return numbers;
    }

private Q_SLOTS:
    void everyReadingTheHanDatabaseLists()
    {
        // The whole list is compared here, so the order counts too: hang, heng, xing. For 重 and 绿
        // below it is enough that the named readings are among those listed.
        QCOMPARE(readingsOf(U'行'),
                 QStringList({QStringLiteral("hang"), QStringLiteral("heng"), QStringLiteral("xing")}));
        QVERIFY(readingsOf(U'银') == QStringList{QStringLiteral("yin")});
        QVERIFY(readingsOf(U'重').contains(QStringLiteral("chong")) &&
                readingsOf(U'重').contains(QStringLiteral("zhong")));
        // The ü of 绿 is written as v, so lv and lu are two separate entries.
        QVERIFY(readingsOf(U'绿').contains(QStringLiteral("lv")) &&
                readingsOf(U'绿').contains(QStringLiteral("lu")));
        QVERIFY(readingsOf(U'𠀀').size() >= 1); // outside the BMP
        QVERIFY(readingsOf(U'a').isEmpty());
        QVERIFY(readingsOf(U'，').isEmpty());
    }

    void queryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("form");
        QTest::newRow("letters") << QStringLiteral("DangAn") << QByteArray("dangan");
        // Apostrophes and blanks are dropped, so syllables may be typed apart: "xi'an  guan"
        // becomes xianguan.
        QTest::newRow("separators") << QStringLiteral("xi'an  guan") << QByteArray("xianguan");
        // A character that is neither letter nor separator makes the whole query no pinyin. The
        // form comes back empty; the digit is not just left out.
        QTest::newRow("a digit") << QStringLiteral("dag1") << QByteArray();
        QTest::newRow("Han") << QStringLiteral("档案") << QByteArray();
        // One letter past the limit: the query is not cut to 64 but gives an empty form.
        QTest::newRow("past 64 letters") << QString(65, QLatin1Char('a')) << QByteArray();
    }
    void queryForm()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, form);
        QCOMPARE(Pinyin::queryForm(text), form);
    }

    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("match");
        const QString archive = QStringLiteral("市档案馆的文件");
        // Each character may be given by its beginning alone: d for 档, a for 案, g for 馆.
        QTest::newRow("initials") << "dag" << archive << true;
        QTest::newRow("full") << "danganguan" << archive << true;
        // Read as dang, an and g, the last syllable only begun.
        QTest::newRow("mixed, the last begun") << "dangang" << archive << true;
        QTest::newRow("letter case") << "DAG" << archive << true;
        QTest::newRow("one character") << "guan" << archive << true;
        QTest::newRow("an initial alone") << "g" << archive << true;
        // After d for 档 the next character is 案, which no g can begin. Characters may not be
        // skipped to reach 馆.
        QTest::newRow("not in a row") << "dgg" << archive << false;
        // The blank between the two characters breaks the run, although d and w would fit them one
        // after the other.
        QTest::newRow("not across other text") << "dw" << QStringLiteral("档 文") << false;
        // After d for 档 the query goes on with n, but 案 begins with a. A syllable cannot leave out
        // letters from its middle.
        QTest::newRow("a syllable cut in the middle") << "dnganguan" << archive << false;
        // Any listed reading of a character will do: 行 as xing makes 银行 match yinxing, and the row
        // below takes hang.
        QTest::newRow("another reading of 行") << "yinxing" << QStringLiteral("银行") << true;
        QTest::newRow("the usual reading of 行") << "yinhang" << QStringLiteral("银行") << true;
        QTest::newRow("zh as an initial") << "zhg" << QStringLiteral("中国") << true;
        QTest::newRow("z as an initial") << "zg" << QStringLiteral("中国") << true;
        // Nothing in the query says where a syllable ends. The match has to try xi for 西 and an
        // for 安.
        QTest::newRow("syllables through xi'an") << "xian" << QStringLiteral("西安") << true;
        QTest::newRow("u for ü") << "lvse" << QStringLiteral("绿色") << true;
        QTest::newRow("v for ü") << "luse" << QStringLiteral("绿色") << true;
        // Pinyin matching looks at Han characters only, so even the same letters in the text do
        // not count.
        QTest::newRow("Latin text is no pinyin") << "dag" << QStringLiteral("dag") << false;
        // The expected value is taken from the reading table itself: the row asks for a match just
        // when 𠀀 has a reading there.
        QTest::newRow("outside the BMP") << "he" << QStringLiteral("𠀀𠀁") << !readingsOf(U'𠀀').isEmpty();
    }
    void matches()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(bool, match);
        const QByteArray form = Pinyin::queryForm(query);
        QCOMPARE(Pinyin::matches(form, text), match);
        // matches and find have to agree for each row, so a query that matches also has a passage
        // to mark.
        QCOMPARE(Pinyin::find(form, text).has_value(), match);
    }

    void findGivesTheSpan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("span");
        // Positions count UTF-16 units. 𠀀 takes two, the comma and 市 one each, so the span starts
        // at 4 and is 3 long. Counting characters would give 3 and cut out the wrong piece.
        QTest::newRow("after a character outside the BMP") << QStringLiteral("𠀀，市档案馆的") << QByteArray("dag")
                                                            << QStringLiteral("档案馆");
        QTest::newRow("at the very end") << QStringLiteral("文件档案") << QByteArray("dangan") << QStringLiteral("档案");
        // A lone first half of a pair stands before 档. It must be passed over as one unit; taking
        // the next unit as its second half would swallow 档 and lose the match.
        QTest::newRow("after half a pair") << QString(QChar(0xD840)) + QStringLiteral("档案")
                                           << QByteArray("dangan") << QStringLiteral("档案");
        // A lone second half is a character without a reading and breaks the run like any other
        // text. The empty span in the row means that no match is expected.
        QTest::newRow("half a pair between") << QStringLiteral("档") + QChar(0xDC00) + QStringLiteral("案")
                                             << QByteArray("dangan") << QString();
        if (!readingsOf(U'𠀀').isEmpty()) {
            const QByteArray reading = readingsOf(U'𠀀')[0].toLatin1();
            // The last character takes two units, so the span must be 3 long for two characters; a
            // length of 2 would split the pair.
            QTest::newRow("ending outside the BMP") << QStringLiteral("档𠀀") << QByteArray("d") + reading
                                                    << QStringLiteral("档𠀀");
        }
    }
    void findGivesTheSpan()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, query);
        QFETCH(QString, span);
        const std::optional<Pinyin::Span> found = Pinyin::find(query, text);
        QCOMPARE(found.has_value(), !span.isEmpty());
        if (found)
            QCOMPARE(text.mid(found->start, found->length), span);
    }

    void relativeFilesLieInTheFileFolder()
    {
        // A relative name is put under the folder given, and an absolute one below comes back
        // unchanged. Only strings are worked on here; neither path has to exist.
        QCOMPARE(DocumentReading::resolve(QStringLiteral("a/b.txt"), QStringLiteral("/x/File")),
                 QStringLiteral("/x/File/a/b.txt"));
        QCOMPARE(DocumentReading::resolve(QStringLiteral("/y/b.txt"), QStringLiteral("/x/File")),
                 QStringLiteral("/y/b.txt"));
    }

    void init()
    {
        // State and settings are cleared before the register and any window exist, so nothing
        // chosen in an earlier test shows up in this one.
        AppState::reset();
        clearSettings();
        appState().CurrentAuthority = QStringLiteral("超级权限");
        m_frame = std::make_unique<FakeMainFrame>();
        m_reg = std::make_unique<TestRegister>();
        m_reg->addType(QStringLiteral("公文"));
        m_reg->addType(QStringLiteral("合同"));
        // The three records differ on purpose: GW-1 has 档案馆 in a field and a file not yet read,
        // HT-1 gets document text below, and HT-2 has no file at all.
        m_reg->addRecord(QStringLiteral("公文"), QStringLiteral("GW-1"), QStringLiteral("scan.png"),
                         QStringLiteral("市档案馆来函"));
        m_reg->addRecord(QStringLiteral("合同"), QStringLiteral("HT-1"), QStringLiteral("deal.pdf"),
                         QStringLiteral("租赁"));
        m_reg->addRecord(QStringLiteral("合同"), QStringLiteral("HT-2"), QString(),
                         QStringLiteral("Price 50%"));
        {
            Database db = Database::open(m_reg->path(), ConnectString::make(m_reg->databasePassword()));
            // The entry has to be committed before storeText claims it over a connection of its
            // own. The block also closes this connection first.
            Transaction transaction(db);
            DocumentStore::queue(db, QStringLiteral("HT-1"), QStringLiteral("deal.pdf"));
            transaction.commit();
        }
        // The words searched for stand on page 2 only, so a result must name the right page. The
        // line break in the text is there for the detail pane, which shows the passage on one
        // line.
        storeText(QStringLiteral("HT-1"), {{1, QStringLiteral("第一页")},
                                           {2, QStringLiteral("甲方同意向银行支付50%的款项，\n特此约定。")}});
    }
    void cleanup()
    {
        // The register goes before the main frame, the reverse of the order in which init made
        // them.
        m_reg.reset();
        m_frame.reset();
        AppState::reset();
    }

    void theSearchFindsByPinyinAndInTheDocuments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("pinyin in a field") << "dag" << false << QStringList{"GW-1"};
        // The letters fit the type name 合同, and a type that matches brings all its records, HT-1
        // and HT-2.
        QTest::newRow("pinyin in a type name") << "hetong" << false << QStringList{"HT-1", "HT-2"};
        // With the next row this shows the box at work: the same word finds nothing until the
        // documents are asked.
        QTest::newRow("literal, documents not asked") << "银行" << false << QStringList{};
        QTest::newRow("literal in a document") << "银行" << true << QStringList{"HT-1"};
        QTest::newRow("a pair anywhere in a document") << "款项" << true << QStringList{"HT-1"};
        QTest::newRow("pinyin in a document") << "yinxing" << true << QStringList{"HT-1"};
        QTest::newRow("% stays literal in a document") << "50%的" << true << QStringList{"HT-1"};
        // Asking the documents as well must not change how the fields are searched: PRICE still
        // finds "Price 50%" in HT-2, which has no document.
        QTest::newRow("letter case, the fields as before") << "PRICE" << true << QStringList{"HT-2"};
        QTest::newRow("nothing") << "zzz" << true << QStringList{};
    }
    void theSearchFindsByPinyinAndInTheDocuments()
    {
        QFETCH(QString, text);
        QFETCH(bool, documents);
        QFETCH(QStringList, numbers);
        QStringList fields = Repository::searchableFields();
        // The documents are a field name of their own and not among the searchable fields, so they
        // are searched only when added here.
        if (documents)
            fields << Repository::DocumentsField;
        QCOMPARE(found(text, fields), numbers);
    }

    void onlyTheDocumentsAsked()
    {
        // 租赁 stands in a field of HT-1 but not in its document, so a search of the documents alone
        // must not find it.
        QCOMPARE(found(QStringLiteral("租赁"), {Repository::DocumentsField}), QStringList{});
        QCOMPARE(found(QStringLiteral("特此"), {Repository::DocumentsField}),
                 QStringList{QStringLiteral("HT-1")});
    }

    void theSearchWindowHasTheDocumentsBox()
    {
        frmManager manager;
        frmSearchForm form;
        QCheckBox *box = form.findChild<QCheckBox *>(QStringLiteral("chkDocuments"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("文件内容"));
        QVERIFY(!box->isChecked());
        // The check boxes of the fields count from 1. With all four cleared, the documents box
        // alone makes up the filter.
        for (int i = 1; i <= 4; ++i)
            form.chkValue[i]->setChecked(false);
        box->setChecked(true);
        form.txtSearch->setText(QStringLiteral(" 银行 "));
        form.cmdSearch_Click();
        // The blanks typed around the word are gone from the filter.
        QCOMPARE(appState().SearchFilter.text, QStringLiteral("银行"));
        QCOMPARE(appState().SearchFilter.fields, QStringList{Repository::DocumentsField});
    }

    // The detail pane: for a match in a document, the page and the passage, the match marked.
    void theDetailPaneShowsWhereTheDocumentMatched()
    {
        // The filter is set before the window is built, as a search would have left it. yinxing
        // reaches 银行 only through the second reading of 行, so the pane must find the passage by
        // pinyin as well.
        appState().SearchFilter = {QStringLiteral("yinxing"), Repository::searchableFields()
                                                                  << Repository::DocumentsField};
        frmManager manager;
        manager.resize(900, 600);
        manager.ShowRecordDetails(QStringLiteral("HT-1"));
        // The page number comes first, and the line break of the stored text has become a blank,
        // seen after the comma.
        QCOMPARE(manager.documentMatch(), QStringLiteral("第2页：甲方同意向银行支付50%的款项， 特此约定。"));
        auto *match = manager.findChild<QTextEdit *>(QStringLiteral("txtDocumentMatch"));
        QTextCursor cursor(match->document());
        // A cursor gives the format of the character before it. Position 10 is just behind 银, the
        // first character of the match, so the yellow is looked for there.
        cursor.setPosition(QStringLiteral("第2页：甲方同意向银").size());
        QCOMPARE(cursor.charFormat().background().color(), QColor(255, 255, 0));
        // One place earlier, at 9, the character before the cursor is 向, which lies outside the
        // match and must have no background.
        cursor.setPosition(QStringLiteral("第2页：甲方同意向").size());
        QVERIFY(cursor.charFormat().background().style() == Qt::NoBrush);
        QCOMPARE(manager.findChild<QLabel *>(QStringLiteral("lblDocumentMatch"))->text(),
                 QStringLiteral("文件内容："));
        // In a short window the passage still shows whole: the boxes above give up room.
        manager.resize(700, 330);
        manager.ShowRecordDetails(QStringLiteral("HT-1"));
        // Both boxes sit in a container, so the containers' places are compared: the passage ends
        // inside the window, and the field box above it ends before the passage begins.
        QVERIFY(match->parentWidget()->geometry().bottom() < manager.height());
        QVERIFY(manager.findChild<QPlainTextEdit *>(QStringLiteral("txtFields(3)"))
                    ->parentWidget()
                    ->geometry()
                    .bottom() < match->parentWidget()->y());

        // A match in the fields only, or no search in the documents: no passage.
        manager.ShowRecordDetails(QStringLiteral("GW-1"));
        QCOMPARE(manager.documentMatch(), QString());
        // The same record and a word its document holds, but the documents are not among the
        // fields, so no passage may appear.
        appState().SearchFilter = {QStringLiteral("银行"), Repository::searchableFields()};
        manager.ShowRecordDetails(QStringLiteral("HT-1"));
        QCOMPARE(manager.documentMatch(), QString());
    }

    // The command that queues every record's file: refused below "可以修改", as its item is.
    void readingEveryDocumentIsACommandOfThoseWhoMayModify()
    {
        // Adds a second record with an unread file. HT-1 has its text already and HT-2 has no
        // file, which leaves GW-1 and GW-2 to be queued.
        m_reg->addRecord(QStringLiteral("公文"), QStringLiteral("GW-2"), QStringLiteral("letter.txt"));
        const auto waiting = [this] {
            return m_reg->column(QStringLiteral(
                R"(SELECT "Record" FROM "DocumentQueue" WHERE "Status" = 'waiting' ORDER BY "Record")"));
        };
        appState().CurrentAuthority = QStringLiteral("不能修改");
        {
            // Each authority gets a window of its own, built after the authority is set, so the
            // state of the menu item belongs to it.
            frmManager manager;
            QVERIFY(!manager.findChild<QAction *>(QStringLiteral("MnuReadDocuments"))->isEnabled());
            // Called directly because a disabled action does nothing when triggered. The command
            // itself has to refuse too, and leave the queue without waiting entries.
            manager.readDocumentsCommand();
            QVERIFY(waiting().isEmpty());
        }
        appState().CurrentAuthority = QStringLiteral("可以修改");
        frmManager manager;
        QAction *item = manager.findChild<QAction *>(QStringLiteral("MnuReadDocuments"));
        QVERIFY(item->isEnabled());
        QCOMPARE(item->text(), QStringLiteral("&T 读取档案文件的文字"));
        item->trigger();
        QCOMPARE(waiting(), QStringList({QStringLiteral("GW-1"), QStringLiteral("GW-2")}));
        QCOMPARE(m_frame->statusHint, QStringLiteral("等待读取的档案文件：2 个"));
        // Queued as the requester's own; a file waiting for another account's reader stays its.
        const DocumentStore::Owner me = DocumentStore::localOwner();
        QCOMPARE(m_reg->column(QStringLiteral(
                     R"(SELECT DISTINCT "QueuedBy" || '@' || "QueuedOn" FROM "DocumentQueue")")),
                 QStringList{me.user + QLatin1Char('@') + me.computer});
        // Makes GW-2 look as if another user had queued it. The second trigger must then count
        // GW-1 as its own and GW-2 apart, and leave bob's name in place.
        m_reg->exec(
            QStringLiteral(R"(UPDATE "DocumentQueue" SET "QueuedBy" = 'bob' WHERE "Record" = 'GW-2')"));
        item->trigger();
        QCOMPARE(m_frame->statusHint,
                 QStringLiteral("等待读取的档案文件：1 个；另有 1 个等待保存它们的用户在其计算机上读取"));
        QCOMPARE(m_reg->column(
                     QStringLiteral(R"(SELECT "QueuedBy" FROM "DocumentQueue" WHERE "Record" = 'GW-2')")),
                 QStringList{QStringLiteral("bob")});

        // A register made by an earlier version: said, and nothing is created in it.
        {
            Database db = Database::open(m_reg->path(), ConnectString::make(m_reg->databasePassword()));
            // Takes any authorizer off this connection, so that none can refuse the DROP TABLE
            // statements that follow.
            sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
            db.exec(QStringLiteral(R"(DROP TABLE "DocumentText"; DROP TABLE "DocumentQueue")"));
        }
        ScriptedMessages msgs;
        // The answer has to be prepared before the trigger, since the message comes up while the
        // command runs.
        msgs.expect(QStringLiteral("该数据库是用早期版本建立的，还没有存放档案文件文字的地方。\n"
                                   "请用 dossiva-db upgrade 为它加上。"));
        item->trigger();
        QVERIFY(msgs.allAnswered());
        // The list of tables in SQLite's own catalogue shows that the command did not quietly
        // create the queue again.
        QVERIFY(!m_reg->column(QStringLiteral("SELECT name FROM sqlite_master")).contains(Schema::DocumentQueue));
    }

    void aLongPageShowsAPassageAroundTheMatch()
    {
        // The page is 403 characters long with the match at 200, far from both ends, so the
        // passage has to be cut on either side.
        const QString page =
            QString(200, QChar(u'甲')) + QStringLiteral("档案馆") + QString(200, QChar(u'乙'));
        // The query is given in capitals and without queryForm, so passageIn has to bring it into
        // form itself.
        const std::optional<DocumentStore::Passage> passage =
            DocumentStore::passageIn({{7, page}}, QStringLiteral("DAG"));
        QVERIFY(passage);
        // The number is the one stored with the page, 7, not its place in the list.
        QCOMPARE(passage->page, 7);
        // start counts from the beginning of the shortened text, with the leading ellipsis
        // included, and not from the beginning of the page.
        QCOMPARE(passage->text.mid(passage->start, passage->length), QStringLiteral("档案馆"));
        QVERIFY(passage->text.startsWith(QStringLiteral("…")) && passage->text.endsWith(QStringLiteral("…")));
        QVERIFY(passage->text.size() < 100);
    }
};

DOSSIVA_TEST(TestSearch)
#include "test_search.moc"
