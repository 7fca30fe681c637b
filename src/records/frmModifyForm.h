#pragma once

#include "data/Database.h"
#include "records/RecordForm.h"

// Changing the selected record: one save replaces it and ends the window.
class frmModifyForm : public RecordForm {
    Q_OBJECT
public:
    explicit frmModifyForm(QWidget *parent = nullptr);

    void SaveAdd_Click() override;

protected:
    // The record's own number needs no lookup, also in another letter case: the register
    // ignores case, so the lookup would only find the record itself.
    bool looksUpNumber(const QString &number) const override
    {
        return TextMatch::compare(number, m_recordNo) != 0;
    }
    Records::Write write(Database &db, const Records::Record &record) override;
    bool Form_Unload() override;

private:
    void Form_Load();

    QString m_type;
    QString m_recordNo;
};
