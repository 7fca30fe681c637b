#pragma once

#include "data/Repository.h"

#include <QDate>
#include <QFont>
#include <QList>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QRectF;

// The printed catalogue (档案目录) and the box and folder labels, painted on any paged
// device: a printer, the print preview, a PDF file. Chinese is set in Noto Sans CJK.
namespace Printing {

QFont font(double points, bool bold = false);

struct Catalogue {
    QString company;
    QDate date;
    QList<Repository::RecordRow> rows; // in the tree's order; each type begins a page
};

// Gives the number of pages painted.
int paintCatalogue(QPagedPaintDevice &device, const Catalogue &catalogue);

enum class LabelKind { Box, Folder };

struct Labels {
    QString company;
    LabelKind kind = LabelKind::Box;
    QList<Repository::RecordRow> rows;
};

int paintLabels(QPagedPaintDevice &device, const Labels &labels);

// The archive number as a QR code, its quiet zone included, as large as fits in `area`.
// False when the text cannot be encoded.
bool paintQrCode(QPainter &painter, const QRectF &area, const QString &text);

// A4 PDF with the fonts embedded; `paint` fills it. Written as OutputFile::write writes (never
// the register file `registerPath`). Throws ExchangeError when the file cannot be written.
void writePdf(const QString &path, const QString &registerPath, const QString &title,
              const std::function<void(QPagedPaintDevice &)> &paint);

} // namespace Printing
