#pragma once

#include <QDialog>

class HoverButton;
class MainFrame;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Points the program at another register, typically a File.Mdb in a shared folder, or a
// register on a database server (host, port, database).
class NetData : public QDialog {
    Q_OBJECT
public:
    explicit NetData(QWidget *parent = nullptr);

    void OK_Click();
    void NetCancel_Click();
    void cmdBrowse_Click();

    // The register file an entry names: the entry itself when it holds "File.MDB" in any
    // letter case, else the entry with "File.Mdb" appended behind one separator.
    static QString databasePathFor(const QString &entry);

    // The folder dialog's root as a special-folder number, and its option flags.
    static int GetBrowseRoot(qint16 choice);
    static int GetBrowseFlags() { return 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    // Whether two register paths name one register.
    static bool sameRegister(const QString &one, const QString &other);
    // After a login to another register: its company, its level's menus, no window of the other.
    void showRegisterInUse(MainFrame &frame);
    void buildWindow();
    void buildRecent(int width);
    void buildServerControls(int top);
    void updateControls();
    void confirmServer();

    QLineEdit *NetDataPath = nullptr;
    QRadioButton *optFile = nullptr;
    QRadioButton *optServer = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtPort = nullptr;
    QLineEdit *txtDatabase = nullptr;
    HoverButton *cmdBrowse = nullptr;
    QPushButton *OK = nullptr;
    QPushButton *NetCancel = nullptr;
    // The registers recently in use: choosing one puts it, whole, into NetDataPath.
    QComboBox *cmbRecent = nullptr;
};
