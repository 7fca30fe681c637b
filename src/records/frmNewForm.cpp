/*
 * Takes in records one after another: each successful save inserts a record and startNextRecord
 * empties the form for the next. m_RecordSaved remembers that something was written, and
 * Form_Unload then refreshes the repository once.
 */
#include "records/frmNewForm.h"

#include "app/AppState.h"
#include "app/PlainText.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "records/RepositoryRebuild.h"

namespace {

const QString EmptyNumber = QStringLiteral("档案名不能空，且不能重复,不能保存!");

} // namespace

frmNewForm::frmNewForm(QWidget *parent)
    : RecordForm({QStringLiteral("AddNew"), Twips::color(0x00404040), Twips::color(0x0000FF00)}, parent)
{
    setObjectName(QStringLiteral("frmNewForm"));
    Form_Load();
}

void frmNewForm::Form_Load()
{
    WindowPosition::load(this, QStringLiteral("AddNew"));
    setFieldText(Type, appState().CurrentType);
    m_Edited = false;
    setWindowTitle(literalTitle(QStringLiteral("正在 [ ") + appState().CurrentType + QStringLiteral(" ] 区，添加新文件")));
    m_RecordSaved = false;
}

Records::Write frmNewForm::write(Database &db, const Records::Record &record)
{
    return Records::insert(db, record);
}

void frmNewForm::startNextRecord()
{
    // The loop empties the type as well, so it is set again below. m_Edited is lowered last,
    // leaving the fresh form unedited.
    for (int i = Number; i <= Type; ++i)
        setFieldText(i, QString());
    focusField(Number);
    setFieldText(Type, appState().CurrentType);
    m_Edited = false;
    m_RecordSaved = true;
}

void frmNewForm::SaveAdd_Click()
{
    if (saveRecord(EmptyNumber))
        startNextRecord();
}

bool frmNewForm::Form_Unload()
{
    if (m_Edited) {
        switch (askToSave(QStringLiteral("有添加记录，需要保存码？(Y/N)"))) {
        case Closing::Save:
            // Not saved: what was typed stays for the operator to put right.
            if (!saveRecord(EmptyNumber))
                return false;
            m_RecordSaved = true;
            break;
        case Closing::Discard:
            break;
        case Closing::Stay:
            return false;
        }
    }
    // Reached after Discard too: with two records saved and a third thrown away, the tree still
    // has to show the two.
    if (m_RecordSaved)
        rebuildRepository();
    return true;
}
