/*
 * Paints the archive catalogue and the label sheets on a paged device, and wraps such painting in
 * a PDF file. Both page painters open their own QPainter on the device, so no other painter may be
 * active on it, and derive their measures from the device's size and resolution. The catalogue is
 * laid out completely before anything is drawn, since each foot names the total number of pages;
 * the labels need only a running slot number. QR codes are drawn with the caller's painter, and
 * writePdf prepares the device before handing it to a painting callback.
 */
#include "exchange/Printing.h"

#include "exchange/OutputFile.h"
#include "exchange/Sheet.h"

#include <QFontMetricsF>
#include <QIODevice>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextOption>

#include <qrencode.h>

#include <memory>

namespace Printing {

namespace {

// Month and day carry no leading zero: 5 March 2026 becomes 2026年3月5日. An invalid date gives an
// empty string.
QString dateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy年M月d日"));
}

// Device pixels per millimetre.
double perMm(const QPaintDevice &device)
{
    // At 300 dpi a millimetre is about 11.8 pixels. Vertical distances are scaled by this
    // horizontal figure too, so the device is taken to have square pixels.
    return device.logicalDpiX() / 25.4;
}

struct Column {
    QString title;
    double share; // of the table's width
};

// The shares add up to 1, which makes the cells of a row fill the table's width exactly. The order
// must match catalogueCells, because measuring and drawing both look a column up by its cell's
// position.
const QList<Column> &catalogueColumns()
{
    static const QList<Column> columns = {{QStringLiteral("序号"), 0.08},
                                          {QStringLiteral("档案号"), 0.22},
                                          {QStringLiteral("文件名"), 0.28},
                                          {QStringLiteral("文件说明"), 0.42}};
    return columns;
}

// Gives one cell for each entry of catalogueColumns, in the same order; a cell more than there are
// columns would index past that list.
QStringList catalogueCells(int sequence, const Repository::RecordRow &row)
{
    return {QString::number(sequence), row.number, row.fileName, row.description};
}

// One page of the catalogue: a type and the rows of it the page holds.
struct Page {
    QString type;
    // Indexes into Catalogue::rows, `end` being one past the last row; equal values mean a page
    // without rows.
    qsizetype first = 0;
    qsizetype end = 0;
};

} // namespace

QFont font(double points, bool bold)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    // The list replaces the single family set above; its second name is tried where the first is
    // not installed.
    f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK")});
    f.setPointSizeF(points);
    f.setBold(bold);
    // Shaped digits after a hyphen come out as glyphs the PDF cannot name, so that a reader
    // copying "WS-2026-001" from the catalogue would get "WS--"; plain glyphs name themselves.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Works in two passes: rows are measured and cut into pages, then the pages are drawn with the
