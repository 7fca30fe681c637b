#pragma once

#include "data/Repository.h"

#include <QDialog>

class QPagedPaintDevice;
class QPushButton;
class QVBoxLayout;
class ScopeBox;

// What the catalogue and the label windows share: the range of records, then preview,
// print or save as PDF.
class PrintForm : public QDialog {
    Q_OBJECT
public:
    void cmdPreview_Click();
    void cmdPrint_Click();
    void cmdPdf_Click();

protected:
    PrintForm(const QString &objectName, const QString &title, QWidget *parent,
              Repository::Columns columns = Repository::Columns::All);
    // Controls of the window's own go here, between the range and the buttons.
    QVBoxLayout *options() const { return m_options; }
    virtual void paint(QPagedPaintDevice &device, const QList<Repository::RecordRow> &rows,
                       const QString &company) = 0;

    ScopeBox *fraScope = nullptr;

private:
    bool read(QList<Repository::RecordRow> &rows, QString &company);

    QVBoxLayout *m_options = nullptr;
    QPushButton *cmdPreview = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdPdf = nullptr;
    QPushButton *cmdClose = nullptr;
    QString m_title;
    Repository::Columns m_columns;
};

// The catalogue (档案目录) of a type, of the register or of a search result.
class frmPrintCatalog final : public PrintForm {
    Q_OBJECT
public:
    explicit frmPrintCatalog(QWidget *parent = nullptr);

protected:
    void paint(QPagedPaintDevice &device, const QList<Repository::RecordRow> &rows, const QString &company) override;
};

class QRadioButton;

// Box and folder labels, the archive number as a QR code.
class frmLabels final : public PrintForm {
    Q_OBJECT
public:
    explicit frmLabels(QWidget *parent = nullptr);

protected:
    void paint(QPagedPaintDevice &device, const QList<Repository::RecordRow> &rows, const QString &company) override;

private:
    QRadioButton *optBox = nullptr;
    QRadioButton *optFolder = nullptr;
};
