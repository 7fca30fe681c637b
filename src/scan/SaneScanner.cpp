/*
 * Lists scanners and reads one page through the SANE C library, one session per call. A scan opens
 * the device, asks for colour and a resolution near 150 dpi, collects one to three raw frames and
 * merges them into an RGB image. Session and Handle tie the init/exit and open/close pairs to
 * object lifetime, so early returns still release the device in the right order. Option changes
 * are requests: if a device refuses or lacks one, the scan goes on with what it has. The size and
 * depth used for decoding come from the parameters read after each frame starts, not from the
 * values asked for.
 */
#include "scan/Scanner.h"

#include <QByteArray>
#include <QtGlobal>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace {

// Documents read well at this resolution and a page stays a few megabytes.
constexpr int PreferredDpi = 150;

// SANE is one library state per process: sessions must never overlap.
std::mutex sessionMutex;

QString statusText(SANE_Status status)
{
    return QString::fromUtf8(sane_strstatus(status));
}

// sane_init ... sane_exit for the lifetime of the object.
class Session {
public:
    Session() : m_status(sane_init(nullptr, nullptr)) {}
    ~Session()
    {
        if (m_status == SANE_STATUS_GOOD)
            sane_exit();
    }
    // A copy would run sane_exit a second time for one sane_init.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ok() const { return m_status == SANE_STATUS_GOOD; }
    SANE_Status status() const { return m_status; }

private:
    // Declared before m_status so that the lock is held before sane_init runs. Members are
    // destroyed after the destructor body, so it is released only after sane_exit.
    std::lock_guard<std::mutex> m_lock{sessionMutex};
    SANE_Status m_status;
};

// An open device for the lifetime of the object. It needs a live Session around it, and status()
// must be good before get() is used.
class Handle {
public:
    // The temporary UTF-8 bytes live until the end of the full expression, which covers the
    // sane_open call.
    explicit Handle(const QString &device) : m_status(sane_open(device.toUtf8().constData(), &m_handle)) {}
    ~Handle()
    {
        if (m_status == SANE_STATUS_GOOD) {
            // Cancel comes before close, because read() can leave at any point, with a frame still
            // under way.
            sane_cancel(m_handle);
            sane_close(m_handle);
        }
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    SANE_Status status() const { return m_status; }
    SANE_Handle get() const { return m_handle; }

private:
    // Must stay declared before m_status: sane_open fills it while m_status is being initialised,
    // and a later nullptr initialiser would wipe the handle out.
    SANE_Handle m_handle = nullptr;
    SANE_Status m_status;
};

// Gives the index of an option that can be set right now, or -1 when it is absent, inactive,
// read-only or the count cannot be read. Callers treat -1 as "leave the device as it is".
int findOption(SANE_Handle handle, const char *name)
{
    // Option 0 of a SANE device holds the number of options, itself included, so the search runs
    // from 1 to count - 1.
    SANE_Int count = 0;
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle, i);
        if (option && option->name && std::strcmp(option->name, name) == 0 &&
            SANE_OPTION_IS_ACTIVE(option->cap) && SANE_OPTION_IS_SETTABLE(option->cap))
            return i;
    }
    return -1;
}

