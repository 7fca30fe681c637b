/*
 * Reads and writes .xlsx workbooks for the rest of the program. Reading opens the zip archive,
 * finds the worksheets through the workbook part and its relations, loads the shared strings and
 * cell formats, and then streams the chosen worksheet row by row into a Sheet. That order matters,
 * because cells name their strings and formats by index into those tables. Parts are pulled by
 * Qt's XML reader through a device that unpacks as it goes, and after each parse the device is
 * checked before the reader's own error. Writing streams rows into a temporary file beside the
 * target and renames it once it is complete.
 */
#include "exchange/XlsxFile.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace XlsxFile {

namespace {

// The most one part of a workbook may unpack to: a guard against archives built to
// explode when unpacked.
constexpr zip_uint64_t MaxPartBytes = zip_uint64_t(1) << 30;
// Columns count from 0, so 16383 is the last valid one. columnOf also returns this value for a
// reference with too many letters, so that read refuses it by the same test.
constexpr int MaxColumns = 16384;

// Builds the message only. The caller wraps it in an ExchangeError and throws.
QString broken(const QString &why)
{
    return QStringLiteral("Excel 文件已损坏，不能读取：%1").arg(why);
}

// Excel's page header takes '&' as the start of a code.
QByteArray headerText(const QString &text)
{
    QString escaped = text;
    // "A&B" goes out as "A&&B", which prints as a single '&'. The codes write adds itself, "&L"
    // and "&R", must therefore stay outside this function.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped.toUtf8();
}

// ASCII digits only, so the four characters unescaped hands to toUShort always convert.
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The controls XML cannot carry: all but tab and the line ends.
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
}

// `_x` and four hex digits at `i`, then (`end`) the character that closes an escape.
bool escapeStarts(QStringView text, qsizetype i, bool (*end)(QChar))
{
    // An escape takes seven units, `i` to `i + 6`. The size test comes first, which keeps every
    // index below within the text.
    if (i + 6 >= text.size() || text[i] != QLatin1Char('_') || text[i + 1] != QLatin1Char('x'))
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!isHexDigit(text[k]))
            return false;
    return end(text[i + 6]);
}

// A named function, since escapeStarts takes a plain function pointer for the closing test.
bool isUnderscore(QChar c)
{
    return c == QLatin1Char('_');
}

