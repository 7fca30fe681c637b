#pragma once

#include "records/RecordForm.h"

// Entering new records under the selected type, one after another; the repository tree is
// rebuilt once, on closing, when something was saved.
class frmNewForm : public RecordForm {
    Q_OBJECT
public:
    explicit frmNewForm(QWidget *parent = nullptr);

    void SaveAdd_Click() override;
    bool recordSaved() const { return m_RecordSaved; }

protected:
    bool looksUpNumber(const QString &) const override { return true; }
    Records::Write write(Database &db, const Records::Record &record) override;
    bool Form_Unload() override;

private:
    void Form_Load();
    void startNextRecord();

    bool m_RecordSaved = false;
};
