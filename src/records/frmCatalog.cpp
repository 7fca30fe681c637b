/*
 * Shows the archive types in an icon list and writes additions, renames and deletions to the
 * register. Choosing an item fills m_SelectedType, the name that rename and delete then work on.
 * AddB_Click and cmdModify_Click open the same panel through openPanel, and SaveRecord_Click
 * writes according to m_mode. After a write the list is read again from the register, and
 * m_TypesChanged makes ExitB_Click refresh the repository tree. ApplyAuthority has to follow each
 * closePanel, because closePanel enables the buttons whatever the operator may do.
 */
#include "records/frmCatalog.h"

#include "accounts/AuthorityLevel.h"
#include "app/BusyCursor.h"
#include "app/FieldLook.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"
#include "data/Records.h"
#include "records/RepositoryRebuild.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSvgWidget>

namespace {

const QString PositionSection = QStringLiteral("Type");
const QString AddingPrompt = QStringLiteral("请输入新的档案类型");
const QString RenamingPrompt = QStringLiteral("输入修改的档案类型");

using Capability = AuthorityLevel::Capability;

// The parent owns the button and the geometry counts from the parent's corner. The object name is
// needed: eventFilter finds the hint by it.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent, const QRect &geometry)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

void reportFailure(const DatabaseError &error, QWidget *parent)
{
    MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                     parent);
}

} // namespace

// The widgets must exist before Form_Load, which disables buttons and fills ListView1.
frmCatalog::frmCatalog(QWidget *parent) : QDialog(parent)
{
    buildWindow();
    Form_Load();
}

void frmCatalog::buildWindow()
{
    setObjectName(QStringLiteral("frmCatalog"));
    setWindowTitle(QStringLiteral("档案类型管理[添加、删除]"));
    // CustomizeWindowHint drops the default title bar set, so just the title, the system menu and
    // the close button named here are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(460, 320);

    ListView1 = new QListWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(8, 8, 310, 304);
    ListView1->setViewMode(QListView::IconMode);
    ListView1->setIconSize(QSize(32, 32));
    ListView1->setGridSize(QSize(96, 64));
    ListView1->setMovement(QListView::Static);
    ListView1->setResizeMode(QListView::Adjust);
    ListView1->setWordWrap(true);
    // A click on the item already selected changes no selection and comes through this connection
    // alone. A click on another item may come through both, which stores the same name twice.
    connect(ListView1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { ListView1_ItemClick(item->text()); });
    // Choosing an item with the arrow keys is a click as well; refilling chooses nothing.
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = ListView1->selectedItems();
        if (!chosen.isEmpty())
            ListView1_ItemClick(chosen.first()->text());
    });

    const int x = 328, w = 124;
    AddB = button(QStringLiteral("AddB"), QStringLiteral("添 加(&A)"), this, {x, 8, w, 30});
    cmdModify = button(QStringLiteral("cmdModify"), QStringLiteral("修 改(&M)"), this, {x, 44, w, 30});
    DeleteB = button(QStringLiteral("DeleteB"), QStringLiteral("删 除(&D)"), this, {x, 80, w, 30});
    ExitB = button(QStringLiteral("ExitB"), QStringLiteral("关 闭(&C)"), this, {x, 116, w, 30});
    connect(AddB, &QPushButton::clicked, this, &frmCatalog::AddB_Click);
    connect(cmdModify, &QPushButton::clicked, this, &frmCatalog::cmdModify_Click);
    connect(DeleteB, &QPushButton::clicked, this, &frmCatalog::DeleteB_Click);
    connect(ExitB, &QPushButton::clicked, this, &frmCatalog::ExitB_Click);

    // With x = 328 and w = 124 the panel spans 324 to 456 across and 156 to 312 down, ending level
    // with the list (8 + 304). picDraw lies in the same area, so one is hidden while the other
    // shows.
    const QRect lower(x - 4, 156, w + 8, 156);
    picDraw = new QSvgWidget(QStringLiteral(":/records/draw.svg"), this);
    picDraw->setObjectName(QStringLiteral("picDraw"));
    picDraw->setGeometry(x + 7, 170, 110, 120);

    AddPicture = new QWidget(this);
    AddPicture->setObjectName(QStringLiteral("AddPicture"));
    AddPicture->setGeometry(lower);
    AddPicture->hide();
    Label1 = new QLabel(AddingPrompt, AddPicture);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 8, lower.width() - 8, 22);
    QPalette prompt = Label1->palette();
    prompt.setColor(QPalette::WindowText, Twips::color(0x000040C0));
    Label1->setPalette(prompt);
    NewTypeName = new QLineEdit(AddPicture);
    NewTypeName->setObjectName(QStringLiteral("NewTypeName"));
    NewTypeName->setGeometry(4, 36, lower.width() - 8, 26);
    connect(NewTypeName, &QLineEdit::textChanged, this, &frmCatalog::NewTypeName_Change);
    SaveRecord = button(QStringLiteral("SaveRecord"), QStringLiteral("保存"), AddPicture, {4, 74, 60, 28});
    // Return in the name box presses the default button; it stays disabled until
    // NewTypeName_Change sees a name that is not blank.
    SaveRecord->setDefault(true);
    SaveRecord->setEnabled(false);
    CancelRecord = button(QStringLiteral("CancelRecord"), QStringLiteral("取消"), AddPicture,
                          {lower.width() - 64, 74, 60, 28});
    connect(SaveRecord, &QPushButton::clicked, this, &frmCatalog::SaveRecord_Click);
    connect(CancelRecord, &QPushButton::clicked, this, &frmCatalog::CancelRecord_Click);

    // Key preview: the window sees every key before its controls do; the hints follow the
    // mouse over the controls.
    installEventFilter(this);
    // findChildren goes through all levels, so the controls inside AddPicture are included. A
    // control created after this loop would get neither keys nor hints.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

