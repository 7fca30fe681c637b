#pragma once

#include "records/RecordForm.h"

// Changing the selected record: one save replaces it and ends the window.
class frmModifyForm : public RecordForm {
    Q_OBJECT
public:
    explicit frmModifyForm(QWidget *parent = nullptr);

    void SaveAdd_Click() override;

protected:
    // The record's own number, exactly as it stands, needs no lookup.
    bool looksUpNumber(const QString &number) const override { return number != m_recordNo; }
    Records::Write write(Database &db, const Records::Record &record) override;
    bool Form_Unload() override;

private:
    void Form_Load();

    QString m_type;
    QString m_recordNo;
};
