/*
 * Runs the main window: menus, toolbar, status bar and the area that holds the inner windows. The
 * constructor builds these parts in turn, then Form_Load() fills them from the settings and the
 * application state. Menu entries and toolbar buttons end in the same Mnu..._Click handlers, which
 * write a hint to the second status panel or open windows through Commands and Windows. The menu
 * bar follows the active inner window, which may bring menus of its own. Closing asks once, closes
 * the other windows, and stores the geometry only when none of them refused.
 */
#include "shell/frmMain.h"

#include "accounts/AuthorityLevel.h"
#include "app/BusyCursor.h"
#include "app/AppState.h"
#include "app/Commands.h"
#include "app/MessageBox.h"
#include "app/PictureLoader.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "documents/DocumentWork.h"
#include "shell/frmAbout.h"
#include "shell/frmTip.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <functional>

namespace {

const QString ExitQuestion = QStringLiteral("真的退出该系统吗(Y/N)？    ");
const QString StandbyHint = QStringLiteral("待命状态...");
const QColor Background = Twips::color(0x00808000);

// The key serves both as the action's object name and as the argument of Toolbar1_ButtonClick();
// the picture is a file name below :/shell/ without its extension.
struct ToolbarButton {
    const char *key; // nullptr: a separator
    const char *caption;
    const char *tooltip;
    const char *picture;
    bool enabled;
};

// The order is part of the interface: toolbarAction() and setToolbarEnabled() take a place in this
// table counted from 1, separators included. "Search" at index 8 is therefore position 9, and an
// entry put in before it shifts that number. The key texts must match those tested in
// Toolbar1_ButtonClick(). Entries marked false start disabled and stay so until
// setToolbarEnabled() is called for them.
const std::array<ToolbarButton, 12> Buttons{{
    {"Manager", "档案管理", "档案管理中心", "manager", true},
    {nullptr, nullptr, nullptr, nullptr, true},
    {"Content", "目录管理", "目录管理中心", "content", true},
    {nullptr, nullptr, nullptr, nullptr, true},
    {"Add", "添加档案", "添加新档案", "add", false},
    {"Modify", "修改档案", "修改档案内容/说明/参考", "modify", false},
    {"Delete", "删除档案", "删除档案", "delete", false},
    {nullptr, nullptr, nullptr, nullptr, true},
    {"Search", "搜索档案", "搜索档案", "search", false},
    {nullptr, nullptr, nullptr, nullptr, true},
    {"Help", "帮助信息", "帮助信息中心", "help", true},
    {"Exit", "退出系统", "退出系统", "exit", true},
}};

// In menu text a single & marks the shortcut letter and disappears, so "R&D" has to be passed as
// "R&&D" to read correctly.
QString escapeMnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The client area: the background colour, the desktop picture centred on it, and the
// hint and context menu of its empty part.
class DesktopArea : public QMdiArea {
public:
    // Both callbacks are called without a test for emptiness, so the creator must pass real
    // functions.
    DesktopArea(QWidget *parent, std::function<void()> hovered, std::function<void(QPoint)> rightPressed)
        : QMdiArea(parent), m_hovered(std::move(hovered)), m_rightPressed(std::move(rightPressed))
    {
        setObjectName(QStringLiteral("MDIClient"));
        setBackground(Background);
        // An inner window larger than the client area can still be reached.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Without tracking, moves would arrive only with a button held down, and the hover
        // callback would miss plain pointing.
        viewport()->setMouseTracking(true);
    }

    // A null image is valid and leaves the plain background colour.
    void setPicture(const QImage &picture)
    {
        m_picture = picture;
        viewport()->update();
    }
    QImage picture() const { return m_picture; }

protected:
    // Paints the whole background itself and does not call the base class, so the colour and the
    // picture are both drawn here.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), Background);
        if (!m_picture.isNull()) {
            // Shrinks a picture that is too large but does not enlarge a small one. In an 800x450
            // viewport a 1600x1200 picture becomes 600x450; a 400x300 one would also scale to
            // 600x450, but boundedTo() brings it back to 400x300.
            const QSize size =
                m_picture.size().scaled(viewport()->size(), Qt::KeepAspectRatio).boundedTo(m_picture.size());
            QRect target(QPoint(), size);
            target.moveCenter(viewport()->rect().center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, m_picture);
        }
    }

