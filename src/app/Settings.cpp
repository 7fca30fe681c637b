/*
 * Keeps settings as text in one INI file per application name. Each access builds a fresh
 * QSettings through store(), which also creates the folder and restricts it, so even a read can
 * create the folder. The Key overloads pass on to the ones taking strings, and both kinds of write
 * go through storeUnlessSame(). Reading has a second path, straight from the file's text, for
 * values that QSettings splits at commas.
 */
#include "app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace Settings {

namespace {

// The file holds the database password: keep the folder and the file to the user alone.
std::unique_ptr<QSettings> store(const QString &application)
{
    const QString dir = folder();
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return std::make_unique<QSettings>(dir + QLatin1Char('/') + application + QStringLiteral(".ini"),
                                       QSettings::IniFormat);
}

QString composed(const QString &section, const QString &key)
{
    // QSettings takes the slash as the border of a section: "Data" and "Path" name the entry Path
    // under [Data].
    return section + QLatin1Char('/') + key;
}

// Storing what is already there changes nothing: spare the disk its flushes.
template <typename Same>
bool storeUnlessSame(const QString &application, const QString &name, const QVariant &value, Same same)
{
    auto settings = store(application);
    if (same(settings->value(name)))
        return settings->status() == QSettings::NoError;
    settings->setValue(name, value);
    // sync() puts the file on disk first. Before it, there may be no file to restrict, and
    // status() could not yet tell of a failed write.
    settings->sync();
    QFile::setPermissions(settings->fileName(), QFile::ReadOwner | QFile::WriteOwner);
    return settings->status() == QSettings::NoError;
}

// "%20" and the like in a section or key name of the file, as the store writes them.
QString unescapedName(QStringView name)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(name.trimmed().toUtf8()));
}

// A value written by hand with a comma and no quotes reads as a list, each part trimmed:
// the text as it stands in the file is what was meant.
QString valueAsWritten(const QString &fileName, const QString &section, const QString &key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Entries under [General] and entries before the first header both count as having no section,
    // so both sides are reduced to an empty name. Other section names must match exactly.
    const QString wantedSection = section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0
                                      ? QString()
                                      : section;
    QString current;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Drops the two brackets: "[Data]" has 6 characters, and the 4 from position 1 are
            // "Data".
            current = unescapedName(QStringView(line).sliced(1, line.size() - 2));
            if (current.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                current.clear();
            continue;
        }
        // The first equals sign ends the key, so the value may hold more of them: "Path=a=b,c"
        // gives "a=b,c". A line that starts with the sign has no key and is passed over.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && current == wantedSection
            && unescapedName(QStringView(line).first(equals)) == key)
            return line.sliced(equals + 1).trimmed();
    }
    return QString();
}

} // namespace

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Dossiva");
}

QString executableApp()
{
    const QString path = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(path).completeBaseName();
    // completeBaseName() cuts at the last dot, so "app.1.exe" gives "app.1". The fallback avoids a
    // settings file with no name before ".ini".
    return name.isEmpty() ? QStringLiteral("dossiva") : name;
}

QString read(const QString &application, const QString &section, const QString &key,
             const QString &defaultValue)
{
    const auto settings = store(application);
    const QVariant value = settings->value(composed(section, key));
    // An unquoted Path=/srv/a,b.mdb arrives as a list of two texts, which toString() would turn
    // into an empty one. Reading the line itself gives back "/srv/a,b.mdb".
    if (value.typeId() == QMetaType::QStringList)
        return valueAsWritten(settings->fileName(), section, key);
    // The default stands in only for an absent entry; a stored empty text stays empty.
    return value.isValid() ? value.toString() : defaultValue;
}

bool write(const QString &application, const QString &section, const QString &key,
           const QString &text)
{
    return storeUnlessSame(application, composed(section, key), text, [&](const QVariant &current) {
        // An absent value also converts to an empty text. Without isValid(), storing an empty text
        // for the first time would be skipped and the default would go on showing.
        return current.isValid() && current.toString() == text;
    });
}

QString read(const Key &key)
{
    return read(key.application(), QLatin1String(key.section), QLatin1String(key.key),
                QLatin1String(key.defaultValue));
}

bool write(const Key &key, const QString &text)
{
    return write(key.application(), QLatin1String(key.section), QLatin1String(key.key), text);
}

bool isStored(const Key &key)
{
    // Reads without the key's own default, which would hide that the entry is absent.
    return !read(key.application(), QLatin1String(key.section), QLatin1String(key.key)).isNull();
}

QStringList readList(const Key &key)
{
    // QSettings writes a list of one as a plain text; toStringList() makes it a list again.
    return store(key.application())
        ->value(composed(QLatin1String(key.section), QLatin1String(key.key)))
        .toStringList();
}

bool writeList(const Key &key, const QStringList &texts)
{
    // An absent value compares equal to an empty list, so storing an empty list there writes
    // nothing; readList() gives the same either way.
    return storeUnlessSame(key.application(), composed(QLatin1String(key.section), QLatin1String(key.key)),
                           texts, [&](const QVariant &current) { return current.toStringList() == texts; });
}

double leadingNumber(const QString &text)
{
    // Blanks, an optional sign, digits, an optional fraction; whatever follows is ignored.
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    const qsizetype digitsStart = end;
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps to 0 to 9.
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
        ++end;
    if (end < t.size() && t[end] == QLatin1Char('.')) {
        ++end;
        while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
            ++end;
    }
    if (end == digitsStart)
        return 0;
    bool ok = false;
    // " 12.5cm" is cut to "12.5", and "1e5" gives 1, as exponents are not taken. A number too
    // large for a double ends as 0.
    const double value = t.left(end).toDouble(&ok);
    return ok && qIsFinite(value) ? value : 0;
}

double readNumber(const Key &key)
{
    // The default takes the same way, "1000" giving 1000, but a stored empty text gives 0 and not
    // the default.
    return leadingNumber(read(key));
}

} // namespace Settings
