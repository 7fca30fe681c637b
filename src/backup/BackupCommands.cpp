/*
 * Carries out the backup and restore commands and starts the day's automatic backup. The two
 * commands go the same way: the operator's right, a register kept in a file, a login that still
 * holds, a choice by the user, then work by RegisterBackup inside frmBackupProgress, whose Result
 * succeeded and reasonText turn into a message. The automatic backup runs on a pool thread instead
 * and reports through a QFutureWatcher; g_ending tells it to stop when the program quits. Paths
 * and operator are copied from appState before the work begins.
 */
#include "app/Commands.h"

#include "accounts/AuthorityLevel.h"
#include "app/AppState.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/Windows.h"
#include "backup/AutomaticBackup.h"
#include "backup/frmBackupProgress.h"
#include "data/Audit.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <atomic>

namespace {

using RegisterBackup::NameKind;
using RegisterBackup::Reason;
using RegisterBackup::Result;
using RegisterBackup::Stage;

// Null while there is no main frame; messages and dialogs then have no owner.
QWidget *mainWindow()
{
    MainFrame *frame = Windows::mainFrame();
    return frame ? frame->widget() : nullptr;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Month and day stand without a leading zero, hours, minutes and seconds with one.
QString dateText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy年M月d日 HH:mm:ss"));
}

// Each arg fills the lowest number left, so the order of the calls has to be the order in the
// sentence.
QString countsText(const RegisterBackup::Counts &counts)
{
    return QStringLiteral("档案类型 %1 个，档案 %2 条，操作员 %3 个。")
        .arg(counts.types)
        .arg(counts.records)
        .arg(counts.operators);
}

// Shared by onFile and reasonText, so the refusal reads the same before a command starts and as
// the outcome of one.
const QString ServerBackupText =
    QStringLiteral("数据库保存在数据库服务器上，请由服务器管理员用数据库服务器自己的备份工具（如 pg_dump、pg_restore）备份和恢复。");

// What failed, in a sentence of the program's.
QString reasonText(const Result &result)
{
    // The stage decides how a reason reads: Missing is a lost file at the source but a lost folder
    // at the target. The inner switches return in their default too, so no stage runs on into the
    // next, and a reason without a case of its own gets the general disk text.
    switch (result.stage) {
    case Stage::Source:
        switch (result.reason) {
        case Reason::Missing:
            return QStringLiteral("文件没有找到。");
        case Reason::Busy:
            return QStringLiteral("数据库正被其他用户使用，请稍后再试！");
        case Reason::NoPermission:
            return QStringLiteral("没有读取该文件的权限。");
        case Reason::WrongPassword:
            return QStringLiteral("该文件不能用当前的数据库密码打开：它不是本系统的数据库，或属于另一个安装。");
        case Reason::NotARegister:
            return QStringLiteral("该文件不是本系统的数据库，或者已经损坏。");
        case Reason::Damaged:
            return QStringLiteral("该文件已经损坏。");
        case Reason::OnServer:
            return ServerBackupText;
        default:
            return QStringLiteral("读取文件时发生错误，请检查磁盘。");
        }
    case Stage::Target:
        switch (result.reason) {
        case Reason::Missing:
            return QStringLiteral("文件夹不存在或已被删除：\n") + shown(QFileInfo(result.path).path());
        case Reason::DiskFull:
            return QStringLiteral("文件夹所在的磁盘空间不足。");
        case Reason::NoPermission:
            return QStringLiteral("不能在文件夹中写入文件，请检查文件夹的权限：\n") + shown(QFileInfo(result.path).path());
        default:
            return QStringLiteral("写入文件时发生错误，请检查磁盘。");
        }
    // The reason is not looked at: whatever made the check of the copy fail, the advice is the
    // same.
    case Stage::Copy:
        return QStringLiteral("写入的副本没有通过校验，请检查磁盘。");
    case Stage::Register:
        if (result.reason == Reason::Busy)
            return QStringLiteral("数据库正被其他用户使用，请稍后再试！");
        return QStringLiteral("不能保存或替换当前的数据库文件，请检查数据库文件夹的权限。");
    // Nothing failed here, so there is no sentence; succeeded returns before asking for one on
    // success and on a cancel.
    case Stage::None:
    case Stage::Cancelled:
        break;
    }
    return QString();
}

bool permitted(AuthorityLevel::Capability capability, const QString &refusal)
{
    if (currentMay(capability))
        return true;
    MessageBox::show(refusal, QStringLiteral("权限不足"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation);
    return false;
}

const QString BackupRefusal = QStringLiteral("您的权限不能备份或恢复数据库！");

// A server's register is not copied file-wise by each computer: said before anything is chosen.
bool onFile(const QString &title)
{
    if (!onServer())
        return true;
    MessageBox::show(ServerBackupText, title, MessageBox::Buttons::Ok, MessageBox::Icon::Information, mainWindow());
    return false;
}

// Taken before the work starts, so that it names the operator who was logged in then, even if the
// login changes while an automatic backup runs.
AuditContext actor()
{
    return {appState().CurrentOperator, Audit::computerName()};
}

// An instance that no longer holds the register it logged in to does not act on it.
bool stillOurs()
{
    try {
        // Opened just for the exception it may throw; the database is not kept.
        openRegister();
    } catch (const DatabaseError &error) {
        // Only a replaced register stops the command. After another error the answer is still
        // true, and it is left to the work that follows to say what is wrong.
        if (error.kind() == DatabaseError::Kind::Replaced) {
            MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical);
            return false;
        }
    }
    return true;
}

// True when the work was done; else says what failed (a cancel needs no word).
bool succeeded(const Result &result, const QString &lead, const QString &title, const QString &tail, QWidget *parent)
{
    // False stands for a failure and for a cancel alike. A caller with something to say about a
    // cancel has to look at the stage itself, as backupNow does.
    if (result.ok())
        return true;
    if (result.stage != Stage::Cancelled)
        MessageBox::show(lead + reasonText(result) + tail, title, MessageBox::Buttons::Ok,
                         MessageBox::Icon::Exclamation, parent);
    return false;
}

QString startFolder()
{
    // Until backupNow has stored a choice, both dialogs open at the automatic backups, so a
    // restore finds those first.
    const QString chosen = Settings::read(Settings::BackupFolder);
    return chosen.isEmpty() ? AutomaticBackup::folder() : chosen;
}

// Set when the program ends: a backup still running stops between two steps.
std::atomic_bool g_ending{false};

} // namespace

