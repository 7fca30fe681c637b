#pragma once

class QWidget;

// The one place each command opens its window. Each subsystem defines its own entries.
namespace Commands {

// After a correct login: the splash screen, then the main window (shell).
void showSplash();
// After another register was put in use: the login to it, modal (accounts). True when one
// of its accounts logged in; the operator and level in force are then that account's.
bool logInToRegisterInUse(QWidget *parent);

// Main window commands.
void openRepository();      // repository: bring to front or open
void openCompanyInfo();     // config
void openOperators();       // accounts
void openArchiveTypes();    // records, modal
void openNetworkDatabase(); // config, modal
void backupNow();           // backup, modal progress
void restoreBackup();       // backup, modal progress
void openAuditTrail();      // audit

// After a correct login: the day's automatic backup, in the background (backup).
void startAutomaticBackup();

// Repository commands.
void openAddRecord();    // records, modal
void openModifyRecord(); // records, modal

// From the add and modify windows: the scanning window, modal.
void openScan(QWidget *parent);

} // namespace Commands
