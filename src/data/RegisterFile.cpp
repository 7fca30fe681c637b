/*
 * Reads the object list of an encrypted register straight from its bytes, without the database
 * engine. CipherPages fetches raw pages through a callback, finds the page size by trying each
 * until page 1 authenticates, then checks and decrypts pages on request. readSchema works on any
 * Pages: a Walker descends the table tree from page 1 and gathers row payloads, which parseRow
 * turns into SchemaRows. Input that does not fit the format gives no list at all, not a partial
 * one.
 */
#include "data/RegisterFile.h"

#include "data/PageCipher.h"

#include <QSet>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace RegisterFile {

namespace {

// SQLCipher 3: a 16-byte salt opens page 1; each page ends in a 16-byte IV and a 20-byte
// HMAC-SHA1, the pair rounded up to 48 bytes. The HMAC key comes from the page key by two
// PBKDF2 rounds over the salt masked with 0x3a.
constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;
constexpr int IvBytes = 16;
constexpr int HmacBytes = 20;
constexpr int Reserve = 48;
constexpr unsigned char HmacSaltMask = 0x3a;
constexpr char PlainHeader[] = "SQLite format 3";

// A register's object list is a few pages; these bound what a crafted file can make us do.
constexpr int MaxDepth = 12;
// Counts tree and overflow pages together, over one whole walk.
constexpr int MaxPages = 4096;
constexpr qint64 MaxRowBytes = 1 << 20;
constexpr int MaxRows = 4096;

// The bytes are read as unsigned: a plain char of 0x80 or more could be sign-extended and spoil
// the higher bits.
quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

int be16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (u[0] << 8) | u[1];
}