// Colour when the device has it; a device without a colour mode scans as it can.
void chooseColour(SANE_Handle handle)
{
    const int index = findOption(handle, SANE_NAME_SCAN_MODE);
    if (index < 0)
        return;
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle, index);
    // The constraint is a union: string_list may be read only when constraint_type says so.
    if (option->type != SANE_TYPE_STRING || option->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return;
    const char *chosen = nullptr;
    // The exact standard name wins wherever it stands; otherwise the first name containing "color"
    // is kept. With "Gray", "24bit Color", "Color" the second is noted first and then replaced by
    // the third.
    for (const SANE_String_Const *mode = option->constraint.string_list; *mode; ++mode) {
        if (std::strcmp(*mode, SANE_VALUE_SCAN_MODE_COLOR) == 0) {
            chosen = *mode;
            break;
        }
        if (!chosen && QString::fromUtf8(*mode).contains(QLatin1String("color"), Qt::CaseInsensitive))
            chosen = *mode;
    }
    if (!chosen)
        return;
    // The backend may read the full option size, so the buffer has at least that many bytes, and
    // always room for the closing zero. "Color" with an option size of 10 gives 10 bytes, the last
    // five zero.
    QByteArray value(qMax<int>(option->size, int(std::strlen(chosen)) + 1), '\0');
    std::memcpy(value.data(), chosen, std::strlen(chosen));
    sane_control_option(handle, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
}

// The resolution the device offers nearest to the preferred one.
void chooseResolution(SANE_Handle handle)
{
    const int index = findOption(handle, SANE_NAME_SCAN_RESOLUTION);
    if (index < 0)
        return;
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle, index);
    // Exactly one word is handed over below, so an option that takes several words is left alone.
    if ((option->type != SANE_TYPE_INT && option->type != SANE_TYPE_FIXED) ||
        option->size != sizeof(SANE_Word))
        return;
    const bool fixed = option->type == SANE_TYPE_FIXED;
    // Fixed-point words carry 16 fractional bits: 150 dpi is 150 * 65536 = 9830400 as SANE_FIXED
    // and plain 150 as SANE_INT. All comparing is done in dpi, and only the final value is turned
    // back into a word.
    auto toDpi = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
    auto fromDpi = [fixed](double dpi) { return fixed ? SANE_FIX(dpi) : SANE_Word(qRound(dpi)); };

    SANE_Word value = fromDpi(PreferredDpi);
    if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range *range = option->constraint.range;
        double dpi = qBound(toDpi(range->min), double(PreferredDpi), toDpi(range->max));
        // Steps count from the minimum, not from zero. With a minimum of 75 and a step of 100,
        // (150 - 75) / 100 = 0.75 rounds to 1 and gives 175. A quant of 0 means no steps.
        if (range->quant > 0) {
            const double quant = toDpi(range->quant);
            dpi = toDpi(range->min) + qRound((dpi - toDpi(range->min)) / quant) * quant;
        }
        value = fromDpi(dpi);
    } else if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word *list = option->constraint.word_list;
        double best = -1;
        // list[0] is the number of entries, and the values start at index 1. A tie keeps the
        // earlier entry: 75, 100, 200 gives 100, since 200 is just as far from 150. An empty list
        // leaves best at -1 and the device's own resolution in place.
        for (int i = 1; i <= list[0]; ++i) {
            if (best < 0 || qAbs(toDpi(list[i]) - PreferredDpi) < qAbs(best - PreferredDpi))
                best = toDpi(list[i]);
        }
        if (best < 0)
            return;
        value = fromDpi(best);
    }
    sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &value, nullptr);
}

// One frame as the device sent it.
struct Frame {
    SANE_Parameters parameters{};
    QByteArray data;
};

// The intensity (0..255) of sample `index` of a line.
int sample(const uchar *line, int index, int depth)
{
    switch (depth) {
    case 1: // one bit a sample, set for black
        // The leftmost sample sits in the highest bit: index 10 is byte 1, mask 0x80 >> 2 = 0x20.
        return (line[index / 8] & (0x80 >> (index % 8))) ? 0 : 255;
    case 16: {
        quint16 value;
        // Copied rather than cast, since the line need not be aligned for a 16-bit read. The shift
        // then keeps the high byte: 0xABCD becomes 0xAB.
        std::memcpy(&value, line + 2 * index, 2); // the machine's byte order
        return value >> 8;
    }
    default:
        return line[index];
    }
}

