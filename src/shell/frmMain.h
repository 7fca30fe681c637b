#pragma once

#include "app/Windows.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <array>

class QAction;
class QLabel;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class DesktopArea;
class DocumentWork;

// The multiple-document frame of the program: menus, toolbar and status bar shared by every
// window, the inner windows in its client area. Created hidden by the splash screen.
class frmMain : public QMainWindow, public MainFrame {
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // MainFrame
    QWidget *widget() override { return this; }
    QMdiArea *mdiArea() override;
    void showStatusHint(const QString &text) override;
    void setToolbarEnabled(int position, bool enabled) override;
    bool toolbarEnabled(int position) const override;
    void setDesktopPicture(const QString &path) override;
    void setCompanyName(const QString &name) override;
    void setDatabasePathCaption(const QString &path) override;
    void requestClose() override;
    void applyAuthority() override;
    void followRegisterInUse() override;

    // Status bar panels 1 to 6.
    QString panelText(int panel) const;
    QImage desktopPicture() const;
    // The button at a toolbar position (1 to 12); a separator's action for 2, 4, 8, 10.
    QAction *toolbarAction(int position) const;
    bool startupTipsDone() const { return m_startupTipsDone; }

    // Handlers, public so that tests drive them as a user would.
    void Form_Activate();
    void Toolbar1_ButtonClick(const QString &key);
    void MnuSearchGuest_Click();
    void MnuExi_Click();
    void MnuCompany_Click();
    void MnuEmploy_Click();
    void MnuGuestType_Click();
    void MnuNetData_Click();
    void MnuBackup_Click();
    void MnuRestore_Click();
    void MnuAudit_Click();
    void MnuTip_Click();
    void MnuKbr_Click();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    QMenu *createPopupMenu() override { return nullptr; }

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void Form_Load();
    void growDefaultSize();
    void showMenusOf(QMdiSubWindow *sub);
    bool closeOtherWindows();
    void storeGeometry();
    void updateClock();

    DesktopArea *m_area = nullptr;
    QToolBar *Toolbar1 = nullptr;
    std::array<QAction *, 12> m_buttons{};
    std::array<QLabel *, 6> m_panels{};
    QTimer *m_clock = nullptr;
    QPointer<DocumentWork> m_documents; // none on a server

    QMenu *MnuGuestManager = nullptr;
    QMenu *MnuSystem = nullptr;
    QMenu *MnuData = nullptr;
    QMenu *MnuHelp = nullptr;
    QAction *MnuSearchGuest = nullptr;
    QAction *MnuExi = nullptr;
    QAction *MnuCompany = nullptr;
    QAction *MnuEmploy = nullptr;
    QAction *MnuGuestType = nullptr;
    QAction *MnuNetData = nullptr;
    QAction *MnuDataPathDisplay = nullptr;
    QAction *MnuBackup = nullptr;
    QAction *MnuRestore = nullptr;
    QAction *MnuAudit = nullptr;
    QAction *MnuTip = nullptr;
    QAction *MnuKbr = nullptr;

    bool m_startupTipsDone = false;
    bool m_closing = false;
    // Nothing stored yet: the default size grows to fit at the first show.
    bool m_growWidth = false;
    bool m_growHeight = false;
};
