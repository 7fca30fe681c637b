#include "documents/reader/Readers.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringConverter>
#include <QStringDecoder>

#include <leptonica/allheaders.h>
#include <poppler/qt6/poppler-qt6.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Readers {

namespace {

// Limits on what one file may make the helper do.
constexpr qint64 MaxTextFileBytes = 64 * 1024 * 1024;
constexpr int MaxSide = 20000;
constexpr qint64 MaxPixels = 60 * 1000 * 1000;
constexpr double RenderDpi = 300;

QString reasonText(const char *text)
{
    return QString::fromUtf8(text);
}

bool isHan(uint c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x3134F) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

enum class Kind { Pdf, Picture, Text };

Kind kindOf(const QByteArray &head)
{
    if (head.startsWith("%PDF-"))
        return Kind::Pdf;
    static const QList<QByteArrayView> pictures = {"BM", "\x89PNG", QByteArrayView("II*\0", 4),
                                                   QByteArrayView("MM\0*", 4), "\xFF\xD8\xFF", "GIF8"};
    for (const QByteArrayView magic : pictures)
        if (head.startsWith(magic))
            return Kind::Picture;
    return Kind::Text;
}

// A picture as Leptonica's 8-bit grey page, written a word (four pixels, the first in the
// high byte) at a time. An opaque colour page is weighed into grey here in one pass: Qt's
// own conversion goes through linear light and an intermediate picture, four times slower
// on an A4 page, for grey levels the engine only thresholds.
PIX *toPix(const QImage &image)
{
    // A page with transparency keeps Qt's conversion, which reads its alpha as before.
    const bool colour = image.format() == QImage::Format_RGB32;
    const QImage grey = colour ? image : image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    PIX *pix = pixCreate(width, grey.height(), 8);
    if (!pix)
        return nullptr;
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *bytes = grey.constScanLine(y);
        const auto *rgb = reinterpret_cast<const QRgb *>(bytes);
        l_uint32 *line = data + y * wpl;
        for (int x = 0; x < width; x += 4) {
            l_uint32 word = 0;
            for (int k = 0; k < 4 && x + k < width; ++k)
                word |= l_uint32(colour ? qGray(rgb[x + k]) : bytes[x + k]) << (24 - 8 * k);
            line[x / 4] = word;
        }
    }
    pixSetResolution(pix, 300, 300);
    return pix;
}

QString readPictures(const QString &path, const PageSink &sink, Recogniser &recogniser)
{
    // Qt's own limit (128 MB) refused an A4 page scanned at 600 dpi as damaged: up to our
    // limit of pixels, at 8 bytes a pixel (16 bits a channel), the helper's memory allows.
    QImageReader::setAllocationLimit(int(MaxPixels * 8 / (1024 * 1024)) + 1);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return reasonText("图像文件已损坏或格式不能识别");
    if (!recogniser.ready())
        return reasonText("文字识别程序不能启动（缺少中文识别数据）");
    int number = 0;
    do {
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > MaxSide || size.height() > MaxSide ||
                               qint64(size.width()) * size.height() > MaxPixels))
            return reasonText("图像太大，不能读取");
        const QImage image = reader.read();
        if (image.isNull())
            return number == 0 ? reasonText("图像文件已损坏或格式不能识别") : QString();
        sink({++number, recogniser.recognise(image)});
    } while (number < MaxPages && reader.jumpToNextImage());
    return {};
}

// A PDF writer that maps a glyph back to the first character the font draws with it may
// give a Kangxi radical (⽂ U+2F42) for the ideograph (文 U+6587): the same shape, but no
// search finds it. Such radicals are taken as their ideographs.
QString compatibilityIdeographs(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x2F00 && c <= 0x2FDF)) {
            const QString unified = QString(QChar(c)).normalized(QString::NormalizationForm_KC);
            if (unified.size() == 1)
                text[i] = unified.at(0);
        }
    }
    return text;
}

void quietPoppler(const QString &, const QVariant &) {}

QString readPdf(const QString &path, const PageSink &sink, Recogniser &recogniser)
{
    Poppler::setDebugErrorFunction(quietPoppler, QVariant());
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document)
        return reasonText("PDF文件已损坏，不能读取");
    if (document->isLocked())
        return reasonText("PDF文件有密码保护，不能读取");
    const int count = std::min(document->numPages(), MaxPages);
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            continue;
        QString text = compatibilityIdeographs(page->text(QRectF()));
        if (text.trimmed().isEmpty()) {
            // No text layer: a scanned page. Drawn at 300 dpi, less for a page that large.
            if (!recogniser.ready())
                return reasonText("文字识别程序不能启动（缺少中文识别数据）");
            const QSizeF points = page->pageSizeF();
            double dpi = RenderDpi;
            const double pixels = points.width() * points.height() * (dpi / 72) * (dpi / 72);
            if (pixels > double(MaxPixels))
                dpi *= std::sqrt(double(MaxPixels) / pixels);
            if (points.width() * dpi / 72 > MaxSide || points.height() * dpi / 72 > MaxSide)
                dpi = 72.0 * MaxSide / std::max(points.width(), points.height());
            const QImage image = page->renderToImage(dpi, dpi);
            text = image.isNull() ? QString() : recogniser.recognise(image);
        }
        sink({i + 1, text});
    }
    return {};
}