// same heights, so a row cannot come out taller in print than the layout allowed for.
int paintCatalogue(QPagedPaintDevice &device, const Catalogue &catalogue)
{
    QPainter painter(&device);
    const double mm = perMm(device);
    const QRectF page(0, 0, device.width(), device.height());
    const double left = 0, width = page.width();
    const QFont headingFont = font(16, true), typeFont = font(12, true), cellFont = font(9), footFont = font(8);
    // The metrics are tied to the device, so that text is measured at its resolution and not at
    // the screen's.
    const QFontMetricsF cellMetrics(cellFont, &device), headingMetrics(headingFont, &device),
        typeMetrics(typeFont, &device), footMetrics(footFont, &device);
    const double padding = 1.2 * mm;
    const double top = headingMetrics.height() + typeMetrics.height() + 6 * mm;
    // The rows begin below the column titles, which take one line of text and the padding above
    // and below it.
    const double rowTop = top + cellMetrics.height() + 2 * padding;
    // Rows must end here, which leaves the foot line and 4 mm of air above it.
    const double bottom = page.height() - footMetrics.height() - 4 * mm;

    // The tallest cell decides the height, with one line as the least. A description that wraps to
    // three lines makes the whole row three lines high plus 2.4 mm of padding.
    const auto rowHeight = [&](const QStringList &cells) {
        double height = cellMetrics.height();
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const double w = width * catalogueColumns()[c].share - 2 * padding;
            // The huge height lets the text grow downwards freely. Width and wrapping must agree
            // with drawRow below, or the text would not fit its frame.
            const QRectF need = cellMetrics.boundingRect(QRectF(0, 0, w, 1e9), Qt::TextWrapAnywhere, cells[c]);
            height = std::max(height, need.height());
        }
        return height + 2 * padding;
    };

    // Lay the pages out first: every page shows "page n of m".
    QList<Page> pages;
    QList<double> heights(catalogue.rows.size());
    for (qsizetype i = 0; i < catalogue.rows.size(); ++i)
        heights[i] = rowHeight(catalogueCells(int(i + 1), catalogue.rows[i]));
    qsizetype i = 0;
    while (i < catalogue.rows.size()) {
        Page p{catalogue.rows[i].type, i, i};
        double y = rowTop;
        // A page ends where the type changes or the next row would pass the bottom. With room to
        // spare, types A, A, B give the pages 0 to 2 and 2 to 3 (end excluded). The first row is
        // taken whatever its height: a row taller than the page would otherwise leave `i` unmoved
        // and the outer loop endless.
        while (p.end < catalogue.rows.size() && catalogue.rows[p.end].type == p.type
               && (p.end == p.first || y + heights[p.end] <= bottom)) {
            y += heights[p.end];
            ++p.end;
        }
        pages.append(p);
        i = p.end;
    }
    // An empty catalogue still gives one page, with headings, column titles and "page 1 of 1".
    if (pages.isEmpty())
        pages.append(Page{});

    for (qsizetype n = 0; n < pages.size(); ++n) {
        // The device already stands on its first page when painting begins, so only later pages
        // are asked for.
        if (n > 0)
            device.newPage();
        const Page &p = pages[n];
        painter.setFont(headingFont);
        painter.drawText(QRectF(left, 0, width, headingMetrics.height()), Qt::AlignHCenter,
                         catalogue.company.isEmpty() ? QStringLiteral("档案目录")
                                                     : catalogue.company + QStringLiteral("  档案目录"));
        painter.setFont(typeFont);
        painter.drawText(QRectF(left, headingMetrics.height() + 2 * mm, width, typeMetrics.height()),
                         Qt::AlignLeft, QStringLiteral("档案类型：") + p.type);

        // The table: a header row, then the page's rows, every cell framed.
        painter.setFont(cellFont);
        painter.setPen(QPen(Qt::black, 0.2 * mm));
        const auto drawRow = [&](double y, double height, const QStringList &cells, bool header) {
            double x = left;
            for (qsizetype c = 0; c < cells.size(); ++c) {
                const double w = width * catalogueColumns()[c].share;
                const QRectF cell(x, y, w, height);
                // The shading goes first, so that frame and text lie on top of it.
                if (header)
                    painter.fillRect(cell, QColor(230, 230, 230));
                painter.drawRect(cell);
                painter.drawText(cell.adjusted(padding, padding, -padding, -padding),
                                 (header ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWrapAnywhere,
                                 cells[c]);
                x += w;
            }
        };
        QStringList titles;
        for (const Column &column : catalogueColumns())
            titles << column.title;
        drawRow(top, rowTop - top, titles, true);
        double y = rowTop;
        for (qsizetype r = p.first; r < p.end; ++r) {
            // The sequence number runs through the whole catalogue and does not restart with a
            // page or type. It is the number the row was measured with.
            drawRow(y, heights[r], catalogueCells(int(r + 1), catalogue.rows[r]), false);
            y += heights[r];
        }

        painter.setFont(footFont);
        const QRectF foot(left, page.height() - footMetrics.height(), width, footMetrics.height());
        painter.drawText(foot, Qt::AlignLeft, QStringLiteral("打印日期：") + dateText(catalogue.date));
        painter.drawText(foot, Qt::AlignRight, QStringLiteral("第 %1 页，共 %2 页").arg(n + 1).arg(pages.size()));
    }
    return int(pages.size());
}

