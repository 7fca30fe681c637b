#pragma once

#include "data/Database.h"

#include <QString>

// The register in use: AppState.DatabasePath keyed with AppState.ConnectString, acting as
// AppState.CurrentOperator on this computer. The first open of a path remembers the file's
// identity; once another file stands there (a backup restored), every open fails with
// Kind::Replaced until the program starts anew.
Database openRegister();
// The identity remembered for the register in use (empty before its first open).
QByteArray registerIdentity();
// Forgets the remembered identity (tests).
void forgetRegister();

// The program folder: the folder that holds the executable.
QString programFolder();
// The local register: "Data/File.Mdb" in the program folder, or in the user's data folder
// when installed (Places).
QString localDatabasePath();

// Chooses the register: `path`, else the stored Data/Path; when it cannot be opened as a
// file, warns and falls back to the local register. Stores the choice as Data/Path.
void ResolveDatabasePath(const QString &path);

// A short Chinese sentence for a register failure, for the windows' messages.
QString describe(const DatabaseError &error);