// Puts the frames of one page together; a null image when they do not make a picture.
QImage assemble(const std::vector<Frame> &frames)
{
    if (frames.empty())
        return {};
    const SANE_Parameters &first = frames.front().parameters;
    const int width = first.pixels_per_line;
    const int bytesPerLine = first.bytes_per_line;
    const int depth = first.depth;
    if (width <= 0 || bytesPerLine <= 0 || (depth != 1 && depth != 8 && depth != 16))
        return {};
    // A device that does not know the height beforehand sends -1; short data gives a
    // shorter page.
    int height = -1;
    for (const Frame &frame : frames) {
        // Frames are laid over each other pixel by pixel, so they must agree in width, line length
        // and depth.
        if (frame.parameters.pixels_per_line != width || frame.parameters.bytes_per_line != bytesPerLine ||
            frame.parameters.depth != depth)
            return {};
        // The division drops an incomplete last line. The page gets the height of the shortest
        // frame, so 1000, 1000 and 998 lines give 998, and no frame is read beyond its data.
        int lines = int(frame.data.size() / bytesPerLine);
        if (frame.parameters.lines > 0)
            lines = qMin(lines, frame.parameters.lines);
        height = height < 0 ? lines : qMin(height, lines);
    }
    if (height <= 0)
        return {};

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // The single-colour frames below change one channel and keep the others, so each pixel needs a
    // defined value first.
    image.fill(Qt::white);
    for (const Frame &frame : frames) {
        const SANE_Frame kind = frame.parameters.format;
        const int samplesPerPixel = kind == SANE_FRAME_RGB ? 3 : 1;
        // Checked in bits for each frame before its samples are read, because RGB needs three
        // times as many. 1001 one-bit samples need 126 bytes (1008 bits); spare bytes at the end
        // of a line are allowed and skipped.
        if (qint64(width) * samplesPerPixel * depth > qint64(bytesPerLine) * 8)
            return {};
        for (int y = 0; y < height; ++y) {
            const auto *line =
                reinterpret_cast<const uchar *>(frame.data.constData()) + qint64(y) * bytesPerLine;
            auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                QRgb &pixel = pixels[x];
                switch (kind) {
                case SANE_FRAME_GRAY: {
                    const int v = sample(line, x, depth);
                    pixel = qRgb(v, v, v);
                    break;
                }
                case SANE_FRAME_RGB:
                    pixel = qRgb(sample(line, 3 * x, depth), sample(line, 3 * x + 1, depth),
                                 sample(line, 3 * x + 2, depth));
                    break;
                case SANE_FRAME_RED:
                    // The other two channels come from frames already merged, so the three passes
                    // may arrive in any order.
                    pixel = qRgb(sample(line, x, depth), qGreen(pixel), qBlue(pixel));
                    break;
                case SANE_FRAME_GREEN:
                    pixel = qRgb(qRed(pixel), sample(line, x, depth), qBlue(pixel));
                    break;
                case SANE_FRAME_BLUE:
                    pixel = qRgb(qRed(pixel), qGreen(pixel), sample(line, x, depth));
                    break;
                default:
                    return {};
                }
            }
        }
    }
    return image;
}

Scanner::Result failed(const QString &detail)
{
    return {Scanner::Outcome::Failed, {}, detail};
}

class SaneScanner final : public Scanner {
public:
    explicit SaneScanner(HandOn handOn) : m_handOn(std::move(handOn)) {}

    std::vector<Device> devices(const std::atomic<bool> &) override
    {
        // A session that cannot start gives the same empty list as a machine without scanners.
        Session session;
        if (!session.ok())
            return {};
        return listed();
    }

    Result scan(const QString &device, const Progress &progress, const std::atomic<bool> &stop) override
    {
        Session session;
        // Kept here rather than in read(), so that the device is still open when the result is
        // handed on. Declared after the session, it is closed before sane_exit.
        std::optional<Handle> handle;
        // NoDevice stands for a session that did not start; a device that will not open gives
        // Failed.
        const Result result = session.ok() ? read(handle, device, progress, stop)
                                           : Result{Outcome::NoDevice, {}, statusText(session.status())};
        if (m_handOn)
            m_handOn(result);
        return result; // the device is closed and the session ended only now
    }

private:
    HandOn m_handOn;