// The engine's variable-length integer: big-endian groups of 7 bits, the ninth byte whole.
bool varint(const QByteArray &bytes, int &at, int end, quint64 &value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return false;
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        // A clear top bit ends the number: 0x81 0x00 gives 1, then (1 << 7) | 0 = 128.
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

// Walks the table tree of the object list, gathering each row's payload.
class Walker {
public:
    // The usable size leaves out the reserved tail; the offsets below are checked against it, so
    // the tail is not taken for content.
    explicit Walker(Pages &pages) : m_pages(pages), m_usable(pages.pageSize() - pages.reserved()) {}

    // Goes depth first, children left to right, so payloads come in rowid order. After false,
    // `payloads` may hold part of the rows and must not be used.
    bool walk(quint32 number, int depth)
    {
        if (depth > MaxDepth)
            return false;
        const std::optional<QByteArray> page = visit(number);
        if (!page)
            return false;
        // Page 1 begins with the 100-byte file header, and its tree header follows. Cell offsets
        // still count from the start of the page.
        const int header = number == 1 ? 100 : 0;
        if (header + 12 > m_usable)
            return false;
        // 0x0d is a leaf of a table tree, 0x05 an interior page; index pages are refused.
        const char kind = page->at(header);
        const bool leaf = kind == 0x0d;
        if (!leaf && kind != 0x05)
            return false;
        const int cells = be16(page->constData() + header + 3);
        const int pointers = header + (leaf ? 8 : 12);
        if (pointers + 2 * cells > m_usable)
            return false;
        for (int i = 0; i < cells; ++i) {
            const int cell = be16(page->constData() + pointers + 2 * i);
            // A cell must start behind the pointer array and before the reserved tail.
            if (cell < pointers + 2 * cells || cell >= m_usable)
                return false;
            if (leaf ? !leafCell(*page, cell) : !(cell + 4 <= m_usable && walk(be32(page->constData() + cell), depth + 1)))
                return false;
        }
        // An interior page keeps its rightmost child in its header, not in a cell; without this
        // step the rows with the highest rowids would be missed.
        return leaf || walk(be32(page->constData() + header + 8), depth + 1);
    }

    QList<QByteArray> payloads;

private:
    std::optional<QByteArray> visit(quint32 number)
    {
        // No page is taken twice in a walk, so a loop in the tree or in an overflow chain ends it.
        // Page 0, the end mark of a chain, is refused too.
        if (number < 1 || number > m_pages.pageCount() || m_seen.contains(number) || m_seen.size() >= MaxPages)
            return std::nullopt;
        m_seen.insert(number);
        return m_pages.page(number);
    }

    bool leafCell(const QByteArray &page, int cell)
    {
        int at = cell;
        quint64 size = 0, rowid = 0;
        // The rowid is read only to step over it. The size is tested while still unsigned, so the
        // conversion below cannot turn negative.
        if (!varint(page, at, m_usable, size) || !varint(page, at, m_usable, rowid) || size > MaxRowBytes
            || payloads.size() >= MaxRows)
            return false;
        // How much of the row stays on the page, as the engine's file format lays it out.
        const qint64 total = qint64(size);
        // With 976 usable bytes, `most` is 941 and `least` 97. A row of 1500 bytes gives k = 97 +
        // 1403 % 972 = 528, which stays on the page, and the other 972 fill one overflow page. A
        // row of 2000 gives k = 1028, over `most`, so only 97 stay.
        const qint64 most = m_usable - 35;
        qint64 local = total;
        if (total > most) {
            const qint64 least = (qint64(m_usable - 12) * 32 / 255) - 23;
            const qint64 k = least + (total - least) % (m_usable - 4);
            local = k <= most ? k : least;
        }
        if (at + local > m_usable)
            return false;
        QByteArray payload = page.mid(at, int(local));
        at += int(local);
        if (local < total) {
            if (at + 4 > m_usable)
                return false;
            // Each overflow page starts with the number of the next, then data. The loop ends by
            // the row's size, so the number in the last page is not followed.
            quint32 next = be32(page.constData() + at);
            while (payload.size() < total) {
                const std::optional<QByteArray> overflow = visit(next);
                if (!overflow)
                    return false;
                next = be32(overflow->constData());
                payload += overflow->mid(4, int(qMin<qint64>(m_usable - 4, total - payload.size())));
            }
        }
        payloads.append(payload);
        return true;
    }

    Pages &m_pages;
    const int m_usable;
    QSet<quint32> m_seen;
};

// Text has odd types from 13 up: 23 means (23 - 13) / 2 = 5 bytes. Null, numbers and blobs give
// nothing. `at` moves past the text and must not lie beyond the payload on entry.
std::optional<QString> textColumn(const QByteArray &payload, int &at, quint64 type)
{
    if (type < 13 || type % 2 == 0)
        return std::nullopt;
    const quint64 length = (type - 13) / 2;
    if (length > quint64(payload.size() - at))
        return std::nullopt;
    const QString text = QString::fromUtf8(payload.constData() + at, int(length));
    at += int(length);
    return text;
}

// type, name, tbl_name, rootpage, sql: the first three texts, an integer, a text or Null.
std::optional<SchemaRow> parseRow(const QByteArray &payload)
{
    int at = 0;
    quint64 headerSize = 0;
    if (!varint(payload, at, int(payload.size()), headerSize) || headerSize > quint64(payload.size()))
        return std::nullopt;
    QList<quint64> types;
    // The header size counts its own bytes too, so the types fill the space from `at` up to it.
    while (at < int(headerSize)) {
        quint64 type = 0;
        if (!varint(payload, at, int(headerSize), type))
            return std::nullopt;
        types.append(type);
    }
    if (types.size() != 5)
        return std::nullopt;
    at = int(headerSize);
    SchemaRow row;
    QString *const texts[] = {&row.type, &row.name, &row.table};
    for (int i = 0; i < 3; ++i) {
        const std::optional<QString> value = textColumn(payload, at, types[i]);
        if (!value)
            return std::nullopt;
        *texts[i] = *value;
    }
    // The root page is only stepped over. Types 0 to 6 take this many bytes; 8 and 9 stand for the
    // constants 0 and 1 and take none. Type 7, a float, is refused.
    static const int intBytes[] = {0, 1, 2, 3, 4, 6, 8};
    if (types[3] > 6 && types[3] != 8 && types[3] != 9)
        return std::nullopt;
    at += types[3] <= 6 ? intBytes[types[3]] : 0;
    if (at > payload.size())
        return std::nullopt;
    // Null leaves `sql` unset, as for the indexes the engine makes by itself.
    if (types[4] != 0) {
        row.sql = textColumn(payload, at, types[4]);
        if (!row.sql)
            return std::nullopt;
    }
    return row;
}

// Over the encrypted bytes, the IV and the page number (4 bytes, little-endian).
bool hmacOf(const QByteArray &hmacKey, const char *data, int size, quint32 number, unsigned char *out)
{
    // Built by shifts, so the order does not depend on the machine. The number binds a page to its
    // place: the same bytes at another position fail the check.
    const unsigned char pageNumber[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                         static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
    return PageCipher::mac(reinterpret_cast<const unsigned char *>(hmacKey.constData()), int(hmacKey.size()),
                           reinterpret_cast<const unsigned char *>(data), size, pageNumber, 4, out);
}

} // namespace

CipherPages::~CipherPages()
{
    OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
    OPENSSL_cleanse(m_hmacKey.data(), size_t(m_hmacKey.size()));
}

// A class with its own destructor gets no implicit moves; open() needs one to return its pages.
CipherPages::CipherPages(CipherPages &&) noexcept = default;
CipherPages &CipherPages::operator=(CipherPages &&) noexcept = default;

int CipherPages::reserved() const
{
    return Reserve;
}

// `key` is the 32-byte page key itself, not a passphrase. A wrong key and a file of another kind
// both end in nothing, as no size then authenticates.
std::optional<CipherPages> CipherPages::open(RawRead read, qint64 fileSize, const QByteArray &key)
{
    if (key.size() != KeyBytes || fileSize < 512)
        return std::nullopt;
    QByteArray salt(SaltBytes, '\0');
    if (!read(0, salt.data(), SaltBytes))
        return std::nullopt;
    CipherPages pages;
    pages.m_read = std::move(read);
    pages.m_key = key;
    QByteArray hmacSalt = salt;
    for (char &c : hmacSalt)
        c = char(static_cast<unsigned char>(c) ^ HmacSaltMask);
    pages.m_hmacKey = QByteArray(KeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC_SHA1(key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(hmacSalt.constData()),
                               SaltBytes, 2, KeyBytes, reinterpret_cast<unsigned char *>(pages.m_hmacKey.data()))
        != 1)
        return std::nullopt;
    // The engine's default first, then the sizes a register may have been given.
    for (const int size : {1024, 4096, 2048, 8192, 16384, 32768, 65536, 512}) {
        if (fileSize < size)
            continue;
        QByteArray raw(size, '\0');
        if (!pages.m_read(0, raw.data(), size))
            continue;
        // decrypt() locates the IV and the HMAC from the page size, so it must be set before each
        // try; a wrong size looks for them in the wrong place and fails.
        pages.m_pageSize = size;
        const std::optional<QByteArray> first = pages.decrypt(1, raw);
        if (!first)
            continue;
        // Page 1 must agree: its own page size (1 stands for 65536) and reserve.
        const int stated = be16(first->constData() + 16);
        // Once the HMAC agrees, key and size are settled, so a mismatch here ends the search
        // instead of trying the next size.
        if ((stated == 1 ? 65536 : stated) != size || static_cast<unsigned char>(first->at(20)) != Reserve)
            return std::nullopt;
        // A partial page at the end is not counted: 10000 bytes at 4096 make 2 pages.
        pages.m_pageCount = quint32(fileSize / size);
        return pages;
    }
    return std::nullopt;
}

std::optional<QByteArray> CipherPages::page(quint32 number)
{
    if (number < 1 || number > m_pageCount)
        return std::nullopt;
    QByteArray raw(m_pageSize, '\0');
    // Widened before the multiplication, so offsets beyond 4 GiB do not overflow.
    if (!m_read(qint64(number - 1) * m_pageSize, raw.data(), m_pageSize))
        return std::nullopt;
    return decrypt(number, raw);
}

std::optional<QByteArray> CipherPages::decrypt(quint32 number, const QByteArray &raw) const
{
    // On page 1 the salt stands unencrypted in front. With 1024-byte pages, 1024 - 48 - 16 = 960
    // bytes are encrypted there and 976 on the others.
    const int offset = number == 1 ? SaltBytes : 0;
    const int size = m_pageSize - Reserve - offset;
    const char *in = raw.constData() + offset;
    unsigned char mac[HmacBytes];
    // Checked before anything is decrypted. The HMAC covers the encrypted bytes and the IV right
    // behind them, and is stored after that IV.
    if (!hmacOf(m_hmacKey, in, size + IvBytes, number, mac) || CRYPTO_memcmp(mac, in + size + IvBytes, HmacBytes) != 0)
        return std::nullopt;
    // The reserved tail stays zero, and the text keeps its offsets within the page.
    QByteArray plain(m_pageSize, '\0');
    if (m_key.size() != KeyBytes
        || !PageCipher::crypt(false, reinterpret_cast<const unsigned char *>(m_key.constData()),
                              reinterpret_cast<const unsigned char *>(in + size),
                              reinterpret_cast<const unsigned char *>(in), size,
                              reinterpret_cast<unsigned char *>(plain.data() + offset)))
        return std::nullopt;
    // The salt took the place of the engine's header string: 15 characters and the closing zero
    // make the 16 bytes.
    if (number == 1)
        memcpy(plain.data(), PlainHeader, SaltBytes);
    return plain;
}

std::optional<QList<SchemaRow>> readSchema(Pages &pages)
{
    // A file without pages is an empty database, not a failure.
    if (pages.pageCount() == 0)
        return QList<SchemaRow>();
    const int usable = pages.pageSize() - pages.reserved();
    // The file format allows no less than 480 usable bytes; the division of rows in leafCell()
    // counts on it.
    if (usable < 480)
        return std::nullopt;
    const std::optional<QByteArray> first = pages.page(1);
    // The size is tested first, so the fixed offsets read here lie within the page. The reserve
    // the page states must match, or the usable size would be wrong throughout.
    if (!first || first->size() != pages.pageSize() || static_cast<unsigned char>(first->at(20)) != pages.reserved())
        return std::nullopt;
    // Only UTF-8 registers: the texts below are compared as UTF-8.
    if (be32(first->constData() + 56) != 1)
        return std::nullopt;
    Walker walker(pages);
    if (!walker.walk(1, 0))
        return std::nullopt;
    QList<SchemaRow> rows;
    // One row that cannot be read refuses the whole list, so a caller does not take a missing
    // object for an absent one.
    for (const QByteArray &payload : walker.payloads) {
        const std::optional<SchemaRow> row = parseRow(payload);
        if (!row)
            return std::nullopt;
        rows.append(*row);
    }
    return rows;
}

} // namespace RegisterFile
