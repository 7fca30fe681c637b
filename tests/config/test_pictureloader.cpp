/*
 * Writes small picture files, good and damaged, into a temporary folder and checks that
 * PictureLoader::load gives the right size and colours, or a null image. The bytes come from the
 * PictureFixtures builders, are cut or patched in memory, stored by file() and then loaded by
 * path. A slot ending in _data builds the rows and the slot of the same name runs once for each.
 * The functions checkedWmf and metafileKind are also called directly, on bytes in memory.
 */
#include "PictureFixtures.h"
#include "TestSupport.h"

#include "app/PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace PictureFixtures;

// The same length and seed give the same bytes on every run, so a failing row can be repeated.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

} // namespace

class PictureLoaderTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Replaces the whole file, which matters because rows share names such as drawing.wmf. The
    // QFile is closed on return, so the bytes are flushed before load() opens the path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write fixture");
        f.write(bytes);
        return path;
    }

    // Finds a good file by the short format name that the broken-file rows also use as extension.
    // An unknown name gives an empty array, so a format added to that loop needs a branch here, or
    // its rows would test only empty and random input.
    static QByteArray fixture(const QString &format)
    {
        if (format == "bmp")
            return plainBmp();
        if (format == "rle")
            return rle8();
        if (format == "jpg")
            return written(filled(40, 30, Qt::red), "jpeg");
        if (format == "gif")
            return gif();
        if (format == "ico")
            return written(filled(16, 16, Qt::red), "ico");
        if (format == "wmf")
            return wmf();
        if (format == "emf")
            return emf();
        return {};
    }

