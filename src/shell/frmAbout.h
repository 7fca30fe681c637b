#pragma once

#include <QDialog>

class HoverButton;
class QLabel;

// The about box: name, version, a note on the program and the link to its web page.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    static QString webAddress();
    // The clerical-script face when one is installed, else the nearest CJK face.
    static QString clericalFamily();

    void Label5_Click();
    void picScan_Click();

protected:
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    void setLinkUnderlined(bool underlined);

    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    HoverButton *picScan = nullptr;
};