// In the workbook's strings `_xHHHH_` stands for the UTF-16 unit HHHH.
QString unescaped(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Seven units become one: `i += 6` and the loop's own step pass the whole escape, so
        // "_x0041_B" gives "AB". The result is not scanned again, so "_x005F_x0041_" gives the
        // literal "_x0041_" and not "A".
        if (escapeStarts(text, i, isUnderscore)) {
            plain += QChar(char16_t(QStringView(text).mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 6;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The text as the workbook's strings hold it: a control as `_xHHHH_`, and a `_` that a reader
// would take for the start of an escape as `_x005F_` (the one before a control, too: the
// control's escape begins with `_`).
QString escaped(const QString &text)
{
    // The closing test is wider than the reader's. For "_x0041" followed by U+0001, leaving the
    // first '_' alone would give "_x0041_x0001_", which reads back as "A" and "x0001_". Escaping
    // it gives "_x005F_x0041_x0001_", which reads back as it was.
    const auto closes = [](QChar c) { return isUnderscore(c) || isControl(c); };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // U+000B becomes "_x000B_": upper case and padded to four digits, since escapeStarts
        // accepts exactly four.
        if (isControl(c))
            out += QStringLiteral("_x%1_").arg(QString::number(c.unicode(), 16).toUpper(), 4, QLatin1Char('0'));
        else if (escapeStarts(text, i, closes))
            out += QLatin1String("_x005F_");
        else
            out += c;
    }
    return out;
}

// One part of the archive as it unpacks, for the XML reader to pull from: a part is never
// held whole, nor again as UTF-16 inside the reader. The size is the archive's own claim:
// what really unpacks is counted against it.
class PartDevice final : public QIODevice {
public:
    // Borrows the archive's handle, so the Archive must outlive the device. When the constructor
    // throws, the destructor does not run; m_file is therefore always open there.
    PartDevice(zip_t *zip, const QString &name) : m_name(name)
    {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The size has to be known, not just the part present: readData uses it as the limit for
        // what it delivers.
        if (zip_stat(zip, utf8.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            throw ExchangeError(broken(QStringLiteral("缺少 %1").arg(name)));
        if (stat.size > MaxPartBytes)
            throw ExchangeError(QStringLiteral("Excel 文件中的 %1 过大，不能读取。").arg(name));
        m_file = zip_fopen(zip, utf8.constData(), 0);
        if (!m_file)
            throw ExchangeError(broken(QStringLiteral("%1 无法解压").arg(name)));
        m_size = stat.size;
        // Unbuffered, so that no second copy is held here and unpacked() follows what the XML
        // reader has really taken.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PartDevice() override
    {
        close();
        zip_fclose(m_file);
    }
    // Unpacking only goes forward, so the reader must not expect to seek.
    bool isSequential() const override { return true; }
    qint64 unpacked() const { return qint64(m_read); }
    qint64 total() const { return qint64(m_size); }
    // Once the XML reader is done: a part that stopped short or failed its checksum.
    void check() const
    {
        // Callers ask this before xml.hasError(): a part that breaks off also leaves the XML
        // incomplete, and the unpacking failure is the more exact message.
        if (m_failed)
            throw ExchangeError(broken(QStringLiteral("%1 无法解压").arg(m_name)));
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Cannot wrap below zero: each read asks for at most `left` bytes, so m_read never passes
        // m_size.
        const zip_uint64_t left = m_size - m_read;
        if (left == 0 || maxSize <= 0 || m_failed)
            return 0;
        const zip_int64_t n = zip_fread(m_file, data, std::min(left, zip_uint64_t(maxSize)));
        // Bytes were still due here, so an end of data counts as a failure just as an error does.
        // The flag stays set and later reads give nothing.
        if (n <= 0) {
            m_failed = true;
            return -1;
        }
        m_read += zip_uint64_t(n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QString m_name;
    zip_file_t *m_file = nullptr;
    // The size the archive declares, at most MaxPartBytes.
    zip_uint64_t m_size = 0;
    zip_uint64_t m_read = 0;
    bool m_failed = false;
};

// Owns the zip handle of one workbook, opened for reading. It is not copyable, because two owners
// would both discard the handle.
class Archive {
public:
    explicit Archive(const QString &path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip) {
            // These codes mean the file could not be reached or read, and are reported as such.
            // Any other failure means that its content is no usable zip archive.
            if (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN || error == ZIP_ER_READ)
                throw ExchangeError(QStringLiteral("不能打开文件：%1").arg(path));
            throw ExchangeError(broken(QStringLiteral("它不是完整的 Excel 工作簿")));
        }
    }
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // For the parts a workbook may lack, such as shared strings and styles. part() throws when the
    // name is missing.
    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }

    // One part, read as it unpacks.
    std::unique_ptr<PartDevice> part(const QString &name) const { return std::make_unique<PartDevice>(m_zip, name); }

private:
    zip_t *m_zip = nullptr;
};

struct SheetEntry {
    QString name;
    // Path inside the archive, already resolved by partPath.
    QString part;
};

struct Workbook {
    // In the workbook's order, with unique names. workbook() throws rather than return this empty,
    // so callers may take first().
    QList<SheetEntry> sheets;
    bool date1904 = false; // day numbers count from 1904-01-01 (older Mac workbooks)
};

// Relation targets are either absolute in the archive or relative to "xl/".
// "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give "xl/worksheets/sheet1.xml",
// and cleanPath resolves any "..".
QString partPath(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

Workbook workbook(const Archive &archive)
{
    if (!archive.has(QStringLiteral("xl/workbook.xml")))
        throw ExchangeError(broken(QStringLiteral("其中没有工作簿")));
    // Relation id to target. It is filled before the workbook part is read, because a sheet there
    // gives only the id of its relation.
    QHash<QString, QString> targets;
    {
        const auto part = archive.part(QStringLiteral("xl/_rels/workbook.xml.rels"));
        QXmlStreamReader xml(part.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship"))
                targets.insert(xml.attributes().value(QLatin1String("Id")).toString(),
                               xml.attributes().value(QLatin1String("Target")).toString());
        }
        part->check();
        if (xml.hasError())
            throw ExchangeError(broken(QStringLiteral("工作簿的关系表无法解析")));
    }
    Workbook book;
    QList<SheetEntry> &result = book.sheets;
    const auto part = archive.part(QStringLiteral("xl/workbook.xml"));
    QXmlStreamReader xml(part.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("workbookPr")) {
            const QStringView flag = xml.attributes().value(QLatin1String("date1904"));
            // An XML boolean may be written either way. A missing attribute leaves the 1900
            // system.
            book.date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
        } else if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            QString id;
            // Compares the local name, so the namespace prefix the file uses for the relation id
            // does not matter. The sheet's own "sheetId" is a different name and does not match.
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (attribute.name() == QLatin1String("id"))
                    id = attribute.value().toString();
            const QString target = targets.value(id);
            // Without a known relation there is no part to read, so the sheet is not offered at
            // all.
            if (target.isEmpty())
                continue;
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            // The operator picks a worksheet by its name: one without, or a second of the
            // same name, could not be picked, and another would be read in its place.
            if (name.isEmpty())
                throw ExchangeError(broken(QStringLiteral("其中有工作表没有名称")));
            for (const SheetEntry &entry : std::as_const(result))
                if (entry.name == name)
                    throw ExchangeError(broken(QStringLiteral("其中有两个工作表都叫“%1”").arg(name)));
            result.append({name, partPath(target)});
        }
    }
    part->check();
    if (xml.hasError())
        throw ExchangeError(broken(QStringLiteral("工作簿无法解析")));
    if (result.isEmpty())
        throw ExchangeError(broken(QStringLiteral("其中没有工作表")));
    return book;
}

// The workbook's shared strings, kept as the sheet keeps its cells (UTF-8 in one buffer):
// a small archive can unpack to tens of millions of them.
class SharedStrings {
public:
    void append(const QString &text)
    {
        // No sheet can refer to more than it holds cells.
        if (m_ends.size() >= Sheet::MaxCells)
            throw ExchangeError(QStringLiteral("Excel 文件中的共享字符串超过 %1 个，不能读取。").arg(Sheet::MaxCells));
        // Empty and repeated strings are stored too: a cell refers to a string by its position,
        // and leaving one out would shift all that follow.
        m_text += text.toStdString();
        m_ends.push_back(m_text.size());
    }
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QString at(qsizetype index) const
    {
        // `index` must be from 0 to size() - 1; read checks it before calling. A string starts
        // where the one before it ends.
        const size_t begin = index == 0 ? 0 : m_ends[size_t(index - 1)];
        return exactUtf8(m_text.data() + begin, qsizetype(m_ends[size_t(index)] - begin));
    }

private:
    std::string m_text;
    // End offset of each string in m_text: "ab", "" and "c" give 2, 2, 3, so string 1 is the empty
    // range from 2 to 2.
    std::vector<size_t> m_ends;
};

SharedStrings sharedStrings(const Archive &archive)
{
    SharedStrings strings;
    // A workbook may do without this part. The table is then empty, and read refuses any cell that
    // refers to it.
    if (!archive.has(QStringLiteral("xl/sharedStrings.xml")))
        return strings;
    const auto part = archive.part(QStringLiteral("xl/sharedStrings.xml"));
    QXmlStreamReader xml(part.get());
    QString current;
    // Depth inside phonetic runs, whose text is a reading aid and not part of the string. The
    // other "t" texts of one "si" are joined, since formatted text is split into several runs.
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si"))
                current.clear();
            else if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                current += unescaped(xml.readElementText());
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("si"))
                strings.append(current);
            else if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    part->check();
    if (xml.hasError())
        throw ExchangeError(broken(QStringLiteral("共享字符串表无法解析")));
    return strings;
}

// What a cell's number format makes of its number.
enum class Shown : unsigned char { Number, Date, Time, DateTime };

// Used for ids the workbook does not define itself; see cellFormats.
Shown builtInFormat(int id)
{
    // The built-in formats of every locale, the Chinese ones (27-36, 50-58) included.
    switch (id) {
    case 14: case 15: case 16: case 17: case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 52: case 53: case 54: case 57: case 58:
        return Shown::Date;
    case 18: case 19: case 20: case 21: case 32: case 33: case 34: case 35: case 45: case 47:
    case 55: case 56:
        return Shown::Time;
    case 22:
        return Shown::DateTime;
    default:
        return Shown::Number;
    }
}

// A format of the workbook's own, by the codes of its first section outside quoted text,
// escapes and brackets. Elapsed times ([h]:mm) stay numbers.
Shown customFormat(const QString &code)
{
    // 'm' may be month or minute, so the letters are only collected here and judged after the
    // loop: "yyyy-mm" is a date, "h:mm" a time, and "mmm" alone a date.
    bool date = false, time = false, month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('"')) {
            // Skips to the closing quote. When there is none, `i` is -1 and the loop has to end,
            // or its step would start again from 0.
            i = code.indexOf(QLatin1Char('"'), i + 1);
            if (i < 0)
                break;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // The next character is literal, a width or a filler, so a letter there is no date
            // code.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // True when the brackets hold one of h, m or s, repeated or not, as in "[hh]:mm".
            // Others, such as a colour or a locale, are skipped.
            if (!inside.isEmpty() && inside.count(inside[0]) == inside.size()
                && QStringLiteral("hms").contains(inside[0]))
                return Shown::Number;
            if (end < 0)
                break;
            i = end;
        } else if (c == QLatin1Char('y') || c == QLatin1Char('d')) {
            date = true;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('s')) {
            time = true;
        } else if (c == QLatin1Char('m')) {
            month = true;
        }
    }
    if (date && time)
        return Shown::DateTime;
    if (date || (month && !time))
        return Shown::Date;
    return time ? Shown::Time : Shown::Number;
}

// Per cell format (a cell's "s"), what it shows. A workbook has a few hundred formats at
// most; a file with more is not taken at its word past these.
std::vector<Shown> cellFormats(const Archive &archive)
{
    // Formats past this limit are not stored. Cells that use them find no entry, and read shows
    // their plain number.
    constexpr size_t MaxFormats = 65536;
    std::vector<Shown> shown;
    if (!archive.has(QStringLiteral("xl/styles.xml")))
        return shown;
    QHash<int, QString> custom;
    std::vector<int> ids;
    const auto part = archive.part(QStringLiteral("xl/styles.xml"));
    QXmlStreamReader xml(part.get());
    // "xf" also occurs in the list of named styles. Only those inside "cellXfs" are what a cell's
    // "s" counts, so others would shift the index.
    bool inCellFormats = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt") && custom.size() < qsizetype(MaxFormats))
                custom.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                              xml.attributes().value(QLatin1String("formatCode")).toString());
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellFormats = true;
            else if (inCellFormats && xml.name() == QLatin1String("xf") && ids.size() < MaxFormats)
                ids.push_back(xml.attributes().value(QLatin1String("numFmtId")).toInt());
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellFormats = false;
        }
    }
    part->check();
    if (xml.hasError())
        throw ExchangeError(broken(QStringLiteral("样式表无法解析")));
    shown.reserve(ids.size());
    // Resolved once the whole part is read, so the order of its sections does not matter. The
    // workbook's own definition of an id wins over the built-in one.
    for (const int id : ids) {
        const auto own = custom.constFind(id);
        shown.push_back(own != custom.constEnd() ? customFormat(own.value()) : builtInFormat(id));
    }
    return shown;
}

