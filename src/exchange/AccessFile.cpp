/*
 * Turns one table of an Access database into a Sheet of UTF-8 text through libmdb. The calls that
 * look inside a database open a Handle of their own, which checks the file, sets the text charset,
 * loads the catalogue and closes the database at the end of the scope. Reading a table then binds
 * one buffer per column and copies the buffers into the sheet after each fetched row. Failures
 * leave as ExchangeError, a stop asked for by the progress callback as ExchangeCancelled.
 */
#include "exchange/AccessFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iconv.h>
#include <mdbtools.h>

#include <algorithm>
#include <vector>

namespace AccessFile {

namespace {

// Asks iconv itself by opening a converter and closing it again. An unset environment variable
// arrives as an empty name, which is turned away first because iconv may take it for the locale's
// charset.
bool iconvKnows(const QByteArray &charset)
{
    if (charset.isEmpty())
        return false;
    const iconv_t probe = iconv_open("UTF-8", charset.constData());
    if (probe == iconv_t(-1))
        return false;
    iconv_close(probe);
    return true;
}

// Our cells are UTF-8 whatever the user's MDBICONV says, and a Jet 3 file is read in the
// charset chosen here rather than in libmdb's (Western when the header records nothing).
void setTextCharsets(MdbHandle *mdb)
{
    // Files later than Jet 3 hold their text as two-byte Unicode, so the environment and the
    // header's code page count for Jet 3 alone.
    const QByteArray source =
        IS_JET3(mdb) ? jet3Charset(qgetenv("MDB_JET3_CHARSET"), mdb->f->code_page) : QByteArray("UCS-2LE");
    // Frees the converters libmdb opened by itself; overwriting the two fields without this would
    // leak them.
    mdb_iconv_close(mdb);
    mdb->iconv_in = iconv_open("UTF-8", source.constData());
    mdb->iconv_out = iconv_open(source.constData(), "UTF-8");
}

class Handle {
public:
    explicit Handle(const QString &path)
    {
        // mdb_open gives null both for a file that cannot be opened and for one that is no
        // database; this probe lets the user be told which.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            throw ExchangeError(QStringLiteral("不能打开文件：%1\n\n文件不存在、没有读取权限或已被锁定。").arg(path));
        probe.close();
        m_mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
        if (!m_mdb)
            throw ExchangeError(QStringLiteral("该文件不是有效的 Access 数据库，或已损坏：%1").arg(path));
        // Before the catalogue: the table names are text in the file's charset too.
        setTextCharsets(m_mdb);
        if (!mdb_read_catalog(m_mdb, MDB_TABLE)) {
            // A constructor that throws gets no destructor call, so the database is closed by hand
            // here.
            mdb_close(m_mdb);
            m_mdb = nullptr;
            throw ExchangeError(
                QStringLiteral("不能读取 Access 数据库的表：文件已加密（设有密码）或已损坏：%1").arg(path));
        }
        mdb_set_date_fmt(m_mdb, "%Y-%m-%d %H:%M:%S");
        mdb_set_shortdate_fmt(m_mdb, "%Y-%m-%d");
    }
    ~Handle()
    {
        if (m_mdb)
            mdb_close(m_mdb);
    }
    // A copy would close the same MdbHandle twice.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    MdbHandle *get() const { return m_mdb; }

    QStringList tables() const
    {
        QStringList names;
        for (guint i = 0; i < m_mdb->num_catalog; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i));
            // The catalogue also lists Access's own system tables, which are left out.
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
                names << QString::fromUtf8(entry->object_name);
        }
        return names;
    }

private:
    MdbHandle *m_mdb = nullptr;
};

} // namespace

// The first name iconv knows wins: a header code page of 1252 gives "CP1252", while 0 or an
// unknown number falls through to CP936.
QByteArray jet3Charset(const QByteArray &userSetting, int headerCodePage)
{
    if (iconvKnows(userSetting))
        return userSetting;
    if (headerCodePage > 0) {
        // iconv knows the Windows code pages as CP<number>, but for Hong Kong's.
        const QByteArray recorded =
            headerCodePage == 951 ? QByteArray("BIG5-HKSCS") : "CP" + QByteArray::number(headerCodePage);
        if (iconvKnows(recorded))
            return recorded;
    }
    return QByteArrayLiteral("CP936");
}

QString lockFile(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().compare(QLatin1String("accdb"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("laccdb")
                               : QStringLiteral("ldb");
    // Both spellings are tried because file names may be case-sensitive: for "a.b.mdb", first
    // "a.b.ldb", then "a.b.LDB".
    for (const QString &candidate : {suffix, suffix.toUpper()}) {
        const QString lock = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + candidate);
        if (QFileInfo::exists(lock))
            return lock;
    }
    return {};
}

QStringList tableNames(const QString &path)
{
    const Handle handle(path);
    return handle.tables();
}

Sheet read(const QString &path, const QString &tableName, const ExchangeProgress &progress)
{
    const Handle handle(path);
    if (!handle.tables().contains(tableName))
        throw ExchangeError(QStringLiteral("Access 数据库中没有名为“%1”的表。").arg(tableName));
    QByteArray name = tableName.toUtf8();
    MdbTableDef *table = mdb_read_table_by_name(handle.get(), name.data(), MDB_TABLE);
    if (!table || !mdb_read_columns(table))
        throw ExchangeError(QStringLiteral("不能读取 Access 数据库的表“%1”，文件可能已损坏。").arg(tableName));
    // Frees the table on every way out, exceptions included. Being declared after `handle`, it
    // runs before the database is closed.
    struct Free {
        MdbTableDef *t;
        ~Free() { mdb_free_tabledef(t); }
    } freeTable{table};

    Sheet sheet;
    sheet.name = tableName;
    const unsigned columns = table->num_cols;
    const size_t bindSize = handle.get()->bind_size;
    // libmdb keeps the raw addresses of these buffers and lengths once bound, so neither vector
    // may be resized before the last fetch.
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(bindSize + 1, 0));
    std::vector<int> lengths(columns, 0);
    std::vector<bool> textual(columns, true);
    for (unsigned c = 0; c < columns; ++c) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, c));
        sheet.header << QString::fromUtf8(column->name);
        textual[c] = column->col_type != MDB_OLE && column->col_type != MDB_BINARY;
        // libmdb counts bound columns from 1.
        mdb_bind_column(table, int(c + 1), buffers[c].data(), &lengths[c]);
    }
    mdb_rewind_table(table);
    qint64 record = 0;
    const qint64 total = table->num_rows;
    while (mdb_fetch_row(table)) {
        ++record;
        sheet.beginRow(record);
        for (unsigned c = 0; c < columns; ++c) {
            // Keeps the length within the buffer: -1 becomes 0, and anything above bindSize
            // becomes bindSize. Binary and picture columns get 0, hence an empty cell.
            const int length = textual[c] ? std::clamp(lengths[c], 0, int(bindSize)) : 0;
            sheet.appendCell(buffers[c].data(), size_t(length));
            // Cleared so that this row's length cannot be taken for the next row's if a fetch
            // leaves it unset.
            lengths[c] = 0;
        }
        // Asks once every 4096 records, when the low twelve bits are zero.
        if (progress && (record & 0xFFF) == 0 && !progress(record, total))
            throw ExchangeCancelled();
    }
    return sheet;
}

} // namespace AccessFile
