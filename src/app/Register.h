#pragma once

#include "data/Database.h"

#include <QString>

class QWidget;
struct ServerAddress;

// The register in use: AppState.DatabasePath keyed with AppState.ConnectString, acting as
// AppState.CurrentOperator on this computer. The first open of a file's path remembers the
// file's identity; once another file stands there (a backup restored), every open fails with
// Kind::Replaced until the program starts anew. A server register has no such identity.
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
// A register on a server is never swapped for another: one that does not answer is said
// so, with the offer to try again, and stays the choice.
void ResolveDatabasePath(const QString &path);

// Whether the register in use is on a database server (team mode).
bool onServer();
// Where a server's register shows that it keeps no documents' text (no reading, no search in it).
inline const QString ServerKeepsNoDocumentText =
    QStringLiteral("数据库服务器上的数据库不保存档案文件的文字，不能读取，也不能在其中查询。");
// How the database-path line shows a register: the file's path, or "服务器 host:port/db".
QString registerCaption(const QString &path);
// Tells that the server does not answer and offers to try again; true when it answers.
bool waitForServer(const ServerAddress &address, QWidget *parent = nullptr);

// A short Chinese sentence for a register failure, for the windows' messages.
QString describe(const DatabaseError &error);
