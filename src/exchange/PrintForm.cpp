/*
 * Dialogs that print the chosen records as a catalogue or as labels. PrintForm owns the scope box,
 * the buttons and the three ways out (preview, printer, PDF); each reads the selection afresh and
 * then calls paint, which the derived forms supply. What is painted is thus the same for all
 * three, and a new kind of printout needs only a constructor and a paint.
 */
#include "exchange/PrintForm.h"

#include "app/AppState.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "exchange/Printing.h"
#include "exchange/ScopeBox.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A4 is 210 by 297 mm, so the margins leave 180 by 267 mm to paint on.
void prepare(QPrinter &printer)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
}

} // namespace

PrintForm::PrintForm(const QString &objectName, const QString &title, QWidget *parent, Repository::Columns columns)
    : QDialog(parent), m_title(title), m_columns(columns)
{
    setObjectName(objectName);
    setWindowTitle(title);
    fraScope = new ScopeBox(this);
    // Left empty here but placed between scope and buttons, so a derived form's choices appear
    // there although its constructor runs later.
    m_options = new QVBoxLayout;
    auto *buttons = new QDialogButtonBox(this);
    cmdPreview = buttons->addButton(QStringLiteral("打印预览(&V)"), QDialogButtonBox::ActionRole);
    cmdPreview->setObjectName(QStringLiteral("cmdPreview"));
    cmdPrint = buttons->addButton(QStringLiteral("打印(&P)"), QDialogButtonBox::ActionRole);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdPdf = buttons->addButton(QStringLiteral("保存为 PDF(&S)"), QDialogButtonBox::ActionRole);
    cmdPdf->setObjectName(QStringLiteral("cmdPdf"));
    cmdClose = buttons->addButton(QStringLiteral("关闭(&C)"), QDialogButtonBox::RejectRole);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdPreview, &QPushButton::clicked, this, &PrintForm::cmdPreview_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &PrintForm::cmdPrint_Click);
    connect(cmdPdf, &QPushButton::clicked, this, &PrintForm::cmdPdf_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fraScope);
    layout->addLayout(m_options);
    layout->addWidget(buttons);
}

// A false result ends the calling handler without a further message. m_columns limits what is
// fetched, so paint may use only the columns its form asked for.
bool PrintForm::read(QList<Repository::RecordRow> &rows, QString &company)
{
    return readSelection(this, fraScope->selection(), rows, company, m_columns);
}

void PrintForm::cmdPreview_Click()
{
    QList<Repository::RecordRow> rows;
    QString company;
    if (!read(rows, company))
        return;
    QPrinter printer(QPrinter::HighResolution);
    prepare(printer);
    // The closure borrows rows and company from this call, so it must not be kept and run after
    // the handler returns.
    desktop().printPreview(this, printer, [&](QPrinter &p) { paint(p, rows, company); });
}

void PrintForm::cmdPrint_Click()
{
    QList<Repository::RecordRow> rows;
    QString company;
    if (!read(rows, company))
        return;
    // Set before the printer is chosen, so the page layout and document name are starting values
    // that the choice can still change.
    QPrinter printer(QPrinter::HighResolution);
    prepare(printer);
    printer.setDocName(m_title);
    // Nothing is painted if the choice is declined.
    if (desktop().choosePrinter(this, printer))
        paint(printer, rows, company);
}

void PrintForm::cmdPdf_Click()
{
    QList<Repository::RecordRow> rows;
    QString company;
    // The records are read before the file name is asked for, so a selection that cannot be read
    // never leads to the file dialog.
    if (!read(rows, company))
        return;
    // Suggests a name in the home directory made of the title and the scope. Both go in with one
    // arg call, so a percent sign in the scope's text is not taken for a placeholder.
    const QString path = saveFileNameWithSuffix(
        this, QStringLiteral("保存为 PDF"),
        QDir::home().filePath(QStringLiteral("%1_%2.pdf").arg(m_title, fraScope->describe())),
        QStringLiteral("PDF 文件 (*.pdf)"), QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    try {
        Printing::writePdf(path, appState().DatabasePath, m_title, [&](QPagedPaintDevice &device) { paint(device, rows, company); });
    } catch (const ExchangeError &error) {
        MessageBox::show(error.message(), m_title, MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
        // Without this return the message that the file was saved would follow the one about the
        // failure.
        return;
    }
    MessageBox::show(QStringLiteral("已保存到文件：\n\n%1").arg(QDir::toNativeSeparators(path)), m_title,
                     MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
}

frmPrintCatalog::frmPrintCatalog(QWidget *parent)
    : PrintForm(QStringLiteral("frmPrintCatalog"), QStringLiteral("打印档案目录"), parent)
{
}

void frmPrintCatalog::paint(QPagedPaintDevice &device, const QList<Repository::RecordRow> &rows,
                            const QString &company)
{
    // The date is taken at painting, not when the dialog opens.
    Printing::paintCatalogue(device, {company, QDate::currentDate(), rows});
}

// Labels show only number and type, so the other columns are not asked for.
frmLabels::frmLabels(QWidget *parent)
    : PrintForm(QStringLiteral("frmLabels"), QStringLiteral("打印档案标签"), parent, Repository::Columns::NumberAndType)
{
    auto *fraKind = new QGroupBox(QStringLiteral("标签"), this);
    optBox = new QRadioButton(QStringLiteral("档案盒标签（每页 8 个）"), fraKind);
    optBox->setObjectName(QStringLiteral("optBox"));
    // One button is checked from the start, and radio buttons with the same parent exclude each
    // other, so there is always exactly one kind.
    optBox->setChecked(true);
    optFolder = new QRadioButton(QStringLiteral("档案夹标签（每页 21 个）"), fraKind);
    optFolder->setObjectName(QStringLiteral("optFolder"));
    auto *kinds = new QVBoxLayout(fraKind);
    kinds->addWidget(optBox);
    kinds->addWidget(optFolder);
    options()->addWidget(fraKind);
}

void frmLabels::paint(QPagedPaintDevice &device, const QList<Repository::RecordRow> &rows, const QString &company)
{
    // Anything but optBox counts as folder labels; a third kind would need its own test here.
    Printing::paintLabels(device, {company, optBox->isChecked() ? Printing::LabelKind::Box : Printing::LabelKind::Folder,
                                   rows});
}
