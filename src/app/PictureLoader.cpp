#include "app/PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <libwmf/api.h>
#include <libwmf/font.h>
#include <libwmf/ipa.h>
#include <libwmf/svg.h>

#include <emf2svg.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace PictureLoader {

namespace {

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;
constexpr quint32 EmfSignature = 0x464D4520u; // " EMF"
constexpr int WmfPlaceableBytes = 22;
constexpr int WmfHeaderBytes = 18;
constexpr int EmfHeaderMinBytes = 88;
constexpr qint64 MaxRecords = 2'000'000;
// A converter that has not finished by then is stuck in a loop of the file's making.
constexpr int ConverterSeconds = 10;

quint16 u16(const QByteArray &d, qint64 at)
{
    return quint16(uchar(d[at]) | (uchar(d[at + 1]) << 8));
}

qint16 s16(const QByteArray &d, qint64 at)
{
    return qint16(u16(d, at));
}

quint32 u32(const QByteArray &d, qint64 at)
{
    return quint32(u16(d, at)) | (quint32(u16(d, at + 2)) << 16);
}

qint32 s32(const QByteArray &d, qint64 at)
{
    return qint32(u32(d, at));
}

void put32(QByteArray &d, qint64 at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (8 * i)) & 0xff);
}

// The SVG device writes text as it stands: '<' or '&' would break the document, and older
// releases of the library took the text for a printf format. Such characters become blanks.
void blankUnsafeText(QByteArray &d, qint64 from, qint64 length)
{
    for (qint64 i = from; i < from + length; ++i) {
        const char c = d[i];
        if (c == '%' || c == '<' || c == '>' || c == '&' || c == '\\' || uchar(c) < 0x20)
            d[i] = ' ';
    }
}

QSize clampedSize(double w, double h)
{
    if (!(w >= 1 && h >= 1) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    const double scale = std::min(1.0, double(MaxMetafileSide) / std::max(w, h));
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

// ---- child process side: plain C calls only, no Qt, then _exit ----

bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

quint32 u32le(const unsigned char *d)
{
    return quint32(d[0]) | (quint32(d[1]) << 8) | (quint32(d[2]) << 16) | (quint32(d[3]) << 24);
}

// Text needs no real font for the SVG output: a name and a rough width do. The library's own
// mapping looks for Type 1 font files and fails every metafile where none are installed.
char HelveticaName[] = "Helvetica";

void mapFont(wmfAPI *api, wmfFont *font)
{
    if (!font)
        return;
    if (!font->user_data)
        font->user_data = wmf_malloc(api, sizeof(wmfIPAFont));
    if (!font->user_data)
        return;
    auto *ipa = static_cast<wmfIPAFont *>(font->user_data);
    ipa->ps_name = HelveticaName;
    ipa->ft_face = nullptr;
}

float stringWidth(wmfAPI *, wmfFont *, char *text)
{
    return text ? 0.55f * float(std::strlen(text)) : 0.0f;
}

bool wmfToSvg(unsigned char *data, size_t length, int width, int height, int fd)
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    wmfAPI *api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR
                                | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None || !api)
        return false;
    wmf_ipa_font_map_set(api, mapFont);
    static_cast<wmfFontData *>(api->font_data)->stringwidth = stringWidth;
    if (wmf_mem_open(api, data, long(length)) != wmf_E_None)
        return false;
    wmfD_Rect box;
    if (wmf_scan(api, 0, &box) != wmf_E_None)
        return false;
    if (!(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y))
        return false;
    if (width <= 0 || height <= 0) {
        // Without a placeable header the drawn extent, in points, is all there is.
        const QSize s = clampedSize((box.BR.x - box.TL.x) * 96.0 / 72.0, (box.BR.y - box.TL.y) * 96.0 / 72.0);
        if (!s.isValid())
            return false;
        width = s.width();
        height = s.height();
    }
    if (length >= WmfPlaceableBytes && u32le(data) == PlaceableKey) {
        // Device units are points from the frame's corner: keep the whole frame, not only
        // the part that was drawn on.
        const auto s16at = [data](int at) { return int(qint16(quint16(data[at] | (data[at + 1] << 8)))); };
        const double inch = double(quint16(data[14] | (data[15] << 8)));
        box.TL.x = 0;
        box.TL.y = 0;
        box.BR.x = float(std::abs(s16at(10) - s16at(6)) * 72.0 / inch);
        box.BR.y = float(std::abs(s16at(12) - s16at(8)) * 72.0 / inch);
    }
    wmf_svg_t *device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    static char description[] = "";
    device->Description = description;
    device->bbox = box;
    device->width = unsigned(width);
    device->height = unsigned(height);
    device->flags |= WMF_SVG_INLINE_IMAGES;
    if (wmf_play(api, 0, &box) != wmf_E_None)
        return false;
    char *svg = nullptr;
    unsigned long svgLength = 0;
    wmf_stream_destroy(api, device->out, &svg, &svgLength);
    return svg && svgLength > 0 && writeAll(fd, svg, svgLength);
}

