#pragma once

#include <QList>
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QWidget;

// What the other windows use of the main window.
class MainFrame {
public:
    virtual ~MainFrame() = default;

    virtual QWidget *widget() = 0;
    virtual QMdiArea *mdiArea() = 0;
    // Panel 2 of the status bar.
    virtual void showStatusHint(const QString &text) = 0;
    // Toolbar buttons by position (1 to 12).
    virtual void setToolbarEnabled(int position, bool enabled) = 0;
    virtual bool toolbarEnabled(int position) const = 0;
    virtual void setDesktopPicture(const QString &path) = 0;
    // Panel 6: "制作单位：" + name.
    virtual void setCompanyName(const QString &name) = 0;
    // The database-path menu line: "当前数据库路径：" + path.
    virtual void setDatabasePathCaption(const QString &path) = 0;
    // Enables the menus the operator's level may use: at load, and after a login to another
    // register.
    virtual void applyAuthority() = 0;
    // After a login to another register: what runs in the background goes on with it.
    virtual void followRegisterInUse() {}
    // Closes the main window through its exit confirmation.
    virtual void requestClose() = 0;
};

// What the other windows use of the repository window while it is open.
class RepositoryWindow {
public:
    virtual ~RepositoryWindow() = default;

    virtual QWidget *widget() = 0;
    virtual void cmdLoad_Click() = 0;
    // After this process wrote records or types: the tree as a rebuild would show it, the
    // affected nodes brought up to date in place when nobody else wrote meanwhile.
    virtual void registerChanged() { cmdLoad_Click(); }
    virtual void addCommand() = 0;
    virtual void modifyCommand() = 0;
    virtual void deleteCommand() = 0;
    virtual void searchCommand() = 0;
    // Detail pane fields 0 to 3 (type, file name, description, notes).
    virtual QString detailField(int index) const = 0;
};

// An inner window with menus of its own: while it is the active inner window, its menus
// stand in the main window's menu bar in place of the main window's own.
class InnerWindowMenus {
public:
    virtual ~InnerWindowMenus() = default;
    virtual QList<QMenu *> menus() const = 0;
};

// The open windows that others reach: set by each window while it exists.
namespace Windows {

// The inner window (the widget inside a sub-window of the main window) with this
// objectName, or nullptr.
QWidget *findInner(const QString &objectName);
// Puts `window` into the main window as an inner window (deleted when closed) and shows it;
// without a main window it is shown on its own. Gives the sub-window (nullptr without one).
QMdiSubWindow *showInner(QWidget *window);
// Brings the inner window to the front; false when none of that objectName is open.
bool activateInner(const QString &objectName);

MainFrame *mainFrame();
void setMainFrame(MainFrame *frame);

RepositoryWindow *repository();
void setRepository(RepositoryWindow *window);

} // namespace Windows

// Writes a hint into the main window's status bar; does nothing while it does not exist.
void ShowStatusHint(const QString &text);
