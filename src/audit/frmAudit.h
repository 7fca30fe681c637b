#pragma once

#include "data/Audit.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class AuditRows;

// The audit trail, newest first, narrowed by operator, kind and date, and exported as CSV.
// Only the super authority may use it; the window checks again before each query.
class frmAudit : public QWidget {
    Q_OBJECT
public:
    explicit frmAudit(QWidget *parent = nullptr);
    ~frmAudit() override;

    // The narrowing the controls hold.
    Audit::Filter filter() const;
    // Rows read so far and rows the narrowing lets through.
    int rowsShown() const;
    qint64 rowsMatching() const { return m_matching; }
    QTableView *grid() const { return Grid1; }

    // False, after saying so, below the super authority.
    static bool permitted(QWidget *parent);

    void cmdQuery_Click();
    void cmdExport_Click();
    void cmdClose_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    void Form_Load();
    void fillOperators();
    // Lists the trail as the controls narrow it; false, after saying why, when it could not.
    bool listTrail();

    QComboBox *cmbOperator = nullptr;
    QComboBox *cmbKind = nullptr;
    QCheckBox *chkDate = nullptr;
    QDateEdit *dtpFrom = nullptr;
    QDateEdit *dtpTo = nullptr;
    QPushButton *cmdQuery = nullptr;
    QPushButton *cmdExport = nullptr;
    QPushButton *cmdClose = nullptr;
    QLabel *lblCount = nullptr;
    QTableView *Grid1 = nullptr;
    AuditRows *m_rows = nullptr;
    qint64 m_matching = 0;
    bool m_placed = false;
};