    static Result read(std::optional<Handle> &opened, const QString &device, const Progress &progress,
                       const std::atomic<bool> &stop)
    {
        Handle &handle = opened.emplace(device);
        if (handle.status() != SANE_STATUS_GOOD)
            return failed(statusText(handle.status()));
        chooseColour(handle.get());
        chooseResolution(handle.get());

        std::vector<Frame> frames;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        int reported = -1;
        for (;;) {
            if (stop)
                return {Outcome::Cancelled, {}, {}};
            SANE_Status status = sane_start(handle.get());
            if (status != SANE_STATUS_GOOD)
                return failed(statusText(status));
            Frame frame;
            // Asked again for each frame after sane_start, when the values describe the frame
            // actually being sent.
            status = sane_get_parameters(handle.get(), &frame.parameters);
            if (status != SANE_STATUS_GOOD)
                return failed(statusText(status));
            const SANE_Parameters &p = frame.parameters;
            const bool separate =
                p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
            // Bytes of the whole page, three frames' worth for separate colours. It is 0 when the
            // height is unknown, and then no progress is reported.
            const qint64 expected = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines * (separate ? 3 : 1) : 0;
            // Bytes of the frames already finished. With three frames of 10000 bytes, 5000 bytes
            // into the second gives (10000 + 5000) * 100 / 30000 = 50 percent.
            const qint64 before =
                qint64(frames.size()) * (p.lines > 0 ? qint64(p.bytes_per_line) * p.lines : 0);
            for (;;) {
                if (stop)
                    return {Outcome::Cancelled, {}, {}};
                SANE_Int length = 0;
                status = sane_read(handle.get(), reinterpret_cast<SANE_Byte *>(buffer.data()),
                                   SANE_Int(buffer.size()), &length);
                // End of data is the normal end of a frame; another bad status drops the whole
                // page, frames already read included.
                if (status == SANE_STATUS_EOF)
                    break;
                if (status != SANE_STATUS_GOOD)
                    return failed(statusText(status));
                frame.data.append(buffer.constData(), length);
                if (expected > 0 && progress) {
                    const int percent = int(qMin<qint64>(100, (before + frame.data.size()) * 100 / expected));
                    // Told only when the whole percentage changes, not for each block read.
                    // Starting from -1 lets a first 0 through.
                    if (percent != reported) {
                        reported = percent;
                        progress(percent);
                    }
                }
            }
            const bool last = p.last_frame;
            frames.push_back(std::move(frame));
            // Three frames are enough for red, green and blue, so the loop ends there even if the
            // device never marks a last one.
            if (last || frames.size() >= 3)
                break;
        }
        QImage image = assemble(frames);
        if (image.isNull())
            return failed(QStringLiteral("unusable image data"));
        return {Outcome::Scanned, image, {}};
    }

    static std::vector<Device> listed()
    {
        const SANE_Device **list = nullptr;
        std::vector<Device> found;
        // SANE_FALSE asks for network scanners as well as local ones.
        if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
            return found;
        for (const SANE_Device **d = list; *d; ++d) {
            // The list belongs to SANE, so its texts are turned into QStrings while the session is
            // still open. Trimming removes the joining space when vendor or model is missing.
            const QString vendor = QString::fromUtf8((*d)->vendor ? (*d)->vendor : "");
            const QString model = QString::fromUtf8((*d)->model ? (*d)->model : "");
            found.push_back({QString::fromUtf8((*d)->name), (vendor + QLatin1Char(' ') + model).trimmed()});
        }
        return found;
    }
};

} // namespace

std::unique_ptr<Scanner> makeSaneScanner(HandOn handOn)
{
    return std::make_unique<SaneScanner>(std::move(handOn));
}
