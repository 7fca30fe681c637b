/*
 * Lists the operator accounts of the register in use and lets a permitted operator add and delete
 * them. The grid is a snapshot made by FillOperatorGrid, and m_accountCount tells how many of its
 * rows are accounts. Both changes run in two stages: quick checks against the window and the level
 * held since the login, then the deciding checks against the register inside the transaction that
 * writes. After a completed change the grid is read anew. Whether the two passwords agree is
 * tested when the focus leaves the repeat box, or put off to the save click through
 * m_compareOnSave.
 */
#include "accounts/frmOperator.h"

#include "accounts/AccountRules.h"
#include "accounts/AuthorityLevel.h"
#include "accounts/Password.h"
#include "app/AppState.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "data/UserTable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

namespace {

const QString PositionSection = QStringLiteral("Operator");
// The mask has a fixed length, so it shows that a password is stored and nothing about how long it
// is.
const QString Mask = QStringLiteral("******");

// The grid reports presses and double clicks after it has moved its current cell.
class OperatorGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    // Both callbacks are set in buildWindow. An empty one is skipped, so the grid also works
    // without them.
    std::function<void(Qt::MouseButton)> onPress;
    std::function<void()> onDoubleClick;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base class has to go first: enableRowCommands, reached through onPress, reads the
        // current item, which would still be the one selected before this press.
        QTableWidget::mousePressEvent(event);
        if (onPress)
            onPress(event->button());
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QTableWidget::mouseDoubleClickEvent(event);
        if (onDoubleClick)
            onDoubleClick();
    }
};

