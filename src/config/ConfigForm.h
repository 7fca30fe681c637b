#pragma once

#include <QWidget>

#include <array>

class QLineEdit;
class QPushButton;

// Company information and the desktop picture: the one row of Config. Saving replaces the
// row, shows the picture in the main window and the company name in its status bar.
class ConfigForm : public QWidget {
    Q_OBJECT
public:
    explicit ConfigForm(QWidget *parent = nullptr);

    void OkSave_Click();
    void CancelExit_Click();
    void Command1_Click();

    // The picture path as loaded: the fallback for a missing or broken new picture.
    QString loadedPicturePath() const { return LoadedPicturePath; }

    static const QString DefaultCompanyName;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void Form_Load();
    void disableEditing();
    void pictureError(bool pathReplaced);
    void selectTrimmed(QLineEdit *box);
    void closeWindow();

    std::array<QLineEdit *, 6> CC{};
    QPushButton *OkSave = nullptr;
    QPushButton *CancelExit = nullptr;
    QPushButton *Command1 = nullptr;

    QString LoadedPicturePath;
    bool m_placed = false;
    bool m_refusing = false;
};
