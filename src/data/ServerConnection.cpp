/*
 * Runs statements on a PostgreSQL server through libpq, with a time limit on the waiting, and
 * turns failures into DatabaseError kinds. connect() and connectAddress() gather parameters for
 * open(), which logs in or works out why it could not. After that exec(), run() and commit() each
 * send their text, wait for it in answer() and hand a failed result to fail(), which throws on
 * every path. When answer() gives up it closes the connection and leaves m_conn null, so the
 * object can run nothing more and reusable() answers false.
 */
#include "data/ServerConnection.h"

#include "data/Guard.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <poll.h>

namespace {

// A server that takes longer than this to admit us counts as not answering.
constexpr int ConnectTimeoutMs = 5000;

using Parameters = QList<QPair<QByteArray, QByteArray>>;

// Order counts: libpq takes the last value of a repeated keyword, so a later entry overrides an
// earlier one, or the same setting inside an address given as dbname. An empty value sets nothing.
void add(Parameters &parameters, const char *keyword, const QByteArray &value)
{
    parameters.append(qMakePair(QByteArray(keyword), value));
}

QString connectionMessage(PGconn *conn)
{
    return conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("out of memory");
}

// The server quotes a failed statement back, an operator's password verifier with it (the
// hashed form, yet what a login is checked against): it goes no further than here.
QString withoutVerifiers(QString message)
{
    // The match stops at a quote or a space, so the rest of the message stays readable: PASSWORD
    // 'SCRAM-SHA-256$4096:ab' becomes PASSWORD 'SCRAM-SHA-256$…'.
    static const QRegularExpression scram(QStringLiteral(R"(SCRAM-SHA-256\$[^\s'"]*)"));
    static const QRegularExpression md5(QStringLiteral(R"(\bmd5[0-9a-f]{32}\b)"));
    return message.replace(scram, QStringLiteral("SCRAM-SHA-256$…")).replace(md5, QStringLiteral("md5…"));
}

// The SQLSTATE a failed login carries (the connection reports them by code, not by text).
QString loginState(const QString &message)
{
    // The code must end a line after a colon and spaces: "failed: FATAL:  28P01" gives 28P01. An
    // empty answer means that no server reply with a code was found, which open() reads as a
    // failure before or outside the server's own login check.
    static const QRegularExpression state(QStringLiteral(R"(:\s+([0-9A-Z]{5})\s*$)"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = state.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Drives an asynchronous connect, so that a silent host costs the time limit, not minutes.
PGconn *connectWithin(const Parameters &parameters, int timeoutMs)
{
    // These arrays hold bare pointers into the byte arrays of the parameters, which therefore have
    // to outlive the start call. libpq finds the end by the null keyword.
    std::vector<const char *> keywords, values;
    for (const auto &[keyword, value] : parameters) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument lets the first dbname be a whole address, which libpq then takes apart; a
    // second dbname is a plain database name.
    PGconn *conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn)
        return nullptr;
    // Errors of the login now carry the SQLSTATE in place of the text, whatever language the
    // server speaks. loginState() depends on it.
    PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    if (PQstatus(conn) == CONNECTION_BAD)
        return conn;
    QElapsedTimer clock;
    clock.start();
    // libpq wants the first wait to be for writing, as if PQconnectPoll() had just asked for that.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // The clock runs over the whole connect, not each step, so a server that answers in small
        // pieces cannot stretch the limit.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            PQfinish(conn);
            return nullptr;
        }
        // The socket is asked for anew in each round, since libpq may open another one when it
        // moves on to the next address of a host.
        pollfd fd{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (fd.fd < 0)
            break;
        const int ready = ::poll(&fd, 1, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        // A wait that ran out goes back to the check of the remaining time, which closes the
        // connection and returns null.
        if (ready == 0)
            continue;
        state = PQconnectPoll(conn);
    }
    // The connection may have failed or be unfinished here. The caller checks PQstatus() and has
    // to call PQfinish() on it; null means no connection object or no answer in time.
    return conn;
}

bool isLocalHost(const QString &host)
{
    ServerAddress address;
    address.host = host;
    return address.isLocal();
}

} // namespace

// ---- ServerResult ----

ServerResult::ServerResult(pg_result *result) : m_result(result) {}

// The source is left with null, so that the result is cleared once. A null result reads as no
// rows, no columns and null in every field.
ServerResult::ServerResult(ServerResult &&other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}

ServerResult &ServerResult::operator=(ServerResult &&other) noexcept
{
    if (this != &other) {
        // The result held so far is released before the new one is taken over; the check for
        // self-assignment keeps it from clearing the very result it is to keep.
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

ServerResult::~ServerResult()
{
    PQclear(m_result);
}

int ServerResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int ServerResult::columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

bool ServerResult::isNull(int row, int column) const
{
    // A column outside the result counts as null instead of reaching libpq, so text() gives an
    // empty string for it.
    return !m_result || column < 0 || column >= columns() || PQgetisnull(m_result, row, column);
}

QString ServerResult::text(int row, int column) const
{
    return QString::fromUtf8(utf8(row, column));
}

QByteArrayView ServerResult::utf8(int row, int column) const
{
    if (isNull(row, column))
        return {};
    // The view points into the result and holds only as long as that is not cleared; text() makes
    // a copy.
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

int ServerResult::affected() const
{
    // The count comes as text: "3" after an update of three rows, and an empty string, read as 0,
    // after a statement that counts none. A SELECT reports the rows it returned.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : 0;
}

// ---- ServerConnection ----

std::unique_ptr<ServerConnection> ServerConnection::open(const Parameters &given, const QString &host,
                                                         bool requireTls)
{
    Parameters parameters = given;
    add(parameters, "application_name", "Dossiva");
    add(parameters, "client_encoding", "UTF8");
    // libpq would prefer GSSAPI encryption to TLS whatever sslmode says, and the certificate check
    // below would then not take place.
    add(parameters, "gssencmode", "disable");
    const bool tls = requireTls || !isLocalHost(host);
    // Added after the caller's parameters, so it overrides a weaker sslmode in the address. For a
    // local host without requireTls the address or libpq's default decides.
    if (tls)
        add(parameters, "sslmode", "verify-full");

    PGconn *conn = connectWithin(parameters, ConnectTimeoutMs);
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        // Logged in, the full error texts are wanted again: fail() takes the SQLSTATE from a field
        // of the result, not from the message.
        PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
        // Statements are sent and waited for within a time limit (answer()).
        PQsetnonblocking(conn, 1);
        // The server's notices (a session ended by its administrator) reach the caller as
        // errors of the statement that meets them, not on standard error.
        PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
        return std::unique_ptr<ServerConnection>(new ServerConnection(conn));
    }

    using Kind = DatabaseError::Kind;
    // Message, code and password state are all read from the connection, so they are taken before
    // PQfinish() frees it.
    const QString message = connectionMessage(conn);
    const QString state = loginState(message);
    const bool neededPassword = conn && (PQconnectionNeedsPassword(conn) || PQconnectionUsedPassword(conn));
    PQfinish(conn);
    if (!conn)
        throw DatabaseError(Kind::Unreachable, QStringLiteral("no answer within the time limit"));
    // Without a code, a password that was asked for or used still points to the login: libpq
    // itself stops when the server wants a password and has been given none.
    if (state == QLatin1String("28P01") || (state.isEmpty() && neededPassword))
        throw DatabaseError(Kind::WrongPassword, message);
    if (state == QLatin1String("53300"))
        throw DatabaseError(Kind::Busy, message);
    if (state == QLatin1String("57P03"))
        throw DatabaseError(Kind::Unreachable, message);
    // Any other code is the server's own refusal, such as an unknown database. Below this point no
    // server has given a reason, so the network or the certificate remains.
    if (!state.isEmpty())
        throw DatabaseError(Kind::Refused, message);
    if (tls) {
        // Whether it is the certificate: the same server over TLS without verification, and
        // without a password, so that nothing is given away to whoever answers.
        Parameters probe;
        for (const auto &parameter : parameters)
            if (parameter.first != "sslmode" && parameter.first != "password")
                probe.append(parameter);
        add(probe, "sslmode", "require");
        // With a root certificate at hand "require" verifies as well: none is there.
        add(probe, "sslrootcert", "/dev/null/none");
        // Without one given, libpq would send a password of the environment or the password
        // file: a stand-in that is nobody's goes instead.
        add(probe, "password", "-");
        PGconn *unverified = connectWithin(probe, ConnectTimeoutMs);
        // Getting in, being asked for a password and being turned away with a code all show that
        // the server can be reached over TLS, so it was the verification that failed.
        const bool reached = unverified
                             && (PQstatus(unverified) == CONNECTION_OK || PQconnectionNeedsPassword(unverified)
                                 || !loginState(connectionMessage(unverified)).isEmpty());
        PQfinish(unverified);
        if (reached)
            throw DatabaseError(Kind::Certificate, message);
    }
    throw DatabaseError(Kind::Unreachable, message);
}

std::unique_ptr<ServerConnection> ServerConnection::connect(const ServerAddress &address, const QString &user,
                                                            const QString &password, bool requireTls)
{
    Parameters parameters;
    // The address goes in first, as the dbname that libpq expands; user and password follow as
    // separate values and need no escaping inside it.
    add(parameters, "dbname", address.text().toUtf8());
    add(parameters, "user", user.toUtf8());
    add(parameters, "password", password.toUtf8());
    // The program's statements quote texts the standard way (a backslash is a character).
    add(parameters, "options", "-c search_path=dossiva,pg_catalog -c standard_conforming_strings=on");
    return open(parameters, address.host, requireTls);
}

namespace {

QString addressPart(const QString &libpqAddress, const char *keyword)
{
    // An option the address leaves out has no value in the list, and the answer is then an empty
    // string. An address libpq cannot parse throws as Refused.
    QString value;
    char *error = nullptr;
    if (PQconninfoOption *options = PQconninfoParse(libpqAddress.toUtf8().constData(), &error)) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, keyword) == 0 && o->val)
                value = QString::fromUtf8(o->val);
        PQconninfoFree(options);
        return value;
    }
    // The text is copied before libpq's buffer is freed; error can be null when libpq had no
    // memory for a message.
    const QString detail = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("bad address");
    PQfreemem(error);
    throw DatabaseError(DatabaseError::Kind::Refused, detail);
}

} // namespace

QString ServerConnection::databaseOf(const QString &libpqAddress)
{
    return addressPart(libpqAddress, "dbname");
}

std::unique_ptr<ServerConnection> ServerConnection::connectAddress(const QString &libpqAddress,
                                                                   const QString &password, const QString &database)
{
    const QString host = addressPart(libpqAddress, "host");
    Parameters parameters;
    add(parameters, "dbname", libpqAddress.toUtf8());
    // As the second dbname this replaces the database named in the address, while host, port and
    // the other settings of the address stay.
    if (!database.isEmpty())
        add(parameters, "dbname", database.toUtf8());
    if (!password.isEmpty())
        add(parameters, "password", password.toUtf8());
    // Several hosts or a socket folder: the first decides; a socket is this machine.
    return open(parameters, host.section(QLatin1Char(','), 0, 0), false);
}

bool ServerConnection::answers(const ServerAddress &address)
{
    const QByteArray uri = address.text().toUtf8();
    // libpq counts this limit in whole seconds: 5000 ms becomes "5".
    const QByteArray timeout = QByteArray::number(ConnectTimeoutMs / 1000);
    const char *keywords[] = {"dbname", "connect_timeout", "gssencmode", nullptr};
    const char *values[] = {uri.constData(), timeout.constData(), "disable", nullptr};
    const PGPing ping = PQpingParams(keywords, values, 1);
    // A server that is up but turns connections away, as while starting, counts as answering. No
    // login is needed for this.
    return ping == PQPING_OK || ping == PQPING_REJECT;
}

ServerConnection::~ServerConnection()
{
    PQfinish(m_conn);
}

// Takes over the result and clears it before throwing, so callers must not touch it afterwards.
// With a null result the message comes from the connection and there is no SQLSTATE to sort by.
void ServerConnection::fail(pg_result *result, const QString &what, bool committing)
{
    using Kind = DatabaseError::Kind;
    const QString message =
        what + QStringLiteral(": ")
        + withoutVerifiers(QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn)).trimmed());
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    PQclear(result);
    // A lost connection is checked first, whatever the code. During a commit the server may have
    // finished the transaction before the line broke, so the outcome is reported as unknown and
    // not as a plain disconnect.
    if (PQstatus(m_conn) == CONNECTION_BAD || state.startsWith("08") || state == "57P01" || state == "57P02")
        throw DatabaseError(committing ? Kind::OutcomeUnknown : Kind::Disconnected, message);
    // The exact code has to come before the test for its whole class: 23505 would otherwise be
    // reported as Constraint.
    if (state == "23505" || state == "42710")
        throw DatabaseError(Kind::Duplicate, message);
    if (state.startsWith("23"))
        throw DatabaseError(Kind::Constraint, message);
    // A lock not granted in time, a deadlock and a serialization failure are clashes with other
    // sessions, so they share Busy.
    if (state == "55P03" || state == "40P01" || state == "40001")
        throw DatabaseError(Kind::Busy, message);
    if (state == "57014")
        throw DatabaseError(Kind::TimedOut, message);
    if (state == "42501")
        throw DatabaseError(Kind::NotPermitted, message);
    // A standby, or a database or role set to read-only transactions.
    if (state == "25006")
        throw DatabaseError(Kind::ReadOnly, message);
    if (state == "42P01" || state == "42703" || state == "3F000" || state == "42883")
        throw DatabaseError(Kind::NotARegister, message);
    if (state.startsWith("53") || state.startsWith("58"))
        throw DatabaseError(Kind::Io, message);
    throw DatabaseError(Kind::Other, message);
}

