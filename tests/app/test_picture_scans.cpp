#include "TestSupport.h"

#include "app/PictureLoader.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTest>

namespace {

// A JPEG of the given side; progressive ones end with `extraScans` more copies of their
// last scan, which the decoder takes in (with a warning) as passes over the whole picture.
QByteArray jpeg(int side, bool progressive, int extraScans)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    const qsizetype end = bytes.lastIndexOf("\xFF\xD9");
    const qsizetype lastScan = bytes.lastIndexOf("\xFF\xDA");
    const QByteArray scan = bytes.mid(lastScan, end - lastScan);
    QByteArray result = bytes.left(end);
    for (int i = 0; i < extraScans; ++i)
        result += scan;
    return result + "\xFF\xD9";
}

} // namespace

class PictureScansTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each scan is one more pass of the decoder over the whole picture: a small file of
    // thousands of them would hold the window for minutes, and is refused.
    void scansOfAJpegAreBounded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::newRow("baseline") << jpeg(600, false, 0) << true;
        QTest::newRow("progressive") << jpeg(600, true, 0) << true;
        QTest::newRow("progressive with a few scans more") << jpeg(600, true, 20) << true;
        QTest::newRow("thousands of scans") << jpeg(1000, true, 2500) << false;
    }
    void scansOfAJpegAreBounded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(!PictureLoader::loadData(bytes).isNull(), loads);
    }
};

DOSSIVA_TEST(PictureScansTest)
#include "test_picture_scans.moc"