bool emfToSvg(unsigned char *data, size_t length, int fd)
{
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    options.svgDelimiter = true;
    options.emfplus = false; // the plain records suffice; the EMF+ parser is a larger surface
    char *svg = nullptr;
    size_t svgLength = 0;
    const int ok = emf2svg(reinterpret_cast<char *>(data), length, &svg, &svgLength, &options);
    return ok == 1 && svg && svgLength > 0 && writeAll(fd, svg, svgLength);
}

[[noreturn]] void runChild(const QByteArray &checked, Metafile kind, QSize size, int fd)
{
    // A fault must end the child at once: handlers inherited from the program (a crash
    // reporter, the test framework's debugger hook) must not run here.
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGPIPE, SIGTERM})
        ::signal(signal, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The libraries talk on the standard streams; nobody listens there.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    ::alarm(ConverterSeconds + 2);
    auto *bytes = reinterpret_cast<unsigned char *>(const_cast<char *>(checked.constData()));
    const size_t length = size_t(checked.size());
    const bool ok = kind == Metafile::Wmf ? wmfToSvg(bytes, length, size.width(), size.height(), fd)
                                          : emfToSvg(bytes, length, fd);
    ::_exit(ok ? 0 : 1);
}

// ---- parent side ----

// The scans of a JPEG (its start-of-scan markers); 0 for other data.
qint64 jpegScans(const QByteArray &data)
{
    if (!data.startsWith("\xFF\xD8"))
        return 0;
    // Segments carry their length; the coded data after a scan's header is walked byte by
    // byte to the next marker (a coded 0xFF is followed by 0x00, a restart marker is no segment).
    qint64 scans = 0;
    qsizetype at = 2;
    while (at + 1 < data.size()) {
        if (uchar(data[at]) != 0xFF) {
            ++at;
            continue;
        }
        const uchar marker = uchar(data[at + 1]);
        if (marker == 0xFF) {
            ++at;
        } else if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
        } else if (marker == 0xD9) {
            break;
        } else {
            if (marker == 0xDA)
                ++scans;
            if (at + 3 >= data.size())
                break;
            at += 2 + ((qsizetype(uchar(data[at + 2])) << 8) | uchar(data[at + 3]));
        }
    }
    return scans;
}

QImage readRaster(const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (size.isValid()
        && (tooLarge(size) || jpegScans(data) * size.width() * size.height() > MaxJpegScanPixels))
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.width() > MaxSide || image.height() > MaxSide)
        return {};
    return image;
}

// A JPEG cut short still decodes, grey at the bottom; a whole one ends with its EOI marker
// after the last start of scan.
bool jpegComplete(const QByteArray &data)
{
    if (!data.startsWith("\xFF\xD8"))
        return true;
    const qsizetype lastScan = data.lastIndexOf("\xFF\xDA");
    const qsizetype lastEnd = data.lastIndexOf("\xFF\xD9");
    return lastScan >= 0 && lastEnd > lastScan;
}

// A GIF ends with its trailer byte; one cut inside the first picture decodes partly.
bool gifComplete(const QByteArray &data)
{
    if (!data.startsWith("GIF8"))
        return true;
    qsizetype last = data.size() - 1;
    while (last > 0 && data[last] == '\0')
        --last;
    return data[last] == '\x3B';
}