bool paintQrCode(QPainter &painter, const QRectF &area, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The bytes go in with their length, and version 0 lets the library pick the smallest symbol
    // that holds them. The library allocates the result, hence QRcode_free as the deleter. On
    // failure it gives null, and nothing has been painted yet.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(QRcode_encodeData(int(utf8.size()),
                                                                        reinterpret_cast<const unsigned char *>(utf8.constData()),
                                                                        0, QR_ECLEVEL_M),
                                                     QRcode_free);
    if (!code)
        return false;
    const int quiet = 4;
    // The quiet zone counts on both sides: a symbol of 21 modules takes 29 units, so in a square
    // of 290 pixels a unit is 10 pixels and the symbol starts 40 pixels in.
    const int modules = code->width + 2 * quiet;
    const double side = std::min(area.width(), area.height());
    const double unit = side / modules;
    const QPointF origin(area.x() + (area.width() - side) / 2 + quiet * unit,
                         area.y() + (area.height() - side) / 2 + quiet * unit);
    // Pen and brush change below; saving the state gives the caller's own back.
    painter.save();
    painter.fillRect(QRectF(origin.x() - quiet * unit, origin.y() - quiet * unit, side, side), Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The symbol is stored row by row, one byte to a module, and only the lowest bit tells black
    // from white.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                // A hair larger than the module, so that no seam shows between neighbours.
                painter.drawRect(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit + 0.05 * unit,
                                        unit + 0.05 * unit));
    painter.restore();
    return true;
}

// A page holds 8 box labels (2 by 4) or 21 folder labels (3 by 7), filled row by row. An empty
// list paints nothing and gives 0.
int paintLabels(QPagedPaintDevice &device, const Labels &labels)
{
    QPainter painter(&device);
    const double mm = perMm(device);
    const bool box = labels.kind == LabelKind::Box;
    const int columns = box ? 2 : 3;
    const int rows = box ? 4 : 7;
    const double gap = 4 * mm;
    // Gaps lie only between labels, so there is one fewer than there are columns; the height is
    // shared out likewise.
    const double w = (device.width() - (columns - 1) * gap) / columns;
    const double h = (device.height() - (rows - 1) * gap) / rows;
    const int perPage = columns * rows;
    const QFont small = font(box ? 9 : 7), type = font(box ? 11 : 8), number = font(box ? 16 : 11, true);
    int pages = 0;
    for (qsizetype i = 0; i < labels.rows.size(); ++i) {
        // Box label 11, counted from 0, gets slot 3 of the second page: column 1, row 1.
        const int slot = int(i % perPage);
        if (slot == 0) {
            if (i > 0)
                device.newPage();
            ++pages;
        }
        const Repository::RecordRow &row = labels.rows[i];
        const QRectF cell((slot % columns) * (w + gap), (slot / columns) * (h + gap), w, h);
        painter.setPen(QPen(Qt::black, 0.3 * mm));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
        const QRectF inner = cell.adjusted(2 * mm, 2 * mm, -2 * mm, -2 * mm);
        // The code is square and takes at most 45% of the inner width, which keeps the rest for
        // the text beside it.
        const double qrSide = std::min(inner.height(), inner.width() * 0.45);
        paintQrCode(painter, QRectF(inner.x(), inner.y() + (inner.height() - qrSide) / 2, qrSide, qrSide), row.number);
        const QRectF text(inner.x() + qrSide + 2 * mm, inner.y(), inner.width() - qrSide - 2 * mm, inner.height());
        painter.setPen(Qt::black);
        const QFontMetricsF smallMetrics(small, &device), typeMetrics(type, &device);
        painter.setFont(small);
        painter.drawText(QRectF(text.x(), text.y(), text.width(), smallMetrics.height()),
                         Qt::AlignLeft | Qt::TextSingleLine, labels.company);
        painter.setFont(type);
        painter.drawText(QRectF(text.x(), text.y() + smallMetrics.height() + 1 * mm, text.width(), typeMetrics.height()),
                         Qt::AlignLeft | Qt::TextSingleLine, row.type);
        painter.setFont(number);
        // The number gets all the height left under company and type, since it may wrap where the
        // other two stay on one line.
        const double numberTop = text.y() + smallMetrics.height() + typeMetrics.height() + 2 * mm;
        painter.drawText(QRectF(text.x(), numberTop, text.width(), text.bottom() - numberTop),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, row.number);
    }
    return pages;
}

void writePdf(const QString &path, const QString &registerPath, const QString &title,
              const std::function<void(QPagedPaintDevice &)> &paint)
{
    OutputFile::write(path, registerPath, [&](QIODevice &out) {
        QPdfWriter writer(&out);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Dossiva"));
        // Resolution and page layout are set before `paint` runs, because the painters take their
        // sizes from the device. A4 less two margins of 15 mm is 180 mm wide, about 2126 pixels at
        // 300 dpi.
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        // `paint` must have ended its painter when it returns, as the output's size is checked
        // straight after.
        paint(writer);
        // A painter that never began leaves no document.
        if (!out.isSequential() && out.size() == 0)
            throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));
    });
}

} // namespace Printing
