// dossiva-db: creates a new register, sets the database password of an installation,
// exports and imports records, and backs registers up and restores them (for a cron job).
//
//   dossiva-db init FILE [--user NAME] [--generate] [--app NAME]
//   dossiva-db init --server URL [--user NAME] [--generate]
//   dossiva-db copy FROM TO [--app NAME]
//   dossiva-db use PATH [--app NAME]
//   dossiva-db set-password [--rekey FILE] [--app NAME]
//   dossiva-db sql FILE [--app NAME]
//   dossiva-db export FILE --format csv|xlsx [--type NAME] [--output PATH] [--app NAME]
//   dossiva-db import FILE SOURCE [--table NAME] [--type NAME] [--create-types] [--skip-refused]
//              [--app NAME]
//   dossiva-db backup FILE DEST [--app NAME]
//   dossiva-db verify FILE [--app NAME]
//   dossiva-db restore BACKUP FILE [--app NAME]
//   dossiva-db upgrade FILE [--app NAME]
//   dossiva-db read-documents FILE [--all] [--app NAME]
//   dossiva-db search FILE TEXT [--documents] [--app NAME]
//   dossiva-db convert FILE [--app NAME]
//
// Passwords never come from the command line: an account password is read from the first
// line of standard input when that is not a terminal (else, or with --generate, generated
// and printed once); a new database password always from standard input, typed unseen and
// twice at a terminal.

#include "accounts/Password.h"
#include "app/Places.h"
#include "app/Settings.h"
#include "backup/RegisterBackup.h"
#include "data/Audit.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Repository.h"
#include "data/Rekey.h"
#include "data/RegisterChanges.h"
#include "data/RegisterCopy.h"
#include "data/Schema.h"
#include "documents/DocumentReading.h"
#include "documents/DocumentStore.h"
#include "data/Secrets.h"
#include "data/ServerAddress.h"
#include "data/ServerConnection.h"
#include "data/ServerSchema.h"
#include "exchange/Export.h"
#include "exchange/OutputFile.h"
#include "exchange/ImportRun.h"
#include "exchange/SourceFile.h"
#include "data/DocumentIndex.h"
#include "data/TextIndex.h"
#include "data/Upgrade.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sodium.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Exit codes of backup, verify and restore: what failed.
enum Exit {
    Done = 0,
    Failed = 1,          // anything else
    // Also the result of usage(), whatever the command.
    Usage = 2,
    SourceUnreadable = 3, // FILE (backup, verify) or BACKUP (restore): missing, unreadable, locked
    SourceUnsound = 4,    // the same: wrong database password, not a register, damaged
    TargetUnwritable = 5, // DEST or FILE's folder: missing, not writable, full, failing
    CopyUnsound = 6,      // the copy written does not verify; nothing was given the final name
    NotReplaced = 7,      // restore: FILE could not be kept and replaced; it is as it was
};

// Goes to standard error, so an export piped from standard output is not mixed with it, and
// returns the exit code so that callers can end with "return usage();".
int usage()
{
    std::cerr << "usage: dossiva-db init FILE [--user NAME] [--generate] [--app NAME]\n"
                 "       dossiva-db init --server URL [--user NAME] [--generate]\n"
                 "       dossiva-db copy FROM TO [--app NAME]\n"
                 "       dossiva-db use PATH [--app NAME]\n"
                 "       dossiva-db set-password [--rekey FILE] [--app NAME]\n"
                 "       dossiva-db sql FILE [--app NAME]\n"
                 "       dossiva-db export FILE --format csv|xlsx [--type NAME] [--output PATH]\n"
                 "       dossiva-db import FILE SOURCE [--table NAME] [--type NAME] [--create-types]\n"
                 "                  [--skip-refused]\n"
                 "       dossiva-db backup FILE DEST [--app NAME]\n"
                 "       dossiva-db verify FILE [--app NAME]\n"
                 "       dossiva-db restore BACKUP FILE [--app NAME]\n"
                 "       dossiva-db upgrade FILE [--app NAME]\n"
                 "       dossiva-db read-documents FILE [--all] [--app NAME]\n"
                 "       dossiva-db search FILE TEXT [--documents] [--app NAME]\n"
                 "       dossiva-db convert FILE [--app NAME]\n"
                 "  init          creates a new register keyed with the database password setting;\n"
                 "                the account password is read from standard input, or generated\n"
                 "                (always with --generate) and printed once\n"
                 "  init --server creates a register on a database server: URL is a libpq connection\n"
                 "                address naming a role that may create roles and the database (which\n"
                 "                is created when missing), its password from ~/.pgpass or\n"
                 "                PGPASSWORD (one written in URL is seen by every local user); the\n"
                 "                operator becomes a server role of authority 超级权限, its password\n"
                 "                read as above\n"
                 "  copy          copies a register whole between a file and a server (either way:\n"
                 "                postgresql://host:port/database names a server register, whose\n"
                 "                operator name and password are read from standard input, one a\n"
                 "                line), all or nothing, into an empty one; prints the counts\n"
                 "  use           makes PATH (a register file, stored with its whole name, or\n"
                 "                postgresql://host:port/database) the register the program opens at\n"
                 "                its next start\n"
                 "  set-password  reads a new database password from standard input (typed at a\n"
                 "                terminal: unseen, twice) and stores it; with --rekey, FILE is\n"
                 "                re-keyed to it first\n"
                 "  sql           runs the statements on standard input against FILE in one\n"
                 "                transaction (none of them may end it: no COMMIT, END or ROLLBACK),\n"
                 "                with the register's own text comparison; the text index is made\n"
                 "                anew after them\n"
                 "  export        writes the register's records (all, or one type) as CSV or XLSX,\n"
                 "                to PATH or standard output (a FIFO or a device is written in place;\n"
                 "                never the register itself). Export and import read a server\n"
                 "                register's operator name and password as copy does\n"
                 "  import        reads records from a CSV, XLSX or Access file (an older register's\n"
                 "                file whole, with new passwords for its operators, printed once);\n"
                 "                prints the refused rows and imports nothing when any row is\n"
                 "                refused, unless --skip-refused; a file with no row to import\n"
                 "                imports nothing and fails\n"
                 "  backup        copies FILE into the folder DEST as FILE-YYYYMMDD-HHMMSS (its name\n"
                 "                and extension), verified before it gets that name\n"
                 "  verify        opens FILE with the database password, checks every page and\n"
                 "                prints its counts of types, records and operators\n"
                 "  restore       replaces FILE by a copy of BACKUP once both verify; FILE is kept\n"
                 "                beside it as FILE-replaced-YYYYMMDD-HHMMSS\n"
                 "  upgrade       adds the tables a register made by an earlier version lacks (the\n"
                 "                audit trail, the documents' text and the queue of files to read)\n"
                 "  read-documents  reads into FILE the text of the records' files not yet read,\n"
                 "                printing each file: read, not readable, or not stored (its record\n"
                 "                changed while it was read; a changed file waits anew). It reads\n"
                 "                with the rights of the system account running it, on this\n"
                 "                computer: the files queued by that account there, and every file\n"
                 "                not queued yet or not readable before; a file queued by a save of\n"
                 "                another account or computer is left to that one's reader. --all\n"
                 "                reads those as well, with your rights. Every operator can search\n"
                 "                what is read\n"
                 "  search        prints the records matching TEXT as the search window finds them\n"
                 "                (type, archive number), one a line; --documents looks in the\n"
                 "                documents' text as well\n"
                 "  convert       writes FILE anew in the present shape (4 KB pages, the count of\n"
                 "                writes, the text index) and puts it in place; no other instance\n"
                 "                may use FILE meanwhile\n"
                 "  --app NAME    the program's settings name (default: dossiva)\n"
                 "an option's value may not be empty\n"
                 "names, numbers and reasons from a register or an imported file are printed\n"
                 "with their control characters as \\xHH\n"
                 "exit codes of backup, verify and restore:\n"
                 "  0 done   1 other failure   2 usage\n"
                 "  3 FILE (restore: BACKUP) is missing, unreadable or locked by another instance\n"
                 "  4 FILE (restore: BACKUP) does not open with the database password, is not a\n"
                 "    register or is damaged\n"
                 "  5 DEST (restore: FILE's folder) is missing, not writable, full or failing\n"
                 "  6 the copy written does not verify\n"
                 "  7 restore: FILE could not be kept and replaced\n"
                 "  a failed backup or restore leaves no file under the final name and FILE as it was\n";
    return Usage;
}

