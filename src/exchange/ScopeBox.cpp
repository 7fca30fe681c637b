/*
 * Lets the operator choose a range of records and reads the records of that choice. The box fills
 * itself once, on construction, from the register and the application state; selection() then
 * turns the checked button into an Export::Selection, which readSelection takes to the register.
 * The type list is therefore as old as the box, while the search filter is read afresh at each
 * call of selection().
 */
#include "exchange/ScopeBox.h"

#include "app/AppState.h"
#include "app/BusyCursor.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "data/Records.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

ScopeBox::ScopeBox(QWidget *parent) : QGroupBox(QStringLiteral("范围"), parent)
{
    setObjectName(QStringLiteral("fraScope"));
    optWhole = new QRadioButton(QStringLiteral("整个档案仓库"), this);
    optWhole->setObjectName(QStringLiteral("optWhole"));
    optType = new QRadioButton(QStringLiteral("档案类型："), this);
    optType->setObjectName(QStringLiteral("optType"));
    cboType = new QComboBox(this);
    cboType->setObjectName(QStringLiteral("cboType"));
    optSearch = new QRadioButton(QStringLiteral("当前的查询结果："), this);
    optSearch->setObjectName(QStringLiteral("optSearch"));
    lblSearch = new QLabel(this);
    lblSearch->setObjectName(QStringLiteral("lblSearch"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(optWhole, 0, 0, 1, 2);
    grid->addWidget(optType, 1, 0);
    grid->addWidget(cboType, 1, 1);
    grid->addWidget(optSearch, 2, 0);
    grid->addWidget(lblSearch, 2, 1);

    QStringList types;
    try {
        Database db = openRegister();
        types = ArchiveTypes::names(db);
    } catch (const DatabaseError &) {
        // The command itself reports the register when it reads it.
    }
    // A stable sort keeps names that typeBefore ranks equal in the order the register gave them.
    std::stable_sort(types.begin(), types.end(), Repository::typeBefore);
    cboType->addItems(types);
    const QString current = appState().CurrentType;
    // The index is -1 when the current type is not in the list. The combo box then stays on its
    // first entry, and the type is not preselected below.
    const qsizetype at = types.indexOf(current);
    if (at >= 0)
        cboType->setCurrentIndex(int(at));

    const ::SearchFilter &filter = appState().SearchFilter;
    optSearch->setEnabled(!filter.isEmpty());
    lblSearch->setText(filter.isEmpty() ? QStringLiteral("（没有查询）") : QStringLiteral("“%1”").arg(filter.text));
    // Without types this choice is closed, so that selection() cannot be led to a type with an
    // empty name. This is also the state after a failed read of the register.
    optType->setEnabled(!types.isEmpty());
    cboType->setEnabled(!types.isEmpty());
    // The tree's view of things first: a search in force, else the selected type.
    if (!filter.isEmpty())
        optSearch->setChecked(true);
    else if (at >= 0)
        optType->setChecked(true);
    else
        optWhole->setChecked(true);
}

// With neither type nor search checked, the selection goes back as constructed, which has to stand
// for the whole register.
Export::Selection ScopeBox::selection() const
{
    Export::Selection selection;
    if (optType->isChecked()) {
        selection.scope = Export::Selection::OneType;
        selection.type = cboType->currentText();
    } else if (optSearch->isChecked()) {
        selection.scope = Export::Selection::SearchResult;
        selection.search = {appState().SearchFilter.text, appState().SearchFilter.fields};
    }
    return selection;
}

QString ScopeBox::describe() const
{
    if (optType->isChecked())
        return cboType->currentText();
    if (optSearch->isChecked())
        return QStringLiteral("查询结果");
    return QStringLiteral("全部档案");
}

// Use `rows` and `company` only after true: if reading the company name fails, `rows` has already
// been filled.
bool readSelection(QWidget *parent, const Export::Selection &selection, QList<Repository::RecordRow> &rows,
                   QString &company, Repository::Columns columns)
{
    const BusyCursor busy;
    try {
        Database db = openRegister();
        rows = Export::records(db, selection, columns);
        company = Export::companyName(db);
    } catch (const DatabaseError &error) {
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, parent);
        return false;
    } catch (const ExchangeError &error) {
        MessageBox::show(error.message(), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, parent);
        return false;
    }
    // An empty range counts as a failure, told as information, so after true there is at least one
    // row.
    if (rows.isEmpty()) {
        MessageBox::show(QStringLiteral("所选范围内没有档案。"), QString(), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Information, parent);
        return false;
    }
    return true;
}
