#pragma once

#include <QByteArray>
#include <QString>

// The page keys derived from the database password, per file salt. Deriving one costs about
// 70 ms; kept in memory for the process and, when a cache file is set, across runs. The file
// sits beside the settings that hold the password itself, readable by the user only, so it
// gives nobody more than the settings already do.
namespace KeyCache {

// The derived key for the password and the file's salt (16 bytes). Empty on failure.
QByteArray key(const QByteArray &password, const QByteArray &salt);

// Keeps keys across runs in `path` (created readable by the user only); empty: memory only.
void setFile(const QString &path);

} // namespace KeyCache
