/*
 * Runs two Qt Test classes over the settings store and over the choice of the register at startup.
 * The first writes values through Settings or straight into the INI files and reads them back, so
 * that both routes are held to the same rules. The second passes candidate paths to
 * ResolveDatabasePath and then looks at two places, the shared AppState and the stored
 * DatabasePath, because the outcome must land in both. Settings and AppState outlive a single
 * test, so each class clears what it uses in init(), which Qt Test calls before every test
 * function and every data row.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

// Compared character by character, so the blanks between the characters and at the line ends are
// part of the expected text.
const QString WarningText = QStringLiteral("\n网 络 路 径 错 误 , 现 在 启 用 本 地 数 据 库 。        \n\n"
                                           "如 果 需 要 , 请 重 新 定 义 网 络 数 据 库 的 路 径  ！    ");

// Queues the one warning that a fallback to the local register must show. It has to be called
// before ResolveDatabasePath, which raises the message while it runs.
void expectWarning(ScriptedMessages &messages)
{
    // A QCOMPARE that fails in here returns from the lambda alone; the test function goes on,
    // though Qt Test has recorded the failure.
    messages.expect([](const MessageBox::Message &m) {
        QCOMPARE(m.text, WarningText);
        QCOMPARE(m.title, QStringLiteral("网络路径错误"));
        QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
        QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
    });
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { clearSettings(); }

    // Reading a key that was never written gives that key's own default. DatabasePath has an empty
    // one, which is how startup can tell that no register was chosen yet, and Split reads as the
    // number 0.
    void defaultsWhenNeverStored()
    {
        QCOMPARE(Settings::read(Settings::MainLeft), QStringLiteral("1000"));
        QCOMPARE(Settings::read(Settings::MainWidth), QStringLiteral("6500"));
        QCOMPARE(Settings::read(Settings::ShowTipsAtStartup), QStringLiteral("1"));
        QCOMPARE(Settings::read(Settings::DatabasePassword), QStringLiteral("kqzpwvtrxmb"));
        QCOMPARE(Settings::read(Settings::DatabasePath), QString());
        QCOMPARE(Settings::readNumber(Settings::Split), 0.0);
    }

    void valuesPersistPerApplication()
    {
        QVERIFY(Settings::write(Settings::MainLeft, QStringLiteral("1234")));
        QVERIFY(Settings::write(Settings::Split, QStringLiteral("2400")));
        QCOMPARE(Settings::read(Settings::MainLeft), QStringLiteral("1234"));
        // The geometry lives under the title, everything else under the executable's name.
        QVERIFY(QFileInfo::exists(Settings::folder() + QStringLiteral("/Dossiva.ini")));
        QVERIFY(QFileInfo::exists(Settings::folder() + QLatin1Char('/') + Settings::executableApp()
                                  + QStringLiteral(".ini")));
        // Looks for MainLeft under the executable's name, where it must not be: the fallback
        // "none" coming back proves that the value went to the other file and was not written to
        // both.
        QCOMPARE(Settings::read(Settings::executableApp(), QStringLiteral("Settings"), QStringLiteral("MainLeft"),
                                QStringLiteral("none")),
                 QStringLiteral("none"));
        QCOMPARE(Settings::read(Settings::Split), QStringLiteral("2400"));
    }

    void keysWithBlanksAndChineseSurvive()
    {
        QVERIFY(Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0")));
        QVERIFY(Settings::write(Settings::LastAssociatedFile, QStringLiteral("/档案/a b.doc")));
        QCOMPARE(Settings::read(Settings::ShowTipsAtStartup), QStringLiteral("0"));
        QCOMPARE(Settings::read(Settings::LastAssociatedFile), QStringLiteral("/档案/a b.doc"));
    }

    void storeIsReadableByItsOwnerOnly()
    {
        QVERIFY(Settings::write(Settings::DatabasePassword, QStringLiteral("s3cret")));
        const QString file = Settings::folder() + QLatin1Char('/') + Settings::executableApp() + QStringLiteral(".ini");
        // Qt reports the rights of the current user beside those of the owner, so the two user
        // flags are masked out first. What remains must equal owner read and write exactly; one
        // group or other bit fails the comparison.
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        const auto folder = QFile::permissions(Settings::folder());
        // Group and others may neither list the folder nor enter it. The owner's own execute bit
        // is left out of the check, since a folder cannot be entered without it.
        QVERIFY(!(folder & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther)));
    }

    void leadingNumberIsLenient_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "1500" << 1500.0;
        QTest::newRow("blanks") << "  2400 " << 2400.0;
        QTest::newRow("negative") << "-1" << -1.0;
        // Reading stops at the first character that cannot continue the number, so "1499abc" gives
        // 1499, while "abc" has no number to start with and gives 0.
        QTest::newRow("trailing garbage") << "1499abc" << 1499.0;
        QTest::newRow("fraction") << "12.5" << 12.5;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("garbage") << "abc" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("full-width digits") << "１２" << 0.0;
        // 400 nines exceed the largest double, about 1.8e308. The result must be 0 and not
        // infinity, which no later conversion to pixels could use.
        QTest::newRow("huge") << QString(400, QLatin1Char('9')) << 0.0;
    }

    void leadingNumberIsLenient()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(Settings::leadingNumber(text), value);
    }

    // A stored place is kept wherever a screen shows the window; a place no screen shows (a
    // screen since unplugged, a hand-edited value) opens at the top left corner instead.
    void windowPlacesStayOnAScreen_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on the screen") << "1500" << "750" << true;
        // A twip is 1/1440 inch, so at 96 dots per inch -1500 means 100 pixels off the left edge;
        // of a window 300 wide, 200 pixels still show and the place is kept.
        QTest::newRow("partly off the left") << "-1500" << "750" << true;
        QTest::newRow("partly off the bottom") << "0" << "7500" << true;
        // Null strings make the test skip the writing. The expected place is then 0,0, because
        // leadingNumber gives 0 for an empty text.
        QTest::newRow("never stored") << QString() << QString() << true;
        QTest::newRow("past the right") << "900000" << "750" << false;
        QTest::newRow("below the bottom") << "1500" << "900000" << false;
        QTest::newRow("far left") << "-900000" << "0" << false;
        QTest::newRow("above the top") << "0" << "-900000" << false;
        // Too large for a 32-bit int even after division into pixels, so this row also covers a
        // conversion that would overflow.
        QTest::newRow("farthest") << "99999999999999" << "99999999999999" << false;
    }
    void windowPlacesStayOnAScreen()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(bool, kept);
        const QString app = Settings::executableApp();
        // Tests for null and not for empty: only the "never stored" row leaves the settings
        // untouched.
        if (!left.isNull()) {
            Settings::write(app, QStringLiteral("Place"), Settings::PositionLeft, left);
            Settings::write(app, QStringLiteral("Place"), Settings::PositionTop, top);
        }
        QWidget window;
        // The size is fixed before loading because whether a place counts as visible depends on
        // how far the window reaches from it.
        window.setFixedSize(300, 200);
        WindowPosition::load(&window, QStringLiteral("Place"));
        window.show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (kept)
            QCOMPARE(window.pos(), QPoint(Twips::toPixels(Settings::leadingNumber(left)),
                                          Twips::toPixels(Settings::leadingNumber(top))));
        else
            QCOMPARE(window.pos(), screen.topLeft());
    }

    // A value edited by hand is read as it stands, commas and blanks included.
    void handWrittenValuesReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("value");
        QTest::newRow("a comma and a blank") << QByteArray("Path=/srv/公司, 档案/File.Mdb")
                                             << QStringLiteral("/srv/公司, 档案/File.Mdb");
        QTest::newRow("a comma") << QByteArray("Path=a,b") << QStringLiteral("a,b");
        // Blanks around the key and at both ends of the value are dropped, but those beside the
        // comma belong to the value: "  x ,  y  " becomes "x ,  y".
        QTest::newRow("blanks around") << QByteArray("Path =  x ,  y  ") << QStringLiteral("x ,  y");
        QTest::newRow("two commas") << QByteArray("Path=a,,b") << QStringLiteral("a,,b");
        // The file holds single backslashes here. They must come back as they are, not be taken as
        // the start of an escape such as \x.
        QTest::newRow("backslashes") << QByteArray("Path=C:\\share\\x, y") << QStringLiteral("C:\\share\\x, y");
        QTest::newRow("quoted") << QByteArray("Path=\"a, b\"") << QStringLiteral("a, b");
        QTest::newRow("no comma") << QByteArray("Path=/srv/share/File.Mdb") << QStringLiteral("/srv/share/File.Mdb");
    }
    void handWrittenValuesReadAsWritten()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        // QFile::open creates a missing file but not a missing folder, so the folder is made
        // first.
        QDir().mkpath(Settings::folder());
        QFile file(Settings::folder() + QLatin1Char('/') + Settings::executableApp() + QStringLiteral(".ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same key stands in another section ahead of the real one, so a reader that ignored
        // section names would return "elsewhere, not this".
        file.write("[Other]\nPath=elsewhere, not this\n[Data]\nDatabasePassword=k\n" + line + "\n");
        file.close();
        QCOMPARE(Settings::read(Settings::DatabasePath), value);
    }

    void garbageSettingsFileReadsAsDefaults()
    {
        QDir().mkpath(Settings::folder());
        QFile file(Settings::folder() + QStringLiteral("/Dossiva.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the data begins with a zero byte, which would end an
        // ordinary C string before anything was written.
        file.write("\x00\xff\xfe garbage [[[ \n[Settings]\nMainLeft=abc\nMainTop\n=\n", 48);
        file.close();
        // A stored value that is no number is still a stored value: "abc" is read and counts as 0,
        // and the default of 1000 does not step in. MainWidth is missing from the file and so gets
        // its default.
        QCOMPARE(Settings::leadingNumber(Settings::read(Settings::MainLeft)), 0.0);
        QCOMPARE(Settings::read(Settings::MainWidth), QStringLiteral("6500"));
    }
};

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
    }

    void appStateStartsEmpty()
    {
        const AppState &s = appState();
        QVERIFY(s.DatabasePath.isEmpty() && s.ConnectString.isEmpty() && s.SearchFilter.isEmpty());
        QVERIFY(!s.RepositoryOpen);
        for (const QString &info : s.CompanyInfo)
            QVERIFY(info.isEmpty());
    }

    void existingPathIsKeptAsItIs()
    {
        TestRegister reg;
        ScriptedMessages messages;
        // The doubled slash shows whether the path is tidied up on the way. It must reach both
        // AppState and the settings unchanged.
        const QString unusual = reg.folder() + QStringLiteral("//File.Mdb");
        ResolveDatabasePath(unusual);
        QCOMPARE(appState().DatabasePath, unusual);
        QCOMPARE(Settings::read(Settings::DatabasePath), unusual);
        // Empty argument: the stored path, still without a warning.
        ResolveDatabasePath(QString());
        QCOMPARE(appState().DatabasePath, unusual);
    }

    // A path with a comma written into the settings by hand is the register, not a bad path
    // the local register then replaces.
    void aHandWrittenPathWithACommaOpens()
    {
        TestRegister reg;
        const QString folder = reg.folder() + QStringLiteral("/公司, 档案");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(reg.path(), folder + QStringLiteral("/File.Mdb")));
        // Stored before the file is edited by hand: the copied register needs its own password,
        // and a later write through Settings could rewrite the lines added below.
        Settings::write(Settings::DatabasePassword, reg.databasePassword());
        QFile file(Settings::folder() + QLatin1Char('/') + Settings::executableApp() + QStringLiteral(".ini"));
        QVERIFY(file.open(QIODevice::Append));
        // The leading line break closes a last line that may lack one. The section name may now
        // occur twice in the file, and the path must be found all the same.
        file.write("\n[Data]\nPath=" + folder.toUtf8() + "/File.Mdb\n");
        file.close();
        ScriptedMessages messages;
        ResolveDatabasePath(QString());
        QVERIFY(messages.allAnswered());
        QCOMPARE(appState().DatabasePath, folder + QStringLiteral("/File.Mdb"));
        // Reading the path back shows that the fallback did not overwrite the hand-written entry.
        QCOMPARE(Settings::read(Settings::DatabasePath), folder + QStringLiteral("/File.Mdb"));
    }

    // A register on a server is no file: what fails is said of the server.
    void failuresAreToldOfTheRegisterInUse_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using Kind = DatabaseError::Kind;
        const QString server = QStringLiteral("postgresql://db.example:5432/archive");
        QTest::newRow("file, stopped") << "/srv/File.Mdb" << int(Kind::TimedOut)
                                       << "数据库操作用时过长，已被中止，请检查数据库文件！";
        QTest::newRow("server, stopped") << server << int(Kind::TimedOut)
                                         << "数据库操作用时过长，已被数据库服务器中止，请检查数据库服务器！";
        QTest::newRow("file, not ours") << "/srv/File.Mdb" << int(Kind::NotARegister)
                                        << "该文件不是本系统的数据库，或数据库已损坏！";
        QTest::newRow("server, not ours") << server << int(Kind::NotARegister)
                                          << "服务器上的这个数据库不是本系统的数据库，或数据库已损坏！";
    }
    void failuresAreToldOfTheRegisterInUse()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // describe() is given the error alone, so whether it speaks of a file or of a server
        // follows from the path in use, which has to be set first.
        appState().DatabasePath = path;
        QCOMPARE(describe(DatabaseError(DatabaseError::Kind(kind), QString())), text);
    }

    void unusablePathWarnsAndFallsBack_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/share/File.Mdb");
        // A path that exists is not enough: the temporary folder is there, but it is no file that
        // could be opened as a register.
        QTest::newRow("a folder") << QDir::tempPath();
        QTest::newRow("malformed") << QStringLiteral("\x01:\\??");
    }

    void unusablePathWarnsAndFallsBack()
    {
        QFETCH(QString, candidate);
        ScriptedMessages messages;
        expectWarning(messages);
        ResolveDatabasePath(candidate);
        QVERIFY(messages.allAnswered());
        QCOMPARE(appState().DatabasePath, localDatabasePath());
        // The fallback is stored as well, so the next start begins with the local path instead of
        // the unusable one.
        QCOMPARE(Settings::read(Settings::DatabasePath), localDatabasePath());
        QCOMPARE(localDatabasePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Data/File.Mdb"));
    }

    void statusHintWithoutMainWindowDoesNothing()
    {
        // Makes sure the precondition holds. The call after it has no result to compare; the test
        // passes if it returns without a window to write to.
        QVERIFY(Windows::mainFrame() == nullptr);
        ShowStatusHint(QStringLiteral("准备就绪..."));
    }
};

DOSSIVA_TEST(SettingsTest)
DOSSIVA_TEST(StartupTest)
#include "test_app.moc"