// Names, numbers and reasons from the register are anybody's who may save a record: their
// control characters are spelt out, never obeyed by a terminal nor taken for a line's or a
// column's end by a script.
std::string shown(const QString &text)
{
    // Works on single UTF-16 units: the two halves of a character past U+FFFF are not control
    // characters, pass through in order and become one UTF-8 character at the end. A tab comes out
    // as \x09, an escape as \x1b.
    QString result;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result.toStdString();
}

// Each call takes the next line, so several answers can be piped one after another. At the end of
// input it gives an empty string, which the callers must judge; a CR from a CR LF file is dropped,
// or it would become part of a password.
QString firstLineOfStdin()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// The terminal's settings from before the echo went off. Global because a signal handler gets
// nothing but the signal's number.
termios g_typing{};

// Gives the echo back before the signal takes its usual effect, as a shell would otherwise be left
// with unseen typing. The signal is then raised again under its default action, so the process
// ends or stops by it and its parent sees the true cause.
void restoreTyping(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &g_typing);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A line typed at a terminal after `prompt` on standard error, or what else gives it to
// standard input; a secret typed there is not shown on the screen.
QString lineOfStdin(const char *prompt, bool secret = false)
{
    // Piped input gets no prompt.
    if (!isatty(STDIN_FILENO))
        return firstLineOfStdin();
    // The settings are read for a secret alone, and into g_typing, which must be filled before the
    // handlers below can use it.
    if (!secret || tcgetattr(STDIN_FILENO, &g_typing) != 0) {
        std::cerr << prompt << std::flush;
        return firstLineOfStdin();
    }
    // A changed copy; g_typing keeps what has to be put back.
    termios quiet = g_typing;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // The handlers stand before the echo goes off, so at no moment can a Ctrl-C leave the terminal
    // mute.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        std::signal(signal, restoreTyping);
    // Quiet before the prompt: what is typed after it is never shown.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::cerr << prompt << std::flush;
    const QString line = firstLineOfStdin();
    // The echo returns first and the default actions after it; in the other order a signal between
    // the two would end the process with the echo still off.
    tcsetattr(STDIN_FILENO, TCSANOW, &g_typing);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        std::signal(signal, SIG_DFL);
    // The Enter that ended the line was not echoed either, so the cursor still stands behind the
    // prompt.
    std::cerr << "\n";
    return line;
}

// A libpq address with its database named anew (later "dbname" keywords name a database).
std::unique_ptr<ServerConnection> connectTo(const QString &url, const QString &database = {})
{
    // With no database given, the one named in the address is used.
    return ServerConnection::connectAddress(url, {}, database);
}