private Q_SLOTS:
    void eachFormatLoads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("bmp") << "plain.bmp" << plainBmp() << QSize(3, 2) << QPoint(1, 1) << QColor(Qt::red);
        // The two rle8 rows sample the lower and the upper line of one bitmap. Bitmaps normally
        // store the bottom line first, so a decoder that did not flip them would swap red and
        // blue.
        QTest::newRow("rle8 bottom") << "eight.rle" << rle8() << QSize(4, 2) << QPoint(3, 1) << QColor(Qt::red);
        QTest::newRow("rle8 top") << "eight.rle" << rle8() << QSize(4, 2) << QPoint(3, 0) << QColor(Qt::blue);
        QTest::newRow("rle4 alternate") << "four.bmp" << rle4() << QSize(4, 2) << QPoint(1, 1) << QColor(Qt::green);
        QTest::newRow("rle4 top") << "four.bmp" << rle4() << QSize(4, 2) << QPoint(2, 0) << QColor(Qt::blue);
        QTest::newRow("jpg") << "photo.jpg" << fixture("jpg") << QSize(40, 30) << QPoint(20, 15) << QColor(Qt::red);
        QTest::newRow("gif") << "anim.gif" << gif() << QSize(3, 2) << QPoint(2, 1) << QColor(Qt::green);
        QTest::newRow("ico") << "icon.ico" << fixture("ico") << QSize(16, 16) << QPoint(8, 8) << QColor(Qt::red);
        QTest::newRow("wmf placeable") << "drawing.wmf" << wmf() << QSize(96, 48) << QPoint(20, 24) << QColor(Qt::red);
        QTest::newRow("wmf placeable right") << "drawing.wmf" << wmf() << QSize(96, 48) << QPoint(76, 24) << QColor(Qt::white);
        // Invalid size and negative point switch off both checks in eachFormatLoads, so this row
        // asks only for an image that is not null.
        QTest::newRow("wmf plain") << "drawing.wmf" << wmf(false) << QSize() << QPoint(-1, -1) << QColor();
        QTest::newRow("emf") << "drawing.emf" << emf() << QSize(76, 38) << QPoint(18, 19) << QColor(Qt::red);
        // The content decides, not the name.
        QTest::newRow("jpeg named bmp") << "photo.bmp" << fixture("jpg") << QSize(40, 30) << QPoint(5, 5) << QColor(Qt::red);
        QTest::newRow("emf right") << "drawing.emf" << emf() << QSize(76, 38) << QPoint(60, 19) << QColor(Qt::white);
        QTest::newRow("emf named wmf") << "drawing.wmf" << emf() << QSize(76, 38) << QPoint(18, 19) << QColor(Qt::red);
    }

    void eachFormatLoads()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        const QImage image = PictureLoader::load(file(name, bytes));
        QVERIFY(!image.isNull());
        if (size.isValid())
            QCOMPARE(image.size(), size);
        if (at.x() >= 0) {
            const QColor got = image.pixelColor(at);
            // A channel may be off by up to 39, since JPEG is lossy. Red read as (254, 0, 0)
            // passes, while white in place of red is 255 off in green and fails.
            QVERIFY2(std::abs(got.red() - colour.red()) < 40 && std::abs(got.green() - colour.green()) < 40
                         && std::abs(got.blue() - colour.blue()) < 40,
                     qPrintable(got.name()));
        }
    }

    void brokenFilesFailCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        for (const QString format : {"bmp", "rle", "jpg", "gif", "ico", "wmf", "emf"}) {
            const QByteArray whole = fixture(format);
            const QByteArray name = ("broken." + format).toLatin1();
            QTest::newRow(qPrintable(format + " truncated")) << QString(name) << whole.left(whole.size() / 2);
            QTest::newRow(qPrintable(format + " cut to header")) << QString(name) << whole.left(12);
            QTest::newRow(qPrintable(format + " random")) << QString(name) << randomBytes(600, 7);
            // The genuine first 8 bytes include the opening signature of formats such as BMP, GIF
            // and JPEG, so the random part can get as far as the fields behind it.
            QTest::newRow(qPrintable(format + " magic then random"))
                << QString(name) << whole.left(8) + randomBytes(600, 11);
        }
        QTest::newRow("empty") << "empty.bmp" << QByteArray();
        QTest::newRow("text named bmp") << "notes.bmp" << QByteArray("这不是图片\n");
        QTest::newRow("rle4 truncated") << "four.rle" << rle4().left(rle4().size() - 4);
    }

    void brokenFilesFailCleanly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY(PictureLoader::load(file(name, bytes)).isNull());
    }

    void hostileHeadersAreRefusedBeforeAllocating_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // One line of 60000 pixels at 24 bits takes 180000 bytes, so the header asks for 10.8 GB
        // while only 64 bytes of pixels follow.
        QTest::newRow("bmp of 60000 x 60000") << "huge.bmp" << bmp(60000, 60000, 24, 0, {}, QByteArray(64, '\0'));
        // Compression 1 is RLE8, and the bytes 0, 1 mark the end of the bitmap, so this tiny
        // stream is complete. The short data is therefore no proof of damage; the declared 900
        // million pixels have to be judged.
        QTest::newRow("rle8 of 30000 x 30000") << "huge.rle" << bmp(30000, 30000, 8, 1, {Red}, Bytes().u8(0).u8(1).d);
        {
            QByteArray g = gif();
            // Width and height are 16-bit fields, so four 0xff bytes set both to 65535. The
            // offsets depend on the layout gif() builds: a colour table of another length would
            // move the second group.
            g[6] = g[7] = g[8] = g[9] = char(0xff); // screen 65535 x 65535
            g[30] = g[31] = g[32] = g[33] = char(0xff); // the picture too
            QTest::newRow("gif of 65535 x 65535") << "huge.gif" << g;
        }
        {
            // A record claims more words than the file holds.
            QByteArray w = wmf();
            // The placeable header takes 22 bytes and the standard one 18, so this is the low word
            // of the first record's size, now at least 65535 words or 131070 bytes.
            w[22 + 18] = char(0xff);
            w[22 + 19] = char(0xff);
            QTest::newRow("wmf record past the end") << "long.wmf" << w;
        }
        {
            QByteArray w = wmf();
            w.chop(6); // no end record
            QTest::newRow("wmf without end") << "open.wmf" << w;
        }
        // The polygon announces 60000 points but its record carries one, (1, 1).
        QTest::newRow("wmf polygon counting past its record")
            << "poly.wmf" << wmf(true, {{0x0324, {60000, 1, 1}}});
        QTest::newRow("emf record past the end")
            << "long.emf" << emf(Bytes().u32(43).u32(0x7ffffff0).d);
        // A reader that moves on by the record size would never leave this record.
        QTest::newRow("emf record of zero size") << "zero.emf" << emf(Bytes().u32(43).u32(0).d);
        QTest::newRow("emf second header") << "two.emf" << emf(emf().left(88));
        QTest::newRow("emf shorter than its header") << "short.emf" << emf().left(60);
    }

    void hostileHeadersAreRefusedBeforeAllocating()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY(PictureLoader::load(file(name, bytes)).isNull());
    }

    // Text goes into the SVG unescaped (and once went through printf as a format): it must
    // arrive without markup or format characters, and the drawing must still load.
    void metafileTextIsDefused()
    {
        const QByteArray text = "%n%n%s%s<&>";
        Bytes t;
        t.u16(text.size()).raw(text);
        QList<unsigned> params;
        // wmf() takes record parameters as 16-bit words, so the counted string is repacked low
        // byte first: '%' and 'n' become 0x6e25.
        for (int i = 0; i < t.d.size(); i += 2)
            params << (uchar(t.d[i]) | (uchar(t.d[i + 1]) << 8));
        params << 100 << 100;
        const QByteArray bytes = wmf(true, {{0x0521, params}});
        QSize size;
        const QByteArray checked = PictureLoader::checkedWmf(bytes, &size);
        QVERIFY(!checked.isEmpty());
        QVERIFY(!checked.contains("%n"));
        const QImage image = PictureLoader::load(file("text.wmf", bytes));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(96, 48));
    }

    // A placeable WMF and an EMF are known by their content under any name. A plain WMF needs the
    // extension, in either letter case, yet the extension alone is not enough: bitmap bytes named
    // x.wmf give None.
    void metafilesAreKnownByTheirMagicOrName_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        using M = PictureLoader::Metafile;
        QTest::newRow("placeable wmf, any name") << wmf() << "x.bmp" << int(M::Wmf);
        QTest::newRow("emf, any name") << emf() << "x.jpg" << int(M::Emf);
        QTest::newRow("plain wmf by name") << wmf(false) << "x.WMF" << int(M::Wmf);
        QTest::newRow("plain wmf, other name") << wmf(false) << "x.bmp" << int(M::None);
        QTest::newRow("bitmap named wmf") << rle8() << "x.wmf" << int(M::None);
    }

    void metafilesAreKnownByTheirMagicOrName()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(int, kind);
        QCOMPARE(int(PictureLoader::metafileKind(bytes, name)), kind);
    }

    void oversizedMetafileIsDrawnScaledDown()
    {
        QByteArray w = wmf();
        // 30000 x 15000 units at 100 a inch: 28800 x 14400 pixels, more than the cap allows.
        w[10] = char(30000 & 0xff);
        w[11] = char(30000 >> 8);
        w[12] = char(15000 & 0xff);
        w[13] = char(15000 >> 8);
        w[14] = char(100);
        w[15] = 0;
        // The word at byte 20 is the checksum, the XOR of the ten words before it. It is worked
        // out again because the size and scale fields among them have changed.
        quint16 sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum ^= quint16(uchar(w[i]) | (uchar(w[i + 1]) << 8));
        w[20] = char(sum & 0xff);
        w[21] = char(sum >> 8);
        const QImage image = PictureLoader::load(file("big.wmf", w));
        // The 2 to 1 shape survives: the longer side is cut to the cap and the other to half of
        // it.
        QCOMPARE(image.size(), QSize(PictureLoader::MaxMetafileSide, PictureLoader::MaxMetafileSide / 2));
    }

    // Paths that cannot be read give a null image just as bad bytes do, so a caller has one result
    // to test. The last path exists but is a folder.
    void missingOrBlankPathsFail()
    {
        QVERIFY(PictureLoader::load(QString()).isNull());
        QVERIFY(PictureLoader::load("   ").isNull());
        QVERIFY(PictureLoader::load(m_dir.filePath("nothing.bmp")).isNull());
        QVERIFY(PictureLoader::load(m_dir.path()).isNull());
    }
};

DOSSIVA_TEST(PictureLoaderTest)
#include "test_pictureloader.moc"
