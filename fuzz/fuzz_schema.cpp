// A register's object list as its pages hold it once decrypted: the reader that runs before
// the engine may look at a file. The input is a whole unencrypted file.
#include "data/RegisterFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

class PlainPages final : public RegisterFile::Pages {
public:
    explicit PlainPages(QByteArray file) : m_file(std::move(file))
    {
        const int stated = m_file.size() >= 100 ? (uchar(m_file[16]) << 8 | uchar(m_file[17])) : 0;
        m_pageSize = stated == 1 ? 65536 : stated;
        if (m_pageSize < 512 || (m_pageSize & (m_pageSize - 1)) != 0)
            m_pageSize = 0;
    }
    bool valid() const { return m_pageSize != 0; }
    int pageSize() const override { return m_pageSize; }
    quint32 pageCount() const override { return quint32(m_file.size() / m_pageSize); }
    int reserved() const override { return uchar(m_file[20]); }
    std::optional<QByteArray> page(quint32 number) override
    {
        if (number < 1 || number > pageCount())
            std::abort(); // the reader asks only for pages the file has
        return m_file.mid(qsizetype(number - 1) * m_pageSize, m_pageSize);
    }

private:
    QByteArray m_file;
    int m_pageSize = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PlainPages pages(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!pages.valid())
        return 0;
    const std::optional<QList<RegisterFile::SchemaRow>> rows = RegisterFile::readSchema(pages);
    // A file of a few pages never lists more rows than its bytes could hold.
    if (rows && qsizetype(rows->size()) * 6 > qsizetype(size))
        std::abort();
    return 0;
}
