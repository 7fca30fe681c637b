#pragma once

class QApplication;

// The start-up steps once the application object exists: the single-instance hand-over,
// the connect string, an installed program's first run, the login window. False when
// another instance took over or the first run was given up, and this process should end.
bool StartUp();

// The program entry. Gives the process's exit code.
int Main(int argc, char **argv);
