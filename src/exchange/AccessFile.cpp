#include "exchange/AccessFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cstdlib>
#include <vector>

namespace AccessFile {

namespace {

class Handle {
public:
    explicit Handle(const QString &path)
    {
        // libmdb reads both when it opens a file; its own default for Jet 3 is Western.
        static const bool encoding = [] {
            setenv("MDB_JET3_CHARSET", "CP936", 0);
            setenv("MDB_ICONV", "UTF-8", 1);
            return true;
        }();
        Q_UNUSED(encoding);
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            throw ExchangeError(QStringLiteral("不能打开文件：%1\n\n文件不存在、没有读取权限或已被锁定。").arg(path));
        probe.close();
        m_mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
        if (!m_mdb)
            throw ExchangeError(QStringLiteral("该文件不是有效的 Access 数据库，或已损坏：%1").arg(path));
        if (!mdb_read_catalog(m_mdb, MDB_TABLE)) {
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
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    MdbHandle *get() const { return m_mdb; }

    QStringList tables() const
    {
        QStringList names;
        for (guint i = 0; i < m_mdb->num_catalog; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i));
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
                names << QString::fromUtf8(entry->object_name);
        }
        return names;
    }

private:
    MdbHandle *m_mdb = nullptr;
};

} // namespace

QString lockFile(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().compare(QLatin1String("accdb"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("laccdb")
                               : QStringLiteral("ldb");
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
    struct Free {
        MdbTableDef *t;
        ~Free() { mdb_free_tabledef(t); }
    } freeTable{table};

    Sheet sheet;
    sheet.name = tableName;
    const unsigned columns = table->num_cols;
    const size_t bindSize = handle.get()->bind_size;
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(bindSize + 1, 0));
    std::vector<int> lengths(columns, 0);
    std::vector<bool> textual(columns, true);
    for (unsigned c = 0; c < columns; ++c) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, c));
        sheet.header << QString::fromUtf8(column->name);
        textual[c] = column->col_type != MDB_OLE && column->col_type != MDB_BINARY;
        mdb_bind_column(table, int(c + 1), buffers[c].data(), &lengths[c]);
    }
    mdb_rewind_table(table);
    qint64 record = 0;
    const qint64 total = table->num_rows;
    while (mdb_fetch_row(table)) {
        ++record;
        sheet.beginRow(record);
        for (unsigned c = 0; c < columns; ++c) {
            const int length = textual[c] ? std::clamp(lengths[c], 0, int(bindSize)) : 0;
            sheet.appendCell(buffers[c].data(), size_t(length));
            lengths[c] = 0;
        }
        if (progress && (record & 0xFFF) == 0 && !progress(record, total))
            throw ExchangeCancelled();
    }
    return sheet;
}

} // namespace AccessFile