// Connects to the database named in the URL, creates that database first when the server says it
// does not exist, then makes the register in it. Any other refusal is thrown on to the outer
// catch, which reports it and returns 1.
int initServer(const QString &url, const QString &name, const QString &password)
{
    try {
        std::unique_ptr<ServerConnection> admin;
        try {
            admin = connectTo(url);
        } catch (const DatabaseError &error) {
            // 3D000: no such database. It is made as the register needs it: UTF-8 throughout.
            if (error.kind() != DatabaseError::Kind::Refused || !error.detail().contains(QLatin1String("3D000")))
                throw;
            const QString database = ServerConnection::databaseOf(url);
            // CREATE DATABASE has to be sent over a connection to some existing database;
            // "postgres" is the one a PostgreSQL server has by default.
            std::unique_ptr<ServerConnection> maintenance = connectTo(url, QStringLiteral("postgres"));
            // A statement of this kind takes no parameters, so the name has to be written into its
            // text. quote_ident makes it one identifier whatever it contains: my-db becomes
            // "my-db" in double quotes.
            const QString quoted = maintenance->exec(QStringLiteral("SELECT pg_catalog.quote_ident($1)"), {database})
                                       .text(0, 0);
            // template0 is needed because PostgreSQL refuses an encoding or locale that differs
            // from the template's for any other template.
            maintenance->run(QStringLiteral("CREATE DATABASE ") + quoted
                             + QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0 LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'"));
            admin = connectTo(url);
        }
        // A database created above stays if this fails; the next run then connects to it at the
        // first attempt.
        ServerSchema::create(*admin, name, password);
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: cannot create the register on the server: " << qPrintable(error.detail()) << "\n";
        return 1;
    }
    return 0;
}

// For a server, file holds the URL. The checks of name and password come before anything is
// created, and wrong input gives 2 where a failed creation gives 1. The password is printed only
// when it was generated here, since one read from standard input is known to whoever sent it.
int init(const QString &file, const QString &user, bool generate, const QString &app, bool server)
{
    const QString name = user.trimmed();
    // Checked after trimming: "admin" just fits with 5 characters.
    if (name.isEmpty() || name.size() > 5 || name.contains(QLatin1Char('\''))) {
        std::cerr << "dossiva-db: the user name must have 1 to 5 characters and no apostrophe\n";
        return 2;
    }
    // Asked before a password is read or generated. A file that appears after this check is still
    // met by createRegister, which reports Duplicate, and the catch below leaves it alone.
    if (!server && QFileInfo::exists(file)) {
        std::cerr << "dossiva-db: " << qPrintable(file) << " exists; it is left as it is\n";
        return 1;
    }

    // Three cases: piped input gives the password, --generate overrides piped input, and a
    // terminal without --generate gets a generated one too.
    const bool fromStdin = !generate && !isatty(STDIN_FILENO);
    // An empty first line gives an empty password. A register file is created with it; the server
    // branch refuses it.
    QString password = fromStdin ? firstLineOfStdin().trimmed() : GeneratePassword();
    if (password.size() > 20) {
        std::cerr << "dossiva-db: the account password has more than 20 characters\n";
        return 2;
    }

    if (server) {
        // A server refuses a login without a password.
        if (password.isEmpty()) {
            std::cerr << "dossiva-db: an operator on a server needs a password\n";
            return 2;
        }
        // Takes the password as it is, for the server's own role; the file branch stores a
        // scrambled one in the register.
        if (const int failed = initServer(file, name, password))
            return failed;
        std::cout << "Created the register on the server; operators log in with their own password\n";
        if (!fromStdin)
            std::cout << "Log in as " << qPrintable(name) << " with the password " << qPrintable(password)
                      << " (shown only this once)\n";
        return 0;
    }

    // The new file is keyed with the same setting that later commands open it with, or with the
    // setting's default when none is stored.
    const QString databasePassword = Settings::read(app, QStringLiteral("Data"),
                                                    QStringLiteral("DatabasePassword"),
                                                    QLatin1String(Settings::DatabasePassword.defaultValue));
    try {
        Schema::createRegister(file, databasePassword, name, ScramblePassword(password));
    } catch (const DatabaseError &error) {
        // Past the file's creation (Duplicate: another's file stood there first) what was
        // begun is ours: a part of a register would only stand in the way of the next init.
        const QFileInfo made(file);
        if (error.kind() != DatabaseError::Kind::Duplicate && made.isFile() && !made.isSymLink()) {
            // SQLite looks for a rollback journal under the name FILE-journal, so one left behind
            // would lie beside the next register created under this name.
            QFile::remove(file + QStringLiteral("-journal"));
            QFile::remove(file);
        }
        std::cerr << "dossiva-db: cannot create " << qPrintable(file) << ": "
                  << qPrintable(error.detail()) << "\n";
        return 1;
    }

    std::cout << "Created " << qPrintable(file) << "\n";
    if (!fromStdin)
        std::cout << "Log in as " << qPrintable(name) << " with the password " << qPrintable(password)
                  << " (shown only this once)\n";
    return 0;
}

// What happened to the file and to the setting, said whole on every path.
int reportRekey(const Rekey::Result &result, const QString &file, const QString &app)
{
    const std::string name = file.toStdString();
    const std::string settings = "the settings of " + app.toStdString();
    // Success of both halves, the file and the setting; anything else is put together from the two
    // states below.
    if (result.done()) {
        std::cout << name << " is re-keyed and the new database password is stored in " << settings << "\n";
        return 0;
    }
    std::cerr << "dossiva-db: ";
    // The first two cases print a whole sentence and return. The other three leave the sentence
    // open, and the state of the setting completes it after the switch.
    switch (result.file) {
    case Rekey::File::NotOpened:
        std::cerr << "cannot open " << name << " with the current database password (" << result.detail.toStdString()
                  << "); nothing was changed\n";
        return 1;
    case Rekey::File::NotTried:
        std::cerr << settings << " cannot be written; nothing was changed: " << name
                  << " still opens with the current database password\n";
        return 1;
    case Rekey::File::Unchanged:
        std::cerr << name << " could not be re-keyed; it still opens with the current database password";
        break;
    // The one outcome in which neither password opens the file, so the message names both.
    case Rekey::File::Unreadable:
        std::cerr << "after re-keying, " << name << " opens with neither the current nor the new database password";
        break;
    case Rekey::File::Rekeyed:
        std::cerr << name << " is re-keyed to the new database password";
        break;
    }
    // For Unchanged with Current the line reads: FILE could not be re-keyed; it still opens with
    // the current database password; the settings of dossiva hold the current password.
    if (result.setting == Rekey::Setting::Current)
        std::cerr << "; " << settings << " hold the current password\n";
    else
        std::cerr << "; " << settings << " hold the new password and could not be set back to the current one:"
                  << " run set-password again with the current password\n";
    return 1;
}

// A file opens with the installation's database password; a server register with an
// operator's login, read from standard input (name, then password, one a line).
QString connectStringFor(const QString &path, const QString &app)
{
    if (ServerAddress::isServer(path)) {
        // Read in a statement of its own: C++ leaves the order in which arguments are evaluated
        // open, and as two arguments of one call the name and the password could be taken in the
        // wrong order.
        const QString user = lineOfStdin("Operator of the server register: ").trimmed();
        return ConnectString::make(user, lineOfStdin("Password: ", true));
    }
    // A file has no operator here, just the installation's database password.
    return ConnectString::make(Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                                              QLatin1String(Settings::DatabasePassword.defaultValue)));
}

AuditContext toolContext();

int copyRegister(const QString &from, const QString &to, const QString &app)
{
    try {
        Database source = Database::open(from, connectStringFor(from, app));
        Database target = Database::open(to, connectStringFor(to, app));
        // Set before the copy writes, so that the target's trail names this tool and the account
        // running it.
        target.setAuditContext(toolContext());
        const RegisterCopy::Counts counts = RegisterCopy::copy(source, target, from);
        std::cout << "Copied " << counts.types << " types, " << counts.records
                  << " records and the company information; all read back from the copy as the original.\n"
                     "Operators and the audit trail are not copied: add operators to the copy as its own; its "
                     "trail begins with this copy.\n";
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: nothing copied: " << qPrintable(error.detail()) << "\n";
        return 1;
    }
    return 0;
}