// A bitmap cut short decodes with its missing rows blank: the pixel rows must all be there,
// and a run-length stream must reach its end-of-picture code.
bool bmpComplete(const QByteArray &data)
{
    if (!data.startsWith("BM") || data.size() < 26)
        return true;
    const qint64 offset = u32(data, 10);
    const quint32 headerBytes = u32(data, 14);
    qint64 width = 0, height = 0;
    int bits = 0;
    quint32 compression = 0;
    if (headerBytes == 12) {
        width = u16(data, 18);
        height = u16(data, 20);
        bits = u16(data, 24);
    } else if (headerBytes >= 40 && data.size() >= 34) {
        width = s32(data, 18);
        height = std::abs(qint64(s32(data, 22)));
        bits = u16(data, 28);
        compression = u32(data, 30);
    } else {
        return false;
    }
    if (offset >= data.size())
        return false;
    // Past these the raster reader refuses the picture anyway; within them the row arithmetic
    // below cannot overflow.
    if (width > MaxSide || height > MaxSide)
        return false;
    if (compression == 0 || compression == 3) {
        const qint64 stride = (width * bits + 31) / 32 * 4;
        return width > 0 && stride > 0 && offset + stride * height <= data.size();
    }
    if (compression != 1 && compression != 2)
        return true;
    const bool fourBits = compression == 2;
    for (qint64 at = offset; at + 1 < data.size();) {
        const uchar count = uchar(data[at]), code = uchar(data[at + 1]);
        if (count > 0 || code == 0) {
            at += 2;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            at += 4;
        } else {
            const qint64 bytes = fourBits ? (code + 1) / 2 : code;
            at += 2 + bytes + (bytes & 1);
        }
    }
    return false;
}

QImage renderSvg(const QByteArray &svg, QSize size)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    if (!size.isValid()) {
        const QSize given = renderer.defaultSize();
        size = clampedSize(given.width(), given.height());
        if (!size.isValid())
            return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

} // namespace

Metafile metafileKind(const QByteArray &data, const QString &fileName)
{
    if (data.size() >= 4 && u32(data, 0) == PlaceableKey)
        return Metafile::Wmf;
    if (data.size() >= 44 && u32(data, 0) == 1 && u32(data, 40) == EmfSignature)
        return Metafile::Emf;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("wmf") && data.size() >= WmfHeaderBytes
        && (u16(data, 0) == 1 || u16(data, 0) == 2) && u16(data, 2) == 9)
        return Metafile::Wmf;
    return Metafile::None;
}

