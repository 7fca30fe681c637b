/*
 * Types and pastes awkward text into the data-entry windows and checks what reaches the boxes, the
 * database, the titles and the repository tree. Every test first builds a Setup, which adds a type
 * to its register and fills the application state. Expected message boxes are queued in
 * ScriptedMessages before the action that raises them, and allAnswered() shows afterwards that
 * they came. Most texts go in through paste(), settle() lets pending events run, and the result is
 * read from the widgets or by a query on the register.
 */
#include "RobustnessSupport.h"

#include "accounts/frmOperator.h"
#include "app/Settings.h"
#include "config/ConfigForm.h"
#include "config/NetData.h"
#include "data/Database.h"
#include "records/frmCatalog.h"
#include "records/frmModifyForm.h"
#include "records/frmNewForm.h"
#include "repository/frmManager.h"
#include "RepositoryTree.h"
#include "repository/frmSearchForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QWindow>

#include <memory>

namespace {

const QString Duplicate = QStringLiteral("重复的档案号,请修改!");
const QString Apostrophe = QStringLiteral("该项目之中有特殊字符<'>,请删除。");
const QString NoPicture = QStringLiteral("没有配置桌面图片文件,桌面将不显示图片!");

// Characters outside the Basic Multilingual Plane: each is one character of two UTF-16 units.
const QString Astral = QString::fromUtf8("𠀋");
// Six characters in nine UTF-16 units: 档, 案 and 号 take one unit each, the other three take two.
// Counting units instead of characters therefore gives a different number.
const QString AstralMix = QString::fromUtf8("档𠀋案😀号𝄞");

void settle()
{
    // Several rounds, so that work queued by a handler in one round still gets its turn in a later
    // one.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QString boxText(QWidget *box)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        return plain->toPlainText();
    // The cast is unchecked: a box that is not a QPlainTextEdit has to be a QLineEdit, and the
    // pointer must not be null. clearBox() and paste() rest on the same rule.
    return static_cast<QLineEdit *>(box)->text();
}

void clearBox(QWidget *box)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->clear();
    else
        static_cast<QLineEdit *>(box)->clear();
}

// What a paste does: the text goes in at the cursor.
void paste(QWidget *box, const QString &text)
{
    // A QLineEdit selects its whole text when it gets the focus by Tab, and insert() would then
    // replace that text. The mouse reason makes no such selection.
    box->setFocus(Qt::MouseFocusReason);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->insertPlainText(text);
    else
        static_cast<QLineEdit *>(box)->insert(text);
}

// What typing one character does, whatever its plane.
void typeCharacter(QWidget *box, const QString &character)
{
    // No key code is given: the boxes insert the event's text. Both halves of a surrogate pair
    // arrive in one event, as one typed character.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
    QApplication::sendEvent(box, &release);
}

// True if either half of a surrogate pair stands alone. 𠀋 is the pair D840 DC0B: a text cut after
// D840 is caught by the first check, one that begins with DC0B by the second.
bool hasBrokenCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

// toUcs4() yields one entry per character, so AstralMix counts 6 here while size() gives 9.
qsizetype characters(const QString &text)
{
    return text.toUcs4().size();
}

// The windows with data-entry boxes, opened on the test's register.
std::unique_ptr<QWidget> openWindow(const QString &which)
{
    // Any name not compared here, "search" among them, opens the search form, so a misspelt name
    // in a data table shows up as a box that is not found.
    std::unique_ptr<QWidget> window;
    if (which == QLatin1String("add"))
        window = std::make_unique<frmNewForm>();
    else if (which == QLatin1String("company"))
        window = std::make_unique<ConfigForm>();
    else if (which == QLatin1String("operators"))
        window = std::make_unique<frmOperator>();
    else if (which == QLatin1String("network"))
        window = std::make_unique<NetData>();
    else
        window = std::make_unique<frmSearchForm>();
    // The unique_ptr owns the window; if closing also deleted it, it would be destroyed twice.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return window;
}

// Has to be declared before the windows of a test, so that they are destroyed first and do not
// outlive the register or the state reset in the destructor.
struct Setup {
    Setup()
    {
        clearSettings();
        reg.addType(QStringLiteral("合同"));
        appState().CurrentType = QStringLiteral("合同");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        appState().RepositoryOpen = true;
    }
    ~Setup() { AppState::reset(); }
    TestRegister reg;
    StubFrame frame;
    StubRepository repository;
};

} // namespace

class TextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(100); }

    // Every box of every window, with the number of characters it takes.
    void boxesTakeNoMoreThanTheirLimit_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("limit");
        const std::initializer_list<std::tuple<const char *, const char *, int>> boxes = {
            {"add", "txtFields(0)", 50}, {"add", "txtFields(1)", 50},     {"add", "txtFields(2)", 100},
            {"add", "txtFields(3)", 50}, {"company", "CC(0)", 40},        {"company", "CC(1)", 40},
            {"company", "CC(2)", 40},    {"company", "CC(3)", 5},         {"company", "CC(4)", 40},
            {"company", "CC(5)", 100},   {"operators", "Text1", 5},       {"operators", "Text2", 20},
            {"operators", "Text3", 20},  {"network", "NetDataPath", 250}, {"search", "txtSearch", 20},
        };
        for (const auto &[window, box, limit] : boxes)
            QTest::addRow("%s %s", window, box)
                << QString::fromLatin1(window) << QString::fromLatin1(box) << limit;
    }

    // A paste past the limit keeps the first `limit` characters.
    void boxesTakeNoMoreThanTheirLimit()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        QFETCH(int, limit);
        Setup setup;
        ScriptedMessages msgs;
        const auto w = openWindow(window);
        QWidget *field = w->findChild<QWidget *>(box);
        QVERIFY(field);
        clearBox(field);
        // For a limit of 5 this is "aaaaabcdefg", and "aaaaa" must remain. The tail differs from
        // the filling, so keeping the end instead of the beginning would show.
        const QString tooLong = QString(limit, QLatin1Char('a')) + QStringLiteral("bcdefg");
        paste(field, tooLong);
        settle();
        QCOMPARE(boxText(field), tooLong.left(limit));
    }

    // A character outside the plane counts as one and is never cut in half, typed or pasted.
    void charactersOutsideThePlaneCountAsOne_data() { boxesTakeNoMoreThanTheirLimit_data(); }
    void charactersOutsideThePlaneCountAsOne()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        QFETCH(int, limit);
        Setup setup;
        ScriptedMessages msgs;
        const auto w = openWindow(window);
        QWidget *field = w->findChild<QWidget *>(box);
        clearBox(field);

        // One short of the limit, then one more character typed: it fits, whole.
        paste(field, QString(limit - 1, QLatin1Char('a')));
        // With a limit of 5 the box holds four letters and now gets a fifth character, which makes
        // six UTF-16 units. A limit counted in units would refuse or halve it.
        typeCharacter(field, Astral);
        settle();
        QVERIFY(!hasBrokenCharacter(boxText(field)));
        QCOMPARE(boxText(field), QString(limit - 1, QLatin1Char('a')) + Astral);

        // A paste of twice the limit keeps exactly `limit` whole characters.
        clearBox(field);
        QString many;
        for (int i = 0; i < 2 * limit; ++i)
            many += Astral;
        paste(field, many);
        settle();
        QCOMPARE(characters(boxText(field)), qsizetype(limit));
    }

    // Texts with characters outside the plane, saved by the add window, come back whole in
    // the repository's detail pane.
    void recordTextsOutsideThePlaneSurviveTheRoundTrip()
    {
        Setup setup;
        ScriptedMessages msgs;
        QStringList typed;
        {
            frmNewForm w;
            w.show();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            for (int i = 0; i < 4; ++i) {
                // The digit makes the four texts differ, so two swapped fields are noticed.
                // typed[0] ends in 0 and has 7 characters in 10 units.
                typed << AstralMix + QString::number(i);
                paste(w.findChild<QWidget *>(QStringLiteral("txtFields(%1)").arg(i)), typed.last());
            }
            settle();
            w.SaveAdd_Click();
            QVERIFY(w.recordSaved());
        }
        QCOMPARE(setup.reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList{typed[0]});
        // The database must count 7 characters too; a count of UTF-16 units would be 10.
        QCOMPARE(setup.reg.column(QStringLiteral(R"(SELECT length("档案号") FROM "Detail")")),
                 QStringList{QString::number(characters(typed[0]))});

        frmManager repository;
        QTreeView *tree = RepositoryTree::view(repository);
        const QModelIndex record = RepositoryTree::children(RepositoryTree::children(RepositoryTree::root(repository)).at(0)).at(0);
        QCOMPARE(record.data().toString(), typed[0]);
        tree->setCurrentIndex(record);
        // setCurrentIndex() does not emit clicked(), so the signal a mouse click would cause is
        // sent by hand.
        Q_EMIT tree->clicked(record);
        settle();
        for (int i = 1; i < 4; ++i)
            QCOMPARE(repository.detailField(i), typed[i]);
    }

    // A type name and the company information outside the plane are stored and read back whole.
    void typeAndCompanyOutsideThePlane()
    {
        Setup setup;
        ScriptedMessages msgs;
        msgs.expect(NoPicture);
        // 25 characters, 26 units: at the limit, not past it.
        const QString type = QString(24, QChar(0x6863)) + Astral;
        {
            frmCatalog w;
            w.show();
            w.AddB_Click();
            w.findChild<QLineEdit *>(QStringLiteral("NewTypeName"))->insert(type);
            w.SaveRecord_Click();
        }
        {
            // A second window has to fill its list from what was stored, since it shares no
            // widgets with the first.
            frmCatalog w;
            const auto *list = w.findChild<QListWidget *>(QStringLiteral("ListView1"));
            QStringList names;
            for (int i = 0; i < list->count(); ++i)
                names << list->item(i)->text();
            QVERIFY2(names.contains(type), qPrintable(names.join(QLatin1Char(','))));
        }
        const QString company = AstralMix + QStringLiteral("公司");
        {
            ConfigForm w;
            // The window lives on the stack, so it must not delete itself when it closes.
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            w.findChild<QLineEdit *>(QStringLiteral("CC(0)"))->setText(company);
            w.OkSave_Click();
        }
        ConfigForm again;
        again.setAttribute(Qt::WA_DeleteOnClose, false);
        again.show();
        QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("CC(0)"))->text(), company);
        QVERIFY(msgs.allAnswered());
    }

    // A type name or archive number with the title's modified-mark placeholder in it stands
    // in the add and modify windows' titles as it is.
    void titlesShowTypeAndNumberAsTheyStand()
    {
        Setup setup;
        ScriptedMessages msgs;
        // Qt drops a single [*] from the title of an unmodified window and shrinks a doubled one
        // to one. The type covers the first case, the number the second.
        appState().CurrentType = QStringLiteral("合同[*]");
        appState().CurrentRecordNo = QStringLiteral("h[*][*]1");
        frmNewForm add;
        add.show();
        // windowTitle() would return the text as set; the QWindow holds it after Qt has dealt with
        // the placeholders. The handle is there because the window has been shown.
        QCOMPARE(add.windowHandle()->title(), QStringLiteral("正在 [ 合同[*] ] 区，添加新文件"));
        frmModifyForm modify;
        modify.show();
        QCOMPARE(modify.windowHandle()->title(), QStringLiteral("正在 [ 合同[*] ] 区，修改 [ h[*][*]1 ] 档案"));
    }

    // A type name that looks like markup heads the repository's detail pane as it is.
    void repositoryCaptionShowsTheTypeAsItStands()
    {
        Setup setup;
        ScriptedMessages msgs;
        const QString markup = QStringLiteral("<font color=red size=6>全部档案</font>");
        setup.reg.addType(markup);
        frmManager repository;
        repository.show();
        QTreeView *tree = RepositoryTree::view(repository);
        const QModelIndex found = RepositoryTree::typeNode(repository, markup);
        QVERIFY(found.isValid());
        tree->setCurrentIndex(found);
        Q_EMIT tree->clicked(found);
        settle();
        const auto *caption = repository.findChild<QLabel *>(QStringLiteral("lblFileCaption"));
        QCOMPARE(caption->text(), markup);
        // text() returns the markup unchanged even from a label that renders it, so the format has
        // to be checked as well.
        QCOMPARE(caption->textFormat(), Qt::PlainText);
    }

    // The engine's pattern characters in an archive number are plain characters to the
    // duplicate lookup of the add window.
    void wildcardsInNumbersAreLiteral_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("duplicate");
        // Numbers expected to pass would match a stored one if read as a pattern: 50% matches 500,
        // a_c matches abc, x* matches xy, y? matches yz and [z] matches z.
        QTest::newRow("percent, other digits") << "50%" << false;
        QTest::newRow("percent, itself") << "5%" << true;
        QTest::newRow("underscore, other letter") << "a_c" << false;
        // A_B meets the stored a_b, so the lookup has to ignore case.
        QTest::newRow("underscore, itself") << "A_B" << true;
        // The typed text holds two backslashes. A pattern that takes the backslash as an escape
        // sign would read them as one and match the stored c\d.
        QTest::newRow("backslash, other") << "c\\\\d" << false;
        QTest::newRow("backslash, itself") << "C\\D" << true;
        QTest::newRow("star") << "x*" << false;
        QTest::newRow("question mark") << "y?" << false;
        QTest::newRow("brackets") << "[z]" << false;
    }
    void wildcardsInNumbersAreLiteral()
    {
        QFETCH(QString, typed);
        QFETCH(bool, duplicate);
        Setup setup;
        for (const char *number : {"500", "5%", "abc", "a_b", "cxd", "c\\d", "xy", "yz", "z"})
            setup.reg.addRecord(QStringLiteral("合同"), QString::fromLatin1(number));
        ScriptedMessages msgs;
        if (duplicate)
            msgs.expect(Duplicate);
        frmNewForm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *number = w.findChild<QLineEdit *>(QStringLiteral("txtFields(0)"));
        paste(number, typed);
        // Tab leaves the box, which sets off the duplicate lookup.
        QTest::keyClick(number, Qt::Key_Tab);
        settle();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(number->text(), duplicate ? QString() : typed);
        if (duplicate)
            return;
        w.SaveAdd_Click();
        // The query compares with = and a bound value, so a count of 1 means the number was stored
        // as typed.
        QCOMPARE(
            setup.reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail" WHERE "档案号" = ?)"), {typed}),
            QStringList{QStringLiteral("1")});
    }

    // A record whose number holds pattern characters is deleted alone.
    void deletingANumberWithWildcardsRemovesOnlyIt()
    {
        Setup setup;
        // Read as a pattern, a% would match all four numbers, and the deletion would empty the
        // table.
        for (const char *number : {"a_b", "axb", "a%", "ab"})
            setup.reg.addRecord(QStringLiteral("合同"), QString::fromLatin1(number));
        ScriptedMessages msgs;
        msgs.expect([](const MessageBox::Message &) {}, MessageBox::Answer::Yes);
        frmManager repository;
        QTreeView *tree = RepositoryTree::view(repository);
        const QModelIndex record = RepositoryTree::recordNode(repository, QStringLiteral("a%"));
        tree->setCurrentIndex(record);
        Q_EMIT tree->clicked(record);
        settle();
        repository.deleteCommand();
        QVERIFY(msgs.allAnswered());
        // Byte order of the second character gives this sequence: _ is 5F, b is 62, x is 78.
        QCOMPARE(setup.reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail" ORDER BY "档案号")")),
                 (QStringList{QStringLiteral("a_b"), QStringLiteral("ab"), QStringLiteral("axb")}));
    }

    // An apostrophe in a box without its own check on leaving is refused when saving; the
    // texts stay.
    void apostropheInFileOrDescriptionIsRefusedAtSaving_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("file") << 1;
        QTest::newRow("description") << 2;
    }
    void apostropheInFileOrDescriptionIsRefusedAtSaving()
    {
        QFETCH(int, index);
        Setup setup;
        ScriptedMessages msgs;
        msgs.expect(Apostrophe);
        frmNewForm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A valid number is filled in so that the apostrophe is the one reason left for a refusal.
        paste(w.findChild<QWidget *>(QStringLiteral("txtFields(0)")), QStringLiteral("n-1"));
        QWidget *field = w.findChild<QWidget *>(QStringLiteral("txtFields(%1)").arg(index));
        paste(field, QStringLiteral("O'Brien's"));
        w.SaveAdd_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(!w.recordSaved());
        QCOMPARE(boxText(field), QStringLiteral("O'Brien's"));
        QCOMPARE(setup.reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{"0"});
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in a .cpp file; without
// it the meta-object code is missing at link time.
DOSSIVA_TEST(TextsTest)
#include "test_texts.moc"