int setPassword(const QString &rekeyFile, const QString &app)
{
    const QString password = lineOfStdin("New database password: ", true);
    // Also the result when standard input is at its end; without the check an empty password would
    // be stored.
    if (password.isEmpty()) {
        std::cerr << "dossiva-db: no password on standard input\n";
        return 2;
    }
    // Typed unseen, a slip would key the register with a password nobody knows.
    if (isatty(STDIN_FILENO) && lineOfStdin("The same once more: ", true) != password) {
        std::cerr << "dossiva-db: the two passwords differ; nothing was changed\n";
        return 2;
    }
    // Passed into Rekey::run, which thereby decides when the setting is written in relation to the
    // file, and can report how each of the two ended.
    const auto store = [&app](const QString &value) {
        return Settings::write(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"), value);
    };
    if (!rekeyFile.isEmpty()) {
        // The file still opens with the password stored now, so it is read before anything can
        // overwrite it.
        const QString current = Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                                               QLatin1String(Settings::DatabasePassword.defaultValue));
        // The setting is not written here: run() does it through store, and the result tells which
        // password the file and the setting hold.
        return reportRekey(Rekey::run(rekeyFile, current, password, store), rekeyFile, app);
    }
    // Without --rekey just the setting changes; a register already keyed with another password
    // keeps it.
    if (!store(password)) {
        std::cerr << "dossiva-db: the settings of " << qPrintable(app) << " cannot be written; nothing was changed\n";
        return 1;
    }
    std::cout << "The database password is stored in the settings of " << qPrintable(app) << "\n";
    return 0;
}

AuditContext toolContext();

// A commit hook of SQLite: the value other than 0 makes the engine roll back instead of
// committing. ended points at a bool in runSql, which therefore has to take the hook off before
// that variable goes out of scope.
int noCommit(void *ended)
{
    *static_cast<bool *>(ended) = true;
    return 1;
}

// The register's columns compare with a collation of the program's own, which the plain
// engine tool lacks: statements that write go through here.
int runSql(const QString &file, const QString &app)
{
    // Standard input holds the statements, so the login cannot come from there as connectStringFor
    // would read it for a server register.
    const QString password = Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                                            QLatin1String(Settings::DatabasePassword.defaultValue));
    // Read to its end before the register is opened, so a slow writer at the other end of the pipe
    // does not hold a transaction open.
    const QString statements = QTextStream(stdin).readAll();
    try {
        Database db = Database::open(file, ConnectString::make(password));
        db.setAuditContext(toolContext());
        // The early returns and the exceptions below leave without reaching commit().
        Transaction transaction(db);
        // A COMMIT, END or ROLLBACK among them would end this transaction: what came before it,
        // or what follows, would stand without the trail's row and the indexes made anew. The
        // hook turns such a commit into a rollback.
        bool ended = false;
        // Can be null, and the hook and the autocommit test, which belong to SQLite, are then left
        // out.
        sqlite3 *handle = db.handle();
        if (handle)
            sqlite3_commit_hook(handle, noCommit, &ended);
        try {
            db.exec(statements);
        } catch (const DatabaseError &) {
            // The hook comes off on this way out too, as it points at a local variable.
            if (handle)
                sqlite3_commit_hook(handle, nullptr, nullptr);
            // When the hook stopped a commit, the engine's error is just its consequence; it is
            // dropped here and the plainer message below is printed. Any other error goes to the
            // outer catch.
            if (!ended)
                throw;
        }
        // Must come before the tool's own commit at the end, which the hook would turn into a
        // rollback as well.
        if (handle)
            sqlite3_commit_hook(handle, nullptr, nullptr);
        // Two signs of an ended transaction. The hook sees a COMMIT or END, but a ROLLBACK does
        // not call it; that one shows in the autocommit mode, which is on again once no
        // transaction is open.
        if (ended || (handle && sqlite3_get_autocommit(handle))) {
            std::cerr << "dossiva-db: the statements run in one transaction of their own and may not end it "
                         "(COMMIT, END, ROLLBACK); nothing was changed\n";
            return 1;
        }
        // The trail's row with the full text of the statements, the rebuilt indexes and the count
        // of writes go into the same transaction as the statements, so they stand or fall
        // together.
        Audit::record(db, {Audit::Kind::Statements, QStringLiteral("dossiva-db sql"), QString(),
                           Audit::encode({{QStringLiteral("语句"), statements}})});
        // The statements do not keep the text indexes; windows open on the register take them
        // for another instance's write.
        TextIndex::rebuild(db);
        DocumentIndex::rebuild(db);
        RegisterChanges::count(db);
        // The one place where the changes become lasting; whatever throws before it leaves the
        // register as it was.
        transaction.commit();
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "\n";
        return 1;
    }
    return 0;
}

// ---- export and import ----

QString databasePasswordOf(const QString &app)
{
    // Gives the setting's default when the installation has stored none.
    return Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                          QLatin1String(Settings::DatabasePassword.defaultValue));
}

// Progress on standard error, only where somebody watches it.
ExchangeProgress terminalProgress(const char *what)
{
    if (!isatty(STDERR_FILENO))
        return {};
    // The carriage return writes each figure over the last: 50 of 200 shows 25%. A total of 0
    // prints nothing, which also avoids dividing by it. Just the pointer to the text is kept, so
    // it has to outlive the function, as the literals passed here do.
    return [what](qint64 done, qint64 total) {
        if (total > 0)
            std::cerr << "\r" << what << " " << (done * 100 / total) << "%" << std::flush;
        return true;
    };
}

// Reads all the chosen records into memory, closes the register and then writes. An empty output
// means standard output, an empty type means all types.
int exportCommand(const QString &file, const QString &format, const QString &type, const QString &output,
                  const QString &app)
{
    // Checked before the register is opened, so a misspelt format asks for no login.
    if (format != QLatin1String("csv") && format != QLatin1String("xlsx"))
        return usage();
    const Export::Format kind = format == QLatin1String("csv") ? Export::Format::Csv : Export::Format::Xlsx;
    // Standard output is tested by its descriptor, because a shell's redirection leaves no path to
    // compare. The test comes before any byte is written.
    if (output.isEmpty() ? OutputFile::isRegister(STDOUT_FILENO, file) : OutputFile::isRegister(output, file)) {
        std::cerr << "dossiva-db: " << (output.isEmpty() ? "standard output" : qPrintable(output))
                  << " is the register itself; nothing exported\n";
        return 1;
    }
    try {
        Database db = Database::open(file, connectStringFor(file, app));
        // Its scope is changed just for --type; otherwise it stays at its default, which takes in
        // the records of all types.
        Export::Selection selection;
        if (!type.isEmpty()) {
            selection.scope = Export::Selection::OneType;
            selection.type = type;
        }
        const QList<Repository::RecordRow> rows = Export::records(db, selection);
        const QString company = Export::companyName(db);
        // All that is needed is in memory by now, so a slow reader of the pipe does not keep the
        // register open.
        db.close();
        if (output.isEmpty()) {
            // Opened without a buffer, so each write reaches the descriptor at once and a full
            // disk or closed pipe shows in the write, not in a later flush.
            QFile out;
            if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
                throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(QStringLiteral("标准输出")));
            Export::write(out, kind, rows, company, QDate::currentDate());
        } else {
            // Gets the register's path along with the output's, unlike the write to standard
            // output, which is covered by the test above.
            Export::writeFile(output, file, kind, rows, company, QDate::currentDate());
        }
        // To standard error, as standard output may be carrying the exported file.
        std::cerr << "Exported " << rows.size() << " records\n";
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "\n";
        return 1;
    } catch (const ExchangeError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.message()) << "\n";
        return 1;
    }
    return 0;
}