QString readText(const QString &path, const PageSink &sink)
{
    QFile file(path);
    if (file.size() > MaxTextFileBytes)
        return reasonText("文件太大，不能读取");
    if (!file.open(QIODevice::ReadOnly))
        return reasonText("文件不能打开");
    QString text;
    if (!decodeText(file.read(MaxTextFileBytes), text))
        return reasonText("不是能够读取文字的文件类型");
    const QStringList pages = text.split(QChar(0x0C));
    for (qsizetype i = 0; i < pages.size() && i < MaxPages; ++i)
        sink({int(i + 1), pages[i]});
    return {};
}

// The engine reads a line best when the body of its letters (the rows where a line's ink is
// densest: a Latin line's x-height, nearly the whole of a Han character) is about this many
// pixels high. A page of Chinese and English lines at 10.5 pt and 300 dpi (a body of 37
// pixels) brought down to it read with under half the errors in 0.85 of the time; English
// lines at that size (a body of 19) and print at 5 pt read best as they come.
constexpr double ReadingBodyPixels = 20;
constexpr double LeastScale = 0.5;
constexpr double WorthScaling = 0.9;

// The median height of the bodies of the page's lines: runs of rows whose dark pixels stand
// well above what specks give a row, and within each the rows of at least half its densest
// row's ink. Zero when the page shows too few lines to tell.
double bodyHeight(PIX *grey)
{
    PIX *ink = pixThresholdToBinary(grey, 160);
    if (!ink)
        return 0;
    NUMA *rows = pixCountPixelsByRow(ink, nullptr);
    pixDestroy(&ink);
    if (!rows)
        return 0;
    const int n = numaGetCount(rows);
    std::vector<int> counts(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        l_int32 value = 0;
        numaGetIValue(rows, i, &value);
        counts[size_t(i)] = value;
    }
    numaDestroy(&rows);
    if (n < 3)
        return 0;
    std::vector<int> sorted = counts;
    std::nth_element(sorted.begin(), sorted.begin() + n * 9 / 10, sorted.end());
    const int threshold = std::max(8, sorted[size_t(n * 9 / 10)] / 8);
    std::vector<int> heights;
    int start = -1, last = -1;
    for (int y = 0; y <= n; ++y) {
        const bool dark = y < n && counts[size_t(y)] >= threshold;
        if (dark) {
            if (start < 0)
                start = y;
            last = y;
        } else if (start >= 0 && (y == n || y - last > 2)) {
            if (last - start + 1 >= 6) {
                const int densest = *std::max_element(counts.begin() + start, counts.begin() + last + 1);
                heights.push_back(int(std::count_if(counts.begin() + start, counts.begin() + last + 1,
                                                    [densest](int count) { return count * 2 >= densest; })));
            }
            start = -1;
        }
    }
    if (heights.size() < 3)
        return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// The page brought down to the engine's reading size, or nothing when it is there already.
PIX *atReadingSize(PIX *page)
{
    const double height = bodyHeight(page);
    if (height <= 0)
        return nullptr;
    const double scale = std::max(LeastScale, ReadingBodyPixels / height);
    if (scale >= WorthScaling)
        return nullptr;
    PIX *scaled = pixScale(page, float(scale), float(scale));
    if (scaled)
        pixSetResolution(scaled, l_int32(std::lround(pixGetXRes(page) * scale)),
                         l_int32(std::lround(pixGetYRes(page) * scale)));
    return scaled;
}

} // namespace

bool decodeText(const QByteArray &bytes, QString &text)
{
    if (bytes.contains('\0'))
        return false;
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = utf8.decode(body);
    if (!utf8.hasError())
        return true;
    auto gb18030 = QStringDecoder("GB18030", QStringConverter::Flag::Stateless);
    if (!gb18030.isValid())
        return false;
    text = gb18030.decode(body);
    if (gb18030.hasError())
        return false;
    // Control bytes other than line ends and tabs mean a binary file read as text.
    qsizetype controls = 0;
    for (const QChar c : std::as_const(text))
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\t') && c != QChar(0x0C))
            ++controls;
    return controls * 100 <= text.size();
}