void frmCatalog::Form_Load()
{
    WindowPosition::load(this, PositionSection);
    ApplyAuthority();
    fillList();
    m_SelectedType.clear();
    m_TypesChanged = false;
}

// Takes rights away and never gives them back, so it works only after the buttons have been
// enabled. The public click handlers for rename, save and delete ask currentMay again, as they can
// be called without a button.
void frmCatalog::ApplyAuthority()
{
    if (!currentMay(Capability::RenameOrDeleteType)) {
        cmdModify->setEnabled(false);
        DeleteB->setEnabled(false);
    }
}

// Appends to whatever the list holds, so a caller refilling it has to clear it first. The names
// are read completely before the first item is made: a failure adds no item at all.
void frmCatalog::fillList()
{
    const QIcon icon(QStringLiteral(":/records/type.svg"));
    try {
        Database db = openRegister();
        const QStringList names = ArchiveTypes::names(db);
        for (const QString &name : names) {
            auto *item = new QListWidgetItem(icon, name, ListView1);
            item->setData(Qt::UserRole, name);
        }
    } catch (const DatabaseError &error) {
        reportFailure(error, this);
    }
}

// Leaves m_SelectedType alone; the caller decides whether that name still holds.
void frmCatalog::refillList()
{
    ListView1->hide();
    {
        // Signals are held back only while clearing, so no selection handler runs on a
        // half-emptied list.
        const QSignalBlocker quiet(ListView1);
        ListView1->clear();
    }
    fillList();
    ListView1->show();
}

void frmCatalog::ListView1_ItemClick(const QString &name)
{
    m_SelectedType = name;
}

bool frmCatalog::panelOpen() const
{
    // isHidden reports only an explicit hide; isVisible would also be false while the dialog
    // itself is not on screen.
    return !AddPicture->isHidden();
}

void frmCatalog::openPanel(Mode mode)
{
    // While the panel is open no other action may start. A disabled DeleteB also turns off the
    // Delete key in handleKey, which leaves that key to the name box.
    for (QPushButton *b : {DeleteB, ExitB, AddB, cmdModify})
        b->setEnabled(false);
    AddPicture->show();
    picDraw->hide();
    // The prompt tells the mode; the two always change together.
    m_mode = mode;
    Label1->setText(mode == Mode::Adding ? AddingPrompt : RenamingPrompt);
    // Setting the old name runs NewTypeName_Change, which enables SaveRecord. For adding, the box
    // is already empty, since closePanel and a successful save clear it.
    if (mode == Mode::Renaming)
        NewTypeName->setText(m_SelectedType);
    NewTypeName->setFocus();
}

