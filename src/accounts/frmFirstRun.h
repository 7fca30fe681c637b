#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The first start of an installed program, before any register exists: create the local
// register with its first "超级权限" account, or point at a shared one. Either way the login
// window follows; giving up ends the program.
class frmFirstRun : public QDialog {
    Q_OBJECT
public:
    explicit frmFirstRun(QWidget *parent = nullptr);

    // An installed program, no register chosen yet and no local register: the window is
    // offered instead of the warning about the network path. A register chosen before that
    // has gone away still gets that warning.
    static bool needed();
    // Shows the window modally; true when a register is now in use.
    static bool offer();

    void Command1_Click(); // 创建: the local register with the typed account
    void Command2_Click(); // 网络数据库: the network database window
    void Command3_Click(); // 退出

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void buildWindow();
    bool createLocalRegister(const QString &name, const QString &password);

    QLineEdit *Text1 = nullptr; // 姓名
    QLineEdit *Text2 = nullptr; // 口令
    QLineEdit *Text3 = nullptr; // 重复
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
};
