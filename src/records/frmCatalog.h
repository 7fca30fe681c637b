/*
 * Declares the dialog that manages archive types. The public click methods are the operator's
 * actions, and the private ones split the work into building, filling the list and switching the
 * entry panel. Three values carry the state between clicks: the chosen name, the panel's mode and
 * whether anything was written.
 */
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSvgWidget;

// The list of archive types: add, rename (the records follow) and delete (the records go
// with it). One entry panel serves adding and renaming.
class frmCatalog : public QDialog {
    Q_OBJECT
public:
    explicit frmCatalog(QWidget *parent = nullptr);

    void AddB_Click();
    void cmdModify_Click();
    void DeleteB_Click();
    void ExitB_Click();
    void SaveRecord_Click();
    void CancelRecord_Click();
    void ListView1_ItemClick(const QString &name);

    QString selectedType() const { return m_SelectedType; }
    bool typesChanged() const { return m_TypesChanged; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Mode { Adding, Renaming };

    void buildWindow();
    void Form_Load();
    void ApplyAuthority();
    void fillList();
    void refillList();
    void openPanel(Mode mode);
    void closePanel();
    void NewTypeName_Change();
    bool panelOpen() const;
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    QListWidget *ListView1 = nullptr;
    QPushButton *AddB = nullptr;
    QPushButton *cmdModify = nullptr;
    QPushButton *DeleteB = nullptr;
    QPushButton *ExitB = nullptr;
    QSvgWidget *picDraw = nullptr;
    QWidget *AddPicture = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *NewTypeName = nullptr;
    QPushButton *SaveRecord = nullptr;
    QPushButton *CancelRecord = nullptr;

    // Empty means no type is chosen; rename and delete then only show a message.
    QString m_SelectedType;
    // Set by a successful write and not lowered again while the window lives.
    bool m_TypesChanged = false;
    // Has meaning only while the panel is open; openPanel sets it each time.
    Mode m_mode = Mode::Adding;
};
