#pragma once

#include <QRandomGenerator>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

// Tip of the day: an inner window of the main window showing one line of the tips file.
class frmTip : public QWidget {
    Q_OBJECT
public:
    explicit frmTip(QWidget *parent = nullptr);

    // True when the file at `path` was read into the tips.
    bool LoadTips(const QString &path);
    void DisplayCurrentTip();
    void ShowRandomTip();

    const QStringList &tips() const { return m_tips; }
    int currentTip() const { return m_currentTip; }

    // The bytes of a tips file as text: UTF-8 when it is valid UTF-8, else GB18030.
    static QString decodeTips(const QByteArray &bytes);
    static QString missingFileText();

    void cmdOK_Click();
    void cmdNextTip_Click();
    void Label2_Click();
    void chkLoadTipsAtStartup_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void Form_Load();
    void hint(QWidget *control, const QString &text);

    QLabel *lblTipText = nullptr;
    QCheckBox *chkLoadTipsAtStartup = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdNextTip = nullptr;

    QStringList m_tips;
    int m_currentTip = 0; // from 1; 0 while none is shown
    QRandomGenerator m_random;
    bool m_loaded = false;
};
