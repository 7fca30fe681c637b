/*
 * Drives backup, restore and the automatic daily backup of the register database, partly through
 * the commands and windows an operator uses and partly through the functions beneath them, then
 * checks messages, files and settings. A typical test builds a temporary register, queues the
 * answers for file dialogs and message boxes, and only then starts the command, because the
 * answers are taken in order while it runs. Authority, settings and the remembered register
 * outlive a single test, so they are put back before the next one. Where file names or retention
 * matter, a fixed date is passed in to make the names predictable.
 */
#include "BackupFixture.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "backup/AutomaticBackup.h"
#include "accounts/frmOperator.h"
#include "audit/frmAudit.h"
#include "backup/frmBackupProgress.h"
#include "config/ConfigForm.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <QTimer>

using namespace BackupFixture;
using RegisterBackup::NameKind;

namespace {

const QString Refusal = QStringLiteral("您的权限不能备份或恢复数据库！");

// Gives the bare file name, without a folder, that an automatic backup taken at this moment gets.
// The folder /d need not exist: the results are compared with directory listings and with names
// handed to the retention rule.
QString automaticName(const QDateTime &when)
{
    return RegisterBackup::fileName(QStringLiteral("/d/File.Mdb"), NameKind::Automatic, when);
}

} // namespace

class BackupCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a row that lowers the
    // authority or writes a setting cannot influence the next one. The authority set here is one
    // that may back up and restore; tests that need another set it afterwards.
    void init()
    {
        clearSettings();
        AppState::reset();
        forgetRegister();
        appState().CurrentAuthority = QStringLiteral("可以修改");
        appState().CurrentOperator = QStringLiteral("admin");
    }

    void theCommandsRefuseBelowMayModify_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::newRow("只能添加") << QStringLiteral("只能添加");
        QTest::newRow("不能修改") << QStringLiteral("不能修改");
        // A text that is no known authority level must be refused as well, not treated as a high
        // one.
        QTest::newRow("unknown") << QStringLiteral("管理员");
    }

    void theCommandsRefuseBelowMayModify()
    {
        QFETCH(QString, authority);
        TestRegister reg;
        appState().CurrentAuthority = authority;
        ScriptedDesktop desktop;
        ScriptedMessages msgs;
        // One refusal for each of the two commands below.
        msgs.expect(Refusal).expect(Refusal);
        Commands::backupNow();
        Commands::restoreBackup();
        QVERIFY(msgs.allAnswered());
        // No file dialog was opened, so the authority is checked before the operator is asked for
        // a folder or a file.
        QVERIFY(desktop.calls.isEmpty());
    }

    // Backs up twice into the same folder to see that the choice is stored and offered again, then
    // a third time with no dialog answer left, which counts as cancelling.
    void backupNowWritesIntoTheChosenFolderAndRemembersIt()
    {
        TestRegister reg;
        // Two types with three records each: this is where the 2 and the 6 in the expected message
        // come from.
        fill(reg, 2, 3);
        QTemporaryDir folder;
        ScriptedDesktop desktop;
        desktop.fileNames << folder.path() << folder.path();
        ScriptedMessages msgs;
        // Only the start and the end of the text are compared, because the file name between them
        // carries the current time. A failing check leaves just this lambda; the test function
        // goes on, with the failure recorded.
        for (int i = 0; i < 2; ++i)
            msgs.expect([&](const MessageBox::Message &m) {
                QCOMPARE(m.title, QStringLiteral("数据备份"));
                QVERIFY2(m.text.startsWith(QStringLiteral("数据库已经备份到：\n") + folder.path() + QStringLiteral("/File-")),
                         qPrintable(m.text));
                QVERIFY(m.text.endsWith(QStringLiteral("档案类型 2 个，档案 6 条，操作员 1 个。")));
            });
        Commands::backupNow();
        Commands::backupNow();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(Settings::read(Settings::BackupFolder), folder.path());
        // The second dialog must start in the folder that the first backup remembered.
        QCOMPARE(desktop.calls.at(1).arguments.at(1), folder.path());
        // Both backups may fall within the same second, yet the second must get a file of its own
        // and not overwrite the first.
        QCOMPARE(entries(folder.path()).size(), 2);
        // Cancelling the folder dialog does nothing.
        Commands::backupNow();
        QCOMPARE(entries(folder.path()).size(), 2);
    }

    void aFailedBackupSaysWhy()
    {
        TestRegister reg;
        QTemporaryDir parent;
        // The path is only composed and never created, so the backup meets a missing folder.
        const QString gone = parent.filePath(QStringLiteral("gone"));
        ScriptedDesktop desktop;
        desktop.fileNames << gone;
        ScriptedMessages msgs;
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.title, QStringLiteral("备份失败"));
            QCOMPARE(m.text, QStringLiteral("备份没有完成：文件夹不存在或已被删除：\n") + gone
                                 + QStringLiteral("\n\n没有留下不完整的备份文件。"));
        });
        Commands::backupNow();
        QVERIFY(msgs.allAnswered());
    }

    // Goes through a restore answered first with No and then with Yes, and ends with a command
    // from an instance whose register has been replaced beneath it.
    void restoreShowsTheBackupAndAsksFirst()
    {
        TestRegister reg;
        fill(reg, 2, 4);
        QTemporaryDir folder;
        // The fixed time reappears in the question as 2026年12月20日 09:05:07, so the shown date can
        // be compared exactly.
        const RegisterBackup::Result backedUp = RegisterBackup::backup(
            reg.path(), connectOf(reg), folder.path(), NameKind::Backup,
            QDateTime(QDate(2026, 12, 20), QTime(9, 5, 7)), {});
        QVERIFY(backedUp.ok());
        // Changes the register after the backup. The live file now has one type more than the
        // backup, so the count of 2 at the end can only come from the restored data.
        reg.addType(QStringLiteral("后来的"));
        { Database remembered = openRegister(); }
        // Taken after the last change and after the register was opened and closed, so that later
        // differences stem from the restore alone.
        const QByteArray before = bytesOf(reg.path());

        ScriptedDesktop desktop;
        desktop.fileNames << backedUp.path << backedUp.path;
        ScriptedMessages msgs;
        // Used for both attempts, since a refused restore must leave the same question to be asked
        // again. No has to be the default button, so that a hasty Enter does not replace the
        // database. The name of the saved copy is checked only up to its time part.
        const auto question = [&](const MessageBox::Message &m) {
            QCOMPARE(m.title, QStringLiteral("确认恢复"));
            QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(m.defaultButton, MessageBox::Answer::No);
            QVERIFY2(m.text.startsWith(QStringLiteral("备份文件：") + backedUp.path
                                       + QStringLiteral("\n备份时间：2026年12月20日 09:05:07\n"
                                                        "档案类型 2 个，档案 8 条，操作员 1 个。\n\n"
                                                        "恢复之后，当前的数据库保存为：\n")
                                       + reg.folder() + QStringLiteral("/File-replaced-")),
                     qPrintable(m.text));
            QVERIFY(m.text.endsWith(QStringLiteral("\n其他计算机上正在使用本系统的操作员需要重新登录。\n\n"
                                                   "真的要用这个备份恢复数据库吗(Y/N)？")));
        };
        msgs.expect(question, MessageBox::Answer::No);
        Commands::restoreBackup();
        QCOMPARE(bytesOf(reg.path()), before);
        // After No there is not even a saved copy of the old database next to the register.
        QCOMPARE(entries(reg.folder()), QStringList{QStringLiteral("File.Mdb")});

        QString kept;
        msgs.expect(question, MessageBox::Answer::Yes).expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.title, QStringLiteral("数据恢复"));
            QVERIFY2(m.text.startsWith(QStringLiteral("数据库已经恢复为 2026年12月20日 09:05:07 的备份。\n"
                                                      "原来的数据库保存为：\n")),
                     qPrintable(m.text));
            QVERIFY(m.text.endsWith(QStringLiteral("\n\n请退出系统并重新登录。")));
            kept = m.text.section(QLatin1Char('\n'), 2, 2);
        });
        Commands::restoreBackup();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(bytesOf(kept), before);
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Catalog")")), QStringList{QStringLiteral("2")});

        // This instance logged in to the register that was replaced: it works on no more.
        msgs.expect(describe(DatabaseError(DatabaseError::Kind::Replaced, QString())));
        Commands::backupNow();
        QVERIFY(msgs.allAnswered());
    }

    // Windows that read without a word on failure still say that the register was
    // replaced, and show nothing of it.
    void windowsOfAnotherInstanceSayTheRegisterWasReplaced_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("operators") << "frmOperator";
        QTest::newRow("company information") << "ConfigForm";
        QTest::newRow("audit trail") << "frmAudit";
    }

    void windowsOfAnotherInstanceSayTheRegisterWasReplaced()
    {
        QFETCH(QString, window);
        // Replaces the level set by init for the windows opened below.
        appState().CurrentAuthority = QStringLiteral("超级权限");
        TestRegister reg;
        { Database remembered = openRegister(); }
        QTemporaryDir folder;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, QDateTime::currentDateTime(), {});
        // Restores without the command, while the register opened above is still the one this
        // process remembers. That leaves it in the position of an instance on another computer.
        QVERIFY(RegisterBackup::restore(backedUp.path, reg.path(), connectOf(reg), QDateTime::currentDateTime(), {}).ok());

        ScriptedMessages msgs;
        msgs.expect(describe(DatabaseError(DatabaseError::Kind::Replaced, QString())));
        std::unique_ptr<QWidget> shown;
        if (window == QLatin1String("frmOperator"))
            shown = std::make_unique<frmOperator>();
        else if (window == QLatin1String("ConfigForm"))
            shown = std::make_unique<ConfigForm>();
        else
            shown = std::make_unique<frmAudit>();
        // The windows are constructed but not shown, so the message must already come while they
        // load their data.
        QVERIFY(msgs.allAnswered());
    }

    void aForeignBackupIsRefusedAndNothingChanges()
    {
        TestRegister reg;
        QTemporaryDir folder;
        // The name has the form of a real backup, so the refusal has to rest on the contents.
        const QString junk = folder.filePath(QStringLiteral("File-20261222-010101.Mdb"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'j'));
        file.close();
        const QByteArray before = bytesOf(reg.path());
        ScriptedDesktop desktop;
        desktop.fileNames << junk;
        ScriptedMessages msgs;
        // The only message scripted: the file is refused before the operator is asked to confirm
        // anything.
        msgs.expect(QStringLiteral("该备份不能用来恢复：该文件不能用当前的数据库密码打开：它不是本系统的数据库，"
                                   "或属于另一个安装。\n\n当前的数据库没有改变。"));
        Commands::restoreBackup();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(bytesOf(reg.path()), before);
        // No saved copy of the current database is left behind by the refused restore.
        QCOMPARE(entries(reg.folder()), QStringList{QStringLiteral("File.Mdb")});
    }

    // Work that lasts shows its window with the progress; cancelling stops it.
    // A backup counts its pages from the start; a restore checks the backup first (one step,
    // not to be stopped) and then counts: either way the counted steps can be cancelled.
    void theProgressWindowShowsLongWorkAndCancelsIt_data()
    {
        QTest::addColumn<bool>("checkFirst");
        QTest::newRow("counted steps") << false;
        QTest::newRow("a check, then counted steps") << true;
    }

    // Runs artificial work that would go on until cancelled, while a timer watches the modal
    // window, reads what it shows and presses its cancel button. The outcome must be the Cancelled
    // stage that the work itself returns.
    void theProgressWindowShowsLongWorkAndCancelsIt()
    {
        QFETCH(bool, checkFirst);
        QString seenLabel;
        int seenValue = -1;
        bool cancelEnabled = false;
        // Set by the timer and read by the work, which may run on another thread, hence atomic.
        std::atomic_bool givenUp{false};
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *window = qobject_cast<frmBackupProgress *>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            const auto *bar = window->findChild<QProgressBar *>(QStringLiteral("prgWork"));
            // Wait for counted progress. During the uncounted check the window may be up already,
            // but cancelling is not possible yet.
            if (bar->value() <= 0)
                return;
            // Label and value are read before the click, because cancelling may change or close
            // the window.
            seenLabel = window->findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
            seenValue = bar->value();
            auto *cancel = window->findChild<QPushButton *>(QStringLiteral("cmdCancel"));
            cancelEnabled = cancel->isEnabled();
            cancel->click();
            // Clicking a disabled button does nothing, and the work would then loop without end.
            // The flag lets it finish, so that the test fails on cancelEnabled instead of hanging.
            givenUp = !cancelEnabled;
            poll.stop();
        });
        poll.start();
        const RegisterBackup::Result result = frmBackupProgress::run(
            nullptr, QStringLiteral("数据备份"), QStringLiteral("正在备份数据库，请稍候..."),
            [&](const RegisterBackup::Progress &progress) {
                RegisterBackup::Result stopped;
                stopped.stage = RegisterBackup::Stage::Cancelled;
                // A total of 0 announces a step that cannot be counted.
                if (checkFirst && !progress(0, 0))
                    return stopped;
                // Reports the same step again and again until progress returns false, which is how
                // the work learns of the cancel.
                while (progress(1, 4) && !givenUp)
                    QThread::msleep(5);
                // A cancel that could not be given: the work ends by itself.
                return givenUp ? RegisterBackup::Result() : stopped;
            });
        QVERIFY(cancelEnabled);
        QCOMPARE(result.stage, RegisterBackup::Stage::Cancelled);
        QCOMPARE(seenLabel, QStringLiteral("正在备份数据库，请稍候..."));
        // One step of four is shown as 250, so the bar counts in thousandths, not in the steps of
        // the work.
        QCOMPARE(seenValue, 250);
    }

    void automaticBackupsKeepTheNewestOfDaysAndWeeks_data()
    {
        QTest::addColumn<int>("daily");
        QTest::addColumn<int>("weekly");
        // Days before 2026-12-22, a Tuesday; a week begins on Monday.
        QTest::addColumn<QStringList>("kept");
        // One backup a day for 60 days, two on the newest day.
        QTest::newRow("7 and 4") << 7 << 4 << QStringList{"0", "1", "2", "3", "4", "5", "6", "9", "16"};
        QTest::newRow("days only") << 3 << 0 << QStringList{"0", "1", "2"};
        QTest::newRow("weeks only") << 0 << 2 << QStringList{"0", "2"};
    }

    void automaticBackupsKeepTheNewestOfDaysAndWeeks()
    {
        QFETCH(int, daily);
        QFETCH(int, weekly);
        QFETCH(QStringList, kept);
        const QDateTime today(QDate(2026, 12, 22), QTime(8, 0));
        // The first name is a second, later backup of the newest day. The other three must never
        // be listed as expired: a backup made by hand, an automatic one of another register name,
        // and an unrelated file.
        QStringList names{automaticName(today.addSecs(3600)), QStringLiteral("File-20261201-080000.Mdb"),
                          QStringLiteral("Other-auto-20261201-080000.Mdb"), QStringLiteral("notes.txt")};
        for (int day = 0; day < 60; ++day)
            names << automaticName(today.addDays(-day));
        QStringList expected;
        for (int day = 0; day < 60; ++day)
            if (!kept.contains(QString::number(day)))
                expected << automaticName(today.addDays(-day));
        expected << automaticName(today); // the older one of the newest day
        // Decides from the names alone, so no files are needed here.
        QStringList gone = AutomaticBackup::expired(QStringLiteral("/d/File.Mdb"), names, daily, weekly);
        // Both lists are sorted because only the set of expired names matters, not its order.
        gone.sort();
        expected.sort();
        QCOMPARE(gone, expected);
    }

    // Once a day: the first login backs up, a second the same day does not; what the
    // counts no longer keep goes, and nothing else.
    void theAutomaticBackupRunsOnceADay()
    {
        TestRegister reg;
        QTemporaryDir folder;
        const QDateTime now(QDate(2026, 12, 22), QTime(8, 30));
        const QStringList others{QStringLiteral("File-20261101-080000.Mdb"), QStringLiteral("readme.txt")};
        for (const QString &name : others) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Copies of the register itself, so that they count as its own backups and fall under its
        // counts.
        for (const QString &name : {automaticName(now.addDays(-30)), automaticName(now.addDays(-1))})
            QVERIFY(QFile::copy(reg.path(), folder.filePath(name)));
        // One day and no weeks: today's backup takes the single place, and those of yesterday and
        // 30 days ago are removed.
        const AutomaticBackup::Outcome first =
            AutomaticBackup::run(reg.path(), connectOf(reg), folder.path(), now, 1, 0, {});
        QVERIFY(first.ran);
        QVERIFY2(first.result.ok(), qPrintable(first.result.detail));
        QCOMPARE(QFileInfo(first.result.path).fileName(), automaticName(now));
        QCOMPARE(entries(folder.path()), (QStringList{others[0], automaticName(now), others[1]}));
        // Two hours later is still the same day.
        const AutomaticBackup::Outcome again =
            AutomaticBackup::run(reg.path(), connectOf(reg), folder.path(), now.addSecs(7200), 1, 0, {});
        QVERIFY(!again.ran);
        // Moved to the next day so that the once-a-day rule cannot be the cause: with both counts
        // 0 the automatic backup does not run at all.
        QVERIFY(!AutomaticBackup::run(reg.path(), connectOf(reg), folder.path(), now.addDays(1), 0, 0, {}).ran);
    }

    // Backups dated later than today (taken while the clock was ahead) take the place of
    // neither the one just made nor those before it, and wait for their day.
    void theDaysBackupStaysAfterBackupsOfLaterDates()
    {
        TestRegister reg;
        QTemporaryDir folder;
        const QDateTime now(QDate(2026, 12, 22), QTime(8, 30));
        QStringList names;
        for (int day : {-1, 1, 2, 3}) {
            names << automaticName(now.addDays(day));
            QVERIFY(QFile::copy(reg.path(), folder.filePath(names.last())));
        }
        // Two days are kept. If later dates counted, days 3 and 2 would take both places and
        // today's fresh backup would be removed at once. Instead today and yesterday fill them and
        // nothing goes.
        const AutomaticBackup::Outcome outcome =
            AutomaticBackup::run(reg.path(), connectOf(reg), folder.path(), now, 2, 0, {});
        QVERIFY2(outcome.result.ok(), qPrintable(outcome.result.detail));
        QCOMPARE(outcome.removed, QStringList());
        names << automaticName(now);
        names.sort();
        QCOMPARE(entries(folder.path()), names);
    }

    // Two registers of the same file name in other folders share the automatic folder: each
    // gets its day's backup, and each one's counts remove only its own.
    void registersOfOneNameKeepTheirOwnBackups()
    {
        TestRegister first;
        TestRegister second;
        QCOMPARE(QFileInfo(first.path()).fileName(), QFileInfo(second.path()).fileName());
        QTemporaryDir folder;
        const QDateTime now(QDate(2026, 12, 22), QTime(8, 30));
        QStringList firsts;
        for (int day : {0, 1}) {
            const AutomaticBackup::Outcome outcome =
                AutomaticBackup::run(first.path(), connectOf(first), folder.path(), now.addDays(day), 1, 0, {});
            QVERIFY2(outcome.ran && outcome.result.ok(), qPrintable(outcome.result.detail));
            firsts << outcome.result.path;
            // Sixty seconds later, so that the two registers' backups have different names in the
            // shared folder.
            const AutomaticBackup::Outcome other = AutomaticBackup::run(
                second.path(), connectOf(second), folder.path(), now.addDays(day).addSecs(60), 1, 0, {});
            QVERIFY2(other.ran && other.result.ok(), qPrintable(other.result.detail));
            // The salt tells which register a backup came from, as the file name cannot.
            QCOMPARE(saltOf(other.result.path), saltOf(second.path()));
            // On the second day the one kept place goes to the new backup, so the register's own
            // file of the first day is removed, and not the one of the other register, which is
            // just a minute older.
            QCOMPARE(other.removed, day == 0 ? QStringList() : QStringList{automaticName(now.addSecs(60))});
        }
        QCOMPARE(saltOf(firsts[1]), saltOf(first.path()));
        QCOMPARE(entries(folder.path()), (QStringList{automaticName(now.addDays(1)),
                                                      automaticName(now.addDays(1).addSecs(60))}));
    }

    // After the login, in the background: the folder of the setting gets the day's backup
    // and the status bar says so.
    void theLoginStartsTheDaysBackupInTheBackground()
    {
        TestRegister reg;
        QTemporaryDir folder;
        // The subfolder does not exist yet; the backup has to create it.
        Settings::write(Settings::AutomaticBackupFolder, folder.filePath(QStringLiteral("auto")));
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        Commands::startAutomaticBackup();
        // The command returns before the backup is done, so the event loop is kept running until
        // the hint arrives, for 20 seconds at the longest.
        QTRY_COMPARE_WITH_TIMEOUT(frame.hints, QStringList{QStringLiteral("今天的自动备份已经完成")}, 20000);
        QCOMPARE(entries(folder.filePath(QStringLiteral("auto"))).size(), 1);
    }

    // A failed automatic backup is said, not kept quiet.
    void aFailedAutomaticBackupSaysWhy()
    {
        TestRegister reg;
        QTemporaryDir folder;
        QFile blocker(folder.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // A path below a plain file can never become a folder, so writing fails whatever rights
        // the user has. The message names the file that is in the way, not the path from the
        // setting.
        const QString unusable = blocker.fileName() + QStringLiteral("/auto");
        Settings::write(Settings::AutomaticBackupFolder, unusable);
        RecordingMainFrame frame;
        ScriptedMessages msgs;
        bool said = false;
        msgs.expect([&](const MessageBox::Message &m) {
            // Set before the checks, since a failing one leaves the lambda early and the wait
            // below would run to its timeout.
            said = true;
            QCOMPARE(m.title, QStringLiteral("自动备份"));
            QCOMPARE(m.text, QStringLiteral("今天的自动备份没有完成：不能在文件夹中写入文件，请检查文件夹的权限：\n")
                                 + blocker.fileName() + QStringLiteral("\n\n请检查自动备份文件夹的设置。"));
        });
        Commands::startAutomaticBackup();
        QTRY_VERIFY_WITH_TIMEOUT(said, 20000);
        // The success hint must not appear beside the failure message.
        QVERIFY(frame.hints.isEmpty());
    }
};

// The .moc include after this line is needed because the class with Q_OBJECT is defined in a
// source file and not in a header.
DOSSIVA_TEST(BackupCommandsTest)
#include "test_backup_commands.moc"
