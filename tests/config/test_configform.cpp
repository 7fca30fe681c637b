/*
 * Drives the company settings window against a register made for each test and checks three
 * results: the row left in Config, the messages shown, and what the recording main frame was told.
 * A test usually fills Config with setRow, opens the window through Company, sets box texts, calls
 * OkSave_Click and reads the table back with rows. TestRegister has to come first because it
 * points AppState at the register the window opens. Messages have to be scripted before the step
 * that shows them, which for loading errors means before Company is constructed. Box order differs
 * from column order, so the tests keep the two apart.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "app/Windows.h"
#include "config/ConfigForm.h"
#include "config/SelectFile.h"
#include "data/Database.h"
#include "data/Guard.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// The name that ends up in the row when the name box is blank at saving.
const QString Default = QStringLiteral("Veltrano软件开发工作室");
const QString NoName = QStringLiteral("没有配置公司名称,系统将以缺省的公司名称!");
const QString NoPicture = QStringLiteral("没有配置桌面图片文件,桌面将不显示图片!");
const QString PictureMissing = QStringLiteral("配置的图片文件不存在,系统将以缺省的图片放置!");
// Shown while the window loads and finds no row in Config, so it comes before the messages of
// saving.
const QString ReadFailed = QStringLiteral("数据出错,请与设计者联系!");

// Pictures of the test: a real one, a text file named .bmp and a name of no file.
struct Pictures {
    Pictures()
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(valid(), "BMP");
        // Carries the .bmp ending on purpose: only a look at the content, not at the name, can
        // turn it down.
        QFile text(textFile());
        if (text.open(QIODevice::WriteOnly))
            text.write("not a picture at all\n");
    }
    QString valid() const { return dir.filePath(QStringLiteral("desk.bmp")); }
    QString textFile() const { return dir.filePath(QStringLiteral("notes.bmp")); }
    QString missing() const { return dir.filePath(QStringLiteral("gone.bmp")); }
    // The data rows are built before a temporary folder exists, so they carry placeholders that
    // are filled in here. "Acme|A|P|F|B|%valid" becomes the same text ending in the full path of
    // desk.bmp; text without a placeholder comes back unchanged.
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("%valid"), valid())
            .replace(QLatin1String("%text"), textFile())
            .replace(QLatin1String("%missing"), missing());
    }
    // The folder goes with this object, so a Pictures has to outlive the last use of its paths.
    QTemporaryDir dir;
};

// Config by column position: name, address, phone, fax, person in charge, picture.
void setRow(TestRegister &reg, const QStringList &byPosition)
{
    // Emptying the table first leaves exactly one row. The insert names no columns, so the list
    // needs six values in column order.
    reg.exec(QStringLiteral(R"(DELETE FROM "Config")"));
    reg.exec(QStringLiteral(R"(INSERT INTO "Config" VALUES (?, ?, ?, ?, ?, ?))"), byPosition);
}

// One text per row, in column order. NULL shows as '~', which keeps it apart from an empty string
// and stops a single NULL from turning the whole concatenation into NULL. Comparing with a list of
// one text therefore also proves that there is just one row.
QStringList rows(TestRegister &reg)
{
    return reg.column(QStringLiteral(
        R"(SELECT coalesce("公司名称", '~') || '|' || coalesce("公司地址", '~') || '|' || coalesce("公司电话", '~') || '|' || coalesce("公司传真", '~') || '|' || coalesce("负责人", '~') || '|' || coalesce("桌面图片路径", '~') FROM "Config")"));
}

// An open, active settings window, with its boxes and buttons found by object name.
struct Company {
    Company()
    {
        // Overwrites the global authority each time, so a test that wants another level has to set
        // it after constructing Company.
        appState().CurrentAuthority = QStringLiteral("可以修改");
        window = std::make_unique<ConfigForm>();
        // The unique_ptr owns the window. If closing deleted it too, it would be freed twice, and
        // the checks made after a successful save would read a dead window.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        window->activateWindow();
        // The tests ask QApplication for the focus widget, which is only meaningful once the
        // window is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // Index 0 to 5 is name, phone, fax, person in charge, address, picture. The address is column
    // 2 but box 4, so an index must not be carried over from the column order.
    QLineEdit *cc(int i) const { return window->findChild<QLineEdit *>(QStringLiteral("CC(%1)").arg(i)); }
    QPushButton *button(const char *name) const
    {
        return window->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Nothing but the cancel button can be used.
    bool onlyCancelEnabled() const
    {
        for (int i = 0; i < 6; ++i)
            if (cc(i)->isEnabled())
                return false;
        return !button("OkSave")->isEnabled() && !button("Command1")->isEnabled() && button("CancelExit")->isEnabled();
    }
    // The texts in box order, not in the column order that setRow and rows use.
    QStringList boxes() const
    {
        QStringList texts;
        for (int i = 0; i < 6; ++i)
            texts << cc(i)->text();
        return texts;
    }
    std::unique_ptr<ConfigForm> window;
};

} // namespace

// Each private slot is a test run by Qt Test, except init and saving_data: the first prepares
// every run, the second feeds the rows of saving.
class ConfigFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row, so a window position saved by one run cannot
    // reach the next.
    void init() { clearSettings(); }

    void boxesFollowTheColumnPositions()
    {
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        setRow(reg, {"Acme", "1 Road", "555-1", "555-2", "Boss", ""});
        {
            Company form;
            // "1 Road" is second in the row but appears fifth here, in box 4; the phone and the
            // two after it each move up one.
            QCOMPARE(form.boxes(), (QStringList{"Acme", "555-1", "555-2", "Boss", "1 Road", ""}));
            form.cc(1)->setText(QStringLiteral("010-1234"));
            form.cc(4)->setText(QStringLiteral("2 Lane"));
            // The picture box is empty, and saving says so but still goes through.
            msgs.expect(NoPicture);
            form.window->OkSave_Click();
            QVERIFY(!form.window->isVisible());
        }
        // Boxes 1 and 4 were changed, and the new texts come back at column positions 3 and 2.
        QCOMPARE(rows(reg), QStringList{"Acme|2 Lane|010-1234|555-2|Boss|"});
        Company again;
        QCOMPARE(again.cc(1)->text(), QStringLiteral("010-1234"));
        QCOMPARE(again.cc(4)->text(), QStringLiteral("2 Lane"));
        // A second window is open by now, yet there is one name only: saving reports it, loading
        // does not.
        QCOMPARE(frame.names, QStringList{"Acme"});
        QCOMPARE(frame.pictures, QStringList{""});
    }

    void saving_data()
    {
        QTest::addColumn<QString>("table");      // "row", "nulls" or "empty"
        QTest::addColumn<QString>("loaded");     // picture path in the row
        QTest::addColumn<QString>("name");       // CC(0) typed before saving ("=" keeps it)
        QTest::addColumn<QString>("picture");    // CC(5) typed before saving ("=" keeps it)
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("stored");     // the one row afterwards, by position
        QTest::addColumn<QStringList>("desktop"); // pictures given to the main window
        QTest::addColumn<bool>("closes");

        // The message is compared as a whole, line-break characters included; %text is filled in
        // by expand before it is scripted.
        const QString pictureError = QStringLiteral("无效的图片文件,支持 BMP、WMF、ICO、JPG、GIF、\n\r\rEMF、RLE 文件类型!系统不能安装 %text 图片！");
        // NULL columns load as empty boxes. Saving then writes empty strings rather than NULL, so
        // the expected row is the default name and five empty fields without a '~'.
        QTest::newRow("all null") << "nulls" << "" << "=" << "=" << QStringList{NoName, NoPicture}
                                  << Default + "|||||" << QStringList{""} << true;
        // Saving has to create the row here. The messages stand in the order they must appear: one
        // from loading, two from saving.
        QTest::newRow("no row") << "empty" << "" << "=" << "=" << QStringList{ReadFailed, NoName, NoPicture}
                                << Default + "|||||" << QStringList{""} << true;
        // Three spaces count as no name; the other columns stay as they were.
        QTest::newRow("blank name") << "row" << "%valid" << "   " << "=" << QStringList{NoName}
                                    << Default + "|A|P|F|B|%valid" << QStringList{"%valid"} << true;
        // A path to no file is a warning only: the loaded path is stored again and the window
        // closes.
        QTest::newRow("missing picture, loaded one kept")
            << "row" << "%valid" << "=" << "%missing" << QStringList{PictureMissing}
            << "Acme|A|P|F|B|%valid" << QStringList{"%valid"} << true;
        // With nothing to fall back on, the stored path stays empty, and the message about an
        // unconfigured picture does not follow.
        QTest::newRow("missing picture, none loaded")
            << "row" << "" << "=" << "%missing" << QStringList{PictureMissing}
            << "Acme|A|P|F|B|" << QStringList{""} << true;
        // An unreadable picture stops the whole save: the name typed as "New" is not stored
        // either, the desktop gets the loaded picture and the window stays open.
        QTest::newRow("text file named .bmp") << "row" << "%valid" << "New" << "%text" << QStringList{pictureError}
                                              << "Acme|A|P|F|B|%valid" << QStringList{"%valid"} << false;
        QTest::newRow("text file named .bmp, none loaded")
            << "row" << "" << "=" << "%text" << QStringList{pictureError} << "Acme|A|P|F|B|"
            << QStringList{""} << false;
    }

    void saving()
    {
        QFETCH(QString, table);
        QFETCH(QString, loaded);
        QFETCH(QString, name);
        QFETCH(QString, picture);
        QFETCH(QStringList, messages);
        QFETCH(QString, stored);
        QFETCH(QStringList, desktop);
        QFETCH(bool, closes);
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        Pictures files;
        if (table == QLatin1String("row")) {
            setRow(reg, {"Acme", "A", "P", "F", "B", files.expand(loaded)});
        } else {
            reg.exec(QStringLiteral(R"(DELETE FROM "Config")"));
            if (table == QLatin1String("nulls"))
                reg.exec(QStringLiteral(R"(INSERT INTO "Config" VALUES (NULL, NULL, NULL, NULL, NULL, NULL))"));
        }
        // Queued before the window exists, because the case without a row already reports while
        // loading.
        for (const QString &text : messages)
            msgs.expect(files.expand(text));

        Company form;
        QCOMPARE(form.window->loadedPicturePath(), files.expand(loaded));
        if (name != QLatin1String("="))
            form.cc(0)->setText(name);
        if (picture != QLatin1String("="))
            form.cc(5)->setText(files.expand(picture));
        // The saved position is fifteen times the window's: 15 * 15 = 225 for Left and 30 * 15 =
        // 450 for Top, as checked below.
        form.window->move(15, 30);
        form.window->OkSave_Click();

        QVERIFY(msgs.allAnswered());
        QCOMPARE(rows(reg), QStringList{files.expand(stored)});
        QStringList pictures;
        for (const QString &p : desktop)
            pictures << files.expand(p);
        QCOMPARE(frame.pictures, pictures);
        QCOMPARE(form.window->isVisible(), !closes);
        if (closes) {
            QCOMPARE(frame.names, QStringList{form.cc(0)->text()});
            QCOMPARE(Settings::read(Settings::executableApp(), "ConfigForm", "Left"), QStringLiteral("225"));
            QCOMPARE(Settings::read(Settings::executableApp(), "ConfigForm", "Top"), QStringLiteral("450"));
        } else {
            QVERIFY(frame.names.isEmpty());
            // After a refused picture the user can type over it at once: the focus is in the
            // picture box with its whole text selected.
            QCOMPARE(QApplication::focusWidget(), form.cc(5));
            QCOMPARE(form.cc(5)->selectionStart(), 0);
            QCOMPARE(form.cc(5)->selectedText(), files.expand(picture));
        }
    }

    void aFailedWriteKeepsTheOldRow()
    {
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        Pictures files;
        setRow(reg, {"Acme", "A", "P", "F", "B", files.valid()});
        // Made after setRow, whose own insert into Config has to succeed, and before the window,
        // so that it covers the connections the window opens. The test depends on saving through
        // an INSERT; the trigger would not fire on an UPDATE.
        const EngineRefusal refusal(QStringLiteral(R"(BEFORE INSERT ON "Config")"));
        Company form;
        form.cc(0)->setText(QStringLiteral("New name"));
        msgs.expect([](const MessageBox::Message &m) { QCOMPARE(m.icon, MessageBox::Icon::Critical); });
        form.window->OkSave_Click();
        QVERIFY(msgs.allAnswered());
        // Whatever the save did before the refused insert must be undone, so the old row is still
        // whole.
        QCOMPARE(rows(reg), QStringList{"Acme|A|P|F|B|" + files.valid()});
        QVERIFY(form.window->isVisible());
        QVERIFY(frame.names.isEmpty());
        QCOMPARE(frame.pictures.last(), files.valid());
    }

    // A row the window could not read for the moment is not replaced by empty boxes.
    void aRegisterBusyAtLoadingIsNotOverwritten()
    {
        SKIP_ON_SERVER("a held file lock");
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        setRow(reg, {"Acme", "A", "P", "F", "B", ""});
        // Kept so that the shortened wait, which makes loading give up soon, can be put back for
        // the tests that follow.
        const int waited = Guard::busyTimeout();
        Database::setBusyTimeout(100);
        // A second connection holds the file while the window loads. It is optional so that it can
        // be closed in the middle of the test.
        std::optional<Database> other(Database::open(appState().DatabasePath, appState().ConnectString));
        other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("数据库正被其他用户使用，请稍后再试！"));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        });
        Company form;
        // The lock is gone before the save is tried, so an unchanged row afterwards is due to the
        // window itself and not to a file it could not write.
        other->exec(QStringLiteral("COMMIT"));
        other.reset();
        Database::setBusyTimeout(waited);
        QVERIFY(msgs.allAnswered());
        QVERIFY(form.onlyCancelEnabled());
        // Not even the handler itself writes the row it never read.
        form.window->OkSave_Click();
        QCOMPARE(rows(reg), QStringList{"Acme|A|P|F|B|"});
        QVERIFY(frame.names.isEmpty());
        QVERIFY(frame.pictures.isEmpty());
    }

    void aMissingRegisterLeavesOnlyCancel()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        // Set after TestRegister, whose constructor writes the same field; the folder named here
        // does not exist.
        appState().DatabasePath = reg.folder() + QStringLiteral("/elsewhere/File.Mdb");
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("配置文件数据库没有找到，请与程序员联系！"));
            QCOMPARE(m.title, QStringLiteral("配置出错"));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        });
        Company form;
        QVERIFY(msgs.allAnswered());
        QVERIFY(form.onlyCancelEnabled());
        QTest::keyClick(form.button("CancelExit"), Qt::Key_Escape);
        QVERIFY(!form.window->isVisible());
    }

    void boxesTakeTheirLimitsAndKeys()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Company form;
        // By box index. The person in charge, box 3, takes five characters, so typing "abcdef"
        // leaves "abcde".
        const int limits[] = {40, 40, 40, 5, 40, 100};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(TextLimit::limit(form.cc(i)), limits[i]);
        form.cc(3)->clear();
        QTest::keyClicks(form.cc(3), QStringLiteral("abcdef"));
        QCOMPARE(form.cc(3)->text(), QStringLiteral("abcde"));

        // Arrow keys walk the boxes in index order and stop at the ends; Enter moves on.
        struct Step {
            int from;
            Qt::Key key;
            int to; // -1: the picture button
        };
        // Up in the first box and Down in the last stay put, while Enter in the last goes on to
        // the picture button.
        const Step steps[] = {{0, Qt::Key_Up, 0}, {0, Qt::Key_Down, 1}, {2, Qt::Key_Down, 3},
                              {4, Qt::Key_Up, 3}, {5, Qt::Key_Down, 5}, {5, Qt::Key_Up, 4},
                              {1, Qt::Key_Return, 2}, {5, Qt::Key_Return, -1}};
        for (const Step &step : steps) {
            // Every step sets its own starting point, so none depends on where the one before
            // ended.
            form.cc(step.from)->setFocus();
            QTest::keyClick(form.cc(step.from), step.key);
            // The cast gives both branches one type; a push button and a line edit pointer have no
            // common one by themselves.
            QWidget *expected = step.to < 0 ? static_cast<QWidget *>(form.button("Command1")) : form.cc(step.to);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }

    // What the window puts into its boxes (stored values, a chosen picture) stays whole, past
    // the typing limits; typing there still adds nothing.
    void programTextsStayWhole()
    {
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        QTemporaryDir dir;
        // Makes the full path 124 characters, above the picture box's limit of 100. With a folder
        // path of 20 the stem is 99, and 20 + 1 + 99 + 4 = 124.
        const qsizetype stem = 124 - dir.path().size() - 5; // the folder, "/" and ".bmp"
        QVERIFY(stem > 0);
        const QString name = QString(stem, QLatin1Char('p')) + QStringLiteral(".bmp");
        const QString longPicture = dir.filePath(name);
        QCOMPARE(longPicture.size(), 124);
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(longPicture, "BMP"));

        // By position: name, address, phone, fax, person in charge, picture.
        const QStringList stored{QString(45, QChar(u'名')), QString(41, QLatin1Char('a')),
                                 QString(41, QLatin1Char('1')), QString(41, QLatin1Char('2')),
                                 QStringLiteral("欧阳负责人甲"), longPicture};
        // Every value is longer than its box lets a user type: 45 and 41 against 40, six
        // characters against five, 124 against 100.
        setRow(reg, stored);
        {
            Company form;
            QCOMPARE(form.boxes(), (QStringList{stored[0], stored[2], stored[3], stored[4], stored[1], stored[5]}));
            QCOMPARE(form.window->loadedPicturePath(), longPicture);
            for (int i : {3, 5}) {
                form.cc(i)->setFocus();
                // Lets queued focus handling finish first. End then drops any selection it made,
                // so the "x" would be added to the text instead of replacing part of it.
                QCoreApplication::processEvents();
                QTest::keyClick(form.cc(i), Qt::Key_End);
                QTest::keyClicks(form.cc(i), QStringLiteral("x"));
                QCOMPARE(form.boxes(), (QStringList{stored[0], stored[2], stored[3], stored[4], stored[1], stored[5]}));
            }
            // A missing new picture brings the loaded path back whole.
            form.cc(5)->setText(dir.filePath(QStringLiteral("gone.bmp")));
            msgs.expect(PictureMissing);
            form.window->OkSave_Click();
            QVERIFY(msgs.allAnswered());
            QVERIFY(!form.window->isVisible());
        }
        // The stored list is already in column order, so joining it gives the expected row; a
        // value cut to its box limit would show here.
        QCOMPARE(rows(reg), QStringList{stored.join(QLatin1Char('|'))});

        // The picture chooser's path arrives whole and is saved.
        setRow(reg, {"Acme", "A", "P", "F", "B", ""});
        Company form;
        {
            // The chooser gets the picture box as its target and is gone at the end of the block,
            // before the box is checked.
            SelectFile chooser(form.cc(5), form.window.get());
            chooser.setFolder(dir.path());
            auto *files = chooser.findChild<QListWidget *>(QStringLiteral("File1"));
            files->setCurrentItem(files->findItems(name, Qt::MatchExactly).value(0));
            chooser.Command1_Click();
        }
        QCOMPARE(form.cc(5)->text(), longPicture);
        form.window->OkSave_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(rows(reg), QStringList{"Acme|A|P|F|B|" + longPicture});
        QCOMPARE(frame.pictures.last(), longPicture);
    }

    void focusLookAndTheApostrophe()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Company form;
        form.cc(1)->setText(QStringLiteral("  ab  "));
        form.cc(1)->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(form.cc(1)->palette().color(QPalette::Base), QColor(0, 0, 255));
        QCOMPARE(form.cc(1)->selectionStart(), 0);
        // The text has six characters but only two are selected, counted from the start: as many
        // as remain without the blanks around "ab".
        QCOMPARE(form.cc(1)->selectedText(), QStringLiteral("  "));
        form.cc(2)->setFocus();
        QCOMPARE(form.cc(1)->palette().color(QPalette::Base), QColor(Qt::white));

        form.cc(2)->setText(QStringLiteral("O'Neil"));
        // Scripted before the focus moves, since leaving the box is what sets off the check.
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("该项目之中有特殊字符<'>,请删除。"));
            QCOMPARE(m.title, QStringLiteral("提示："));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        form.cc(3)->setFocus();
        QVERIFY(msgs.allAnswered());
        // The focus is back in the box with the apostrophe, its text untouched and its background
        // blue again.
        QCOMPARE(QApplication::focusWidget(), form.cc(2));
        QCOMPARE(form.cc(2)->text(), QStringLiteral("O'Neil"));
        QCOMPARE(form.cc(2)->palette().color(QPalette::Base), QColor(0, 0, 255));
    }

    void lowerLevelsMayNotChangeIt()
    {
        TestRegister reg;
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        setRow(reg, {"Acme", "A", "P", "F", "B", ""});
        Company form; // opened at "可以修改"
        // The level drops while the window is open, so saving has to check it again; the check
        // made on opening is not enough.
        appState().CurrentAuthority = QStringLiteral("不能修改");
        const QString refusal = QStringLiteral("您的权限不能修改公司信息！");
        msgs.expect(refusal);
        Commands::openCompanyInfo();
        msgs.expect(refusal);
        form.cc(0)->setText(QStringLiteral("Other"));
        form.window->OkSave_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(rows(reg), QStringList{"Acme|A|P|F|B|"});
        QVERIFY(frame.names.isEmpty());
    }

    void oneWindowAtATime()
    {
        TestRegister reg;
        RecordingMainFrame frame;
        // Declared after the frame, so it is destroyed first and leaves its parent window before
        // that goes; the parent then has nothing on the stack to delete.
        QMdiArea area(&frame.window);
        frame.area = &area;
        ScriptedMessages msgs;
        // Set here because this test opens the windows through Commands and not through Company,
        // which would set a level itself.
        appState().CurrentAuthority = QStringLiteral("超级权限");
        Commands::openCompanyInfo();
        Commands::openCompanyInfo();
        QCOMPARE(area.subWindowList().size(), 1);
        QMdiSubWindow *sub = area.subWindowList().first();
        QCOMPARE(sub->widget()->objectName(), QStringLiteral("ConfigForm"));
        QCOMPARE(sub->widget()->windowTitle(), QStringLiteral("系统配置"));
        QVERIFY(!(sub->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        Commands::openOperators();
        Commands::openOperators();
        // Two calls for each window, yet two windows in all: the second call opens no other.
        QCOMPARE(area.subWindowList().size(), 2);
        QCOMPARE(area.subWindowList().last()->widget()->windowTitle(), QStringLiteral("操作用户管理< 系统管理员 >"));
        sub->close();
        area.closeAllSubWindows();
        // Closed subwindows are deleted later by a posted event. No event loop runs here, so the
        // deletions are sent by hand before the list is counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(area.subWindowList().size(), 0);
    }
};

// Registers the class during static initialisation, before the shared main runs. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file rather than a header.
DOSSIVA_TEST(ConfigFormTest)
#include "test_configform.moc"
