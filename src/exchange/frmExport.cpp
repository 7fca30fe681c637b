/*
 * Builds the export dialog and runs the export. The click handler reads the selected rows and the
 * company through ScopeBox, asks for a target path, and writes the file under a WorkProgress.
 * Giving up, cancelling or failing at any step returns with the dialog still open. Only a finished
 * export stores the path for writtenFile() and accepts the dialog.
 */
#include "exchange/frmExport.h"

#include "app/AppState.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "exchange/ScopeBox.h"
#include "exchange/WorkProgress.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

frmExport::frmExport(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("导出档案"));
    fraScope = new ScopeBox(this);

    auto *fraFormat = new QGroupBox(QStringLiteral("文件格式"), this);
    // Both buttons share the group box as parent, which makes them exclude each other.
    optCsv = new QRadioButton(QStringLiteral("CSV 文件（.csv）"), fraFormat);
    optCsv->setObjectName(QStringLiteral("optCsv"));
    optXlsx = new QRadioButton(QStringLiteral("Excel 工作簿（.xlsx）"), fraFormat);
    optXlsx->setObjectName(QStringLiteral("optXlsx"));
    optXlsx->setChecked(true);
    auto *formats = new QVBoxLayout(fraFormat);
    formats->addWidget(optXlsx);
    formats->addWidget(optCsv);

    auto *buttons = new QDialogButtonBox(this);
    cmdExport = buttons->addButton(QStringLiteral("导出(&E)"), QDialogButtonBox::AcceptRole);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdCancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdExport, &QPushButton::clicked, this, &frmExport::cmdExport_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fraScope);
    layout->addWidget(fraFormat);
    layout->addWidget(buttons);
}

void frmExport::cmdExport_Click()
{
    QList<Repository::RecordRow> rows;
    QString company;
    if (!readSelection(this, fraScope->selection(), rows, company))
        return;
    // Read once, so the suggested name, the file filter and the format written agree.
    const bool csv = optCsv->isChecked();
    const QString suffix = csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    // Name, scope and day, for example ending in "_20231222.xlsx", in the home directory.
    const QString initial = QDir::home().filePath(QStringLiteral("档案目录_%1_%2%3")
                                                      .arg(fraScope->describe(),
                                                           QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                                                           suffix));
    const QString path = saveFileNameWithSuffix(this, QStringLiteral("导出档案"), initial,
                                                csv ? QStringLiteral("CSV 文件 (*.csv)")
                                                    : QStringLiteral("Excel 工作簿 (*.xlsx)"),
                                                suffix);
    if (path.isEmpty())
        return;
    // The progress dialog lives inside the try block, so it is gone before any of the messages
    // below appears.
    try {
        WorkProgress progress(this, QStringLiteral("正在导出档案..."));
        Export::writeFile(path, appState().DatabasePath, csv ? Export::Format::Csv : Export::Format::Xlsx, rows,
                          company, QDate::currentDate(), progress.callback());
    } catch (const ExchangeCancelled &) {
        MessageBox::show(QStringLiteral("导出已取消，没有写入文件。"), QStringLiteral("导出档案"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
        // No accept(): the dialog keeps its choices, and the operator can try again.
        return;
    } catch (const ExchangeError &error) {
        MessageBox::show(error.message(), QStringLiteral("导出档案"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Exclamation, this);
        return;
    }
    // Set only after writeFile has returned, so a path here always belongs to a completed export.
    m_written = path;
    MessageBox::show(QStringLiteral("已导出 %1 条档案到文件：\n\n%2").arg(rows.size()).arg(QDir::toNativeSeparators(path)),
                     QStringLiteral("导出档案"), MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
    accept();
}
