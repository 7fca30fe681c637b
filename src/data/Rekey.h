#pragma once

#include <QString>

#include <functional>

// Gives a register a new database password together with the setting that holds it, so
// that the two never part: the setting is stored first, and put back when the file does
// not open with the new password afterwards. The engine's re-key reports success even when
// it could not write the file, so the file is opened again to find out.
namespace Rekey {

enum class File {
    NotOpened,  // did not open with the current password: left alone
    NotTried,   // the new setting could not be stored: left alone
    Unchanged,  // re-keying failed: it opens with the current password
    Rekeyed,    // opens with the new password
    Unreadable, // after re-keying it opens with neither
};

enum class Setting {
    Current, // holds the current password (never changed, or put back)
    New,     // holds the new password
    Stuck,   // holds the new password: putting the current one back failed
};

struct Result {
    File file;
    Setting setting;
    QString detail; // the engine's words when the file did not open
    bool done() const { return file == File::Rekeyed && setting == Setting::New; }
};

// `store` writes the setting and says whether it was written.
Result run(const QString &path, const QString &current, const QString &next,
           const std::function<bool(const QString &password)> &store);

} // namespace Rekey
