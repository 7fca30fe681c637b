/*
 * Changes a file's password in one pass: opens it with the current one, stores the next, re-keys,
 * then lets trial openings choose the result.
 */
#include "data/Rekey.h"

#include "data/ConnectString.h"
#include "data/Database.h"

#include <sqlite3.h>

namespace Rekey {

namespace {

bool opensWith(const QString &path, const QString &password)
{
    try {
        Database::open(path, ConnectString::make(password));
        return true;
    } catch (const DatabaseError &) {
        return false;
    }
}

} // namespace

Result run(const QString &path, const QString &current, const QString &next,
           const std::function<bool(const QString &password)> &store)
{
    try {
        Database db = Database::open(path, ConnectString::make(current));
        if (!store(next))
            return {File::NotTried, Setting::Current, QString()};
        const QByteArray utf8 = next.toUtf8();
        sqlite3_rekey(db.handle(), utf8.constData(), int(utf8.size()));
    } catch (const DatabaseError &error) {
        return {File::NotOpened, Setting::Current, error.detail()};
    }
    // The connection above ended with its block, so this trial depends on a new one.
    if (opensWith(path, next))
        return {File::Rekeyed, Setting::New, QString()};
    const File file = opensWith(path, current) ? File::Unchanged : File::Unreadable;
    // The current password is stored again even when neither opens the file; should that fail, the
    // result is Unreadable with Stuck.
    return {file, store(current) ? Setting::Current : Setting::Stuck, QString()};
}

} // namespace Rekey
