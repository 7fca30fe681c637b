/*
 * Loads the selected record into the shared form and replaces it in the register on saving.
 * Form_Load keeps the record's type and number, and write uses that pair to find the record even
 * when the fields have been changed. SaveAdd_Click and Form_Unload both save through saveRecord
 * and then refresh the repository.
 */
#include "records/frmModifyForm.h"

#include "app/AppState.h"
#include "app/PlainText.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "records/RepositoryRebuild.h"
#include "app/Windows.h"

namespace {

const QString EmptyNumber = QStringLiteral("档案名不能空，且不能重复,不能保存!    ");

} // namespace

frmModifyForm::frmModifyForm(QWidget *parent)
    : RecordForm({QStringLiteral("Modify"), Twips::color(0x000000C0), Twips::color(0x00FFFFFF)}, parent)
{
    setObjectName(QStringLiteral("frmModifyForm"));
    Form_Load();
}

void frmModifyForm::Form_Load()
{
    // The record is the one selected when the window opened, whatever happens to the
    // selection meanwhile.
    m_type = appState().CurrentType;
    m_recordNo = appState().CurrentRecordNo;
    WindowPosition::load(this, QStringLiteral("Modify"));
    setFieldText(Type, m_type);
    setWindowTitle(literalTitle(QStringLiteral("正在 [ ") + m_type + QStringLiteral(" ] 区，修改 [ ") + m_recordNo +
                   QStringLiteral(" ] 档案")));
    setFieldText(Number, m_recordNo);
    RepositoryWindow *repository = appState().RepositoryOpen ? Windows::repository() : nullptr;
    if (repository) {
        // Covers fields 1 to 3; type and number come from the selection kept above.
        for (int i = FileName; i <= Notes; ++i)
            setFieldText(i, repository->detailField(i));
    }
    m_Edited = false;
}

Records::Write frmModifyForm::write(Database &db, const Records::Record &record)
{
    // With m_recordNo "A1" and "A2" typed, "A1" is still the record looked for and "A2" its new
    // number.
    return Records::replace(db, m_type, m_recordNo, record);
}

void frmModifyForm::SaveAdd_Click()
{
    if (!saveRecord(EmptyNumber))
        return;
    // Lowered before close, so that Form_Unload has nothing to ask and does not save a second
    // time.
    m_Edited = false;
    close();
    rebuildRepository();
}

bool frmModifyForm::Form_Unload()
{
    if (!m_Edited)
        return true;
    switch (askToSave(QStringLiteral("有修改记录，需要保存码？(Y/N)"))) {
    case Closing::Discard:
        return true;
    case Closing::Stay:
        return false;
    case Closing::Save:
        break;
    }
    // Not saved: what was typed stays for the operator to put right.
    if (!saveRecord(EmptyNumber))
        return false;
    m_Edited = false;
    rebuildRepository();
    return true;
}