// Waits for everything a query sent just before brings back, and leaves the connection free for
// the next one. The caller owns the returned result, which may be null; commit() sets committing
// so that a lost connection is told apart.
PGresult *ServerConnection::answer(const QString &what, bool committing)
{
    // As the blocking call would: the last result, or the first error among them.
    PGresult *kept = nullptr;
    const auto keep = [&kept](PGresult *result) {
        const ExecStatusType status = kept ? PQresultStatus(kept) : PGRES_COMMAND_OK;
        // Once an error is kept, later results are dropped: success, error, success gives the
        // error, while two successes give the second. Nothing kept yet counts as success.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
            PQclear(result);
            return;
        }
        PQclear(kept);
        kept = result;
    };
    const auto giveUp = [&](const QString &why) {
        PQclear(kept);
        PQfinish(m_conn);
        // Null keeps the destructor from finishing the connection twice, and libpq's calls treat a
        // null connection as a bad one.
        m_conn = nullptr;
        throw DatabaseError(committing ? DatabaseError::Kind::OutcomeUnknown : DatabaseError::Kind::Disconnected,
                            what + QStringLiteral(": ") + why);
    };
    QElapsedTimer clock;
    clock.start();
    // One limit covers sending and all results together; the clock is not restarted when part of
    // the answer arrives.
    const int limit = Guard::timeLimit();
    for (;;) {
        const int unsent = PQflush(m_conn);
        if (unsent < 0)
            break;
        if (unsent == 0) {
            bool done = false;
            // PQgetResult() would block while the answer is incomplete, so it is called only when
            // PQisBusy() says no. Its null marks the end of the query, without which the next send
            // would be refused.
            while (!PQisBusy(m_conn)) {
                PGresult *result = PQgetResult(m_conn);
                if (!result) {
                    done = true;
                    break;
                }
                keep(result);
            }
            if (done)
                return kept;
        }
        const qint64 left = limit - clock.elapsed();
        // Input is watched even while sending, because a server stuck on its own output may read
        // no more until it is drained. Writability is asked for only with data left to send; a
        // socket is nearly always writable, and the loop would spin.
        pollfd fd{PQsocket(m_conn), short(POLLIN | (unsent ? POLLOUT : 0)), 0};
        const int ready = left > 0 && fd.fd >= 0 ? ::poll(&fd, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // No answer in time: the connection goes, and with it whatever the server had
            // not committed.
            giveUp(QStringLiteral("no answer from the server within the time limit"));
        }
        if ((fd.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(m_conn))
            break;
    }
    // Broken: libpq has its error as a result (with the connection marked bad, it waits for nothing).
    if (PQstatus(m_conn) != CONNECTION_BAD)
        giveUp(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    // This ends with null since the connection is bad. If no result was kept, the callers treat
    // the null as a fatal error and fail() reports the lost connection.
    while (PGresult *result = PQgetResult(m_conn))
        keep(result);
    return kept;
}

// Takes one statement with its marks already in the $1 form. The values go as text and the server
// works out their types from the statement.
ServerResult ServerConnection::exec(const QString &translatedSql, const QStringList &values)
{
    // Owns the bytes that the pointers refer to, so it has to live until the statement has been
    // handed to libpq. A null QString arrives as an empty text, not as SQL NULL.
    std::vector<QByteArray> utf8;
    utf8.reserve(values.size());
    std::vector<const char *> pointers;
    pointers.reserve(values.size());
    for (const QString &value : values) {
        // Values travel as C strings and the server's texts hold no zero character: such a
        // value would be stored cut short at it.
        if (value.contains(QChar(0)))
            throw DatabaseError(DatabaseError::Kind::Constraint,
                                QStringLiteral("statement: a value holds a zero character, which the server cannot store"));
        utf8.push_back(value.toUtf8());
        pointers.push_back(utf8.back().constData());
    }
    if (!PQsendQueryParams(m_conn, translatedSql.toUtf8().constData(), int(pointers.size()), nullptr,
                           pointers.data(), nullptr, nullptr, 0))
        fail(nullptr, QStringLiteral("statement"));
    PGresult *result = answer(QStringLiteral("statement"));
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, QStringLiteral("statement"));
    // From here the result is owned by rows and is cleared with it, so no PQclear() is needed.
    ServerResult rows(result);
    m_lastAffected = rows.affected();
    return rows;
}

