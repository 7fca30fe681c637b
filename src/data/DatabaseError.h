#pragma once

#include <QString>

#include <stdexcept>

// A failure of the register, as a value the window can report. Never carries a password.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        Missing,       // no file at the path
        NotAFile,      // the path names a folder or something else that is not a file
        WrongPassword, // the file cannot be read with this password (or is not a register at all)
        NotARegister,  // readable, but not a Dossiva register (plain SQLite, tables or columns missing)
        Busy,          // another instance holds the file longer than the busy timeout
        ReadOnly,      // the file or its folder cannot be written
        Duplicate,     // a unique rule of the register refused the write
        Constraint,    // another rule of the register refused the write
        Io,            // the medium failed
        Foreign,       // the file holds what is not the register's own: another table, a view, a
                       // trigger, a changed definition; or a statement was refused as not ours
        TimedOut,      // a statement ran past its time and was stopped
        Replaced,      // another file (a restored backup) stands at the path since this was read
        Unreachable,   // no database server answers at the address
        Refused,       // the server answers but admits no connection (its rules, no such database)
        Certificate,   // the server's certificate could not be verified: nothing was sent to it
        Disconnected,  // the connection to the server broke before the write was committed
        OutcomeUnknown, // the connection broke while the server committed: the write may stand
        NotPermitted,  // the server refused the statement to this operator
        Other,
    };

    DatabaseError(Kind kind, const QString &detail);

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};
