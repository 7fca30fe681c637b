#pragma once

#include "app/Windows.h"

#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

// The operator accounts: the list of User, adding an account and deleting one. Only the
// super authority may use it; the window checks again before every write.
class frmOperator : public QWidget, public InnerWindowMenus {
    Q_OBJECT
public:
    explicit frmOperator(QWidget *parent = nullptr);

    QList<QMenu *> menus() const override;

    void FillOperatorGrid();
    void DeleteSelectedOperator();

    void Command1_Click();
    void Command2_Click();
    void Grid1_MouseDown(Qt::MouseButton button);
    void Grid1_DblClick();

    // Accounts counted at the last fill.
    int accountCount() const { return m_accountCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void Form_Load();
    void Text3_LostFocus(bool towardSave);
    void showMismatch();
    void enableRowCommands();
    void closeWindow();
    bool permitted();
    void refuse();

    QTableWidget *Grid1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QComboBox *cmbAuthority = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

    QMenu *m_accountMenu = nullptr;
    QMenu *m_closeMenu = nullptr;
    QAction *m_addAccount = nullptr;
    QAction *m_deleteAccount = nullptr;
    QAction *m_returnHome = nullptr;

    int m_accountCount = 0;
    bool m_placed = false;
    // Text3 was left by a click on 保存(S): the click itself compares the two boxes.
    bool m_compareOnSave = false;
};
