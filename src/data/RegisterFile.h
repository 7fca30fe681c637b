#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The list of objects a register file holds, read from its pages by our own code. The
// engine parses every statement of that list before it runs any statement at all, and a
// crafted list can crash it there; so the list is checked before the engine sees it.
namespace RegisterFile {

// One row of the file's object list (sqlite_master): type, name, table, statement.
struct SchemaRow {
    QString type;
    QString name;
    QString table;
    std::optional<QString> sql; // nothing: an index the engine made for a UNIQUE column

    bool operator==(const SchemaRow &) const = default;
};

// Reads `size` bytes at `offset` of the file; false when they are not all there.
using RawRead = std::function<bool(qint64 offset, char *data, int size)>;

// The plain pages of a file: page 1 first.
class Pages {
public:
    virtual ~Pages() = default;
    virtual int pageSize() const = 0;
    virtual quint32 pageCount() const = 0;
    // Bytes the engine keeps at each page's end (page 1 says how many; they must agree).
    virtual int reserved() const = 0;
    // The page, `pageSize()` bytes; nothing when it is missing or fails its check.
    virtual std::optional<QByteArray> page(quint32 number) = 0;
};

// The pages of an SQLCipher 3 file (AES-256-CBC, HMAC-SHA1 per page) keyed with the raw
// 32-byte page key. The page size is found by the page 1 that passes its check.
class CipherPages final : public Pages {
public:
    // Nothing when page 1 does not pass with any page size: another key, or no register.
    static std::optional<CipherPages> open(RawRead read, qint64 fileSize, const QByteArray &key);

    int pageSize() const override { return m_pageSize; }
    quint32 pageCount() const override { return m_pageCount; }
    int reserved() const override;
    std::optional<QByteArray> page(quint32 number) override;

    ~CipherPages() override;
    CipherPages(CipherPages &&) noexcept;
    CipherPages &operator=(CipherPages &&) noexcept;

private:
    CipherPages() = default;
    std::optional<QByteArray> decrypt(quint32 number, const QByteArray &raw) const;

    RawRead m_read;
    QByteArray m_key;
    QByteArray m_hmacKey;
    int m_pageSize = 0;
    quint32 m_pageCount = 0;
};

// The rows of the object list; nothing when the pages are damaged (a bad structure, a
// page that fails its check, a loop, more than a register ever holds). An empty file
// holds no objects.
std::optional<QList<SchemaRow>> readSchema(Pages &pages);

} // namespace RegisterFile