// The number as the spreadsheet shows it. Day numbers past what a date can show, and
// 1900-02-29, which the 1900 system counts though it never was, stay numbers.
QString shownNumber(const QString &stored, Shown shown, bool date1904)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return stored;
    if (shown == Shown::Number) {
        // The file holds the double's seventeen digits; a spreadsheet shows fifteen.
        const QString digits = QString::number(value, 'g', 15);
        return digits.contains(QLatin1Char('e')) ? stored : digits;
    }
    if (value < 0 || value >= 2958466)
        return stored;
    // Day and time come from one count rounded to whole seconds, so a time just short of midnight
    // carries into the next day. 45282.75 gives day 45282 and 64800 seconds: 2023-12-22 18:00:00.
    const qint64 seconds = std::llround(value * 86400);
    const qint64 days = seconds / 86400;
    const QTime time = QTime(0, 0).addSecs(int(seconds % 86400));
    // The day part is dropped: 1.5 shows as 12:00:00.
    if (shown == Shown::Time)
        return time.toString(QStringLiteral("HH:mm:ss"));
    QDate date;
    // In the 1904 system day 0 is the first day. In the 1900 system day 1 is 1900-01-01 and 59 is
    // 1900-02-28; from 61, 1900-03-01, the base is a day earlier to make up for the counted but
    // missing day 60.
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 1 || days == 60)
        return stored;
    else
        date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
    return shown == Shown::Date ? date.toString(QStringLiteral("yyyy-MM-dd"))
                                : date.toString(QStringLiteral("yyyy-MM-dd ")) + time.toString(QStringLiteral("HH:mm:ss"));
}