    // Watches the events without consuming them: whatever the callbacks do, the base class still
    // gets the event for its own handling of the inner windows.
    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Only the empty part: events handed up from an inner window are not ours.
            if (!viewport()->childAt(mouse->position().toPoint())) {
                if (event->type() == QEvent::MouseMove)
                    m_hovered();
                else if (mouse->button() == Qt::RightButton)
                    m_rightPressed(mouse->globalPosition().toPoint());
            }
        }
        return QMdiArea::viewportEvent(event);
    }

private:
    std::function<void()> m_hovered;
    std::function<void(QPoint)> m_rightPressed;
    QImage m_picture;
};

frmMain::frmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tessaro"));
    setWindowIcon(QIcon(QStringLiteral(":/app/dossiva.svg")));
    setAttribute(Qt::WA_DeleteOnClose);

    // The callbacks read the status panels and MnuSystem when they are called, not here, so the
    // area can be created before either exists.
    m_area = new DesktopArea(
        this,
        [this] {
            // Moves arrive in quick succession; the test avoids writing the same text again each
            // time.
            if (panelText(2) != StandbyHint)
                showStatusHint(StandbyHint);
        },
        [this](QPoint at) { MnuSystem->exec(at); });
    setCentralWidget(m_area);
    connect(m_area, &QMdiArea::subWindowActivated, this, &frmMain::showMenusOf);

    buildMenus();
    buildToolbar();
    buildStatusBar();
    Windows::setMainFrame(this);
    // Form_Load() writes to status panels and menu entries, so it has to come after the three
    // build calls.
    Form_Load();
    followRegisterInUse();
}

// Brings the background reading in line with the register now in use and can be called again after
// a change. Without a server, an existing DocumentWork is nudged rather than a second one being
// started beside it.
void frmMain::followRegisterInUse()
{
    // The queued documents are read in the background while the program runs; a server's
    // register keeps no documents' text.
    if (onServer())
        delete m_documents;
    else if (m_documents)
        m_documents->nudge();
    else
        m_documents = new DocumentWork(this);
}

frmMain::~frmMain()
{
    // The inner windows go after this part of the window: no menu swapping meanwhile.
    disconnect(m_area, nullptr, this, nullptr);
    // Another main window may have registered itself in the meantime, and its entry must not be
    // cleared.
    if (Windows::mainFrame() == this)
        Windows::setMainFrame(nullptr);
}

