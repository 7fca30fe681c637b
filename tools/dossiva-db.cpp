// dossiva-db: creates a new register, and sets the database password of an installation.
//
//   dossiva-db init FILE [--user NAME] [--generate] [--app NAME]
//   dossiva-db set-password [--rekey FILE] [--app NAME]
//   dossiva-db sql FILE [--app NAME]
//
// Passwords never come from the command line: an account password is read from the first
// line of standard input when that is not a terminal (else, or with --generate, generated
// and printed once); a new database password always from standard input.

#include "accounts/Password.h"
#include "app/Settings.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::cerr << "usage: dossiva-db init FILE [--user NAME] [--generate] [--app NAME]\n"
                 "       dossiva-db set-password [--rekey FILE] [--app NAME]\n"
                 "       dossiva-db sql FILE [--app NAME]\n"
                 "  init          creates a new register keyed with the database password setting;\n"
                 "                the account password is read from standard input, or generated\n"
                 "                (always with --generate) and printed once\n"
                 "  set-password  reads a new database password from standard input and stores it;\n"
                 "                with --rekey, FILE is re-keyed to it first\n"
                 "  sql           runs the statements on standard input against FILE in one\n"
                 "                transaction, with the register's own text comparison\n"
                 "  --app NAME    the program's settings name (default: dossiva)\n";
    return 2;
}

QString firstLineOfStdin()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int init(const QString &file, const QString &user, bool generate, const QString &app)
{
    const QString name = user.trimmed();
    if (name.isEmpty() || name.size() > 5 || name.contains(QLatin1Char('\''))) {
        std::cerr << "dossiva-db: the user name must have 1 to 5 characters and no apostrophe\n";
        return 2;
    }
    if (QFileInfo::exists(file)) {
        std::cerr << "dossiva-db: " << qPrintable(file) << " exists; it is left as it is\n";
        return 1;
    }

    const bool fromStdin = !generate && !isatty(STDIN_FILENO);
    QString password = fromStdin ? firstLineOfStdin().trimmed() : GeneratePassword();
    if (password.size() > 20) {
        std::cerr << "dossiva-db: the account password has more than 20 characters\n";
        return 2;
    }

    const QString databasePassword = Settings::read(app, QStringLiteral("Data"),
                                                    QStringLiteral("DatabasePassword"),
                                                    QLatin1String(Settings::DatabasePassword.defaultValue));
    try {
        Schema::createRegister(file, databasePassword, name, ScramblePassword(password));
    } catch (const DatabaseError &error) {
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

int setPassword(const QString &rekeyFile, const QString &app)
{
    const QString password = firstLineOfStdin();
    if (password.isEmpty()) {
        std::cerr << "dossiva-db: no password on standard input\n";
        return 2;
    }
    if (!rekeyFile.isEmpty()) {
        const QString current = Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                                               QLatin1String(Settings::DatabasePassword.defaultValue));
        try {
            Database db = Database::open(rekeyFile, ConnectString::make(current));
            const QByteArray utf8 = password.toUtf8();
            if (sqlite3_rekey(db.handle(), utf8.constData(), int(utf8.size())) != SQLITE_OK) {
                std::cerr << "dossiva-db: re-keying failed\n";
                return 1;
            }
        } catch (const DatabaseError &error) {
            std::cerr << "dossiva-db: cannot open " << qPrintable(rekeyFile) << ": "
                      << qPrintable(error.detail()) << "\n";
            return 1;
        }
    }
    if (!Settings::write(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"), password)) {
        std::cerr << "dossiva-db: the settings could not be written\n";
        return 1;
    }
    std::cout << "The database password is stored in the settings of " << qPrintable(app) << "\n";
    return 0;
}

// The register's columns compare with a collation of the program's own, which the plain
// engine tool lacks: statements that write go through here.
int runSql(const QString &file, const QString &app)
{
    const QString password = Settings::read(app, QStringLiteral("Data"), QStringLiteral("DatabasePassword"),
                                            QLatin1String(Settings::DatabasePassword.defaultValue));
    const QString statements = QTextStream(stdin).readAll();
    try {
        Database db = Database::open(file, ConnectString::make(password));
        Transaction transaction(db);
        db.exec(statements);
        transaction.commit();
    } catch (const DatabaseError &error) {
        std::cerr << "dossiva-db: " << qPrintable(error.detail()) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (sodium_init() < 0)
        return 1;
    QStringList args = application.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();

    QString file, user = QStringLiteral("admin"), app = QStringLiteral("dossiva"), rekey;
    bool generate = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--user") && !args.isEmpty())
            user = args.takeFirst();
        else if (arg == QLatin1String("--generate"))
            generate = true;
        else if (arg == QLatin1String("--app") && !args.isEmpty())
            app = args.takeFirst();
        else if (arg == QLatin1String("--rekey") && !args.isEmpty())
            rekey = args.takeFirst();
        else if (!arg.startsWith(QLatin1String("--")) && file.isEmpty())
            file = arg;
        else
            return usage();
    }

    if (command == QLatin1String("init") && !file.isEmpty())
        return init(file, user, generate, app);
    if (command == QLatin1String("sql") && !file.isEmpty())
        return runSql(file, app);
    if (command == QLatin1String("set-password") && file.isEmpty())
        return setPassword(rekey, app);
    return usage();
}