// Refusals go to standard output as the command's result, one a line. They can quote cells of the
// imported file, so each passes through shown().
void printRefusals(const QList<ImportPlan::Refusal> &refusals)
{
    for (const ImportPlan::Refusal &refusal : refusals)
        std::cout << shown(ImportRun::describe(refusal)) << "\n";
}

// Nothing is written then, not even the import's row of the audit trail; a script that
// imported nothing has not done what it meant to.
int nothingToImport(const QString &source)
{
    std::cerr << "dossiva-db: " << qPrintable(source) << " has no rows to import; nothing imported\n";
    return 1;
}

// Plans the whole import in memory and writes last. An older register goes in whole, with types,
// records, company information and operators; any other source is read as one sheet whose columns
// are matched to fields. Both branches keep the same order: stop at a problem, print the refusals,
// stop if there are any and --skip-refused is not given, stop if nothing is left, write.
int importCommand(const QString &file, const QString &source, const QString &table, const QString &type,
                  bool createTypes, bool skipRefused, const QString &app)
{
    try {
        const SourceFile::Inspection inspection = SourceFile::inspect(source);
        // Another program has the source open, and what lies on disk may not be what it shows; so
        // nothing is read.
        if (!inspection.lockFile.isEmpty()) {
            std::cerr << "dossiva-db: " << qPrintable(source) << " is open in another program (lock file "
                      << qPrintable(inspection.lockFile) << "); close it there first\n";
            return 1;
        }
        Database db = Database::open(file, connectStringFor(file, app));
        db.setAuditContext(toolContext());

        // Naming a --table turns the whole import off: that table of an older register is then
        // read as an ordinary sheet.
        const bool whole = SourceFile::isOldRegister(inspection.tables) && table.isEmpty();
        // What the register holds now; the plans are checked against it.
        const ImportRun::Current current = ImportRun::readCurrent(db, whole);
        if (whole) {
            const ImportPlan::RegisterTables tables =
                ImportRun::readRegister(source, inspection.tables, terminalProgress("reading"));
            const ImportPlan::WholePlan plan = ImportPlan::makeWhole(tables, current.existing, current.accounts,
                                                                     current.config);
            // A problem concerns the source as a whole, so --skip-refused does not help against
            // it.
            if (!plan.records.problem.isEmpty()) {
                std::cerr << "dossiva-db: " << qPrintable(plan.records.problem) << "\n";
                return 1;
            }
            // Printed even when --skip-refused lets the import go on, so the rows left out are on
            // record.
            printRefusals(plan.typeRefusals);
            printRefusals(plan.records.refused);
            printRefusals(plan.accountRefusals);
            if (!plan.configRefusal.isEmpty())
                std::cout << shown(plan.configRefusal) << "\n";
            // With 3 rows refused out of 100, nothing is written by default; with --skip-refused
            // the other 97 are.
            if (plan.refusedCount() > 0 && !skipRefused) {
                std::cerr << "dossiva-db: " << plan.refusedCount()
                          << " rows refused; nothing imported (--skip-refused imports the rest)\n";
                return 1;
            }
            // New types, company information or operators are enough on their own; a source
            // without a single record can still be worth importing.
            if (plan.records.accepted.empty() && plan.records.newTypes.isEmpty() && !plan.config
                && plan.accounts.isEmpty())
                return nothingToImport(source);
            // The accounts come back with their new passwords, which are printed below and nowhere
            // else in this command.
            const QList<ImportRun::NewAccount> accounts =
                ImportRun::writeWhole(db, tables, plan, terminalProgress("writing"));
            std::cout << "Imported the register " << qPrintable(source) << ": " << plan.records.newTypes.size()
                      << " new types, " << plan.records.accepted.size() << " records, "
                      << (plan.config ? "the company information, " : "") << accounts.size() << " operators\n";
            for (const ImportRun::NewAccount &account : accounts)
                std::cout << "  " << shown(account.uid) << " (" << shown(account.authority)
                          << "): new password " << qPrintable(account.password) << "\n";
            if (!accounts.isEmpty())
                std::cout << "The passwords are shown only this once.\n";
            return 0;
        }

        QString encoding;
        const Sheet sheet = SourceFile::read(source, inspection, table, terminalProgress("reading"), &encoding);
        // Set by the reader when the source is text in some encoding; shown so that a wrong guess
        // can be noticed.
        if (!encoding.isEmpty())
            std::cerr << "Text encoding: " << qPrintable(encoding) << "\n";
        ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
        // --type wins over a type column in the source: column -1 unmaps it, and each row takes
        // the fixed type. It has to come after guess(), which fills the mapping from the header.
        if (!type.isEmpty()) {
            mapping.column[ImportPlan::TypeField] = -1;
            mapping.fixedType = type;
        }
        // Must be set before the plan is made, as make() reads the mapping.
        mapping.createTypes = createTypes;
        const ImportPlan::Plan plan = ImportPlan::make(sheet, mapping, current.existing);
        if (!plan.problem.isEmpty()) {
            std::cerr << "dossiva-db: " << qPrintable(plan.problem) << "\n";
            return 1;
        }
        printRefusals(plan.refused);
        if (!plan.refused.isEmpty() && !skipRefused) {
            std::cerr << "dossiva-db: " << plan.refused.size() << " of " << plan.rows
                      << " rows refused; nothing imported (--skip-refused imports the rest)\n";
            return 1;
        }
        if (plan.accepted.empty() && plan.newTypes.isEmpty())
            return nothingToImport(source);
        // Takes the same sheet and mapping that the plan was made from; a changed mapping would no
        // longer fit the rows it accepted.
        ImportRun::writeRows(db, sheet, mapping, plan, terminalProgress("writing"));
        std::cout << "Imported " << plan.accepted.size() << " records";
        if (!plan.newTypes.isEmpty())
            std::cout << " and " << plan.newTypes.size() << " new types";
        std::cout << "\n";
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "; nothing imported\n";
        return 1;
    } catch (const ExchangeError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.message()) << "\n";
        return 1;
    }
    return 0;
}