void frmMain::buildMenus()
{
    // Creates one entry with its object name and shortcut. A null handler leaves the entry
    // unconnected, which suits one that merely displays something.
    auto item = [](QMenu *menu, const char *name, const QString &caption, QKeySequence key,
                   void (frmMain::*handler)(), frmMain *self) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        if (handler)
            connect(action, &QAction::triggered, self, handler);
        return action;
    };

    MnuGuestManager = menuBar()->addMenu(QStringLiteral("档案管理^&M)"));
    MnuGuestManager->setObjectName(QStringLiteral("MnuGuestManager"));
    MnuSearchGuest = item(MnuGuestManager, "MnuSearchGuest", QStringLiteral("档案仓库 [&T]"), Qt::Key_F5,
                          &frmMain::MnuSearchGuest_Click, this);
    MnuGuestManager->addSeparator();
    MnuExi = item(MnuGuestManager, "MnuExi", QStringLiteral("退出系统 [&E]"), Qt::Key_F9,
                  &frmMain::MnuExi_Click, this);
    connect(MnuGuestManager, &QMenu::aboutToShow, this,
            [this] { showStatusHint(QStringLiteral("档案添加、删除、修改、查询")); });

    MnuSystem = menuBar()->addMenu(QStringLiteral("系统配置^&C)"));
    MnuSystem->setObjectName(QStringLiteral("MnuSystem"));
    MnuCompany = item(MnuSystem, "MnuCompany", QStringLiteral("配置公司信息[&C]"), Qt::Key_F2,
                      &frmMain::MnuCompany_Click, this);
    MnuSystem->addSeparator();
    MnuEmploy = item(MnuSystem, "MnuEmploy", QStringLiteral("配置操作员工[&E]"), QKeySequence(),
                     &frmMain::MnuEmploy_Click, this);
    MnuSystem->addSeparator();
    MnuGuestType = item(MnuSystem, "MnuGuestType", QStringLiteral("配置档案类型[&T]"), Qt::Key_F3,
                        &frmMain::MnuGuestType_Click, this);
    MnuSystem->addSeparator();
    MnuNetData = item(MnuSystem, "MnuNetData", QStringLiteral("配置网络数据[&N]"), Qt::Key_F8,
                      &frmMain::MnuNetData_Click, this);
    // Shows the database path and does nothing when chosen; setDatabasePathCaption() supplies the
    // text.
    MnuDataPathDisplay = item(MnuSystem, "MnuDataPathDisplay", QString(), QKeySequence(), nullptr, this);

    MnuData = menuBar()->addMenu(QStringLiteral("数据维护^&D)"));
    MnuData->setObjectName(QStringLiteral("MnuData"));
    MnuBackup = item(MnuData, "MnuBackup", QStringLiteral("立即备份数据[&B]"), QKeySequence(),
                     &frmMain::MnuBackup_Click, this);
    MnuRestore = item(MnuData, "MnuRestore", QStringLiteral("从备份恢复数据[&R]"), QKeySequence(),
                      &frmMain::MnuRestore_Click, this);
    MnuData->addSeparator();
    MnuAudit = item(MnuData, "MnuAudit", QStringLiteral("查看操作记录[&L]"), QKeySequence(),
                    &frmMain::MnuAudit_Click, this);
    connect(MnuData, &QMenu::aboutToShow, this,
            [this] { showStatusHint(QStringLiteral("数据库的备份、恢复与操作记录")); });

    MnuHelp = menuBar()->addMenu(QStringLiteral("帮助中心^&H)"));
    MnuHelp->setObjectName(QStringLiteral("MnuHelp"));
    MnuTip = item(MnuHelp, "MnuTip", QStringLiteral("&D 每日一贴"), Qt::Key_F1, &frmMain::MnuTip_Click, this);
    MnuHelp->addSeparator();
    MnuKbr =
        item(MnuHelp, "MnuKbr", QStringLiteral("&A 关于系统"), Qt::Key_F12, &frmMain::MnuKbr_Click, this);
    connect(MnuHelp, &QMenu::aboutToShow, this,
            [this] { showStatusHint(QStringLiteral("配置桌片图片、操作员、关于信息")); });
}

// Builds the bar from the Buttons table and records each action at its table index, which
// toolbarAction() relies on.
void frmMain::buildToolbar()
{
    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->setIconSize(QSize(32, 32));
    for (std::size_t i = 0; i < Buttons.size(); ++i) {
        const ToolbarButton &entry = Buttons[i];
        if (!entry.key) {
            // Separators are recorded as well, otherwise the positions of the buttons after them
            // would shift.
            m_buttons[i] = Toolbar1->addSeparator();
            continue;
        }
        const QString key = QLatin1String(entry.key);
        QAction *button =
            Toolbar1->addAction(QIcon(QStringLiteral(":/shell/%1.svg").arg(QLatin1String(entry.picture))),
                                QString::fromUtf8(entry.caption));
        button->setObjectName(key);
        button->setToolTip(QString::fromUtf8(entry.tooltip));
        button->setEnabled(entry.enabled);
        // The key is captured by value because the local variable is gone by the time the button
        // is pressed.
        connect(button, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        m_buttons[i] = button;
    }
}

// Creates six panels. Their names count from 1, as panelText() does, while m_panels counts from 0:
// "Panels(2)", the hint, is m_panels[1].
void frmMain::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(true);
    const std::array<const char *, 6> tooltips{
        nullptr, "工具栏的提示信息", "当前的日期", "当前的时间", nullptr, nullptr};
    for (int i = 0; i < 6; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("Panels(%1)").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        // Hints and the company name are shown literally, even if they contain something that
        // looks like markup.
        panel->setTextFormat(Qt::PlainText);
        if (tooltips[i])
            panel->setToolTip(QString::fromUtf8(tooltips[i]));
        // The hint panel alone has a stretch factor, so it takes up the spare width.
        bar->addWidget(panel, i == 1 ? 1 : 0);
        m_panels[i] = panel;
    }
    m_panels[0]->setText(QStringLiteral("提示："));
    m_panels[1]->setMinimumWidth(120);
    m_panels[3]->setMinimumWidth(48);
    m_panels[3]->setAlignment(Qt::AlignCenter);
    m_panels[4]->setText(QStringLiteral("Dossiva 档案管理 · 开发组出品"));

    m_clock = new QTimer(this);
    // The panel shows hours and minutes, but ticking every second keeps it from lagging a new
    // minute by more than about a second.
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &frmMain::updateClock);
    m_clock->start();
    // Fills the panel at once instead of leaving it blank until the first tick.
    updateClock();
}

