// One instance working on a shared register, through the register functions the windows call.
//
//   load_worker mix <register> <password> <worker> <actions> <seed> <landed-log> <busy-ms>
//       a random mix of the windows' actions; prints one line of figures at the end.
//   load_worker rename|remove|modify <register> <password>
//       one large write; prints "ready" once the register is open and "done" after commit.
//
// Exit code 0 when every action landed or was refused the way its window would report it.

#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Names the load test shares with its workers.
const QString KeptType = QStringLiteral("常设");
const QString OwnPrefix = QStringLiteral("W");
constexpr int SharedNumbers = 40;
constexpr int SharedTypes = 6;

struct Figures {
    int tried = 0;
    int landed = 0;
    int duplicate = 0;
    int busy = 0;
    int constraint = 0;
    int idle = 0; // nothing to act on: no record or type left to pick, or already gone
};

// What one action came to.
enum class Outcome { Landed, Duplicate, Idle };

Outcome landedIf(bool done)
{
    return done ? Outcome::Landed : Outcome::Duplicate;
}

// The same text in a random letter case, so that instances collide only through the
// register's case-blind rules.
QString randomCase(QRandomGenerator &random, const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += random.bounded(2) ? c.toUpper() : c.toLower();
    return out;
}

QString sharedNumber(QRandomGenerator &random)
{
    return randomCase(random, QStringLiteral("ab-ä-%1").arg(random.bounded(SharedNumbers)));
}

QString sharedType(QRandomGenerator &random)
{
    return randomCase(random, QStringLiteral("类型-ä%1").arg(random.bounded(SharedTypes)));
}

struct Picked {
    QString type;
    QString number;
};

// A record another instance may also touch: never one of the kept type's own records.
std::optional<Picked> pickShared(Database &db, QRandomGenerator &random)
{
    QList<Picked> candidates;
    for (const Repository::TypeRecords &t : Repository::readTree(db))
        for (const QString &number : t.records)
            if (!number.startsWith(OwnPrefix))
                candidates.append({t.type, number});
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.at(random.bounded(int(candidates.size())));
}

std::optional<QString> pickType(Database &db, QRandomGenerator &random, bool keptToo)
{
    QStringList types = ArchiveTypes::names(db);
    if (!keptToo)
        types.removeAll(KeptType);
    if (types.isEmpty())
        return std::nullopt;
    return types.at(random.bounded(int(types.size())));
}