// The value after an option; none, or an empty one, is wrong use: `--rekey "$FILE"` with
// nothing in FILE would store a password the register does not open with, `--type "$TYPE"`
// export every type.
bool takeValue(QStringList &args, QString &into)
{
    // On failure neither args nor into is touched, so the caller's default stays. On success the
    // next argument is taken whatever it looks like, even one that begins with two dashes.
    if (args.isEmpty() || args.first().isEmpty())
        return false;
    into = args.takeFirst();
    return true;
}

// export FILE --format F [--type NAME] [--output PATH]; import FILE SOURCE [options].
int exchangeCommand(const QString &command, QStringList args)
{
    // args is this function's own copy and is used up from the front.
    QStringList positional;
    QString format, type, output, table, app = QStringLiteral("dossiva");
    bool createTypes = false, skipRefused = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        const auto value = [&](QString &into) { return takeValue(args, into); };
        // Finds the option that takes a value and lets takeValue fetch it; the chain is true just
        // when that value is missing or empty. For "--type 合同" it takes two arguments in one
        // round; any other argument gives false and is handled below.
        if (arg == QLatin1String("--format") ? !value(format)
            : arg == QLatin1String("--type") ? !value(type)
            : arg == QLatin1String("--output") ? !value(output)
            : arg == QLatin1String("--table") ? !value(table)
            : arg == QLatin1String("--app") ? !value(app)
            : false)
            return usage();
        // The value options come by here as well, already dealt with; the last test lets them pass
        // and turns away any unknown option.
        if (arg == QLatin1String("--create-types"))
            createTypes = true;
        else if (arg == QLatin1String("--skip-refused"))
            skipRefused = true;
        else if (!arg.startsWith(QLatin1String("--")))
            positional << arg;
        else if (!QStringList{"--format", "--type", "--output", "--table", "--app"}.contains(arg))
            return usage();
    }
    // Each command checks for options that belong to the other: --table means nothing to an
    // export, --format and --output nothing to an import.
    if (command == QLatin1String("export") && positional.size() == 1 && !format.isEmpty() && table.isEmpty())
        return exportCommand(positional[0], format, type, output, app);
    if (command == QLatin1String("import") && positional.size() == 2 && format.isEmpty() && output.isEmpty())
        return importCommand(positional[0], positional[1], table, type, createTypes, skipRefused, app);
    return usage();
}

// Set by the signal handlers, read by the loop of readDocuments and handed into readNext, so a
// stop can be noticed while a file is being read too. A handler can reach it because it is global.
std::atomic<bool> g_stop{false};

// Every waiting file of this account and computer, as the program's background reader reads
// them; an interrupt gives the file at hand back to the queue.
int readDocuments(const QString &file, bool all, const QString &app)
{
    const QString connect = ConnectString::make(databasePasswordOf(app));
    // The inner lambda holds references to file and connect, which must live as long as open is
    // used; both last until the function returns.
    const auto open = DocumentReading::pinned([&file, &connect] { return Database::open(file, connect); });
    // The handlers just set the flag, so the loop ends in order and prints its summary instead of
    // the process dying in the middle of a file.
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    const QString claimer = DocumentStore::claimerName();
    const QString files = Places::fileFolder();
    int read = 0, failed = 0, changed = 0;
    // Captures by reference, so it prints the counters as they stand when it is called, on
    // whichever way out.
    const auto summary = [&](const char *end) {
        std::cout << read << " read, " << failed << " could not be read";
        if (changed > 0)
            std::cout << ", " << changed << " not stored";
        std::cout << end << "\n";
    };
    try {
        int total = 0;
        {
            // This connection closes at the end of the block; in the loop, readNext opens the
            // register for itself through open.
            Database db = open();
            if (!DocumentStore::present(db)) {
                std::cerr << "dossiva-db: " << qPrintable(file)
                          << " was made by an earlier version and has no documents' tables; "
                             "dossiva-db upgrade adds them\n";
                return 1;
            }
            // Queues first and counts after it, so the note on files left elsewhere shows what
            // remains out of reach of this run.
            total = DocumentStore::queueAll(db, all);
            if (const int elsewhere = DocumentStore::counts(db).elsewhere)
                std::cout << elsewhere
                          << " files wait for the account or computer that queued them "
                             "(--all reads them with your rights)\n";
        }
        std::cout << total << " files to read\n" << std::flush;
        // Ends in one of four ways: an interrupt, no file left to take, a helper that does not
        // start, or a database error, which leaves through the catch without a summary.
        while (!g_stop) {
            const std::optional<DocumentReading::Outcome> outcome =
                DocumentReading::readNext(open, files, claimer, g_stop);
            if (!outcome)
                break;
            // Each further file would meet the same missing helper, so the loop stops at the
            // first. The file at hand is back in the queue and in none of the counters.
            if (outcome->givenBack) {
                std::cerr << "dossiva-db: the reading helper " << qPrintable(DocumentReading::helperPath())
                          << " cannot start; the files wait for it\n";
                summary("");
                return 1;
            }
            const std::string name = shown(outcome->entry.file);
            // The file's position is one more than those dealt with: after 2 read and 1 failed of
            // 10 it is [4/10].
            const std::string at = "[" + std::to_string(read + failed + changed + 1) + "/" + std::to_string(total) + "] ";
            // The failure is asked first; only without one does stored tell a file read from one
            // whose record changed.
            if (!outcome->failure.isEmpty()) {
                ++failed;
                std::cout << at << "cannot read " << name << ": " << shown(outcome->failure) << "\n";
            } else if (outcome->stored) {
                ++read;
                std::cout << at << "read " << name << "\n";
            } else {
                // Deleted, modified or queued again meanwhile: a modified record's file waits anew.
                ++changed;
                std::cout << at << "not stored " << name << ": its record changed meanwhile\n";
            }
            // Output to a pipe or a log file is buffered, and the lines would otherwise come in
            // bursts.
            std::cout << std::flush;
        }
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "\n";
        return 1;
    }
    summary(g_stop ? ", stopped" : "");
    // Files that could not be read do not change the exit code; an interrupt does.
    return g_stop ? 1 : 0;
}

// Prints one match a line, type and number with a tab between. shown() spells out a tab inside
// either of them, so a script can split at the tab. No match prints nothing and is still a
// success.
int search(const QString &file, const QString &text, bool documents, const QString &app)
{
    Repository::Search search{text.trimmed(), Repository::searchableFields()};
    // The documents' text is one more field beside the record's own, so a match in either is
    // enough.
    if (documents)
        search.fields << Repository::DocumentsField;
    try {
        Database db = Database::open(file, ConnectString::make(databasePasswordOf(app)));
        for (const Repository::TypeRecords &type : Repository::readTree(db, search))
            for (const QString &number : type.records)
                std::cout << shown(type.type) << "\t" << shown(number) << "\n";
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "\n";
        return 1;
    }
    return 0;
}