void ServerConnection::run(const QString &sql)
{
    // Unlike exec(), this form accepts several statements in one text but no bound values. Only
    // success or the first error is reported; rows are discarded.
    if (!PQsendQuery(m_conn, sql.toUtf8().constData()))
        fail(nullptr, QStringLiteral("statements"));
    PGresult *result = answer(QStringLiteral("statements"));
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, QStringLiteral("statements"));
    PQclear(result);
}

void ServerConnection::commit()
{
    if (!PQsendQuery(m_conn, "COMMIT"))
        fail(nullptr, QStringLiteral("commit"), true);
    PGresult *result = answer(QStringLiteral("commit"), true);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // Rows are no valid answer to COMMIT, so only a plain command result passes.
    if (status != PGRES_COMMAND_OK)
        fail(result, QStringLiteral("commit"), true);
    // A COMMIT of a transaction the server had already failed answers ROLLBACK.
    const bool rolledBack = qstrcmp(PQcmdStatus(result), "ROLLBACK") == 0;
    PQclear(result);
    if (rolledBack)
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("commit: the server rolled the transaction back"));
}

bool ServerConnection::reusable()
{
    // An open or failed transaction rules the connection out, for the next user would inherit it.
    // A null m_conn has a bad status and ends here too.
    if (PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    // Between actions the server has nothing to say: a session it ended has said so and
    // closed the socket, which is then readable.
    pollfd fd{PQsocket(m_conn), POLLIN, 0};
    // The zero timeout only looks and does not wait. Anything but "nothing there", a poll error
    // included, makes the connection unfit.
    if (fd.fd < 0 || ::poll(&fd, 1, 0) != 0)
        return false;
    return true;
}

bool ServerConnection::inTransaction() const
{
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    // A failed transaction still counts, because the server keeps it open until it is ended. A
    // broken connection has an unknown status and counts as none.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

QString ServerConnection::passwordVerifier(const QString &user, const QString &password)
{
    // The verifier is computed on this side, so the plain password need not be sent in a
    // statement. Naming the method spares libpq from asking the server which one it uses.
    char *verifier = PQencryptPasswordConn(m_conn, password.toUtf8().constData(), user.toUtf8().constData(),
                                           "scram-sha-256");
    if (!verifier)
        throw DatabaseError(DatabaseError::Kind::Other, connectionMessage(m_conn));
    const QString text = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return text;
}

void ServerConnection::setLockTimeout(int milliseconds)
{
    // Asking for the value already in force costs no round trip.
    if (milliseconds == m_lockTimeoutMs)
        return;
    // The false makes the setting last for the session and not just the transaction. It runs
    // through exec(), so it also replaces m_lastAffected.
    exec(QStringLiteral("SELECT pg_catalog.set_config('lock_timeout', $1, false)"),
         {QString::number(milliseconds)});
    // Remembered only after the server took it: a throw above leaves the old value, and the next
    // call tries again.
    m_lockTimeoutMs = milliseconds;
}

// Rewrites marks and row names in one pass: "a?" = ? AND rowid = ? becomes "a?" = $1 AND ctid =
// $2. Quoted parts are copied whole, so a question mark or rowid inside them stays. Comments are
// not recognised as such.
QString ServerConnection::translate(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    int next = 1;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text or name, doubled quotes inside, copied as it stands.
            const qsizetype start = i++;
            while (i < sql.size()) {
                // A doubled quote is part of the text and both characters are skipped; a single
                // one ends it. In 'it''s' the scan stops at the last quote, and i stays on it for
                // the loop to step over.
                if (sql[i] == c) {
                    if (i + 1 < sql.size() && sql[i + 1] == c)
                        ++i;
                    else
                        break;
                }
                ++i;
            }
            out += QStringView(sql).mid(start, i - start + 1);
        } else if (c == QLatin1Char('?')) {
            qsizetype j = i + 1;
            while (j < sql.size() && sql[j].isDigit())
                ++j;
            out += QLatin1Char('$');
            // A numbered mark keeps its number, ?2 becoming $2, and does not advance the count for
            // the bare ones.
            if (j > i + 1) {
                out += QStringView(sql).mid(i + 1, j - i - 1);
                i = j - 1;
            } else {
                out += QString::number(next++);
            }
        } else if ((c == QLatin1Char('r') || c == QLatin1Char('R'))
                   && QStringView(sql).mid(i, 5).compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0
                   && (i == 0 || !(sql[i - 1].isLetterOrNumber() || sql[i - 1] == QLatin1Char('_')))
                   && (i + 5 >= sql.size() || !(sql[i + 5].isLetterOrNumber() || sql[i + 5] == QLatin1Char('_')))) {
            // The neighbours were checked so that a longer name such as rowid2 or my_rowid is left
            // alone. The step of 4, with the loop's own 1, passes the five letters.
            out += QLatin1String("ctid");
            i += 4;
        } else {
            out += c;
        }
    }
    return out;
}