// Clearing the box disables SaveRecord through NewTypeName_Change. The buttons must be enabled
// here before a caller sets the focus, because a disabled button cannot take it.
void frmCatalog::closePanel()
{
    NewTypeName->clear();
    AddPicture->hide();
    picDraw->show();
    for (QPushButton *b : {cmdModify, DeleteB, ExitB, AddB})
        b->setEnabled(true);
}

void frmCatalog::AddB_Click()
{
    openPanel(Mode::Adding);
}

void frmCatalog::cmdModify_Click()
{
    if (!currentMay(Capability::RenameOrDeleteType))
        return;
    if (m_SelectedType.isEmpty()) {
        MessageBox::show(QStringLiteral("请先选择一个档案类型，然后按修改按钮。     "),
                         QStringLiteral("Dossiva"), MessageBox::Buttons::Ok, MessageBox::Icon::Information,
                         this);
        return;
    }
    openPanel(Mode::Renaming);
}

void frmCatalog::NewTypeName_Change()
{
    // Three blanks keep the button disabled; a name with blanks around it enables it and is
    // trimmed on saving.
    SaveRecord->setEnabled(!NewTypeName->text().trimmed().isEmpty());
}

void frmCatalog::CancelRecord_Click()
{
    closePanel();
    AddB->setFocus();
    ApplyAuthority();
}