// The label belongs to its parent and is deleted with it.
QLabel *label(const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

// Deleting `name` would leave no account of the highest level, and so nobody who may
// manage the accounts.
bool lastSuper(const QList<UserRow> &accounts, const QString &name)
{
    // Levels are compared as their display texts, the form in which the accounts store them.
    const QString super = AuthorityLevel::text(AuthorityLevel::Super);
    bool named = false;
    for (const UserRow &account : accounts) {
        if (account.authority != super)
            continue;
        // One other account of the highest level is enough to settle it. With A super and B
        // ordinary, deleting A gives true; deleting B stops here at A and gives false.
        if (account.uid != name)
            return false;
        named = true;
    }
    // False also when no account of the highest level was met at all, since deleting this one then
    // changes nothing in that respect.
    return named;
}

// The operator logged in is still of the highest level as the register holds it now: another
// instance may have deleted or demoted the account since the login. A server's own grants
// refuse such an operator's writes themselves; without a name there is no account to ask and
// the level of the login stands.
bool stillSuper(Database &db, const QList<UserRow> &accounts)
{
    if (db.isServer() || appState().CurrentOperator.isEmpty())
        return true;
    for (const UserRow &account : accounts)
        if (account.uid == appState().CurrentOperator)
            return AuthorityLevel::of(account.authority) == AuthorityLevel::Super;
    // The operator's name is no longer among the accounts: a deleted account counts as one without
    // the right.
    return false;
}

// The type is tested before the cast, because only a key event may be read as a QKeyEvent.
// Key_Return is the main key and Key_Enter the one on the number pad.
bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// Form_Load fills the grid and sets the level box, so buildWindow has to come before it.
frmOperator::frmOperator(QWidget *parent) : QWidget(parent)
{
    buildWindow();
    buildMenus();
    Form_Load();
}

void frmOperator::buildWindow()
{
    setObjectName(QStringLiteral("frmOperator"));
    setWindowTitle(QStringLiteral("操作用户管理< 系统管理员 >"));
    setFixedSize(420, 300);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("picInstructions"));
    panel->setGeometry(8, 8, 232, 82);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette green = panel->palette();
    green.setColor(QPalette::Window, Twips::color(0x00008000));
    green.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(green);
    panel->setToolTip(QStringLiteral("操作提示"));
    label(QStringLiteral("删除存在的帐号："), panel, QRect(8, 4, 216, 18));
    label(QStringLiteral("=> 双击选定的帐号"), panel, QRect(24, 22, 214, 18));
    label(QStringLiteral("添加新的帐号"), panel, QRect(8, 42, 230, 18));
    label(QStringLiteral("=> 输入各项之后,按保存"), panel, QRect(24, 60, 214, 18));

    auto *frame = new QGroupBox(QStringLiteral("操作员列表"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(8, 96, 232, 196);
    auto *grid = new OperatorGrid(frame);
    Grid1 = grid;
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setToolTip(QStringLiteral("双击显示菜单!"));
    Grid1->setGeometry(4, 20, 224, 168);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The right-button menu is opened from Grid1_MouseDown, so the grid's own context menu
    // handling is switched off.
    Grid1->setContextMenuPolicy(Qt::NoContextMenu);
    Grid1->verticalHeader()->setVisible(false);
    Grid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    Grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The callbacks are set through the local pointer, whose type is the derived grid that
    // declares them.
    grid->onPress = [this](Qt::MouseButton button) { Grid1_MouseDown(button); };
    grid->onDoubleClick = [this] { Grid1_DblClick(); };

    const int x = 248;
    label(QStringLiteral("姓名："), this, QRect(x, 16, 44, 22));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    TextLimit::apply(Text1, AccountRules::NameCharacters);
    Text1->setGeometry(x + 44, 14, 120, 24);

    label(QStringLiteral("口令："), this, QRect(x, 52, 44, 22));
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    TextLimit::apply(Text2, AccountRules::PasswordCharacters);
    Text2->setEchoMode(QLineEdit::Password);
    Text2->setGeometry(x + 44, 50, 120, 24);

    label(QStringLiteral("重复："), this, QRect(x, 88, 44, 22));
    Text3 = new QLineEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    TextLimit::apply(Text3, AccountRules::PasswordCharacters);
    Text3->setEchoMode(QLineEdit::Password);
    Text3->setGeometry(x + 44, 86, 120, 24);

    label(QStringLiteral("权限："), this, QRect(x, 124, 44, 22));
    cmbAuthority = new QComboBox(this);
    cmbAuthority->setObjectName(QStringLiteral("cmbAuthority"));
    // The entries are the level texts themselves; the chosen one is written to the account
    // unchanged when saving.
    cmbAuthority->addItems(AuthorityLevel::texts());
    cmbAuthority->setGeometry(x + 44, 122, 120, 24);

    Command1 = new QPushButton(QStringLiteral("保存(S)"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setEnabled(false);
    Command1->setGeometry(x + 44, 200, 100, 28);
    Command2 = new QPushButton(QStringLiteral("关闭(&C)"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(x + 44, 244, 100, 28);

    // The Enter key follows this order too, since eventFilter moves on with focusNextChild. From
    // the level box it leads to the save button.
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, cmbAuthority);
    setTabOrder(cmbAuthority, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Grid1);

    connect(Text1, &QLineEdit::textChanged, this,
            [this](const QString &text) { Command1->setEnabled(!text.trimmed().isEmpty()); });
    connect(Command1, &QPushButton::clicked, this, &frmOperator::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmOperator::Command2_Click);
    // The casts give the braced list one common element type, without which the loop would not
    // compile.
    for (QWidget *field : {static_cast<QWidget *>(Text1), static_cast<QWidget *>(Text2),
                           static_cast<QWidget *>(Text3), static_cast<QWidget *>(cmbAuthority)})
        field->installEventFilter(this);
}

void frmOperator::buildMenus()
{
    m_accountMenu = new QMenu(QStringLiteral("帐号操作^&C)"), this);
    m_accountMenu->setObjectName(QStringLiteral("MnuAccount"));
    m_addAccount = m_accountMenu->addAction(QStringLiteral("添加帐号[&A]"));
    m_addAccount->setObjectName(QStringLiteral("MnuAddAccount"));
    m_addAccount->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    m_accountMenu->addSeparator();
    m_deleteAccount = m_accountMenu->addAction(QStringLiteral("删除帐号[&D] ..."));
    m_deleteAccount->setObjectName(QStringLiteral("MnuDeleteAccount"));
    // In a text box Delete still edits the text, because QLineEdit claims that key for itself
    // before shortcuts are tried.
    m_deleteAccount->setShortcut(QKeySequence(Qt::Key_Delete));

    m_closeMenu = new QMenu(QStringLiteral("关闭选择^&O)"), this);
    m_closeMenu->setObjectName(QStringLiteral("MnuCloseChoice"));
    m_returnHome = m_closeMenu->addAction(QStringLiteral("返回首页[&A]..."));
    m_returnHome->setObjectName(QStringLiteral("MnuReturnHome"));
    m_returnHome->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

    // The keys work while the focus is in this window, also when the menus stand in the
    // main window's menu bar; another inner window's keys stay its own.
    for (QAction *action : {m_addAccount, m_deleteAccount, m_returnHome}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context counts from the widgets that hold an action, so each action is
        // added to this window as well as to its menu.
        addAction(action);
    }

    connect(m_accountMenu, &QMenu::aboutToShow, this,
            [] { ShowStatusHint(QStringLiteral("帐号删除、添加操作")); });
    // Adding begins with typing, so this action just moves to the name box. The account is written
    // by Command1_Click.
    connect(m_addAccount, &QAction::triggered, this, [this] { Text1->setFocus(); });
    connect(m_deleteAccount, &QAction::triggered, this, &frmOperator::DeleteSelectedOperator);
    connect(m_returnHome, &QAction::triggered, this, [this] {
        ShowStatusHint(QStringLiteral("返回首页"));
        closeWindow();
    });
}

// The menus remain children of this window and are deleted with it, also while they are shown
// elsewhere.
QList<QMenu *> frmOperator::menus() const
{
    return {m_accountMenu, m_closeMenu};
}

void frmOperator::Form_Load()
{
    FillOperatorGrid();
    cmbAuthority->setCurrentIndex(0);
}

void frmOperator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placed once it stands in its sub-window, whose position is the one kept.
    if (!m_placed) {
        // A later show, such as after hiding, neither moves the window back nor takes the focus
        // from where it was.
        m_placed = true;
        WindowPosition::load(this, PositionSection);
        Text1->setFocus();
    }
}

void frmOperator::closeEvent(QCloseEvent *event)
{
    WindowPosition::store(this, PositionSection);
    event->accept();
}

// Inside the main window this widget sits in a QMdiSubWindow, and closing only the widget would
// not be asking the frame around it. The sub-window closes its content with it, so closeEvent
// still stores the position. Without such a parent the widget is closed directly.
void frmOperator::closeWindow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

// Tests the level held since the login, which needs no look at the register. stillSuper asks the
// register again inside the transaction, so passing here is not yet the final word.
bool frmOperator::permitted()
{
    if (currentMay(AuthorityLevel::Capability::OperatorAccounts))
        return true;
    refuse();
    return false;
}

void frmOperator::refuse()
{
    MessageBox::show(QStringLiteral("只有超级权限的操作员才能管理操作员帐号！"), QStringLiteral("权限不足"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
}

// The grid is hidden while it is rebuilt, so the half-filled state is not shown. The register is
// opened for this one read and let go before the rows are made.
void frmOperator::FillOperatorGrid()
{
    Grid1->setVisible(false);
    Grid1->clear();
    Grid1->setColumnCount(3);
    Grid1->setHorizontalHeaderLabels(
        {QStringLiteral("操作员"), QStringLiteral("口令"), QStringLiteral("权限")});
    // Widths in twips, 1440 to the inch. Together they make 3140, about 209 pixels at 96 dpi,
    // which fits the grid's 224.
    const int widths[] = {800, 1210, 1130};
    for (int column = 0; column < 3; ++column)
        Grid1->setColumnWidth(column, Twips::toPixels(widths[column]));

    // The header stands above the rows; after the accounts come three empty rows.
    QList<UserRow> rows;
    try {
        Database db = openRegister();
        rows = UserTable::readAll(db);
    } catch (const DatabaseError &error) {
        // Read failures leave the grid empty without a word; a register replaced by a
        // restore is said, or the empty grid would pass for the accounts.
        if (error.kind() == DatabaseError::Kind::Replaced)
            MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        rows.clear();
    }
    // Rows below this count are accounts; the three after them get no items. Two accounts give
    // five rows, with accounts in rows 0 and 1. After a failed read the count is 0 and three blank
    // rows remain.
    m_accountCount = int(rows.size());
    Grid1->setRowCount(m_accountCount + 3);
    for (int n = 0; n < m_accountCount; ++n) {
        const UserRow &row = rows.at(n);
        const QString cells[] = {row.uid, row.storedPassword.isEmpty() ? QString() : Mask,
                                 row.authority};
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            Grid1->setItem(n, column, item);
        }
    }
    // Row 0 exists even without accounts, thanks to the three blank rows.
    Grid1->setCurrentCell(0, 0);
    Grid1->setVisible(true);
}

// The checks that need no register come first, and each one that fails returns before anything is
// written. The text boxes are emptied only after the account is stored, so a failed write leaves
// the input to try again.
void frmOperator::Command1_Click()
{
    // exchange reads and clears the flag in one step, and it stands first so that it runs whatever
    // the boxes hold. One departure from Text3 towards this button thus gives one comparison.
    if (std::exchange(m_compareOnSave, false)
        && Text2->text().trimmed() != Text3->text().trimmed()) {
        showMismatch();
        return;
    }
    if (!permitted())
        return;

    const QString name = AccountRules::typedName(this, Text1);
    if (name.isEmpty())
        return;

    // The server keeps the names beginning with "pg_" for itself, and a name holding the
    // connect string's ";PWD=" could never log in.
    if (onServer()
        && (name.startsWith(QLatin1String("pg_"))
            || name.contains(QLatin1String(";PWD="), Qt::CaseInsensitive))) {
        MessageBox::show(QStringLiteral("操作员姓名< ") + name
                             + QStringLiteral(" >不能在数据库服务器上使用,请换一个姓名。"),
                         QStringLiteral("提示："), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        Text1->setFocus();
        return;
    }

    const QString password = Text2->text().trimmed();
    // A server admits nobody without a password.
    if (onServer() && password.isEmpty()) {
        MessageBox::show(QStringLiteral("数据库服务器上的操作员必须有口令，请输入口令。"), QStringLiteral("提示："),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
        Text2->setFocus();
        return;
    }

    // The outcome is carried out of the try block in these two flags. The database and transaction
    // are then out of scope before a message box waits for the user, and do not hold the register
    // meanwhile.
    bool duplicate = false;
    bool refused = false;
    try {
        Database db = openRegister();
        Transaction transaction(db);
        // stillSuper answers for a server before it looks at the list, so an empty list is passed
        // there and the read is spared.
        refused = !stillSuper(db, db.isServer() ? QList<UserRow>() : UserTable::readAll(db));
        // A refused operator is not told whether the name exists: the lookup is skipped, and
        // refused is reported first below.
        duplicate = !refused && UserTable::exists(db, name);
        if (!refused && !duplicate) {
            // The database is passed along with the password because the stored form depends on
            // whether it is a file or a server.
            UserTable::insert(db, {name, StoredPassword(db, name, password), cmbAuthority->currentText()});
            transaction.commit();
        }
    } catch (const DatabaseError &error) {
        // Another instance may have added the name meanwhile: the register refuses it.
        if (error.kind() != DatabaseError::Kind::Duplicate) {
            MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok,
                             MessageBox::Icon::Critical, this);
            return;
        }
        duplicate = true;
    }

    if (refused) {
        refuse();
        return;
    }
    if (duplicate) {
        MessageBox::show(QStringLiteral("操作员< ") + name + QStringLiteral(" >已经存在,不能继续!    "),
                         QStringLiteral("Dossiva"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Information, this);
        // Only the name is cleared; the passwords and the level stay, so another name is all that
        // has to be typed.
        Text1->clear();
        Text1->setFocus();
        return;
    }

    // The list is read back from the register instead of adding one row, so changes made by other
    // instances show up too. The level box keeps its choice for the next account.
    FillOperatorGrid();
    Text1->clear();
    Text2->clear();
    Text3->clear();
    Text1->setFocus();
}

void frmOperator::Command2_Click()
{
    closeWindow();
}

// Deletes the account of the grid's current row. The rules are tested twice: first on the list as
// shown, to answer without a question that could lead nowhere, and again on the register after the
// confirmation, when the list may be out of date.
void frmOperator::DeleteSelectedOperator()
{
    const int row = Grid1->currentRow();
    // The blank rows have no items, so their name comes out empty and the method ends at the next
    // test.
    const QTableWidgetItem *item = row >= 0 ? Grid1->item(row, 0) : nullptr;
    const QString name = item ? item->text() : QString();
    if (name.isEmpty())
        return;
    if (!permitted())
        return;

    // The two messages are kept as lambdas because both the early test and the one in the
    // transaction may need them.
    const auto lastAccount = [this] {
        MessageBox::show(QStringLiteral("仅剩下当前用户了,不能继续,请注意!    "),
                         QStringLiteral("不能删除"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Question, this);
    };
    if (m_accountCount == 1) {
        lastAccount();
        return;
    }
    const auto lastSuperAccount = [this] {
        MessageBox::show(QStringLiteral("仅剩下这一个超级权限的帐号了,不能继续,请注意!    "),
                         QStringLiteral("不能删除"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Question, this);
    };
    // The accounts are rebuilt from the grid's name and level columns. The password stays empty,
    // since lastSuper looks at the other two fields only.
    QList<UserRow> listed;
    for (int n = 0; n < m_accountCount; ++n) {
        const QTableWidgetItem *uid = Grid1->item(n, 0);
        const QTableWidgetItem *authority = Grid1->item(n, 2);
        listed.append({uid ? uid->text() : QString(), QString(), authority ? authority->text() : QString()});
    }
    if (lastSuper(listed, name)) {
        lastSuperAccount();
        return;
    }

    MessageBox::Message question;
    question.text = QStringLiteral("真的要删除[") + name + QStringLiteral("]操作员吗（Y/N）？");
    question.title = QStringLiteral("确认删除");
    question.buttons = MessageBox::Buttons::YesNo;
    question.icon = MessageBox::Icon::Critical;
    // No is preselected, so a hasty Enter deletes nothing.
    question.defaultButton = MessageBox::Answer::No;
    if (MessageBox::show(question, this) != MessageBox::Answer::Yes)
        return;

    // These start false and stay so when the register fails, so an error brings its own message
    // and none of the three below.
    bool refused = false;
    bool wouldEmpty = false;
    bool wouldLeaveNoSuper = false;
    try {
        Database db = openRegister();
        Transaction transaction(db);
        // Read again inside the transaction: another instance may have changed them meanwhile.
        const QList<UserRow> accounts = UserTable::readAll(db);
        refused = !stillSuper(db, accounts);
        // Each test includes the failure of those before it, so at most one reason is reported.
        // With a single super account left, wouldEmpty is true and wouldLeaveNoSuper stays false,
        // although lastSuper alone would say true.
        wouldEmpty = !refused && accounts.size() <= 1;
        wouldLeaveNoSuper = !refused && !wouldEmpty && lastSuper(accounts, name);
        if (!refused && !wouldEmpty && !wouldLeaveNoSuper) {
            UserTable::remove(db, name);
            transaction.commit();
        }
    } catch (const DatabaseError &error) {
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical, this);
    }
    if (refused)
        refuse();
    if (wouldEmpty)
        lastAccount();
    if (wouldLeaveNoSuper)
        lastSuperAccount();
    // Refilled after a refusal or an error as well, because either may mean that the shown list no
    // longer matches the register.
    FillOperatorGrid();
}

// The current cell decides: blank rows have no item, which counts as no text. Disabling an action
// turns its shortcut off as well, not just its menu entry.
void frmOperator::enableRowCommands()
{
    const QTableWidgetItem *item = Grid1->currentItem();
    const bool holdsText = item && !item->text().isEmpty();
    m_deleteAccount->setEnabled(holdsText);
    m_returnHome->setEnabled(holdsText);
}

// Any button updates the commands, so they fit the pressed cell before the menu can open; the
// right button then opens it at the pointer.
void frmOperator::Grid1_MouseDown(Qt::MouseButton button)
{
    enableRowCommands();
    if (button == Qt::RightButton)
        m_accountMenu->popup(QCursor::pos());
}

void frmOperator::Grid1_DblClick()
{
    enableRowCommands();
    m_accountMenu->popup(QCursor::pos());
}

// Pressing the save button moves the focus before the click arrives. That press sets the flag
// here, and Command1_Click then does the comparison. A move to any other place in the window
// compares at once.
void frmOperator::Text3_LostFocus(bool towardSave)
{
    // Leaving for 保存(S): the click compares, so that it never stores what was just emptied.
    if (towardSave) {
        m_compareOnSave = true;
        return;
    }
    if (Text2->text().trimmed() != Text3->text().trimmed())
        showMismatch();
}

void frmOperator::showMismatch()
{
    AccountRules::refuseMismatch(this, Text2, Text3);
}

// Returning true without accepting the override keeps the text box from claiming Ctrl+A, so the
// key goes on to the menu's shortcut.
bool frmOperator::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+A is the menu's 添加帐号 here, not the text boxes' select-all.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_A))
        return true;
    // This window is no dialog and has no default button: Enter moves on from all four fields and
    // never saves from them. A blank name holds the focus in Text1.
    if (isEnter(event)) {
        if (watched != Text1 || !Text1->text().trimmed().isEmpty())
            focusNextChild();
        return true;
    }
    if (watched == Text3) {
        if (event->type() == QEvent::FocusIn) {
            // Going back to the repeat box cancels a comparison still pending from a press on the
            // save button that never became a click.
            m_compareOnSave = false;
        } else if (event->type() == QEvent::FocusOut) {
            // Only a move within this window counts: not a message box or a menu taking over.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // Qt has already set the new focus widget when FocusOut is delivered, so focusWidget
            // tells where the focus is going.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                Text3_LostFocus(QApplication::focusWidget() == Command1);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Escape arrives here when the focused child leaves it unhandled, and it closes the window the
// same way as the close button.
void frmOperator::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Command2_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}