void frmMain::updateClock()
{
    m_panels[3]->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
}

// Restores the placement and fills the panels. Positions and sizes are stored in twips and
// converted to pixels here; storeGeometry() does the reverse.
void frmMain::Form_Load()
{
    {
        const WindowBusy busy(this);
        const int left = Twips::toPixels(Settings::readNumber(Settings::MainLeft));
        const int top = Twips::toPixels(Settings::readNumber(Settings::MainTop));
        // A stored size that reads as nothing would leave no window to see.
        const int width = std::max(Twips::toPixels(Settings::readNumber(Settings::MainWidth)), 200);
        const int height = std::max(Twips::toPixels(Settings::readNumber(Settings::MainHeight)), 150);
        resize(width, height);
        // Comes after resize() because the rectangle checked takes its size from the frame as it
        // is now.
        move(WindowPosition::reachable(QRect(QPoint(left, top), frameGeometry().size())));

        m_panels[2]->setText(
            QStringLiteral("日期:") +
            QLocale(QLocale::Chinese, QLocale::China).toString(QDate::currentDate(), QLocale::LongFormat));
        setCompanyName(appState().CompanyInfo[0]);
        // Width and height are tracked separately, so a stored width stays as it is even when the
        // height may still grow. showEvent() uses both flags.
        m_growWidth = !Settings::isStored(Settings::MainWidth);
        m_growHeight = !Settings::isStored(Settings::MainHeight);
    }
    setDesktopPicture(appState().CompanyInfo[5]);
    showStatusHint(QStringLiteral("准备就绪..."));
    // Arms Form_Activate(), so that the next activation of the window may show the tip.
    m_startupTipsDone = false;
    applyAuthority();
    setDatabasePathCaption(appState().DatabasePath);
}

void frmMain::showEvent(QShowEvent *event)
{
    // Measured when first shown: only then do the size grip and the panels' last texts count.
    if (m_growWidth || m_growHeight)
        growDefaultSize();
    // Cleared on the first show, so that a later one, after hiding or minimising, does not change
    // the size again.
    m_growWidth = m_growHeight = false;
    QMainWindow::showEvent(event);
}

