/*
 * Scans by running a separate helper program and reading its standard output. One run with --list
 * yields the devices; another with --scan yields text lines and then the raw pixels of one page.
 * Both calls block, but wait in short steps so that the stop flag is noticed, and both end the
 * process before returning once it has started. The factory functions at the end decide which
 * Scanner the program gets by default.
 */
#include "scan/Scanner.h"

#include "app/HelperOutput.h"
#include "app/PictureLoader.h"
#include "app/Places.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <cstring>

namespace {

// More than any real answer of the helper: what goes past is garbage and is not kept.
constexpr qsizetype MaxListBytes = 64 * 1024;
// Bounds an unfinished line, the part of a bad line that is reported, and what the helper may
// still write after its result.
constexpr qsizetype MaxLineBytes = 4096;

class HelperScanner final : public Scanner {
public:
    explicit HelperScanner(QString helper) : m_helper(std::move(helper)) {}

    std::vector<Device> devices(const std::atomic<bool> &stop) override
    {
        QProcess process;
        // The helper's error output goes to the program's own, which keeps messages out of the
        // answer parsed below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(m_helper, {QStringLiteral("--list")});
        std::vector<Device> found;
        // Network backends may take a while to look around; a helper that never answers
        // is as good as no scanner.
        QDeadlineTimer deadline(60000);
        QByteArray output;
        while (!stop && !deadline.hasExpired() && output.size() <= MaxListBytes &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
        }
        // Picks up what arrived between the last read in the loop and the end of the process.
        output += process.readAllStandardOutput();
        // A stop, a timeout, a crash or too much output gives an empty list, never a partial one.
        if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit ||
            output.size() > MaxListBytes) {
            process.kill();
            process.waitForFinished();
            return found;
        }
        const QList<QByteArray> lines = output.split('\n');
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            // A line is the percent-encoded name, a tab and the description: "net%3A1", tab,
            // "Office" gives the name "net:1". Without a tab, value(1) is empty and so is the
            // description.
            const QList<QByteArray> fields = line.split('\t');
            found.push_back({QString::fromUtf8(QByteArray::fromPercentEncoding(fields.value(0))),
                             QString::fromUtf8(fields.value(1))});
        }
        return found;
    }

    Result scan(const QString &device, const Progress &progress, const std::atomic<bool> &stop) override
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(m_helper, {QStringLiteral("--scan"), device});
        if (!process.waitForStarted())
            return {Outcome::Failed, {}, process.errorString()};

        QByteArray buffer;
        QByteArray line;
        QSize size;
        // The helper closes the device after handing on its result; a backend that hangs
        // there, or that goes on writing more than a line or two, is ended.
        auto finish = [&process](Result result) {
            QDeadlineTimer closing(3000);
            qsizetype after = 0;
            // A cancelled scan skips the wait and goes straight to the kill; the other outcomes
            // give the helper up to three seconds. The result is already settled and does not
            // change here.
            while (result.outcome != Outcome::Cancelled && process.state() != QProcess::NotRunning &&
                   !closing.hasExpired() && after <= MaxLineBytes) {
                process.waitForReadyRead(int(closing.remainingTime()));
                after += process.readAllStandardOutput().size();
            }
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
            return result;
        };
        // A helper that says what it should not is not waited for.
        auto refuse = [&process](const QString &detail) {
            process.kill();
            process.waitForFinished();
            return Result{Outcome::Failed, {}, detail};
        };
        for (;;) {
            if (stop)
                return finish({Outcome::Cancelled, {}, {}});
            // Short waits: a stop is seen soon even while the device is silent.
            process.waitForReadyRead(100);
            buffer += process.readAllStandardOutput();
            // Stops taking lines once the size is known, because the bytes that follow are pixels
            // and may contain line breaks.
            while (size.isEmpty() && HelperOutput::takeLine(buffer, line)) {
                if (line.startsWith("progress ")) {
                    if (progress)
                        progress(line.mid(9).toInt());
                } else if (line.startsWith("scanned ")) {
                    const QList<QByteArray> words = line.split(' ');
                    // A missing or unreadable number becomes 0, which makes the size empty and the
                    // line refused.
                    size = QSize(words.value(1).toInt(), words.value(2).toInt());
                    if (size.isEmpty())
                        return refuse(QString::fromUtf8(line));
                    // No larger than a picture the program opens from a file.
                    if (PictureLoader::tooLarge(size))
                        return refuse(QStringLiteral("page too large: ") + QString::fromUtf8(line));
                } else if (line == "nodevice") {
                    return finish({Outcome::NoDevice, {}, {}});
                } else if (line == "cancelled") {
                    return finish({Outcome::Cancelled, {}, {}});
                } else if (line.startsWith("failed ")) {
                    return finish({Outcome::Failed, {}, QString::fromUtf8(line)});
                } else {
                    return refuse(QString::fromUtf8(line.left(MaxLineBytes)));
                }
            }
            // Applies only before the size is known; afterwards the buffer has to grow to a whole
            // page.
            if (size.isEmpty() && buffer.size() > MaxLineBytes)
                return refuse(QStringLiteral("unreadable answer from the scanning helper"));
            // Four bytes a pixel: a page of 1000 by 2000 is complete at 8,000,000 bytes. The
            // product is formed in 64 bits so that it cannot overflow an int.
            if (!size.isEmpty() && buffer.size() >= qint64(size.width()) * size.height() * 4) {
                QImage image(size, QImage::Format_RGB32);
                if (image.isNull())
                    return finish({Outcome::Failed, {}, QStringLiteral("page too large")});
                // Rows lie in the buffer without gaps: at a width of 100, row 2 starts at byte
                // 800.
                for (int y = 0; y < size.height(); ++y)
                    std::memcpy(image.scanLine(y), buffer.constData() + qint64(y) * size.width() * 4,
                                size_t(size.width()) * 4);
                return finish({Outcome::Scanned, image, {}});
            }
            // Both tests are needed, since a helper that has ended may have left output still to
            // be read.
            if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0) {
                return finish({Outcome::Failed,
                               {},
                               QStringLiteral("scanning helper ended: %1").arg(process.exitCode())});
            }
        }
    }

private:
    QString m_helper;
};

// Gives out a reference to the one stored factory, so setDefaultScanner() changes what
// makeDefaultScanner() sees. Being local, it is constructed at the first call, whatever the order
// of static initialisation.
std::function<std::unique_ptr<Scanner>()> &defaultFactory()
{
    static std::function<std::unique_ptr<Scanner>()> factory;
    return factory;
}

} // namespace

std::unique_ptr<Scanner> makeHelperScanner(const QString &helper)
{
    return std::make_unique<HelperScanner>(helper);
}

std::unique_ptr<Scanner> makeDefaultScanner()
{
    // An empty function counts as not set, so passing one to setDefaultScanner() brings the helper
    // back.
    if (defaultFactory())
        return defaultFactory()();
    return makeHelperScanner(Places::helpers() + QStringLiteral("/dossiva-scan"));
}

// Affects only scanners made afterwards; existing ones stay as they are.
void setDefaultScanner(std::function<std::unique_ptr<Scanner>()> factory)
{
    defaultFactory() = std::move(factory);
}