// ---- backup, verify, restore, upgrade ----

// The trail names the tool and the system account that ran it.
AuditContext toolContext()
{
    // Used by the commands that write, so a trail row reads like dossiva-db(name) with the
    // computer beside it.
    return {QStringLiteral("dossiva-db(") + Audit::systemUser() + QLatin1Char(')'), Audit::computerName()};
}

// The stage decides the code, and the reason matters just for a failure at the source: a locked
// source gives 3, a damaged one 4, a full disk at the target 5. Scripts rely on these numbers, and
// the usage text lists them.
int exitCodeOf(const RegisterBackup::Result &result)
{
    using RegisterBackup::Reason;
    using RegisterBackup::Stage;
    // No default label, so the compiler can warn when a stage is added and not handled here.
    // Cancelled leaves the switch and ends as Failed.
    switch (result.stage) {
    case Stage::None:
        return Done;
    case Stage::Source:
        // A server register is neither unreadable nor damaged, it is just not this tool's to copy,
        // so it gets the general code instead of 3 or 4.
        if (result.reason == Reason::OnServer)
            return Failed;
        return result.reason == Reason::WrongPassword || result.reason == Reason::NotARegister
                       || result.reason == Reason::Damaged
                   ? SourceUnsound
                   : SourceUnreadable;
    case Stage::Target:
        return TargetUnwritable;
    case Stage::Copy:
        return CopyUnsound;
    case Stage::Register:
        return NotReplaced;
    case Stage::Cancelled:
        break;
    }
    return Failed;
}

QString reasonText(RegisterBackup::Reason reason)
{
    using RegisterBackup::Reason;
    switch (reason) {
    case Reason::None:
        return QStringLiteral("done");
    case Reason::Missing:
        return QStringLiteral("no such file or folder");
    case Reason::Busy:
        return QStringLiteral("locked by another instance");
    case Reason::NoPermission:
        return QStringLiteral("permission denied");
    case Reason::WrongPassword:
        return QStringLiteral("does not open with the database password");
    case Reason::NotARegister:
        return QStringLiteral("not a Dossiva register");
    case Reason::Damaged:
        return QStringLiteral("damaged");
    case Reason::CountsDiffer:
        return QStringLiteral("the copy holds other counts");
    case Reason::OnServer:
        return QStringLiteral("a register on a database server is backed up and restored with the server's own "
                              "tools (pg_dump, pg_restore)");
    case Reason::DiskFull:
        return QStringLiteral("no room left");
    case Reason::Io:
        return QStringLiteral("input/output error");
    // Leaves the switch for the general word below; as there is no default label, a new reason can
    // be pointed out by the compiler.
    case Reason::Other:
        break;
    }
    return QStringLiteral("failed");
}

// Prints what went wrong and turns the result into the exit code. The caller prints its own
// success line first, so this can be the last call of each command.
int report(const RegisterBackup::Result &result, const char *what)
{
    if (!result.ok()) {
        std::cerr << "dossiva-db: " << what << " failed: " << qPrintable(QDir::toNativeSeparators(result.path))
                  << ": " << qPrintable(reasonText(result.reason));
        if (!result.detail.isEmpty())
            std::cerr << " (" << qPrintable(result.detail) << ")";
        std::cerr << "\n";
    } else if (!result.detail.isEmpty()) {
        // A detail can come with a success too: it goes to standard error, and the exit code is
        // still that of a success.
        std::cerr << "dossiva-db: " << qPrintable(result.detail) << "\n";
    }
    return exitCodeOf(result);
}

QString countsText(const RegisterBackup::Counts &counts)
{
    return QStringLiteral("%1 types, %2 records, %3 operators").arg(counts.types).arg(counts.records).arg(counts.operators);
}

int backupCommand(const QString &file, const QString &dest, const QString &app)
{
    // The time is passed in from here and the Backup kind of name is asked for. The path in the
    // result is that of the copy, which the caller could not know beforehand.
    const RegisterBackup::Result result =
        RegisterBackup::backup(file, ConnectString::make(databasePasswordOf(app)), dest,
                               RegisterBackup::NameKind::Backup, QDateTime::currentDateTime(), toolContext());
    if (result.ok())
        std::cout << "Backed up " << qPrintable(file) << " to " << qPrintable(result.path) << ": "
                  << qPrintable(countsText(result.counts)) << "\n";
    return report(result, "backup");
}

int verifyCommand(const QString &file, const QString &app)
{
    const RegisterBackup::Result result = RegisterBackup::verify(file, ConnectString::make(databasePasswordOf(app)));
    // Both the date and the counts come from the result of the check, so they are printed just for
    // a register that passed it.
    if (result.ok())
        std::cout << qPrintable(file) << ": sound, dated "
                  << qPrintable(result.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) << "; "
                  << qPrintable(countsText(result.counts)) << "\n";
    return report(result, "verify");
}

int restoreCommand(const QString &backup, const QString &file, const QString &app)
{
    // BACKUP and FILE are opened with the same database password, the one in the settings now; a
    // backup made under an earlier password fails at the source with code 4.
    const RegisterBackup::Result result =
        RegisterBackup::restore(backup, file, ConnectString::make(databasePasswordOf(app)),
                                QDateTime::currentDateTime(), toolContext());
    if (result.ok()) {
        std::cout << "Restored " << qPrintable(file) << " from " << qPrintable(backup) << ": "
                  << qPrintable(countsText(result.counts)) << "\n";
        // Empty when no register was set aside, and the line is then left out.
        if (!result.kept.isEmpty())
            std::cout << "The register it replaced is kept as " << qPrintable(result.kept) << "\n";
    }
    return report(result, "restore");
}

// Registers made before get the tables they lack (the audit trail, the documents' text and
// queue); nothing else changes.
int upgradeCommand(const QString &file, const QString &app)
{
    if (ServerAddress::isServer(file)) {
        std::cerr << "dossiva-db: upgrade works on a register file; a register on a database server has every "
                     "table from init --server\n";
        return Failed;
    }
    QStringList added;
    try {
        Database db = Database::open(file, ConnectString::make(databasePasswordOf(app)));
        // Gives the names of what was added; an empty list means that nothing was lacking, so
        // running the command again does no harm.
        added = db.addMissingObjects();
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "\n";
        return Failed;
    }
    if (added.isEmpty())
        std::cout << qPrintable(file) << " has every table of this version already\n";
    else
        std::cout << "Added to " << qPrintable(file) << ": " << qPrintable(added.join(QStringLiteral(", "))) << "\n";
    return Done;
}

