#pragma once

#include <QString>

// Where Dossiva keeps its files, found from the executable's folder.
//
// A program folder of its own (the build's `program` folder, or a copy of it) holds
// everything beside the executable: Data/File.Mdb, File/, File.Kbr, Readme.txt.
//
// An installed program has its executable in <prefix>/bin and its own files in
// <prefix>/share/dossiva; that folder beside the bin folder is what marks it installed.
// It never writes there: the local register and its File/ folder live in
// $XDG_DATA_HOME/Dossiva, the scanning helper in <prefix>/libexec/dossiva.
namespace Places {

bool installed();

// Tips and read-me.
QString programFiles();
// Holds Data/File.Mdb and File/.
QString userData();
// The working folder of associated files and the scans' first folder: userData() + "/File".
QString fileFolder();
// The folder of the scanning helper.
QString helpers();

// AppState.AppFolder, with its separator: the folder the program was started in, as the
// read-me has always been looked for there; for an installed program, its own files.
QString appFolder();

// Creates an installed program's user data folders, the top one readable by the user alone.
// False when they cannot be made. Nothing to do for a program folder of its own.
bool prepareUserData();

// Tests: take `folder` as the executable's folder (empty: the real one again).
void setExecutableFolder(const QString &folder);

} // namespace Places
