#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The search window: a text and the Detail fields to look for it in. A search replaces the
// one in force and rebuilds the repository tree.
class frmSearchForm : public QDialog {
    Q_OBJECT
public:
    explicit frmSearchForm(QWidget *parent = nullptr);

    void cmdSearch_Click();

    // chkValue(1) to chkValue(4); index 0 is not used.
    std::array<QCheckBox *, 5> chkValue{};
    // The text read from the records' documents; not ticked at start.
    QCheckBox *chkDocuments = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtSearch = nullptr;
    QPushButton *cmdSearch = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;
};
