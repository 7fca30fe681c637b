#pragma once

#include <QString>
#include <QStringList>

// The per-user settings store: a text addressed by application, section and key.
// Two application names are used: the executable's name for almost everything, and
// "Dossiva" for the main window's four geometry keys.
namespace Settings {

QString executableApp();            // the executable's file name without extension
inline const QString TitleApp = QStringLiteral("Dossiva");

// One known value: where it lives and what it reads as when never stored.
struct Key {
    bool titleApp; // true: under "Dossiva"; false: under the executable's name
    const char *section;
    const char *key;
    const char *defaultValue;

    QString application() const { return titleApp ? TitleApp : executableApp(); }
};

// Every value the program keeps, with its default.
inline constexpr Key MainLeft{true, "Settings", "MainLeft", "1000"};
inline constexpr Key MainTop{true, "Settings", "MainTop", "1000"};
inline constexpr Key MainWidth{true, "Settings", "MainWidth", "6500"};
inline constexpr Key MainHeight{true, "Settings", "MainHeight", "6500"};
inline constexpr Key Split{false, "Config", "Split", ""};
inline constexpr Key LastAssociatedFile{false, "Config", "Add", ""};
inline constexpr Key ShowTipsAtStartup{false, "Options", "Show Tips at Startup", "1"};
inline constexpr Key DatabasePath{false, "Data", "Path", ""};
inline constexpr Key DatabasePassword{false, "Data", "DatabasePassword", "kqzpwvtrxmb"};
// The network database window's registers recently in use, newest first (a list).
inline constexpr Key RecentRegisters{false, "Recent", "Registers", ""};
// Seals the page keys kept across runs (KeyCache): kept beside the password, never shown.
inline constexpr Key PageKeySecret{false, "Data", "PageKeySecret", ""};
// Backups: the folder last chosen for a backup; the folder of the automatic backups (empty:
// "Backup" in the program's data folder) and how many of them are kept, the newest of each
// of the last days and of the last weeks that have one (both 0: no automatic backups).
inline constexpr Key BackupFolder{false, "Backup", "Folder", ""};
inline constexpr Key AutomaticBackupFolder{false, "Backup", "AutoFolder", ""};
inline constexpr Key KeepDailyBackups{false, "Backup", "KeepDaily", "7"};
inline constexpr Key KeepWeeklyBackups{false, "Backup", "KeepWeekly", "4"};
// The operator last logged in to a server register on this computer (no password is kept).
inline constexpr Key ServerOperator{false, "Data", "Operator", ""};

// Window positions: section per window, keys "Left" and "Top", default 0.
inline const QString PositionLeft = QStringLiteral("Left");
inline const QString PositionTop = QStringLiteral("Top");

QString read(const QString &application, const QString &section, const QString &key,
             const QString &defaultValue = QString());
// False when the store could not be written.
bool write(const QString &application, const QString &section, const QString &key,
           const QString &text);

QString read(const Key &key);
bool write(const Key &key, const QString &text);
// False while the key reads as its default because nothing was ever stored.
bool isStored(const Key &key);

// A value that holds a list of texts; never stored reads as an empty list.
QStringList readList(const Key &key);
bool writeList(const Key &key, const QStringList &texts);

// A text read as a number the lenient way: its leading number; empty or non-numeric gives 0.
double leadingNumber(const QString &text);
double readNumber(const Key &key);

// Where the settings files live (a folder only the user can enter).
QString folder();

} // namespace Settings
