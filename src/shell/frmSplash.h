#pragma once

#include "shell/frmMain.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// Between the login and the main window: reads the company information, creates the main
// window hidden, and shows it when it closes (after two seconds, a click or a key).
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);

    frmMain *mainWindow() const { return m_main; }
    static QString versionText();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void Form_Load();
    void readCompanyInfo();
    void configurationFailed();

    QLabel *lblProductName = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblLicenseTo = nullptr;
    QTimer *Timer2 = nullptr;
    QPointer<frmMain> m_main;
    bool m_activated = false;
};