void frmMain::growDefaultSize()
{
    // The default size is too small for the toolbar's captions and the status panels: until a
    // size of the user's own is stored, the default grows to show them whole, as far as the
    // screen's free area reaches from the window's place. A stored size stays as stored.
    // Panel texts written while hidden can leave the bar's inner layout measuring old ones.
    statusBar()->layout()->invalidate();
    statusBar()->layout()->activate();
    const QSize toolbar = Toolbar1->sizeHint();
    const QSize status = statusBar()->sizeHint();
    const QSize menus = menuBar()->sizeHint();
    // The widest of the three bars decides the width, while the height is the sum of the bars and
    // the smallest useful client area.
    const QSize needed(std::max({toolbar.width(), status.width(), menus.width()}),
                       menus.height() + toolbar.height() + status.height()
                           + m_area->minimumSizeHint().height());
    // No screen is found when the position lies outside all of them; the primary one is used then.
    // Without any screen at all, the needed size itself serves as the room.
    const QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(pos(), needed);
    // The frame, where the platform already tells it, takes its share of the room.
    const QSize frame = frameGeometry().size() - this->size();
    // right() and bottom() name the last pixel inside, hence the +1. With a room from 0 to 1919,
    // the window at x = 100 and a frame 16 wide, 1919 + 1 - 100 - 16 leaves 1804 for the contents.
    const QSize free(room.right() + 1 - x() - frame.width(), room.bottom() + 1 - y() - frame.height());
    QSize size = this->size();
    // Grows but does not shrink. From 800 with 1100 needed, 950 free gives 950; with 700 free, the
    // outer max() keeps 800.
    if (m_growWidth)
        size.setWidth(std::max(size.width(), std::min(needed.width(), free.width())));
    if (m_growHeight)
        size.setHeight(std::max(size.height(), std::min(needed.height(), free.height())));
    resize(size);
}

void frmMain::applyAuthority()
{
    // At load, and after a login to another register: a change of level needs a login.
    MnuCompany->setEnabled(currentMay(AuthorityLevel::Capability::CompanyInformation));
    MnuEmploy->setEnabled(currentMay(AuthorityLevel::Capability::OperatorAccounts));
    MnuBackup->setEnabled(currentMay(AuthorityLevel::Capability::BackupAndRestore));
    MnuRestore->setEnabled(currentMay(AuthorityLevel::Capability::BackupAndRestore));
    MnuAudit->setEnabled(currentMay(AuthorityLevel::Capability::AuditTrail));
}

bool frmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QMainWindow::event(event);
}

// Shows the tip at most once after each Form_Load(), at the first activation, and only if the
// setting reads exactly 1.
void frmMain::Form_Activate()
{
    if (m_startupTipsDone)
        return;
    // Set before the tip opens, so that an activation caused by opening it finds the work already
    // done.
    m_startupTipsDone = true;
    if (Settings::readNumber(Settings::ShowTipsAtStartup) == 1.0)
        Windows::showInner(new frmTip);
}

QMdiArea *frmMain::mdiArea()
{
    return m_area;
}

void frmMain::showStatusHint(const QString &text)
{
    m_panels[1]->setText(text);
}

// Panels count from 1 to 6; any other number gives an empty string instead of reading past the
// array.
QString frmMain::panelText(int panel) const
{
    return panel >= 1 && panel <= 6 ? m_panels[panel - 1]->text() : QString();
}

// Positions run from 1 to 12 in the order of the Buttons table, and a separator's place returns
// the separator's action. Outside that range the result is null, which setToolbarEnabled() ignores
// and toolbarEnabled() reports as false.
QAction *frmMain::toolbarAction(int position) const
{
    return position >= 1 && position <= 12 ? m_buttons[position - 1] : nullptr;
}

void frmMain::setToolbarEnabled(int position, bool enabled)
{
    if (QAction *button = toolbarAction(position))
        button->setEnabled(enabled);
}

bool frmMain::toolbarEnabled(int position) const
{
    const QAction *button = toolbarAction(position);
    return button && button->isEnabled();
}

void frmMain::setDesktopPicture(const QString &path)
{
    // Empty, missing or unreadable: the plain colour, without a word.
    m_area->setPicture(path.isEmpty() ? QImage() : PictureLoader::load(path));
}

QImage frmMain::desktopPicture() const
{
    return m_area->picture();
}

void frmMain::setCompanyName(const QString &name)
{
    m_panels[5]->setText(QStringLiteral("制作单位：") + name);
    m_panels[5]->setToolTip(QStringLiteral("欢迎使用本软件"));
}

void frmMain::setDatabasePathCaption(const QString &path)
{
    // The path is escaped because an & in a folder name would otherwise be taken for a shortcut
    // mark.
    MnuDataPathDisplay->setText(QStringLiteral("当前数据库路径：") + escapeMnemonic(registerCaption(path)));
}