int convert(const QString &file, const QString &app)
{
    if (ServerAddress::isServer(file)) {
        std::cerr << "dossiva-db: convert works on a register file; a register on a database server has no pages "
                     "of its own\n";
        return Failed;
    }
    const QString password = Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                                            QLatin1String(Settings::DatabasePassword.defaultValue));
    // The new file is renamed into the old one's place: through a link, that is the file it
    // names, or the link itself would become a second register.
    const QFileInfo info(file);
    // For a link current.mdb to 2020.mdb the conversion works on 2020.mdb and the link stays a
    // link. A link that leads nowhere has an empty canonical path; the name is then used as given,
    // and the conversion reports the failure.
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : file;
    try {
        // Throws on any failure, so the success line below is reached only with the converted file
        // in place.
        Upgrade::convert(target, password);
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(file) << " was left as it was: " << qPrintable(error.detail())
                  << "\n";
        return Failed;
    }
    std::cout << "Converted " << qPrintable(file) << "\n";
    return Done;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first, before any password is read into memory.
    Secrets::keepOutOfCoreFiles();
    QCoreApplication application(argc, argv);
    // libsodium must be initialised before its other functions are used. It gives 0 at first and 1
    // when already done; just a negative value is a failure.
    if (sodium_init() < 0)
        return 1;
    // Past a size limit, a write fails and is reported instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Drops the program's own name; Qt has already taken out the options it knows itself.
    QStringList args = application.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    // These two have options of their own, such as --format and --table, which the loop below
    // would refuse.
    if (command == QLatin1String("export") || command == QLatin1String("import"))
        return exchangeCommand(command, args);

    // The defaults stay in place unless an option replaces them. file is filled by --server with
    // the URL or, further down, by the first positional argument.
    QString file, user = QStringLiteral("admin"), app = QStringLiteral("dossiva"), rekey;
    QStringList positional; // FILE and what follows it
    bool generate = false, documents = false, all = false, server = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        // takeValue stands last in each condition, so it takes a value just for its own option. If
        // the value is missing, the chain falls through to its end, where an argument with two
        // dashes leads to usage(). The branches with continue have nothing left to do. A second
        // --server finds file filled and is refused, and so is a positional argument after
        // --server.
        if (arg == QLatin1String("--server") && file.isEmpty() && takeValue(args, file))
            server = true;
        else if (arg == QLatin1String("--user") && takeValue(args, user))
            continue;
        else if (arg == QLatin1String("--generate"))
            generate = true;
        else if (arg == QLatin1String("--app") && takeValue(args, app))
            continue;
        else if (arg == QLatin1String("--rekey") && takeValue(args, rekey))
            continue;
        else if (arg == QLatin1String("--documents"))
            documents = true;
        else if (arg == QLatin1String("--all"))
            all = true;
        else if (!arg.startsWith(QLatin1String("--")) && !server)
            positional << arg;
        else
            return usage();
    }
    // A flag given to a command that would ignore it is refused, so nobody believes it had an
    // effect.
    if ((documents && command != QLatin1String("search")) ||
        (all && command != QLatin1String("read-documents")))
        return usage();
    // Here server means the --server option, which belongs to init; server registers are named to
    // copy by their addresses among the two positional arguments.
    if (command == QLatin1String("copy"))
        return positional.size() == 2 && !server ? copyRegister(positional[0], positional[1], app) : usage();
    if (command == QLatin1String("use")) {
        if (positional.size() != 1 || server)
            return usage();
        // The program opens the path from wherever it is started, and turns to its local
        // register when that is no file.
        QString path = positional.first();
        // An address is stored as it stands. A file must exist now and is stored with its whole
        // path: File.Mdb given in /srv becomes /srv/File.Mdb.
        if (!ServerAddress::isServer(path)) {
            const QFileInfo info(path);
            if (!info.isFile()) {
                std::cerr << "dossiva-db: " << qPrintable(path) << " is not a file; the setting is left as it was\n";
                return Failed;
            }
            path = info.absoluteFilePath();
        }
        if (!Settings::write(app, QStringLiteral("Data"), QStringLiteral("Path"), path)) {
            std::cerr << "dossiva-db: the settings could not be written\n";
            return Failed;
        }
        std::cout << "The program opens " << qPrintable(path) << " at its next start\n";
        return Done;
    }
    // Settles all uses of --server in one place. Below this line server is false and file comes
    // from the positional arguments alone.
    if (server)
        return command == QLatin1String("init") && positional.isEmpty() ? init(file, user, generate, app, true)
                                                                         : usage();
    const bool one = positional.size() == 1;
    const bool two = positional.size() == 2;
    if (!positional.isEmpty())
        file = positional.first();
    // value(1) gives an empty string when there is no second argument; at() would be out of range.
    const QString second = positional.value(1);
    // Each command demands its exact number of arguments. A wrong number matches none of the tests
    // and ends in the usage text, as an unknown command does.
    if (command == QLatin1String("init") && one)
        return init(file, user, generate, app, false);
    if (command == QLatin1String("sql") && one)
        return runSql(file, app);
    // Refused here, before either command opens anything; both would otherwise go on with the
    // file's database password, which a server login does not use.
    if ((command == QLatin1String("read-documents") || command == QLatin1String("search"))
        && ServerAddress::isServer(file)) {
        std::cerr << "dossiva-db: " << qPrintable(command)
                  << " works on a register file; a register on a database server keeps no documents' text\n";
        return Failed;
    }
    if (command == QLatin1String("read-documents") && one)
        return readDocuments(file, all, app);
    // A text of spaces alone counts as none, because search() trims it and would look for nothing.
    if (command == QLatin1String("search") && two && !second.trimmed().isEmpty())
        return search(file, second, documents, app);
    if (command == QLatin1String("convert") && one)
        return convert(file, app);
    // The file to re-key is named by --rekey. A positional argument is therefore a mistake, and is
    // refused before the password is asked for.
    if (command == QLatin1String("set-password") && file.isEmpty())
        return setPassword(rekey, app);
    if (command == QLatin1String("backup") && two)
        return backupCommand(file, second, app);
    if (command == QLatin1String("verify") && one)
        return verifyCommand(file, app);
    if (command == QLatin1String("restore") && two)
        return restoreCommand(file, second, app);
    if (command == QLatin1String("upgrade") && one)
        return upgradeCommand(file, app);
    return usage();
}