// "BC12" -> column 54 (from 0); -1 when the reference holds no letters.
int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    // Letters are digits from 1 to 26: B and C give 2 * 26 + 3 = 55, which is 54 from 0. The row
    // digits end the loop and are ignored.
    for (const QChar c : reference) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            column = column * 26 + (u - 'A' + 1);
        else if (u >= 'a' && u <= 'z')
            column = column * 26 + (u - 'a' + 1);
        else
            break;
        // Stops a long run of letters before the number can overflow. Three letters can still pass
        // the limit (ZZZ is 18277), so the caller has to check the range as well.
        if (++letters > 3)
            return MaxColumns;
    }
    return letters == 0 ? -1 : column - 1;
}

} // namespace

void write(const QString &path, const QString &sheetName, const QStringList &header,
           const std::function<bool(QStringList &)> &next, const Heading &heading,
           const ExchangeProgress &progress)
{
    const QFileInfo target(path);
    // In the target's own directory, so the rename at the end stays within one file system. Until
    // then a file already at `path` is untouched.
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.xlsx").arg(target.fileName())));
    if (!temporary.open())
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));
    temporary.setAutoRemove(true);
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    // Only the reserved name is needed from here on, because the library opens the file itself. On
    // a throw the temporary's destructor removes it.
    temporary.close();

    lxw_workbook_options options{};
    // Rows go to disk as they come instead of being held in memory, which requires writing them in
    // ascending order.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(temporaryName.constData(), &options);
    if (!workbook)
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));

    // Kept in a variable because properties.company points into its buffer.
    const QByteArray company = heading.company.toUtf8();
    lxw_doc_properties properties{};
    properties.company = const_cast<char *>(company.constData());
    // Taken from the heading and not from the clock, and in UTC, so neither the moment nor the
    // machine's time zone changes the file.
    properties.created = QDateTime(heading.date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    workbook_set_properties(workbook, &properties);

    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName.toUtf8().constData());
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    const QByteArray pageHeader = QByteArrayLiteral("&L") + headerText(heading.company) + QByteArrayLiteral("&R") +
                                  heading.date.toString(QStringLiteral("yyyy年M月d日")).toUtf8();
    worksheet_set_header(sheet, pageHeader.constData());
    worksheet_freeze_panes(sheet, 1, 0);
    for (qsizetype c = 0; c < header.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), c == 3 ? 40 : 18, nullptr);

    // Set by put and looked at by the loop and after closing. put does not throw itself, because
    // the workbook still has to be closed.
    bool failed = false;
    // Every cell is written as a string, so a number such as "007" keeps its zeros.
    const auto put = [&](lxw_row_t row, const QStringList &cells, lxw_format *format) {
        for (qsizetype c = 0; c < cells.size(); ++c)
            if (worksheet_write_string(sheet, row, lxw_col_t(c), escaped(cells[c]).toUtf8().constData(), format)
                != LXW_NO_ERROR)
                failed = true;
    };
    put(0, header, bold);
    QStringList cells;
    lxw_row_t row = 1;
    while (!failed && next(cells)) {
        // Rows count from 0 with the header in row 0, so LXW_ROW_MAX itself is already one too
        // far. Closing frees the workbook, hence the call before the throw.
        if (row >= LXW_ROW_MAX) {
            workbook_close(workbook);
            throw ExchangeError(QStringLiteral("记录太多，超过了 Excel 工作表的行数限制。"));
        }
        put(row++, cells, nullptr);
        // `row` already counts the header and the row just written. The total is given as 0
        // because `next` does not tell how many rows will come.
        if (progress && row % 4096 == 0 && !progress(row, 0)) {
            workbook_close(workbook);
            throw ExchangeCancelled();
        }
    }
    // Closing assembles the archive, so an error such as a full disk may appear only now. It is
    // also called after a failed cell, to free the workbook.
    const lxw_error closed = workbook_close(workbook);
    if (failed || closed != LXW_NO_ERROR)
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));
    if (std::rename(temporaryName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));
    // The temporary name is gone after the rename, so nothing is left for the destructor to
    // remove.
    temporary.setAutoRemove(false);
}