namespace Commands {

void backupNow()
{
    // The checks stop at the first refusal, so at most one message appears, and the register is
    // opened only for an operator with the right and a register kept in a file.
    if (!permitted(AuthorityLevel::Capability::BackupAndRestore, BackupRefusal) || !onFile(QStringLiteral("数据备份"))
        || !stillOurs())
        return;
    QWidget *parent = mainWindow();
    const QString folder =
        desktop().existingDirectory(parent, QStringLiteral("请选择备份文件夹"), startFolder());
    if (folder.isEmpty())
        return;
    // Stored before the work runs, so the folder is remembered even when the backup fails or is
    // cancelled. The dialog of restoreBackup starts there as well.
    Settings::write(Settings::BackupFolder, folder);

    const QString path = appState().DatabasePath;
    const QString connectString = appState().ConnectString;
    const AuditContext who = actor();
    const Result result = frmBackupProgress::run(
        parent, QStringLiteral("数据备份"), QStringLiteral("正在备份数据库，请稍候..."),
        [=](const RegisterBackup::Progress &progress) {
            // Named as Backup and not as Automatic: AutomaticBackup counts and removes only names
            // of its own kind, so a backup made by hand is not pruned and does not stand in for
            // the day's automatic one, even in the same folder.
            return RegisterBackup::backup(path, connectString, folder, NameKind::Backup, QDateTime::currentDateTime(),
                                          who, progress);
        });
    // The hint is the only word on a cancel, as succeeded then returns false without a box.
    if (result.stage == Stage::Cancelled)
        ShowStatusHint(QStringLiteral("备份已经取消"));
    if (!succeeded(result, QStringLiteral("备份没有完成："), QStringLiteral("备份失败"),
                   QStringLiteral("\n\n没有留下不完整的备份文件。"), parent))
        return;
    MessageBox::show(QStringLiteral("数据库已经备份到：\n") + shown(result.path) + QStringLiteral("\n\n")
                         + countsText(result.counts),
                     QStringLiteral("数据备份"), MessageBox::Buttons::Ok, MessageBox::Icon::Information, parent);
}

void restoreBackup()
{
    if (!permitted(AuthorityLevel::Capability::BackupAndRestore, BackupRefusal) || !onFile(QStringLiteral("数据恢复"))
        || !stillOurs())
        return;
    QWidget *parent = mainWindow();
    // The three spellings serve file systems that tell upper from lower case. The second filter
    // lets any file be picked; verify decides whether it will do.
    const QString file = desktop().openFileName(parent, QStringLiteral("请选择要恢复的备份文件"), startFolder(),
                                                QStringLiteral("数据库备份 (*.Mdb *.mdb *.MDB);;所有文件 (*)"));
    if (file.isEmpty())
        return;

    const QString path = appState().DatabasePath;
    const QString connectString = appState().ConnectString;
    // The first of two passes: the file is checked before the user is asked, and the time and
    // counts found in it go into the question. A file that does not pass never gets as far as the
    // restore.
    const Result checked =
        frmBackupProgress::run(parent, QStringLiteral("数据恢复"), QStringLiteral("正在校验备份文件，请稍候..."),
                               [=](const RegisterBackup::Progress &progress) {
                                   return RegisterBackup::verify(file, connectString, progress);
                               });
    // Ends the message of a failed check and of a failed restore. The second use relies on
    // RegisterBackup::restore leaving the register in place when it fails.
    const QString unchanged = QStringLiteral("\n\n当前的数据库没有改变。");
    if (!succeeded(checked, QStringLiteral("该备份不能用来恢复："), QStringLiteral("恢复失败"), unchanged, parent))
        return;

    // Read once for both the question and the restore: the name under which the present register
    // is kept is made from this time, so a second reading could give a name other than the one
    // shown.
    const QDateTime when = QDateTime::currentDateTime();
    MessageBox::Message question;
    // This form of arg fills all four places in one pass, so a %1 within a file name stays as it
    // is.
    question.text = QStringLiteral("备份文件：%1\n备份时间：%2\n%3\n\n恢复之后，当前的数据库保存为：\n%4\n"
                                   "其他计算机上正在使用本系统的操作员需要重新登录。\n\n"
                                   "真的要用这个备份恢复数据库吗(Y/N)？")
                        .arg(shown(file), dateText(checked.taken), countsText(checked.counts),
                             shown(QDir(QFileInfo(RegisterBackup::registerFileOf(path)).absolutePath())
                                       .filePath(RegisterBackup::fileName(RegisterBackup::registerFileOf(path),
                                                                          NameKind::Replaced, when))));
    question.title = QStringLiteral("确认恢复");
    question.buttons = MessageBox::Buttons::YesNo;
    question.icon = MessageBox::Icon::Question;
    // Enter pressed without reading leaves the current database alone.
    question.defaultButton = MessageBox::Answer::No;
    if (MessageBox::show(question, parent) != MessageBox::Answer::Yes)
        return;

    const AuditContext who = actor();
    const Result result =
        frmBackupProgress::run(parent, QStringLiteral("数据恢复"), QStringLiteral("正在恢复数据库，请稍候..."),
                               [=](const RegisterBackup::Progress &progress) {
                                   return RegisterBackup::restore(file, path, connectString, when, who, progress);
                               });
    if (!succeeded(result, QStringLiteral("恢复没有完成："), QStringLiteral("恢复失败"), unchanged, parent))
        return;
    // This instance too logged in to the register that was replaced: it works on no more.
    QString text = QStringLiteral("数据库已经恢复为 %1 的备份。\n").arg(dateText(result.taken));
    // The sentence about the former register is left out when the result names no kept file.
    if (!result.kept.isEmpty())
        text += QStringLiteral("原来的数据库保存为：\n") + shown(result.kept) + QLatin1Char('\n');
    text += QStringLiteral("\n请退出系统并重新登录。");
    MessageBox::show(text, QStringLiteral("数据恢复"), MessageBox::Buttons::Ok, MessageBox::Icon::Information, parent);
}

// Returns without waiting: the copying is done on a pool thread and the outcome comes later
// through the event loop. Whether today's backup is there already is found out by
// AutomaticBackup::run, not here.
void startAutomaticBackup()
{
    // A count of zero or less is off, and only both together turn the backup off: 0 days with 4
    // weeks still makes one, 0 with 0 does not.
    const int daily = int(Settings::readNumber(Settings::KeepDailyBackups));
    const int weekly = int(Settings::readNumber(Settings::KeepWeeklyBackups));
    // The server's administrator backs a server's register up, not each computer logging in.
    if ((daily <= 0 && weekly <= 0) || onServer())
        return;
    // A static is initialised once, so later calls, as at another login, do not connect the signal
    // again.
    static const bool hooked = [] {
        // Qt waits for its pool threads as the application object is destroyed; without the flag a
        // long copy would hold up the exit.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_ending = true; });
        return true;
    }();
    Q_UNUSED(hooked);

    // Read on the calling thread and copied into the job, which therefore does not reach into
    // appState while the user works on.
    const QString path = appState().DatabasePath;
    const QString connectString = appState().ConnectString;
    const QString folder = AutomaticBackup::folder();
    const AuditContext who = actor();
    // Owned by the application, so it does not depend on a window staying open. Its signal arrives
    // on this thread, where message boxes and the status hint belong.
    auto *watcher = new QFutureWatcher<AutomaticBackup::Outcome>(QCoreApplication::instance());
    // Connected before setFuture, so that a job that ends at once is not missed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher] {
        const AutomaticBackup::Outcome outcome = watcher->result();
        // deleteLater, as the watcher is still sending its own signal here; the outcome has been
        // copied out of it by now.
        watcher->deleteLater();
        // When `ran` is false nothing is shown: today's backup was there already. succeeded is
        // asked only after that, and it is silent about a job stopped by g_ending.
        if (outcome.ran && succeeded(outcome.result, QStringLiteral("今天的自动备份没有完成："),
                                     QStringLiteral("自动备份"), QStringLiteral("\n\n请检查自动备份文件夹的设置。"),
                                     mainWindow()))
            ShowStatusHint(QStringLiteral("今天的自动备份已经完成"));
    });
    watcher->setFuture(QtConcurrent::run([=] {
        // The clock is read on the pool thread as the job begins, and that moment decides the day.
        // g_ending goes by address, which holds because it lives at namespace scope and outlasts
        // this function.
        const AutomaticBackup::Outcome outcome = AutomaticBackup::run(
            path, connectString, folder, QDateTime::currentDateTime(), daily, weekly, who, &g_ending);
        // Has to be called on the pool thread itself, after the backup has finished with the
        // database; a call from the watcher's handler would come from another thread.
        Database::releaseThread();
        return outcome;
    }));
}

} // namespace Commands
