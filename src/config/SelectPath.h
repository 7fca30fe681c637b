#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// A drive and a folder, chosen for a backup. Nothing in the program asks for it yet: a
// window that does passes its box for the chosen folder as the receiver.
class SelectPath : public QDialog {
    Q_OBJECT
public:
    explicit SelectPath(QLineEdit *receiver = nullptr, QWidget *parent = nullptr);

    void OK_Click();
    void NOOK_Click();
    void Drive1_Change();

    // The folder in PathList when OK was chosen; empty otherwise.
    QString chosenFolder() const { return m_chosen; }

    // The drive list: the mounted volumes, or the roots given (tests).
    void setDrives(const QStringList &roots);
    // Shows `folder` in Dir1 (and its drive in Drive1).
    void setFolder(const QString &folder);

private:
    void buildWindow();
    QString driveOf(const QString &folder) const;
    void selectDriveEntry(const QString &root);
    static bool driveReady(const QString &root);

    QLineEdit *PathList = nullptr;
    QTreeView *Dir1 = nullptr;
    QComboBox *Drive1 = nullptr;
    QPushButton *OK = nullptr;
    QPushButton *NOOK = nullptr;
    QFileSystemModel *m_folders = nullptr;

    QPointer<QLineEdit> m_receiver;
    QString m_chosen;
};