// The checks that need no register come first: panel and blank name, right, apostrophe, unchanged
// name, length. Where a message refuses the name, the panel stays open with the typed text for
// correction. m_TypesChanged is set on success alone.
void frmCatalog::SaveRecord_Click()
{
    const bool renaming = m_mode == Mode::Renaming;
    const QString typed = NewTypeName->text();
    if (!panelOpen() || typed.trimmed().isEmpty())
        return;
    if (renaming && !currentMay(Capability::RenameOrDeleteType))
        return;
    if (hasApostrophe(typed)) {
        MessageBox::apostropheRefusal(this);
        NewTypeName->setFocus();
        return;
    }
    const QString name = typed.trimmed();
    // An unchanged name needs no write: " A " typed for the type "A" trims to the same name and
    // just closes the panel. The comparison is exact, so a change of letter case alone goes on to
    // the register.
    if (renaming && name == m_SelectedType) {
        closePanel();
        ApplyAuthority();
        cmdModify->setFocus();
        return;
    }
    // Counted in characters: one outside the Basic Multilingual Plane is one, not two.
    if (name.toUcs4().size() > ArchiveTypes::MaxNameLength) {
        MessageBox::show(
            QStringLiteral("档案类型名称最多%1个字符，请修改！").arg(ArchiveTypes::MaxNameLength),
            QStringLiteral("提示："), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
        NewTypeName->setFocus();
        return;
    }

    // Declared outside the try so that the answer is handled after db has gone out of scope; no
    // message box waits for the operator with db still alive.
    ArchiveTypes::Write written = ArchiveTypes::Write::Done;
    try {
        // A type of many records takes a moment to rename; the pointer is back before any message.
        const BusyCursor busy;
        Database db = openRegister();
        written = renaming ? ArchiveTypes::rename(db, m_SelectedType, name) : ArchiveTypes::add(db, name);
    } catch (const DatabaseError &error) {
        // Nothing was written; the name stays in the box.
        reportFailure(error, this);
        NewTypeName->setFocus();
        return;
    }
    if (written == ArchiveTypes::Write::Exists) {
        MessageBox::show(QStringLiteral("该档案类型已经存在，请重新列入。    "), QStringLiteral("提示："),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
        NewTypeName->setFocus();
        return;
    }
    if (written == ArchiveTypes::Write::Gone) {
        // Nothing was renamed: the list shows what is there now, the name stays typed.
        MessageBox::show(QStringLiteral("该档案类型已被其他操作员修改或删除，不能修改！"),
                         QStringLiteral("提示："), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        refillList();
        NewTypeName->setFocus();
        return;
    }

    // After adding, the panel stays open with an empty box for the next name; only a rename closes
    // it.
    refillList();
    NewTypeName->clear();
    NewTypeName->setFocus();
    m_TypesChanged = true;
    if (renaming) {
        // The old name no longer exists in the register, so keeping it would aim the next rename
        // or delete at nothing.
        m_SelectedType.clear();
        closePanel();
        cmdModify->setFocus();
    }
    // Needed after a rename, where closePanel has just enabled the buttons; after adding they are
    // still disabled and this changes nothing.
    ApplyAuthority();
}

// Empties the list before the removal and fills it from the register afterwards whatever the
// outcome, so it shows what is there after a success, a failure or a type already gone.
void frmCatalog::DeleteB_Click()
{
    if (!currentMay(Capability::RenameOrDeleteType))
        return;
    if (m_SelectedType.isEmpty()) {
        MessageBox::show(QStringLiteral("请先选择一个档案类型，然后按删除按钮。     "),
                         QStringLiteral("Dossiva"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        return;
    }
    const MessageBox::Message question{QStringLiteral("真的要删除[") + m_SelectedType +
                                           QStringLiteral("]类型,及其所有文件吗？（Y/N）    "),
                                       QStringLiteral("确认"), MessageBox::Buttons::YesNo,
                                       MessageBox::Icon::Critical, MessageBox::Answer::No};
    // Any answer but Yes leaves before the list is touched.
    if (MessageBox::show(question, this) != MessageBox::Answer::Yes)
        return;

    ListView1->hide();
    {
        const QSignalBlocker quiet(ListView1);
        ListView1->clear();
    }
    // Both stay false when the database fails, which tells a failure from a removal and from a
    // type that was already gone.
    bool removed = false;
    bool gone = false;
    try {
        // All the type's records go with it: a moment, for a large type.
        const BusyCursor busy;
        Database db = openRegister();
        // Another instance may have deleted or renamed it since the list was read.
        gone = ArchiveTypes::remove(db, m_SelectedType) == ArchiveTypes::Write::Gone;
        removed = !gone;
    } catch (const DatabaseError &error) {
        reportFailure(error, this);
    }
    fillList();
    ListView1->show();
    if (gone) {
        MessageBox::show(QStringLiteral("该档案类型已被其他操作员修改或删除，不能删除！"),
                         QStringLiteral("提示："), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
    }
    // After a database failure the name is kept, so the deletion can be tried again without
    // choosing the type anew.
    if (removed || gone)
        m_SelectedType.clear();
    // A type that was already gone does not count: this window changed nothing.
    if (removed)
        m_TypesChanged = true;
}

// However many types were added, renamed or deleted, the tree is refreshed once, on leaving.
void frmCatalog::ExitB_Click()
{
    if (m_TypesChanged)
        rebuildRepository();
    close();
}

// Escape takes back one step at a time: the first closes an open panel, the next closes the
// window.
void frmCatalog::reject()
{
    if (panelOpen())
        CancelRecord_Click();
    else
        ExitB_Click();
}

void frmCatalog::closeEvent(QCloseEvent *event)
{
    // Form_Load reads the position back from the same section when the window is next opened.
    WindowPosition::store(this, PositionSection);
    event->accept();
}

// True means the key is used up and must not reach the control that has the focus.
bool frmCatalog::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Combinations with Ctrl or Alt pass through, so the Alt letters in the captions and the name
    // box's editing keys keep working.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    // DeleteB is disabled while the panel is open and for operators without the right, so this one
    // test covers both.
    if (key == Qt::Key_Delete && DeleteB->isEnabled()) {
        DeleteB_Click();
        return true;
    }
    return false;
}

bool frmCatalog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (handleKey(key->key(), key->modifiers()))
            return true;
    } else if (event->type() == QEvent::Enter) {
        // The first of each pair must equal an object name set in buildWindow; after a renaming
        // the hint would silently stop appearing. Entering a control that is not listed sets no
        // new hint.
        static const std::pair<const char *, const char *> Hints[] = {
            {"AddB", "添加新的档案类型"},          {"cmdModify", "修改左边选定的档案类型"},
            {"DeleteB", "删除左边选定的档案类型"}, {"ExitB", "关闭"},
            {"ListView1", "已经定义的档案类型"},   {"NewTypeName", "请输入新的档案类型"},
            {"SaveRecord", "保存新类型并返回"},    {"CancelRecord", "放弃保存档案新类型"},
        };
        for (const auto &[name, hint] : Hints) {
            if (watched->objectName() == QLatin1String(name))
                ShowStatusHint(QString::fromUtf8(hint));
        }
    }
    // Enter events are only observed and go on to the control, as do the keys handleKey did not
    // use.
    return QDialog::eventFilter(watched, event);
}