// Goes through closeEvent(), so the exit question and the closing of the other windows apply here
// too.
void frmMain::requestClose()
{
    close();
}

// Puts either the active inner window's menus or the main window's own four into the menu bar.
void frmMain::showMenusOf(QMdiSubWindow *sub)
{
    // A null argument need not mean that no inner window is left, so the area is asked for its
    // current one before falling back to the main menus.
    if (!sub)
        sub = m_area->currentSubWindow();
    QList<QMenu *> menus{MnuGuestManager, MnuSystem, MnuData, MnuHelp};
    if (sub && sub->isVisible()) {
        // The contents of an inner window may implement InnerWindowMenus beside QWidget. Those
        // that do not, or that return an empty list, get the main window's menus, as does a hidden
        // window.
        if (auto *owner = dynamic_cast<InnerWindowMenus *>(sub->widget())) {
            const QList<QMenu *> own = owner->menus();
            if (!own.isEmpty())
                menus = own;
        }
    }
    QList<QAction *> wanted;
    for (QMenu *menu : menus)
        wanted << menu->menuAction();
    // Moving between windows with the same menus leaves the bar untouched rather than emptying and
    // refilling it.
    if (menuBar()->actions() == wanted)
        return;
    const QList<QAction *> current = menuBar()->actions();
    // Removing an action only takes it off the bar; the menu itself lives on and can be added
    // again later. The loop runs over a copy because the bar's own list shrinks meanwhile.
    for (QAction *action : current)
        menuBar()->removeAction(action);
    menuBar()->addActions(wanted);
}

// Writes the hint before running the command, so a hint set by the called handler replaces it:
// "Content" ends with the text from MnuGuestType_Click(), while the one for "Manager" stays. The
// four archive commands need an open repository window; without one, just the hint changes. A key
// not listed does nothing.
void frmMain::Toolbar1_ButtonClick(const QString &key)
{
    if (key == QLatin1String("Manager")) {
        showStatusHint(QStringLiteral("目录添加、删除、文件添加、修改、删除"));
        MnuSearchGuest_Click();
    } else if (key == QLatin1String("Content")) {
        showStatusHint(QStringLiteral("目录添加、删除"));
        MnuGuestType_Click();
    } else if (key == QLatin1String("Add")) {
        showStatusHint(QStringLiteral("在此目录下添加新档案"));
        if (RepositoryWindow *repository = Windows::repository())
            repository->addCommand();
    } else if (key == QLatin1String("Modify")) {
        showStatusHint(QStringLiteral("修改选定的档案"));
        if (RepositoryWindow *repository = Windows::repository())
            repository->modifyCommand();
    } else if (key == QLatin1String("Delete")) {
        showStatusHint(QStringLiteral("删除选定的档案"));
        if (RepositoryWindow *repository = Windows::repository())
            repository->deleteCommand();
    } else if (key == QLatin1String("Search")) {
        showStatusHint(QStringLiteral("搜索档案仓库，查找匹配档案"));
        if (RepositoryWindow *repository = Windows::repository())
            repository->searchCommand();
    } else if (key == QLatin1String("Help")) {
        showStatusHint(QStringLiteral("系统操作手册"));
        MnuTip_Click();
    } else if (key == QLatin1String("Exit")) {
        showStatusHint(QStringLiteral("退出Dossiva"));
        MnuExi_Click();
    }
}

void frmMain::MnuSearchGuest_Click()
{
    const WindowBusy busy(this);
    Commands::openRepository();
}

void frmMain::MnuExi_Click()
{
    showStatusHint(QStringLiteral("关闭系统"));
    close();
}

void frmMain::MnuCompany_Click()
{
    showStatusHint(QStringLiteral("公司信息配置"));
    // Asked again here because the entry's enabled state dates from the last applyAuthority(). The
    // hint has changed by then even when the level does not suffice.
    if (!currentMay(AuthorityLevel::Capability::CompanyInformation))
        return;
    const WindowBusy busy(this);
    Commands::openCompanyInfo();
}

