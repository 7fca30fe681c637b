#include "scan/Scanner.h"

#include "app/HelperOutput.h"
#include "app/Places.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <cstring>

namespace {

class HelperScanner final : public Scanner {
public:
    explicit HelperScanner(QString helper) : m_helper(std::move(helper)) {}

    std::vector<Device> devices(const std::atomic<bool> &stop) override
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(m_helper, {QStringLiteral("--list")});
        std::vector<Device> found;
        // Network backends may take a while to look around; a helper that never answers
        // is as good as no scanner.
        QDeadlineTimer deadline(60000);
        while (!stop && !deadline.hasExpired() && !process.waitForFinished(100) &&
               process.state() != QProcess::NotRunning) {
        }
        if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            return found;
        }
        const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            found.push_back({QString::fromUtf8(fields.value(0)), QString::fromUtf8(fields.value(1))});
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
        // there is ended.
        auto finish = [&process](Result result) {
            if (result.outcome == Outcome::Cancelled || !process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished();
            }
            return result;
        };
        for (;;) {
            if (stop)
                return finish({Outcome::Cancelled, {}, {}});
            // Short waits: a stop is seen soon even while the device is silent.
            process.waitForReadyRead(100);
            buffer += process.readAllStandardOutput();
            while (size.isEmpty() && HelperOutput::takeLine(buffer, line)) {
                if (line.startsWith("progress ")) {
                    if (progress)
                        progress(line.mid(9).toInt());
                } else if (line.startsWith("scanned ")) {
                    const QList<QByteArray> words = line.split(' ');
                    size = QSize(words.value(1).toInt(), words.value(2).toInt());
                    if (size.isEmpty())
                        return finish({Outcome::Failed, {}, QString::fromUtf8(line)});
                } else if (line == "nodevice") {
                    return finish({Outcome::NoDevice, {}, {}});
                } else if (line == "cancelled") {
                    return finish({Outcome::Cancelled, {}, {}});
                } else {
                    return finish({Outcome::Failed, {}, QString::fromUtf8(line)});
                }
            }
            if (!size.isEmpty() && buffer.size() >= qint64(size.width()) * size.height() * 4) {
                QImage image(size, QImage::Format_RGB32);
                if (image.isNull())
                    return finish({Outcome::Failed, {}, QStringLiteral("page too large")});
                for (int y = 0; y < size.height(); ++y)
                    std::memcpy(image.scanLine(y), buffer.constData() + qint64(y) * size.width() * 4,
                                size_t(size.width()) * 4);
                return finish({Outcome::Scanned, image, {}});
            }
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
    if (defaultFactory())
        return defaultFactory()();
    return makeHelperScanner(Places::helpers() + QStringLiteral("/dossiva-scan"));
}

void setDefaultScanner(std::function<std::unique_ptr<Scanner>()> factory)
{
    defaultFactory() = std::move(factory);
}