QByteArray checkedWmf(const QByteArray &data, QSize *size)
{
    if (size)
        *size = QSize();
    const qint64 length = data.size();
    qint64 header = 0;
    QSize natural;
    if (length >= 4 && u32(data, 0) == PlaceableKey) {
        if (length < WmfPlaceableBytes + WmfHeaderBytes)
            return {};
        const int left = s16(data, 6), top = s16(data, 8), right = s16(data, 10), bottom = s16(data, 12);
        const int inch = u16(data, 14);
        if (inch == 0 || right == left || bottom == top)
            return {};
        natural = clampedSize(std::abs(right - left) * 96.0 / inch, std::abs(bottom - top) * 96.0 / inch);
        if (!natural.isValid())
            return {};
        header = WmfPlaceableBytes;
    }
    if (length < header + WmfHeaderBytes)
        return {};
    const quint16 type = u16(data, header), headerWords = u16(data, header + 2);
    const quint16 version = u16(data, header + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        return {};

    QByteArray checked = data;
    quint32 maxRecord = 3;
    qint64 at = header + WmfHeaderBytes;
    bool ended = false;
    for (qint64 count = 0; count < MaxRecords; ++count) {
        if (at + 6 > length)
            return {};
        const quint32 words = u32(data, at);
        const quint16 function = u16(data, at + 4);
        if (words < 3 || qint64(words) * 2 > length - at)
            return {};
        const qint64 params = at + 6;
        const qint64 paramBytes = qint64(words) * 2 - 6;
        if (function == 0x0000) {
            if (words != 3)
                return {};
            ended = true;
            break;
        }
        switch (function) {
        case 0x0521: { // TEXTOUT: length, text, position
            if (paramBytes < 2)
                return {};
            const qint64 chars = u16(data, params);
            if (2 + chars > paramBytes)
                return {};
            blankUnsafeText(checked, params + 2, chars);
            break;
        }
        case 0x0A32: { // EXTTEXTOUT: position, length, options, [clip], text, [spacing]
            if (paramBytes < 8)
                return {};
            const qint64 chars = u16(data, params + 4);
            const qint64 text = params + 8 + ((u16(data, params + 6) & 0x0006) ? 8 : 0);
            if (text + chars > params + paramBytes)
                return {};
            blankUnsafeText(checked, text, chars);
            break;
        }
        case 0x0324:   // POLYGON
        case 0x0325: { // POLYLINE: count, points
            if (paramBytes < 2 || 2 + 4 * qint64(u16(data, params)) > paramBytes)
                return {};
            break;
        }
        case 0x0538: { // POLYPOLYGON: polygons, counts, points
            if (paramBytes < 2)
                return {};
            const qint64 polygons = u16(data, params);
            if (2 + 2 * polygons > paramBytes)
                return {};
            qint64 points = 0;
            for (qint64 i = 0; i < polygons; ++i)
                points += u16(data, params + 2 + 2 * i);
            if (2 + 2 * polygons + 4 * points > paramBytes)
                return {};
            break;
        }
        default:
            break;
        }
        maxRecord = std::max(maxRecord, words);
        at += qint64(words) * 2;
    }
    if (!ended)
        return {};
    // The converter sizes its record buffer from the header: make it tell the truth.
    put32(checked, header + 6, quint32((at + 6 - header) / 2));
    put32(checked, header + 12, maxRecord);
    checked.truncate(at + 6);
    if (size)
        *size = natural;
    return checked;
}

QByteArray checkedEmf(const QByteArray &data, QSize *size)
{
    if (size)
        *size = QSize();
    const qint64 length = data.size();
    if (length < EmfHeaderMinBytes || u32(data, 0) != 1 || u32(data, 40) != EmfSignature)
        return {};
    const quint32 headerBytes = u32(data, 4);
    if (headerBytes < EmfHeaderMinBytes || headerBytes % 4 != 0 || headerBytes > length)
        return {};
    // The frame is in hundredths of a millimetre; the bounds, in device pixels, stand in
    // when the frame is empty.
    const double frameW = double(s32(data, 32)) - s32(data, 24);
    const double frameH = double(s32(data, 36)) - s32(data, 28);
    QSize natural = clampedSize(frameW * 96.0 / 2540.0, frameH * 96.0 / 2540.0);
    if (!natural.isValid())
        natural = clampedSize(double(s32(data, 16)) - s32(data, 8) + 1, double(s32(data, 20)) - s32(data, 12) + 1);
    if (!natural.isValid())
        return {};

    qint64 at = headerBytes;
    bool ended = false;
    for (qint64 count = 1; count < MaxRecords; ++count) {
        if (at + 8 > length)
            return {};
        const quint32 type = u32(data, at);
        const quint32 bytes = u32(data, at + 4);
        if (bytes < 8 || bytes % 4 != 0 || qint64(bytes) > length - at || type == 1)
            return {};
        if (type == 14) { // EOF: palette count, offset, size again
            if (bytes < 20)
                return {};
            ended = true;
            at += bytes;
            break;
        }
        at += bytes;
    }
    if (!ended)
        return {};
    // The description and pixel format are offsets into the header that nothing here needs;
    // dropping them spares the converter from trusting them.
    QByteArray checked = data.left(at);
    put32(checked, 64, 0);
    put32(checked, 68, 0);
    if (headerBytes >= 100) {
        put32(checked, 88, 0);
        put32(checked, 92, 0);
    }
    if (size)
        *size = natural;
    return checked;
}

QByteArray metafileToSvg(const QByteArray &checked, Metafile kind, QSize size)
{
    if (checked.isEmpty() || kind == Metafile::None)
        return {};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (child == 0) {
        ::close(fds[0]);
        runChild(checked, kind, size, fds[1]);
    }
    ::close(fds[1]);

    QByteArray svg;
    bool failed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ConverterSeconds);
    char chunk[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            failed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            failed = true;
            break;
        }
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        if (svg.size() + n > MaxSvgBytes) {
            failed = true;
            break;
        }
        svg.append(chunk, n);
    }
    ::close(fds[0]);
    if (failed)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return svg;
}

QImage loadData(const QByteArray &data, const QString &fileName)
{
    if (data.isEmpty() || data.size() > MaxFileBytes)
        return {};
    const Metafile kind = metafileKind(data, fileName);
    if (kind != Metafile::None) {
        QSize size;
        const QByteArray checked = kind == Metafile::Wmf ? checkedWmf(data, &size) : checkedEmf(data, &size);
        const QByteArray svg = metafileToSvg(checked, kind, size);
        return svg.isEmpty() ? QImage() : renderSvg(svg, size);
    }
    if (!jpegComplete(data) || !gifComplete(data) || !bmpComplete(data))
        return {};
    return readRaster(data);
}

QImage load(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    // The path may come from the shared register: a FIFO or a device there would block the
    // open or never end. Only a regular file is opened, without blocking, and the opened
    // file is asked again what it is, since the name may have changed in between.
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray data;
    const int flags = ::fcntl(fd, F_GETFL);
    // A regular file reads as it would have blocking.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MaxFileBytes
        && flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            data = file.read(MaxFileBytes + 1);
    }
    ::close(fd);
    if (data.size() > MaxFileBytes)
        return {};
    return loadData(data, path);
}

} // namespace PictureLoader
