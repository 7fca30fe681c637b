#pragma once

#include "data/Records.h"

#include <QDialog>

#include <array>

class HoverButton;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// What the add and modify windows share: the five fields with their limits, look and keys,
// the file chooser, scanning, the protected-type label, the hover frames and the checks a
// save makes. Each window says only how it differs.
class RecordForm : public QDialog {
    Q_OBJECT
public:
    // Indexes of txtFields.
    enum Field { Number = 0, FileName = 1, Description = 2, Notes = 3, Type = 4 };

    QString fieldText(int index) const;
    bool edited() const { return m_Edited; }

    virtual void SaveAdd_Click() = 0;
    void ExitB_Click();
    void picEditFile_Click();
    void picScan_Click();
    void Label1_Click();

    // LostFocus of a field: the apostrophe refusal, then the lookup of field 0. False when
    // the field was refused (the message shown, the focus back in it).
    bool txtFields_LostFocus(int index);

protected:
    struct Look {
        QString positionSection;
        QColor stripColor; // Picture1
        QColor labelColor; // Label1
    };
    explicit RecordForm(const Look &look, QWidget *parent);

    // Whether leaving field 0 with this text asks the register if the number exists.
    virtual bool looksUpNumber(const QString &number) const = 0;
    // The window's own write of the record (number to type, as in the fields).
    virtual Records::Write write(Database &db, const Records::Record &record) = 0;

    // The checks and the write: the check of a field just left, the empty number (with
    // `emptyMessage`), the apostrophes, the duplicate number, a record gone meanwhile; a
    // database failure is reported. False: nothing written, the texts stay as they are
    // (a duplicate number excepted, which is emptied as when its field is left).
    bool saveRecord(const QString &emptyMessage);
    // The closing question. Only No throws the texts away; a box closed without an
    // answer keeps the window.
    enum class Closing { Save, Discard, Stay };
    Closing askToSave(const QString &question);

    // Sets a field as the window does it: the typing limit does not cut such a text.
    void setFieldText(int index, const QString &text);
    void focusField(int index);

    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The Unload of the window; false keeps it open: a save asked for on closing and not
    // written would otherwise lose what was typed.
    virtual bool Form_Unload() = 0;

    std::array<QWidget *, 5> txtFields{};
    QFrame *Frame1 = nullptr;
    QPushButton *SaveAdd = nullptr;
    QPushButton *ExitB = nullptr;
    HoverButton *picEditFile = nullptr;
    HoverButton *picScan = nullptr;
    QFrame *Picture1 = nullptr;
    QLabel *Label1 = nullptr;

    bool m_Edited = false;

private:
    void buildWindow(const Look &look);
    void txtFields_Change(int index);
    bool txtFields_KeyDown(int index, int key);
    void focusAfterChoosing();
    void refuseDuplicate();
    // False when the register could not answer (reported).
    bool numberTaken(const QString &number, bool &taken);
    // Runs the check of the field left last, if it has not run yet; false when it refused.
    bool settleLeftField();

    // The text to write for a field: as it was set, while the field still shows it as it did
    // then (a text box turns CR LF into a line feed, a no-break space into a blank).
    QString recordText(int index) const;

    QString m_positionSection;
    // Per field, the text last set by the window and how the field showed it.
    std::array<QString, 5> m_setTexts;
    std::array<QString, 5> m_shownTexts;
    bool m_leaving = false;
    // The field whose leave check waits for the focus to settle (-1: none).
    int m_leftField = -1;
    QTimer *m_leaveCheck = nullptr;
};