void frmMain::MnuEmploy_Click()
{
    showStatusHint(QStringLiteral("操作员配置"));
    // The same second check as in MnuCompany_Click(), made before anything is opened.
    if (!currentMay(AuthorityLevel::Capability::OperatorAccounts))
        return;
    const WindowBusy busy(this);
    Commands::openOperators();
}

void frmMain::MnuGuestType_Click()
{
    showStatusHint(QStringLiteral("档案类型有：公文、原始材料"));
    const WindowBusy busy(this);
    Commands::openArchiveTypes();
}

void frmMain::MnuNetData_Click()
{
    const WindowBusy busy(this);
    Commands::openNetworkDatabase();
}

void frmMain::MnuBackup_Click()
{
    showStatusHint(QStringLiteral("备份数据库"));
    Commands::backupNow();
}

void frmMain::MnuRestore_Click()
{
    showStatusHint(QStringLiteral("从备份恢复数据库"));
    Commands::restoreBackup();
}

void frmMain::MnuAudit_Click()
{
    showStatusHint(QStringLiteral("查看操作记录"));
    const WindowBusy busy(this);
    Commands::openAuditTrail();
}

void frmMain::MnuTip_Click()
{
    showStatusHint(QStringLiteral("系统的使用技巧与帮助"));
    const WindowBusy busy(this);
    // An open tip window is brought forward; a new one is created only when none is found under
    // that name.
    if (!Windows::activateInner(QStringLiteral("frmTip")))
        Windows::showInner(new frmTip);
}

void frmMain::MnuKbr_Click()
{
    showStatusHint(QStringLiteral("关于系统描述"));
    const WindowBusy busy(this);
    frmAbout about(this);
    about.exec();
}

// Accepts the event only after a Yes and after every other window has closed. Since the window has
// WA_DeleteOnClose, accepting also destroys it.
void frmMain::closeEvent(QCloseEvent *event)
{
    // One question at a time, whoever asks.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    const MessageBox::Answer answer =
        MessageBox::show(ExitQuestion, QStringLiteral("请确认..."), MessageBox::Buttons::YesNo,
                         MessageBox::Icon::Question, this);
    // The order matters: after a No, closeOtherWindows() is not called and nothing else is closed.
    const bool closing = answer == MessageBox::Answer::Yes && closeOtherWindows();
    // Reset before the refusal is handled, otherwise every later attempt to close would be
    // ignored.
    m_closing = false;
    if (!closing) {
        event->ignore();
        return;
    }
    storeGeometry();
    m_clock->stop();
    event->accept();
}

// Stops at the first refusal and returns false; windows closed before that point stay closed.
bool frmMain::closeOtherWindows()
{
    // Newest first; a window that refuses to close keeps the program running.
    const QList<QMdiSubWindow *> subs = m_area->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
        if (!(*it)->close())
            return false;
    }
    const QList<QWidget *> others = QApplication::topLevelWidgets();
    // Passes over this window, which is already closing, along with hidden windows and menus. The
    // type test below also leaves out tool windows, popups and splash screens, so that only
    // ordinary windows and dialogs are asked.
    for (QWidget *window : others) {
        if (window == this || !window->isVisible() || qobject_cast<QMenu *>(window))
            continue;
        if (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog)
            continue;
        if (!window->close())
            return false;
    }
    return true;
}

void frmMain::storeGeometry()
{
    // Minimised: the last normal placement stays.
    if (isMinimized())
        return;
    // x() and y() include the frame while width() and height() do not, which matches move() and
    // resize() in Form_Load(); mixing them would shift the window a little at each start.
    Settings::write(Settings::MainLeft, QString::number(Twips::fromPixels(x())));
    Settings::write(Settings::MainTop, QString::number(Twips::fromPixels(y())));
    Settings::write(Settings::MainWidth, QString::number(Twips::fromPixels(width())));
    Settings::write(Settings::MainHeight, QString::number(Twips::fromPixels(height())));
}
