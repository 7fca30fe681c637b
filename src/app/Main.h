#pragma once

// The program entry: the single-instance hand-over, the connect string, the login window.
// Gives the process's exit code.
int Main(int argc, char **argv);
