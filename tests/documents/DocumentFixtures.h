#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTransform>

// Pages the tests make themselves: lines of Chinese and English drawn in the Noto CJK face
// on white, as a scanner at 300 dpi would give them; some tilted and speckled.
namespace DocumentFixtures {

inline const QStringList ChineseLines = {
    QStringLiteral("档案馆收到的合同文本"),
    QStringLiteral("银行账目与付款记录"),
};
inline const QStringList EnglishLines = {
    QStringLiteral("Annual report of the archive"),
};

inline QStringList pageLines()
{
    return ChineseLines + EnglishLines;
}

inline QFont pageFont(int pixelSize = 44)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    return font;
}

// A small page: the lines at 10-11 pt for 300 dpi (44 pixels), with margins; other sizes
// of print on a page of their scale.
inline QImage page(const QStringList &lines = pageLines(), QSize size = QSize(1100, 420), int pixelSize = 44)
{
    const double scale = pixelSize / 44.0;
    QImage image(size * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(pageFont(pixelSize));
    painter.setPen(Qt::black);
    double y = 90 * scale;
    for (const QString &line : lines) {
        painter.drawText(QPointF(70 * scale, y), line);
        y += 90 * scale;
    }
    return image;
}

// The page turned by `degrees` on white, with a sprinkle of black and grey specks.
inline QImage tilted(const QImage &clean, double degrees = 1.5, int specks = 1500)
{
    QImage turned(clean.size(), QImage::Format_RGB32);
    turned.fill(Qt::white);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QTransform transform;
    transform.translate(clean.width() / 2.0, clean.height() / 2.0);
    transform.rotate(degrees);
    transform.translate(-clean.width() / 2.0, -clean.height() / 2.0);
    painter.setTransform(transform);
    painter.drawImage(0, 0, clean);
    painter.end();
    QRandomGenerator random(15);
    for (int i = 0; i < specks; ++i) {
        const int x = random.bounded(turned.width());
        const int y = random.bounded(turned.height());
        const int grey = random.bounded(2) ? 0 : 128;
        turned.setPixel(x, y, qRgb(grey, grey, grey));
    }
    return turned;
}

// A PDF of the lines: as text (a text layer), or as the picture of the page (none).
inline bool writePdf(const QString &path, bool textLayer, const QStringList &lines = pageLines())
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    if (textLayer) {
        painter.setFont(pageFont(44));
        int y = 150;
        for (const QString &line : lines) {
            painter.drawText(100, y, line);
            y += 90;
        }
    } else {
        painter.drawImage(QPoint(60, 60), page(lines));
    }
    return painter.end();
}

// Character error rate against the lines drawn: edit distance over the characters without
// blanks, per character of the truth.
inline double characterErrorRate(const QString &truth, const QString &read)
{
    const auto squeeze = [](const QString &text) {
        QList<uint> out;
        for (const uint c : text.toUcs4())
            if (!QChar::isSpace(c))
                out.append(c);
        return out;
    };
    const QList<uint> a = squeeze(truth), b = squeeze(read);
    QList<int> previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return a.isEmpty() ? 0.0 : double(previous[b.size()]) / double(a.size());
}

} // namespace DocumentFixtures
