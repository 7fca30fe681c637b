#pragma once

#include "exchange/Export.h"

#include <QGroupBox>

class QComboBox;
class QLabel;
class QRadioButton;

// Which records a command takes: the whole register, one type, or what the search in
// force finds (the records the repository tree shows).
class ScopeBox : public QGroupBox {
    Q_OBJECT
public:
    explicit ScopeBox(QWidget *parent = nullptr);

    Export::Selection selection() const;
    // A few words for headings and messages: "全部档案", the type, "查询结果".
    QString describe() const;

private:
    QRadioButton *optWhole = nullptr;
    QRadioButton *optType = nullptr;
    QRadioButton *optSearch = nullptr;
    QComboBox *cboType = nullptr;
    QLabel *lblSearch = nullptr;
};

// The records of a selection and the company name, read in one open of the register; a
// failure is told in a message over `parent`, and gives false.
bool readSelection(QWidget *parent, const Export::Selection &selection, QList<Repository::RecordRow> &rows,
                   QString &company, Repository::Columns columns = Repository::Columns::All);
