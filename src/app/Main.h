#pragma once

class QApplication;

// The start-up steps once the application object exists: the single-instance hand-over,
// the connect string, the login window. False when another instance took over and this
// process should end.
bool StartUp();

// The program entry. Gives the process's exit code.
int Main(int argc, char **argv);
