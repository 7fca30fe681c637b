#pragma once

#include "exchange/ImportPlan.h"
#include "exchange/SourceFile.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class RefusalModel;

// Import: a CSV file, an Excel worksheet or an Access table into the register; the columns
// mapped to the five fields, every refused row shown with its reason before anything is
// written, and then all in one transaction. An older register's file can come in whole.
class frmImport : public QDialog {
    Q_OBJECT
public:
    explicit frmImport(QWidget *parent = nullptr);
    ~frmImport() override;

    void cmdBrowse_Click();
    // Reads the file and previews it; false when it cannot be read (the message told why).
    bool loadFile(const QString &path);
    void cmdPreview_Click();
    void cmdImport_Click();

    bool wholeRegister() const { return m_whole; }
    const ImportPlan::Plan &plan() const { return m_plan; }

private:
    void readTable();
    void showMapping();
    void mappingChanged();
    ImportPlan::Mapping mapping() const;
    void setPreviewed(bool previewed);
    void showRefusals(const QList<ImportPlan::Refusal> &refusals);
    void reset();

    QLineEdit *txtFile = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QComboBox *cboTable = nullptr;
    QLabel *lblEncoding = nullptr;
    QGroupBox *fraMapping = nullptr;
    std::array<QComboBox *, ImportPlan::FieldCount> cboColumn{};
    QComboBox *cboFixedType = nullptr;
    QCheckBox *chkCreateTypes = nullptr;
    QPushButton *cmdPreview = nullptr;
    QLabel *lblSummary = nullptr;
    QTableView *grdRefused = nullptr;
    QCheckBox *chkSkipRefused = nullptr;
    QPushButton *cmdImport = nullptr;
    QPushButton *cmdClose = nullptr;
    RefusalModel *m_refusals = nullptr;

    QString m_path;
    SourceFile::Inspection m_inspection;
    bool m_whole = false;
    bool m_previewed = false;
    bool m_filling = false;
    std::unique_ptr<Sheet> m_sheet;
    std::unique_ptr<ImportPlan::RegisterTables> m_tables;
    ImportPlan::Plan m_plan;
    ImportPlan::WholePlan m_wholePlan;
    ImportPlan::Mapping m_planMapping;
};
