#pragma once

#include "data/DatabaseError.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

// The first window: pick an account, type its password, confirm.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);

    // The login to the register just put in use, which has accounts of its own: true when one
    // of them logged in; the operator and level are then its. Modal over `parent`; cancelling
    // or three wrong passwords only close it.
    static bool logInToAnotherRegister(QWidget *parent);

    void cmdOK_Click();
    void cmdCancel_Click();

    // What follows a correct password (the splash screen); tests put their own.
    void setHandOver(std::function<void()> handOver) { m_handOver = std::move(handOver); }

    // The failed-attempt counter: 1 after load, the third failure ends the program.
    qint16 attempts() const { return m_attempts; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    enum class Occasion { Start, AnotherRegister };
    frmLogin(QWidget *parent, Occasion occasion);

    void buildWindow();
    void Form_Load();
    // Fills the account list; the failure when the register cannot be read.
    std::optional<DatabaseError> listAccounts();
    void accountsUnreadable(const DatabaseError &error);
    bool verifyWithoutFreezing(const QString &typed, const QString &stored);
    // On a server register the operator logs in as the server role of the typed name.
    void serverLogin();
    void loggedIn(const QString &authority);
    void wrongAttempt();

    QComboBox *UserTxt = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    int m_listed = 0; // accounts read into the list, by row of User
    qint16 m_attempts = 1;
    std::function<void()> m_handOver;
    Occasion m_occasion = Occasion::Start;
};
