#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;
class ScopeBox;

// Export: the chosen records to a CSV file or an Excel workbook.
class frmExport : public QDialog {
    Q_OBJECT
public:
    explicit frmExport(QWidget *parent = nullptr);

    void cmdExport_Click();
    QString writtenFile() const { return m_written; }

private:
    ScopeBox *fraScope = nullptr;
    QRadioButton *optCsv = nullptr;
    QRadioButton *optXlsx = nullptr;
    QPushButton *cmdExport = nullptr;
    QPushButton *cmdCancel = nullptr;
    QString m_written;
};