int mix(const QString &path, const QString &connect, int worker, int actions, quint32 seed,
        const QString &landedLog)
{
    QRandomGenerator random(seed);
    QFile log(landedLog);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(landedLog));
        return 2;
    }
    Figures figures;
    int ownNext = 0;

    using Action = std::function<Outcome(Database &)>;
    const QList<QPair<int, Action>> weighted = {
        {25, [&](Database &db) { // a new record with a number others also try
             const auto type = pickType(db, random, true);
             if (!type)
                 return Outcome::Idle;
             const Records::Record r{sharedNumber(random), QStringLiteral("f.bmp"), QStringLiteral("说明"),
                                     QString(), *type};
             return landedIf(Records::insert(db, r) == Records::Write::Done);
         }},
        {15, [&](Database &db) { // a new record of this instance only; logged once it is saved
             const QString number = QStringLiteral("%1%2-%3").arg(OwnPrefix).arg(worker).arg(ownNext++);
             const Records::Record r{number, QString(), QString(), QString(), KeptType};
             if (Records::insert(db, r) != Records::Write::Done)
                 return Outcome::Duplicate;
             log.write((number + QLatin1Char('\n')).toUtf8());
             log.flush();
             return Outcome::Landed;
         }},
        {15, [&](Database &db) { // modify: the old record replaced by one with another number
             const auto picked = pickShared(db, random);
             if (!picked)
                 return Outcome::Idle;
             const auto type = pickType(db, random, true);
             const Records::Record r{sharedNumber(random), QString(), QStringLiteral("改过"), QString(),
                                     type.value_or(picked->type)};
             // Another worker may have deleted or renamed it since it was picked.
             const Records::Write written = Records::replace(db, picked->type, picked->number, r);
             return written == Records::Write::Gone ? Outcome::Idle
                                                    : landedIf(written == Records::Write::Done);
         }},
        {8, [&](Database &db) { return landedIf(ArchiveTypes::add(db, sharedType(random)) == ArchiveTypes::Write::Done); }},
        {8, [&](Database &db) {
             const auto type = pickType(db, random, false);
             if (!type)
                 return Outcome::Idle;
             const ArchiveTypes::Write written = ArchiveTypes::rename(db, *type, sharedType(random));
             return written == ArchiveTypes::Write::Gone ? Outcome::Idle
                                                         : landedIf(written == ArchiveTypes::Write::Done);
         }},
        {4, [&](Database &db) {
             const auto type = pickType(db, random, false);
             if (!type)
                 return Outcome::Idle;
             ArchiveTypes::remove(db, *type);
             return Outcome::Landed;
         }},
        {15, [&](Database &db) {
             Repository::readTree(db);
             return Outcome::Landed;
         }},
        {10, [&](Database &db) {
             const auto picked = pickShared(db, random);
             if (!picked)
                 return Outcome::Idle;
             // Another instance may have taken it away since the tree was read.
             return Repository::deleteRecord(db, picked->type, picked->number) > 0 ? Outcome::Landed
                                                                                  : Outcome::Idle;
         }},
    };
    int total = 0;
    for (const auto &w : weighted)
        total += w.first;

    for (int i = 0; i < actions; ++i) {
        int roll = random.bounded(total);
        const Action *action = nullptr;
        for (const auto &w : weighted) {
            if (roll < w.first) {
                action = &w.second;
                break;
            }
            roll -= w.first;
        }
        ++figures.tried;
        try {
            // As a window does: the register is opened for the one action and closed after it.
            Database db = Database::open(path, connect);
            switch ((*action)(db)) {
            case Outcome::Landed:
                ++figures.landed;
                break;
            case Outcome::Duplicate:
                ++figures.duplicate; // the window's "already exists"
                break;
            case Outcome::Idle:
                ++figures.idle;
                break;
            }
        } catch (const DatabaseError &error) {
            switch (error.kind()) {
            case DatabaseError::Kind::Busy:
                ++figures.busy;
                break;
            case DatabaseError::Kind::Constraint:
                ++figures.constraint; // the record's type went away before the commit
                break;
            case DatabaseError::Kind::Duplicate:
                ++figures.duplicate;
                break;
            default:
                std::fprintf(stderr, "worker %d: unexpected failure %d: %s\n", worker,
                             int(error.kind()), qPrintable(error.detail()));
                return 2;
            }
        }
    }
    std::printf("tried %d landed %d duplicate %d busy %d constraint %d idle %d\n", figures.tried,
                figures.landed, figures.duplicate, figures.busy, figures.constraint, figures.idle);
    return 0;
}

int largeWrite(const QString &mode, const QString &path, const QString &connect)
{
    Database db = Database::open(path, connect);
    std::printf("ready\n");
    std::fflush(stdout);
    if (mode == QLatin1String("rename")) {
        if (ArchiveTypes::rename(db, QStringLiteral("大类"), QStringLiteral("新类")) != ArchiveTypes::Write::Done)
            return 3;
    } else if (mode == QLatin1String("remove")) {
        ArchiveTypes::remove(db, QStringLiteral("大类"));
    } else if (mode == QLatin1String("modify")) {
        const Records::Record r{QStringLiteral("改-1"), QStringLiteral("新.bmp"), QString(), QString(),
                                QStringLiteral("大类")};
        if (Records::replace(db, QStringLiteral("大类"), QStringLiteral("N-50000"), r) != Records::Write::Done)
            return 3;
    } else {
        return 2;
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

// A register file's database password, or a server register's whole login (";UID=...").
QString connectFor(const QString &given)
{
    return given.startsWith(QLatin1String(";UID=")) ? given : ConnectString::make(given);
}

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    try {
        if (args.size() == 8 && args[0] == QLatin1String("mix")) {
            Database::setBusyTimeout(args[7].toInt());
            return mix(args[1], connectFor(args[2]), args[3].toInt(), args[4].toInt(),
                       args[5].toUInt(), args[6]);
        }
        if (args.size() == 3)
            return largeWrite(args[0], args[1], connectFor(args[2]));
    } catch (const DatabaseError &error) {
        std::fprintf(stderr, "failure %d: %s\n", int(error.kind()), qPrintable(error.detail()));
        return 4;
    }
    std::fprintf(stderr, "usage: load_worker mix <register> <password> <worker> <actions> <seed> <log> <busy-ms>\n"
                         "       load_worker rename|remove|modify <register> <password>\n");
    return 2;
}