// Parses only the workbook part and its relations, not the worksheets.
QStringList sheetNames(const QString &path)
{
    const Archive archive(path);
    QStringList names;
    for (const SheetEntry &entry : workbook(archive).sheets)
        names << entry.name;
    return names;
}

Sheet read(const QString &path, const QString &sheetName, const ExchangeProgress &progress)
{
    const Archive archive(path);
    const Workbook book = workbook(archive);
    const QList<SheetEntry> &entries = book.sheets;
    SheetEntry chosen = entries.first();
    if (!sheetName.isEmpty()) {
        bool found = false;
        for (const SheetEntry &entry : entries)
            if (entry.name == sheetName) {
                chosen = entry;
                found = true;
            }
        if (!found)
            throw ExchangeError(QStringLiteral("工作簿中没有名为“%1”的工作表。").arg(sheetName));
    }
    const SharedStrings shared = sharedStrings(archive);
    const std::vector<Shown> formats = cellFormats(archive);
    const auto part = archive.part(chosen.part);

    Sheet sheet;
    sheet.name = chosen.name;
    QXmlStreamReader xml(part.get());
    // Cells of the current row so far. `column` is where the next cell goes when it gives no
    // reference of its own.
    QList<QString> cells;
    qint64 rowNumber = 0;
    bool headerDone = false;
    int column = 0;
    QString type, value, inlineText;
    Shown shown = Shown::Number;
    bool inCell = false, inInline = false;
    qint64 rows = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("row")) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                bool ok = false;
                const qint64 number = r.toLongLong(&ok);
                // A row without a usable number follows the one before it. Numbers are the file's
                // own, so rows left out of the file still count.
                rowNumber = ok ? number : rowNumber + 1;
                cells.clear();
                column = 0;
            } else if (name == QLatin1String("c")) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                const int at = r.isEmpty() ? column : columnOf(r);
                // Refuses references without letters (-1) and those past the last column. This
                // also bounds the padding done when the cell ends.
                if (at < 0 || at >= MaxColumns)
                    throw ExchangeError(broken(QStringLiteral("单元格位置错误")));
                column = at;
                type = xml.attributes().value(QLatin1String("t")).toString();
                // A missing "s" reads as 0, the first format. An index outside the table falls
                // back to a plain number.
                const qsizetype format = xml.attributes().value(QLatin1String("s")).toLongLong();
                shown = format >= 0 && size_t(format) < formats.size() ? formats[size_t(format)] : Shown::Number;
                value.clear();
                inlineText.clear();
                inCell = true;
            } else if (inCell && name == QLatin1String("v")) {
                // The stored value. A formula element beside it is passed over, so a formula reads
                // as its last saved result.
                value = xml.readElementText();
            } else if (inCell && name == QLatin1String("is")) {
                inInline = true;
            } else if (inInline && name == QLatin1String("t")) {
                inlineText += unescaped(xml.readElementText());
            }
        } else if (xml.isEndElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("is")) {
                inInline = false;
            } else if (name == QLatin1String("c") && inCell) {
                QString text;
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    // Valid indexes end at size() - 1, and SharedStrings::at does not check.
                    if (!ok || index < 0 || index >= shared.size())
                        throw ExchangeError(broken(QStringLiteral("共享字符串的编号错误")));
                    text = shared.at(index);
                } else if (type == QLatin1String("inlineStr")) {
                    text = inlineText;
                } else if (type.isEmpty() || type == QLatin1String("n")) {
                    text = value.isEmpty() ? value : shownNumber(value, shown, book.date1904);
                } else {
                    // Other types, such as booleans, errors and formula strings, are taken as
                    // stored: a true boolean reads "1".
                    text = value;
                }
                // Files leave out empty cells. With only A and D present, D finds one cell and is
                // padded to three before it is appended. A second cell for the same column
                // replaces the first.
                while (cells.size() < column)
                    cells.append(QString());
                if (cells.size() == column)
                    cells.append(text);
                else
                    cells[column] = text;
                ++column;
                inCell = false;
            } else if (name == QLatin1String("row")) {
                bool blank = true;
                for (const QString &cell : std::as_const(cells))
                    blank = blank && cell.isEmpty();
                // The first row that is not blank becomes the header, with its trailing empty
                // cells kept. Blank rows are skipped before and after it.
                if (!headerDone) {
                    if (!blank) {
                        sheet.header = cells;
                        headerDone = true;
                    }
                } else if (!blank) {
                    // Empty cells past the last filled one read as nothing anyway.
                    qsizetype filled = cells.size();
                    while (filled > 0 && cells[filled - 1].isEmpty())
                        --filled;
                    sheet.appendRow(rowNumber, QStringList(cells.first(filled)));
                }
                // Reports every 8192 rows, blank ones included. Progress is measured in unpacked
                // bytes, since the number of rows is not known in advance.
                if (progress && (++rows & 0x1FFF) == 0 && !progress(part->unpacked(), part->total()))
                    throw ExchangeCancelled();
            }
        }
    }
    part->check();
    if (xml.hasError())
        throw ExchangeError(broken(QStringLiteral("工作表“%1”的内容无法解析").arg(chosen.name)));
    return sheet;
}

} // namespace XlsxFile