QString tidyRecognised(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    QString out;
    out.reserve(text.size());
    QList<uint> line;
    const auto endLine = [&out, &line] {
        const QString trimmed =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(line.constData()), line.size()).trimmed();
        if (!trimmed.isEmpty()) {
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += trimmed;
        }
        line.clear();
    };
    for (qsizetype i = 0; i < points.size(); ++i) {
        const uint c = points[i];
        if (c == '\n') {
            endLine();
            continue;
        }
        if (c == ' ' || c == '\t') {
            // Blanks between two Han characters go; others become one blank.
            qsizetype next = i;
            while (next < points.size() && (points[next] == ' ' || points[next] == '\t'))
                ++next;
            const bool hanBefore = !line.isEmpty() && isHan(line.back());
            const bool hanAfter = next < points.size() && isHan(points[next]);
            if (!(hanBefore && hanAfter))
                line.append(' ');
            i = next - 1;
            continue;
        }
        line.append(c);
    }
    endLine();
    return out;
}

// The Chinese model alone: it reads Latin letters and digits as well (an English page came out
// whole). With the English model added, the engine chose a language per word and turned whole
// Chinese lines into Latin letters: 15 % of the characters of a page of mixed lines wrong,
// against under 1 %, in twice the time.
struct Recogniser::Engine {
    struct Model {
        const char *language;
        tesseract::TessBaseAPI api;
        bool tried = false;
        bool ready = false;

        explicit Model(const char *name) : language(name) {}
        // The models take a moment to load: only for a file that needs them.
        bool load()
        {
            if (!tried) {
                tried = true;
                ready = api.Init(nullptr, language, tesseract::OEM_LSTM_ONLY) == 0;
                if (ready) {
                    // The page's own layout, not the interface's one block of text: that
                    // reads the lines of two columns side by side as one, for 6 % less time.
                    api.SetPageSegMode(tesseract::PSM_AUTO);
                    api.SetVariable("preserve_interword_spaces", "1");
                    api.SetVariable("debug_file", "/dev/null");
                    // Inverted-text detection (tessedit_do_invert) stays on: a line read with
                    // little confidence is tried once more white on black. Off, a page's dark
                    // headings and stamps are lost, for under 1 % of the time of a page.
                }
            }
            return ready;
        }
        QString read(PIX *page)
        {
            api.SetImage(page);
            char *raw = api.GetUTF8Text();
            const QString text = raw ? QString::fromUtf8(raw) : QString();
            delete[] raw;
            api.Clear();
            return text;
        }
        ~Model()
        {
            if (ready)
                api.End();
        }
    };
    Model chinese{"chi_sim"};
};

Recogniser::Recogniser() : m_engine(std::make_unique<Engine>()) {}

Recogniser::~Recogniser() = default;

bool Recogniser::ready()
{
    return m_engine->chinese.load();
}

QString Recogniser::recognise(const QImage &page)
{
    if (!ready() || page.isNull())
        return {};
    PIX *grey = toPix(page);
    if (!grey)
        return {};
    // A page fed in a little tilted loses the starts of its lines: straighten it first.
    PIX *straight = pixDeskew(grey, 0);
    PIX *used = straight ? straight : grey;
    PIX *sized = atReadingSize(used);
    const QString text = m_engine->chinese.read(sized ? sized : used);
    if (sized)
        pixDestroy(&sized);
    if (straight)
        pixDestroy(&straight);
    pixDestroy(&grey);
    return tidyRecognised(text);
}

QString read(const QString &path, const PageSink &sink)
{
    const QFileInfo info(path);
    if (!info.exists())
        return reasonText("文件没有找到");
    if (!info.isFile())
        return reasonText("不是一个文件");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return reasonText("文件不能打开");
    const QByteArray head = file.read(16);
    file.close();
    switch (kindOf(head)) {
    case Kind::Pdf: {
        Recogniser recogniser;
        return readPdf(path, sink, recogniser);
    }
    case Kind::Picture: {
        // A text may start as a picture's mark does ("BM…"): what gives no picture is read as
        // text, and refused as a picture when it is none either.
        int pages = 0;
        Recogniser recogniser;
        const QString failure = readPictures(
            path,
            [&](const Page &page) {
                ++pages;
                sink(page);
            },
            recogniser);
        if (failure != reasonText("图像文件已损坏或格式不能识别") || pages > 0)
            return failure;
        return readText(path, sink).isEmpty() ? QString() : failure;
    }
    case Kind::Text:
        break;
    }
    return readText(path, sink);
}

} // namespace Readers
