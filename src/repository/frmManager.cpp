/*
 * Shows the register as a tree of types and records beside a pane with the chosen record's texts,
 * and runs the commands on them. cmdLoad_Click reads the types and notes the register's path and
 * revision; a type's records follow through readTypeRecords when its node opens.
 * TreeView_NodeClick fills the pane, switches the commands and stores the current type and record
 * in appState(), from where deleteCommand takes them. After a write registerChanged patches the
 * tree through updateInPlace, or rebuilds it where path, revision or names do not fit. Connections
 * are opened per task, so the path is compared with m_path before records are trusted.
 */
#include "repository/frmManager.h"

#include "accounts/AuthorityLevel.h"
#include "app/AppState.h"
#include "app/BusyCursor.h"
#include "app/Commands.h"
#include "app/DesktopServices.h"
#include "app/HoverButton.h"
#include "app/MessageBox.h"
#include "app/Places.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "data/RegisterChanges.h"
#include "data/Repository.h"
#include "documents/DocumentStore.h"
#include "documents/DocumentWork.h"
#include "exchange/ExchangeCommands.h"
#include "repository/RepositoryModel.h"
#include "repository/frmSearchForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QCollator>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {

// Besides being the heading, this text is compared with the key of the node chosen in
// TreeView_NodeClick, so a change here also changes which record number is treated like the root.
const QString RootText = QStringLiteral("档案仓库");

// A text cut to what a box shows, marked as cut.
QString shown(const QString &text)
{
    if (text.size() <= frmManager::ShownCharacters)
        return text;
    qsizetype cut = frmManager::ShownCharacters;
    // QString counts UTF-16 units, so the limit can fall between the two halves of one character.
    // If the last unit kept is a first half, it is dropped too, or the box would end in a broken
    // character.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("……");
}

QString cutNotice(const QString &text)
{
    return QStringLiteral("内容过长，这里只显示前%1个字符（共%2个字符）。")
        .arg(frmManager::ShownCharacters)
        .arg(text.size());
}

void setToolbar(int position, bool enabled)
{
    // Without a main window this does nothing, so callers can switch buttons without asking first
    // whether there is one.
    if (MainFrame *frame = Windows::mainFrame())
        frame->setToolbarEnabled(position, enabled);
}

// Positions as MainFrame::setToolbarEnabled counts them. The button for a command and its menu
// action are separate objects, so code here that switches one has to switch the other as well.
constexpr int AddButton = 5;
constexpr int ModifyButton = 6;
constexpr int DeleteButton = 7;
constexpr int SearchButton = 9;
constexpr int HelpButton = 11;

void paint(QWidget *widget, unsigned bgr)
{
    QPalette palette = widget->palette();
    // Labels and plain widgets fill with Window, text boxes with Base; setting both lets one
    // helper serve either kind. Without autoFillBackground a plain child widget would let its
    // parent show through.
    palette.setColor(QPalette::Window, Twips::color(bgr));
    palette.setColor(QPalette::Base, Twips::color(bgr));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void foreground(QWidget *widget, unsigned bgr)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Twips::color(bgr));
    widget->setPalette(palette);
}

int px(double twips)
{
    return Twips::toPixels(twips);
}

QString fileNotFoundText(const QString &file)
{
    return QStringLiteral("下面文件没有找到：    ") + QStringLiteral("\n\n") + file + QStringLiteral("    ");
}

QString noAssociationText(const QString &file)
{
    return QStringLiteral("系统不能自动打开下面文件：    ") + QStringLiteral("\n\n") + file +
           QStringLiteral("\n\n") + QStringLiteral("是否使用其它Open方法试试,(是/否)?      ");
}

} // namespace

// The order matters: pane and menus must exist before cmdLoad_Click, which empties the fields and
// disables actions. ApplyAuthorityToCommands comes last because it takes back, for a lower
// authority, what the load and the toolbar calls before it have set, such as the search button.
frmManager::frmManager(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmManager"));
    setWindowTitle(QStringLiteral("档案管理中心"));
    paint(this, 0x00E0E0E0);
    setMinimumSize(px(3000), px(3000));

    TreeView = new QTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    m_model = new RepositoryModel(this);
    m_model->setRecordReader([this](const Repository::TypeEntry &type) { return readTypeRecords(type); });
    TreeView->setModel(m_model);
    TreeView->header()->hide();
    // Lets the view measure one row and use that height for the rest, which matters for a type
    // with many records. It holds as long as no row is given a height of its own.
    TreeView->setUniformRowHeights(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->setIconSize(QSize(16, 16));

    buildPane();

    imgSplit = new QWidget(this);
    imgSplit->setObjectName(QStringLiteral("imgSplit"));
    imgSplit->setCursor(Qt::SplitHCursor);
    // A plain QWidget has no signals for the mouse; eventFilter turns its events into
    // imgSplit_MouseDown, imgSplit_MouseMove and imgSplit_MouseUp.
    imgSplit->installEventFilter(this);

    SliptBar = new QWidget(this);
    SliptBar->setObjectName(QStringLiteral("SliptBar"));
    paint(SliptBar, 0x00C0FFC0);
    SliptBar->hide();

    buildMenus();

    // Needed beside selectionChanged, which stays silent when the node already selected is clicked
    // again. A click on another record therefore reaches TreeView_NodeClick twice; the second call
    // finds its number in m_shownRecordNo and does not read the register again.
    connect(TreeView, &QTreeView::clicked, this, [this](const QModelIndex &index) { TreeView_NodeClick(index); });
    connect(TreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The view moves the selection off nodes the update takes away; a rebuild would
        // leave the current type and record as they are.
        if (m_updating)
            return;
        const QModelIndexList selected = TreeView->selectionModel()->selectedIndexes();
        // An empty selection, as after clearSelection() in showAsRebuilt, leaves the current type
        // and record in appState() untouched.
        if (!selected.isEmpty())
            TreeView_NodeClick(selected.first());
    });
    connect(TreeView, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { m_model->setExpanded(index, true); });
    connect(TreeView, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { m_model->setExpanded(index, false); });
    connect(TreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { MnuControl->popup(TreeView->viewport()->mapToGlobal(pos)); });

    // Load.
    appState().RepositoryOpen = true;
    Windows::setRepository(this);
    TreeView->move(0, 0);
    const double stored = Settings::readNumber(Settings::Split);
    // A stored position of 900 becomes 1500, one of 4200 stays. The upper limit depends on the
    // window's width and is applied by SizeControls at each layout, without changing m_split on a
    // resize.
    m_split = stored >= 1500 ? float(stored) : 1500.0f;
    cmdLoad_Click();
    setToolbar(SearchButton, true);
    setToolbar(HelpButton, false);
    ApplyAuthorityToCommands();
}

frmManager::~frmManager()
{
    // Torn down without a close (the main window going): leave the shared state right, but
    // do not reach a main window that may be half destroyed.
    if (!m_closed) {
        m_closed = true;
        appState().RepositoryOpen = false;
    }
    // After a normal close closeSteps has already given up the entry. The comparison also keeps an
    // entry that by now names another window.
    if (Windows::repository() == this)
        Windows::setRepository(nullptr);
}

// Creates the pane's widgets without placing them: placeHeader and placePaneRows do that once
// sizes are known. Four rows hold the record's fields; the frame at index 4 belongs to the passage
// found in a document and starts hidden.
void frmManager::buildPane()
{
    ListView = new QWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    paint(ListView, 0x00E0E0E0);
    ListView->installEventFilter(this);

    Label2 = new QLabel(ListView);
    Label2->setObjectName(QStringLiteral("Label2"));
    paint(Label2, 0x000000C0);
    lblLine = new QLabel(ListView);
    lblLine->setObjectName(QStringLiteral("lblLine"));
    paint(lblLine, 0x0000C000);

    lblFileCaption = new QLabel(RootText, ListView);
    lblFileCaption->setObjectName(QStringLiteral("lblFileCaption"));
    QFont song(QStringLiteral("宋体"), 12);
    // The families are tried in this order, so the heading still gets a Song-style face where the
    // first name is not installed.
    song.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    lblFileCaption->setFont(song);
    foreground(lblFileCaption, 0x00FFFFFF);

    // The order fixes the index used throughout: 0 type, 1 file name, 2 description, 3 notes. Code
    // that opens the file relies on index 1, so a new row cannot simply be put in between.
    const std::array<QString, 4> captions = {QStringLiteral("档案类别："), QStringLiteral("文件名称："),
                                             QStringLiteral("档案说明："), QStringLiteral("参考说明：")};
    const std::array<unsigned, 4> colours = {0x00800000, 0x00000000, 0x000000C0, 0x00800080};
    for (int i = 0; i < 4; ++i) {
        lblCaptions[i] = new QLabel(captions[i], ListView);
        lblCaptions[i]->setObjectName(QStringLiteral("lblCaption(%1)").arg(i));
        foreground(lblCaptions[i], colours[i]);

        auto *frame = new QFrame(ListView);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        fieldFrames[i] = frame;

        auto *field = new QPlainTextEdit(frame);
        field->setObjectName(QStringLiteral("txtFields(%1)").arg(i));
        field->setReadOnly(true);
        field->setFrameShape(QFrame::NoFrame);
        paint(field, 0x00E0E0E0);
        // The text is drawn on the viewport, a widget of its own inside the box, so both are given
        // the colour.
        paint(field->viewport(), 0x00E0E0E0);
        // Type and file name get a box one line high, where wrapping or scroll bars would cover
        // the text. The two longer texts wrap and keep their scroll bar, so their text width does
        // not jump with the content.
        if (i < 2) {
            field->setLineWrapMode(QPlainTextEdit::NoWrap);
            field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        } else {
            field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        txtFields[i] = field;
        // Connected for each of the four boxes; fileNameRule looks at the file name alone, so a
        // change in the others merely repeats its answer.
        connect(field, &QPlainTextEdit::textChanged, this, &frmManager::fileNameRule);
    }

    picEditFile = new HoverButton(QStringLiteral("picEditFile"), QString(), ListView);
    picEditFile->setPicture(QStringLiteral(":/repository/EditFile.svg"), QSize(20, 20));
    picEditFile->setToolTip(QStringLiteral("查看、编辑、打印文件"));
    picEditFile->setCursor(
        QCursor(QIcon(QStringLiteral(":/repository/EditPointer.svg")).pixmap(24, 24), 1, 1));
    for (QPlainTextEdit *field : txtFields) {
        picEditFile->hideFrameOver(field);
        picEditFile->hideFrameOver(field->viewport());
    }
    picEditFile->hide();
    connect(picEditFile, &HoverButton::clicked, this, &frmManager::openAssociatedFile);

    // Where a search in the documents' text matched: the page and the passage, marked.
    lblDocumentMatch = new QLabel(QStringLiteral("文件内容："), ListView);
    lblDocumentMatch->setObjectName(QStringLiteral("lblDocumentMatch"));
    foreground(lblDocumentMatch, 0x00008000);
    auto *frame = new QFrame(ListView);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fieldFrames[4] = frame;
    txtDocumentMatch = new QTextEdit(frame);
    txtDocumentMatch->setObjectName(QStringLiteral("txtDocumentMatch"));
    txtDocumentMatch->setReadOnly(true);
    txtDocumentMatch->setAcceptRichText(false);
    txtDocumentMatch->setFrameShape(QFrame::NoFrame);
    paint(txtDocumentMatch, 0x00E0E0E0);
    paint(txtDocumentMatch->viewport(), 0x00E0E0E0);
    lblDocumentMatch->hide();
    frame->hide();
}

void frmManager::buildMenus()
{
    MnuControl = new QMenu(QStringLiteral("操作中心^&P)"), this);
    MnuControl->setObjectName(QStringLiteral("MnuControl"));
    // Creates one menu entry whose handler is a member function without arguments, and returns the
    // action so that its enabled state can be switched later.
    const auto item = [this](QMenu *menu, const char *name, const QString &caption, QKeyCombination key,
                             void (frmManager::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(key));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    MnuSearchFile = item(MnuControl, "MnuSearchFile", QStringLiteral("&S 查询档案"), Qt::CTRL | Qt::Key_S,
                         &frmManager::searchCommand);
    MnuControl->addSeparator();
    MnuRefresh = item(MnuControl, "MnuRefresh", QStringLiteral("&R 刷新仓库"), Qt::CTRL | Qt::Key_F,
                      &frmManager::refreshCommand);
    MnuControl->addSeparator();
    MnuFolder = item(MnuControl, "MnuFolder", QStringLiteral("&C 目录管理"), Qt::CTRL | Qt::Key_C,
                     &frmManager::foldersCommand);
    MnuControl->addSeparator();
    MnuAddFile = item(MnuControl, "MnuAddFile", QStringLiteral("&A 添加档案"), Qt::CTRL | Qt::Key_N,
                      &frmManager::addCommand);
    MnuModifyFile = item(MnuControl, "MnuModifyFile", QStringLiteral("&M 修改档案"), Qt::CTRL | Qt::Key_L,
                         &frmManager::modifyCommand);
    MnuDeleteFile = item(MnuControl, "MnuDeleteFile", QStringLiteral("&D 删除档案"), Qt::CTRL | Qt::Key_D,
                         &frmManager::deleteCommand);
    MnuControl->addSeparator();
    MnuOpenFile = item(MnuControl, "MnuOpenFile", QStringLiteral("&E 打开档案关联的文件"),
                       Qt::CTRL | Qt::Key_O, &frmManager::openAssociatedFile);
    // These four act on a chosen node, and none is chosen yet. TreeView_NodeClick switches them on
    // as the selection and the authority allow.
    for (QAction *action : {MnuAddFile, MnuModifyFile, MnuDeleteFile, MnuOpenFile})
        action->setEnabled(false);
    MnuControl->addSeparator();
    MnuReadDocuments = MnuControl->addAction(QStringLiteral("&T 读取档案文件的文字"));
    MnuReadDocuments->setObjectName(QStringLiteral("MnuReadDocuments"));
    // Set once, from the authority held while the menus are built; readDocumentsCommand asks again
    // when it runs.
    MnuReadDocuments->setEnabled(currentMay(AuthorityLevel::Capability::ModifyOrDeleteRecord));
    connect(MnuReadDocuments, &QAction::triggered, this, &frmManager::readDocumentsCommand);

    // Export, import, catalogue and labels: the exchange subsystem's own entries.
    MnuControl->addSeparator();
    ExchangeCommands::addTo(MnuControl, this);

    MnuReturnX = new QMenu(QStringLiteral("关闭选择^&O)"), this);
    MnuReturnX->setObjectName(QStringLiteral("MnuReturnX"));
    MnuReturn = MnuReturnX->addAction(QStringLiteral("返回首页(&R)"));
    MnuReturn->setObjectName(QStringLiteral("MnuReturn"));
    MnuReturn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(MnuReturn, &QAction::triggered, this, [this] {
        // Inside the main window this widget sits in a QMdiSubWindow. Closing that closes the
        // widget with it; closing the widget alone would leave the frame behind. Both ways reach
        // closeEvent.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    MnuReturnX->addSeparator();
    MnuExit = MnuReturnX->addAction(QStringLiteral("退出系统(&X)"));
    MnuExit->setObjectName(QStringLiteral("MnuExit"));
    MnuExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(MnuExit, &QAction::triggered, this, [] {
        if (MainFrame *frame = Windows::mainFrame())
            frame->requestClose();
    });

    // Inside the main window the shortcuts live with the menu bar that shows these menus
    // (so they stop while another inner window's menus stand there); on its own, here.
    if (!Windows::mainFrame()) {
        addActions(MnuControl->actions());
        addActions(MnuReturnX->actions());
    }
}

QList<QMenu *> frmManager::menus() const
{
    return {MnuControl, MnuReturnX};
}

// Gives the field's whole text, where its box may show a shortened one. An index outside the
// fields gives an empty string.
QString frmManager::detailField(int index) const
{
    if (index < 0 || index >= int(txtFields.size()))
        return {};
    return m_details[size_t(index)];
}

// ---- the tree ----

void frmManager::cmdLoad_Click()
{
    // Rebuilds the tree from nothing. On a failed read the root stands alone, and m_revision stays
    // -1, which makes updateInPlace refuse and the next write try the full read again.
    const BusyCursor busy;
    resetDetailPane();
    setRecordCommands(false);
    MnuOpenFile->setEnabled(false);

    // The old tree goes first, so that a rebuild never holds two.
    m_model->reset({});
    RegisterChanges::take(); // this read sees them all
    std::optional<DatabaseError> failure;
    Repository::Types types;
    // Set before the read, so that a failure cannot leave the path and count of the previous
    // register beside an empty tree.
    m_revision = -1;
    m_path.clear();
    try {
        Database db = openRegister();
        const ::SearchFilter &filter = appState().SearchFilter;
        Repository::Search search;
        if (!filter.isEmpty())
            search = {filter.text, filter.fields};
        // Kept as the search this tree was read with. Later reads of single types use it rather
        // than the filter in appState(), so they match the nodes around them even if that filter
        // has changed.
        m_search = search;
        types = Repository::readTypes(db, search);
        m_path = db.path();
        m_revision = types.revision;
    } catch (const DatabaseError &error) {
        failure = error;
        types = {};
    }
    m_model->reset(std::move(types.types));
    showAsRebuilt();

    setRecordCommands(false);
    // Shown last because a message box runs its own event loop: by then the tree, the pane and the
    // commands already agree with each other.
    if (failure)
        showFailure(*failure);
}

// To be called after a write to the register. The update in place saves reading types that were
// not written under; the rebuild is the fallback. Both end with the same look, so the operator
// sees no difference between them.
void frmManager::registerChanged()
{
    const BusyCursor busy;
    if (!updateInPlace()) {
        cmdLoad_Click();
        return;
    }
    // What a rebuild shows: the pane emptied, every node closed, nothing selected.
    resetDetailPane();
    setRecordCommands(false);
    MnuOpenFile->setEnabled(false);
    m_model->reshow();
    showAsRebuilt();
    setRecordCommands(false);
}

// Returns true once the tree is known to match the register. On false the noted changes are
// already taken and the model may be half changed, so the caller has to rebuild with
// cmdLoad_Click; going on with this tree would show a mixture.
bool frmManager::updateInPlace()
{
    using Kind = RegisterChanges::Change::Kind;
    // Restored on every way out, including the early returns, so the selection handler is silent
    // just for the time of the update.
    const QScopedValueRollback updating(m_updating, true);
    const RegisterChanges::Noted noted = RegisterChanges::take();
    if (noted.lost || m_revision < 0)
        return false;
    // The documents' text is read behind the writes and not counted: what a search in it
    // finds in the types not written under may have changed too.
    if (m_search.narrows() && m_search.fields.contains(Repository::DocumentsField))
        return false;
    // Only this process wrote since the tree was read: the count went up by its writes alone.
    qint64 expected = m_revision;
    // With m_revision 41, own writes noted as 42 and 43 pass and expected ends at 43. Had another
    // instance written in between, they would read 42 and 44: 44 is not 43, so the tree is
    // rebuilt.
    for (const RegisterChanges::Change &change : noted.changes) {
        if (change.path != m_path || change.revision != expected + 1)
            return false;
        ++expected;
    }
    // The types' places first, by the names the writes used; what the types written under
    // hold is read afterwards, as the last write left it.
    QStringList reread;
    // The changes are replayed in the order they were made, since later ones use names that
    // earlier ones created. Records written under A, followed by A renamed to B, leave B in
    // reread; if B is then removed, reread is empty again. A name that does not fit the tree means
    // it cannot be patched.
    for (const RegisterChanges::Change &change : noted.changes) {
        const bool present = m_model->typeIndex(change.type).isValid();
        switch (change.kind) {
        case Kind::Records:
            if (!present)
                return false;
            if (!reread.contains(change.type))
                reread << change.type;
            break;
        case Kind::TypeAdded:
            if (present)
                return false;
            // A placeholder that carries the name, so that later changes in the list find the
            // node. Its real entry comes with replaceType below.
            m_model->insertType({change.type, 0, false, {}});
            reread << change.type;
            break;
        case Kind::TypeRenamed:
            if (!present || (change.newName != change.type && m_model->typeIndex(change.newName).isValid()))
                return false;
            m_model->renameType(change.type, change.newName);
            for (QString &name : reread)
                if (name == change.type)
                    name = change.newName;
            // A search also finds records by their type's name (its pinyin).
            if (m_search.narrows() && !reread.contains(change.newName))
                reread << change.newName;
            break;
        case Kind::TypeRemoved:
            if (!present)
                return false;
            m_model->removeType(change.type);
            // The type is gone from the register; left in the list, it would make the read below
            // fail and force a rebuild.
            reread.removeAll(change.type);
            break;
        }
    }
    try {
        Database db = openRegister();
        if (db.path() != m_path)
            return false;
        // With types to read again, each read reports the revision and is checked in the loop.
        // With none, as after a removal alone, the count has to be asked for separately, or a
        // write by another instance would go unnoticed.
        if (reread.isEmpty() && RegisterChanges::read(db) != expected)
            return false;
        for (const QString &name : std::as_const(reread)) {
            const Repository::TypeRead read = Repository::readType(db, name, m_search);
            // A revision other than expected means someone wrote during these reads, so the types
            // would come from different states. The name must come back exactly as asked, because
            // the nodes are found by it.
            if (read.revision != expected || !read.type || read.type->name != name)
                return false;
            m_model->replaceType(*read.type);
        }
    } catch (const DatabaseError &) {
        return false; // the rebuild says why
    }
    // Moved forward only after the reads have confirmed it; the next update counts from here.
    m_revision = expected;
    return true;
}

// Returns true when the register in use is no longer the one the tree came from and the tree has
// been rebuilt. The selection is gone then, so the caller must stop instead of acting on the
// record chosen before.
bool frmManager::readAnewIfAnotherRegister()
{
    try {
        Database db = openRegister();
        if (db.path() == m_path)
            return false;
    } catch (const DatabaseError &) {
        return false; // the command itself says why
    }
    cmdLoad_Click();
    return true;
}

// For callers that run while the view is opening or selecting a node: resetting the model at that
// moment would take the nodes away from under it. Several requests before the event loop turns
// lead to one rebuild. With this window as context, Qt drops the queued call if the window is
// destroyed first.
void frmManager::readAnewLater()
{
    if (m_rebuildDue)
        return;
    m_rebuildDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the load, so that a request arising during it queues another rebuild
            // instead of being swallowed.
            m_rebuildDue = false;
            cmdLoad_Click();
        },
        Qt::QueuedConnection);
}

void frmManager::showAsRebuilt()
{
    TreeView->expand(m_model->rootIndex());
    TreeView->clearSelection();
    TreeView->scrollToTop();
}

// Called by the model through the reader set in the constructor, when a type's records are first
// needed. It uses m_search, so a narrowed tree also gets narrowed records.
std::optional<QStringList> frmManager::readTypeRecords(const Repository::TypeEntry &type)
{
    try {
        Database db = openRegister();
        // The register in use changed under the window: not its records under these types.
        if (db.path() != m_path) {
            readAnewLater();
            return std::nullopt;
        }
        Repository::Numbers records = Repository::readNumbers(db, type, m_search);
        // Another instance wrote since the tree was read: the next write rebuilds it all.
        if (records.revision != m_revision)
            m_revision = -1;
        return std::move(records.numbers);
    } catch (const DatabaseError &error) {
        // The view asks while it lays itself out: the message waits until it is done.
        QMetaObject::invokeMethod(this, [this, error] { showFailure(error); }, Qt::QueuedConnection);
        // Nothing rather than an empty list: an empty list would stand for a type without records,
        // while nothing counts as a failed read and is tried again when the type is next opened.
        return std::nullopt;
    }
}

void frmManager::showFailure(const DatabaseError &error)
{
    MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
}

void frmManager::refreshCommand()
{
    // Cleared before the load, which takes its search from here: a refresh therefore also ends a
    // search and shows the whole register.
    appState().SearchFilter.clear();
    cmdLoad_Click();
}

// ---- selection and commands ----

void frmManager::resetDetailPane()
{
    lblFileCaption->setText(RootText);
    placeHeader();
    clearFields();
    // Forgetting the number makes TreeView_NodeClick read the record again even if the same one is
    // chosen next, as after a rebuild.
    m_shownRecordNo.clear();
    m_detailsRead = true;
}

// Switches add, modify and delete in the menu and on the toolbar together. MnuOpenFile is left
// out, since it also depends on the record's file name; callers set it themselves.
void frmManager::setRecordCommands(bool enabled)
{
    for (QAction *action : {MnuAddFile, MnuModifyFile, MnuDeleteFile})
        action->setEnabled(enabled);
    for (int position : {AddButton, ModifyButton, DeleteButton})
        setToolbar(position, enabled);
}

void frmManager::setField(int index, const QString &text)
{
    // Stored before setPlainText, whose textChanged signal runs fileNameRule, and that reads
    // m_details[1]. In the other order the picture button would follow the record shown before.
    m_details[size_t(index)] = text;
    QPlainTextEdit *field = txtFields[size_t(index)];
    const QString part = shown(text);
    const bool cut = part.size() != text.size();
    field->setToolTip(cut ? cutNotice(text) : QString());
    field->setPlainText(part);
    if (cut)
        ShowStatusHint(cutNotice(text));
}

void frmManager::clearFields()
{
    for (int i = 0; i < int(txtFields.size()); ++i)
        setField(i, QString());
    txtDocumentMatch->clear();
    lblDocumentMatch->hide();
    fieldFrames[4]->hide();
}

// Shows the picture button when the record names a file. A name made of blanks counts as none, the
// same test that openAssociatedFile applies.
void frmManager::fileNameRule()
{
    picEditFile->setVisible(!m_details[1].trimmed().isEmpty());
}

// Brings heading, pane, commands and the current type and record in line with the chosen node. The
// commands are first set by the kind of node, then by authority, and last narrowed for records
// that cannot be modified or deleted from here; the later steps must stay later, as they take back
// what the earlier ones allow.
void frmManager::TreeView_NodeClick(const QModelIndex &node)
{
    if (!node.isValid())
        return;
    const int kind = node.data(RepositoryModel::KindRole).toInt();
    // The root is named by its display text; types and records by their key, the value that is
    // passed on to the register and to appState().
    const QString text =
        kind == RepositoryModel::RootNode ? node.data().toString() : node.data(RepositoryModel::KeyRole).toString();
    lblFileCaption->setText(shown(text));
    placeHeader();

    const bool record = kind == RepositoryModel::RecordNode;
    setRecordCommands(record);
    if (record)
        ApplyAuthorityToCommands();

    if (record) {
        if (text != m_shownRecordNo && !text.trimmed().isEmpty()) {
            m_detailsRead = ShowRecordDetails(text);
            // Noted even if the read failed. Otherwise the second call for the same click would
            // read again and show the message twice. Choosing a type or the root clears it, and
            // the record can then be tried anew.
            m_shownRecordNo = text;
            MnuOpenFile->setEnabled(currentMay(AuthorityLevel::Capability::SeeDetailsAndOpenFile) &&
                                    !m_details[1].trimmed().isEmpty());
        } else if (text.trimmed().isEmpty()) {
            // A number of blanks is not looked up: the pane shows nothing rather than the
            // texts of the record before under this heading.
            clearFields();
            m_shownRecordNo.clear();
            m_detailsRead = false;
            MnuOpenFile->setEnabled(false);
        }
        // A record numbered as the root leaves the current record as it was (below): modify
        // and delete would act on that one.
        if (text == RootText) {
            MnuDeleteFile->setEnabled(false);
            setToolbar(DeleteButton, false);
        }
        // The modify window starts from the pane's texts: not from a pane left empty.
        if (!m_detailsRead || text == RootText) {
            MnuModifyFile->setEnabled(false);
            setToolbar(ModifyButton, false);
        }
    } else {
        clearFields();
        m_shownRecordNo.clear();
        m_detailsRead = true;
        MnuOpenFile->setEnabled(false);
    }

    // The root, and a node that bears its text, leaves the current type and record as they were.
    if (text == RootText)
        return;
    if (kind == RepositoryModel::TypeNode) {
        MnuAddFile->setEnabled(true);
        setToolbar(AddButton, true);
        appState().CurrentType = text;
        // With a type chosen there is no current record, and deleteCommand stops on an empty
        // number.
        appState().CurrentRecordNo.clear();
    } else if (record) {
        appState().CurrentType = node.parent().data(RepositoryModel::KeyRole).toString();
        appState().CurrentRecordNo = text;
    }
}

// Narrows the commands for a level below MayModify and leaves them alone from that level up. It
// does not switch modify or delete on, so it has to run after setRecordCommands. Add is enabled
// here even when no type is chosen, as at the end of the constructor.
void frmManager::ApplyAuthorityToCommands()
{
    const auto level = AuthorityLevel::of(appState().CurrentAuthority);
    if (level >= AuthorityLevel::MayModify)
        return;
    MnuAddFile->setEnabled(true);
    setToolbar(AddButton, true);
    for (QAction *action : {MnuModifyFile, MnuDeleteFile})
        action->setEnabled(false);
    setToolbar(ModifyButton, false);
    setToolbar(DeleteButton, false);
    if (level == AuthorityLevel::AddOnly) {
        MnuSearchFile->setEnabled(false);
        setToolbar(SearchButton, false);
    }
}

// Returns false when the database failed, and the caller then disables modify. True does not mean
// that texts were found: it is also the answer without the authority to see details, for a record
// that has gone, and when a rebuild has been queued.
bool frmManager::ShowRecordDetails(const QString &archiveNo)
{
    if (!currentMay(AuthorityLevel::Capability::SeeDetailsAndOpenFile))
        return true;
    try {
        Database db = openRegister();
        // The register in use changed under the window: not its record under this node.
        if (db.path() != m_path) {
            clearFields();
            readAnewLater();
            return true;
        }
        const std::optional<Repository::RecordDetails> details = Repository::readDetails(db, archiveNo);
        // A record gone meanwhile (another instance) leaves the pane empty.
        setField(0, details ? details->type : QString());
        setField(1, details ? details->fileName : QString());
        setField(2, details ? details->description : QString());
        setField(3, details ? details->notes : QString());
        // Inside the try, so a failure here clears the four fields as well rather than leaving a
        // record half shown.
        showDocumentMatch(db, archiveNo);
        return true;
    } catch (const DatabaseError &error) {
        // Not the texts of the record shown before.
        clearFields();
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        return false;
    }
}

// Shows where the search matched if it covered the documents' text, and hides the box otherwise,
// including when no passage is found.
void frmManager::showDocumentMatch(Database &db, const QString &archiveNo)
{
    const ::SearchFilter &filter = appState().SearchFilter;
    std::optional<DocumentStore::Passage> passage;
    if (!filter.isEmpty() && filter.fields.contains(Repository::DocumentsField))
        passage = DocumentStore::passage(db, archiveNo, filter.text);
    txtDocumentMatch->clear();
    lblDocumentMatch->setVisible(passage.has_value());
    fieldFrames[4]->setVisible(passage.has_value());
    // After the visibility is set, since the heights depend on whether the passage frame is
    // hidden.
    placePaneRows();
    if (!passage)
        return;
    // Put in as plain text; only the match gets a format of its own.
    QTextCursor cursor(txtDocumentMatch->document());
    const QString prefix = QStringLiteral("第%1页：").arg(passage->page);
    cursor.insertText(prefix + passage->text);
    // The passage's start counts from its own text, so the prefix is added. For page 3 the prefix
    // is 4 characters long; a match at 10 with length 2 is marked from 14 to 16.
    cursor.setPosition(int(prefix.size() + passage->start));
    cursor.setPosition(int(prefix.size() + passage->start + passage->length), QTextCursor::KeepAnchor);
    QTextCharFormat marked;
    marked.setBackground(QColor(255, 255, 0));
    marked.setForeground(QColor(192, 0, 0));
    cursor.mergeCharFormat(marked);
    // The insertion pushed the box's own cursor along with it. Back at the start, the box opens at
    // the page number.
    txtDocumentMatch->moveCursor(QTextCursor::Start);
}

QString frmManager::documentMatch() const
{
    // isHidden() tells whether the frame itself was hidden. isVisible() would also be false while
    // the window is merely not on screen, and the text would be lost to the caller.
    return fieldFrames[4]->isHidden() ? QString() : txtDocumentMatch->toPlainText();
}

void frmManager::readDocumentsCommand()
{
    if (!currentMay(AuthorityLevel::Capability::ModifyOrDeleteRecord))
        return;
    const BusyCursor busy;
    try {
        int waiting = 0;
        Database db = openRegister();
        if (db.isServer()) {
            MessageBox::show(ServerKeepsNoDocumentText, QStringLiteral("读取档案文件的文字"), MessageBox::Buttons::Ok,
                             MessageBox::Icon::Information, this);
            return;
        }
        if (!DocumentStore::present(db)) {
            MessageBox::show(QStringLiteral("该数据库是用早期版本建立的，还没有存放档案文件文字的地方。\n"
                                            "请用 dossiva-db upgrade 为它加上。"),
                             QStringLiteral("读取档案文件的文字"), MessageBox::Buttons::Ok,
                             MessageBox::Icon::Information, this);
            return;
        }
        // With a DocumentWork instance the request goes to it; without one the files are put in
        // the queue over this connection. Either way the count returned is what the status hint
        // reports as waiting.
        if (DocumentWork *work = DocumentWork::instance())
            waiting = work->readAllDocuments();
        else
            waiting = DocumentStore::queueAll(db);
        // The files others named wait for their own readers, with their rights.
        const int elsewhere = DocumentStore::counts(db).elsewhere;
        ShowStatusHint(
            elsewhere == 0
                ? QStringLiteral("等待读取的档案文件：%1 个").arg(waiting)
                : QStringLiteral("等待读取的档案文件：%1 个；另有 %2 个等待保存它们的用户在其计算机上读取")
                      .arg(waiting)
                      .arg(elsewhere));
    } catch (const DatabaseError &error) {
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
    }
}

void frmManager::addCommand()
{
    // The enabled state carries what the selection and authority last decided. Asking it here
    // makes the rule hold for callers that do not go through the menu action.
    if (!currentMay(AuthorityLevel::Capability::AddRecord) || !MnuAddFile->isEnabled())
        return;
    const WindowBusy busy(this);
    Commands::openAddRecord();
}

void frmManager::modifyCommand()
{
    if (!currentMay(AuthorityLevel::Capability::ModifyOrDeleteRecord) || !MnuModifyFile->isEnabled())
        return;
    // A rebuild has emptied the pane and the selection, and the modify window starts from the
    // pane's texts, so the command ends here.
    if (readAnewIfAnotherRegister())
        return;
    const WindowBusy busy(this);
    Commands::openModifyRecord();
}

void frmManager::deleteCommand()
{
    if (!currentMay(AuthorityLevel::Capability::ModifyOrDeleteRecord) || !MnuDeleteFile->isEnabled())
        return;
    // The record chosen is one of the register before: the same number in this one is not it.
    if (readAnewIfAnotherRegister())
        return;
    // Copied before the question, because the box runs an event loop in which appState() may
    // change. The record deleted is then the one the operator saw named.
    const QString type = appState().CurrentType;
    const QString number = appState().CurrentRecordNo;
    if (number.isEmpty())
        return;
    MessageBox::Message question;
    question.text = QStringLiteral("真的要删除档案吗？     ") + QStringLiteral("\n\n") + number +
                    QStringLiteral(" [是/否]？     ");
    question.title = QStringLiteral("档案删除后将不能恢复!");
    question.buttons = MessageBox::Buttons::YesNo;
    question.icon = MessageBox::Icon::Critical;
    question.defaultButton = MessageBox::Answer::No;
    if (MessageBox::show(question, this) != MessageBox::Answer::Yes)
        return;
    try {
        Database db = openRegister();
        // Nothing to remove: another instance deleted it or renamed its type since the tree was read.
        if (Repository::deleteRecord(db, type, number) == 0)
            MessageBox::show(QStringLiteral("该档案已被其他操作员修改或删除，不能删除！"), QStringLiteral("警告!"),
                             MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
    } catch (const DatabaseError &error) {
        // Nothing was written: the tree, the selection and the pane stay as they are.
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        return;
    }
    // Also runs after a delete that found nothing, since the tree is then out of date:
    // updateInPlace compares the revisions and leaves it to a rebuild when they differ.
    registerChanged();
    setRecordCommands(false);
}

void frmManager::searchCommand()
{
    if (!currentMay(AuthorityLevel::Capability::Search) || !MnuSearchFile->isEnabled())
        return;
    const WindowBusy busy(this);
    frmSearchForm form(this);
    form.exec();
}

void frmManager::foldersCommand()
{
    const WindowBusy busy(this);
    Commands::openArchiveTypes();
}

void frmManager::openAssociatedFile()
{
    if (!currentMay(AuthorityLevel::Capability::SeeDetailsAndOpenFile))
        return;
    // Taken from m_details because the box may hold a shortened name, which would not lead to the
    // file.
    const QString file = m_details[1];
    if (file.trimmed().isEmpty())
        return;
    const QString folder = Places::fileFolder();
    const int result = desktop().openDocument(file, folder);
    if (result == DesktopServices::FileNotFound) {
        MessageBox::show(fileNotFoundText(file), Settings::TitleApp, MessageBox::Buttons::Ok,
                         MessageBox::Icon::Information, this);
    } else if (result == DesktopServices::NoAssociation) {
        if (MessageBox::show(noAssociationText(file), Settings::TitleApp, MessageBox::Buttons::YesNo,
                             MessageBox::Icon::Question, this) == MessageBox::Answer::Yes)
            desktop().showInFileManager(file, folder);
    }
}

// ---- layout ----

void frmManager::SizeControls(float &x)
{
    // Works in twips and clamps x in the caller's variable, so imgSplit_MouseUp stores the
    // position really used. In a window 9000 wide x may run from 1500 to 7500, and 8200 becomes
    // 7500. A window under 3000 could not satisfy both limits; the minimum size rules that out.
    const float w = float(Twips::fromPixels(width()));
    const float h = float(Twips::fromPixels(height()));
    if (x < 1500)
        x = 1500;
    if (x > w - 1500)
        x = w - 1500;
    m_handleLeft = x;
    TreeView->setGeometry(0, 0, px(x), px(h));
    imgSplit->setGeometry(px(x), 0, px(150), px(h));
    // The pane starts 40 twips right of the tree's edge, under the 150 wide splitter, which is why
    // imgSplit is raised. It ends 70 twips beyond the window (40 + 30), and placePaneRows leaves
    // that part out.
    ListView->setGeometry(px(x + 40), 0, px(w - x + 30), px(h));
    imgSplit->raise();
    SliptBar->raise();
    placePaneRows();
}

void frmManager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int least = px(3000);
    if (height() < least || width() < least) {
        // This resize brings another resizeEvent with the corrected size, and the layout is done
        // there.
        resize(std::max(width(), least), std::max(height(), least));
        return;
    }
    // The wanted position, not the last clamped one: a window that grows back gets the
    // operator's splitter again.
    float x = m_split;
    SizeControls(x);
}

void frmManager::placeHeader()
{
    const int band = 28;
    Label2->setGeometry(px(-20), 0, ListView->width(), band);
    lblLine->setGeometry(px(-20), band, ListView->width(), 2);
    // The centring below uses the label's width, so the label must first take the size of its new
    // text.
    lblFileCaption->adjustSize();
    lblFileCaption->move((ListView->width() - lblFileCaption->width()) / 2,
                         (band - lblFileCaption->height()) / 2);
    lblFileCaption->raise();
}

void frmManager::placePaneRows()
{
    // What of the pane is inside the window: it reaches past the right edge.
    const int visible = std::max(0, width() - ListView->x());
    const int captionLeft = 12, fieldLeft = 88, margin = 14;
    std::array<int, 4> heights = {24, 24, 96, 72};
    // A document's passage is why the record is shown: in a short pane the two boxes of
    // several lines give up room to it rather than push it out of sight.
    constexpr int MatchHeight = 72;
    if (!fieldFrames[4]->isHidden()) {
        // The height with every box at full size comes to 382. In a window 298 high 84 are
        // lacking, split in the proportion 96 to 72 (168 together): the description gives up 48
        // and becomes 48, the notes would become 36 and are held at 40. Since neither goes below
        // 40, a very short window still cuts the passage off.
        const int needed = 44 + 24 + 24 + 96 + 72 + 4 * 10 + MatchHeight + 10;
        const int lack = needed - height();
        if (lack > 0) {
            heights[2] = std::max(40, 96 - lack * 96 / 168);
            heights[3] = std::max(40, 72 - lack * 72 / 168);
        }
    }
    int y = 44;
    for (int i = 0; i < 4; ++i) {
        int fieldWidth = std::max(40, visible - fieldLeft - margin);
        // The file name's box is 30 pixels narrower than the others to leave room for picEditFile,
        // which is placed 6 pixels to its right.
        if (i == 1)
            fieldWidth = std::max(40, fieldWidth - 30);
        lblCaptions[i]->adjustSize();
        lblCaptions[i]->move(captionLeft, y + 4);
        fieldFrames[i]->setGeometry(fieldLeft, y, fieldWidth, heights[i]);
        txtFields[i]->setGeometry(2, 2, fieldWidth - 4, heights[i] - 4);
        if (i == 1)
            picEditFile->move(fieldLeft + fieldWidth + 6, y + 2);
        y += heights[i] + 10;
    }
    const int matchWidth = std::max(40, visible - fieldLeft - margin);
    lblDocumentMatch->adjustSize();
    lblDocumentMatch->move(captionLeft, y + 4);
    fieldFrames[4]->setGeometry(fieldLeft, y, matchWidth, MatchHeight);
    txtDocumentMatch->setGeometry(2, 2, matchWidth - 4, MatchHeight - 4);
}

void frmManager::imgSplit_MouseDown()
{
    // Starting from the present position means that a press and release without a move leaves the
    // splitter where it is.
    m_barLeft = m_handleLeft;
    // During the drag only this bar moves. The tree and the pane are laid out once, on release.
    SliptBar->setGeometry(imgSplit->x(), imgSplit->y(), px(150 / 2),
                          px(Twips::fromPixels(imgSplit->height()) - 20));
    SliptBar->show();
    SliptBar->raise();
    m_splitterMoving = true;
}

void frmManager::imgSplit_MouseMove(double offsetTwips)
{
    if (!m_splitterMoving)
        return;
    const double inner = Twips::fromPixels(width());
    // The offset is measured from imgSplit, which stays in place during the drag, so the sum is
    // the position in the window: handle at 3000, mouse 600 to the right, gives 3600. Were the
    // splitter moved along, the offsets would have to be added up differently.
    const double p = m_handleLeft + offsetTwips;
    double left = p;
    // The bar may go closer to the edges than the splitter itself: left at 700, it is brought back
    // to 1500 by SizeControls on release.
    if (p < 500)
        left = 500;
    else if (p > inner - 500)
        left = inner - 500;
    SliptBar->move(px(left), SliptBar->y());
    m_barLeft = left;
}

void frmManager::imgSplit_MouseUp()
{
    if (!m_splitterMoving)
        return;
    float x = float(m_barLeft);
    SizeControls(x);
    // After SizeControls has clamped x, so the position kept for later resizes and written to the
    // settings is one that was really shown.
    m_split = x;
    SliptBar->hide();
    m_splitterMoving = false;
    Settings::write(Settings::Split, QString::number(double(x)));
}

// Mouse events on the splitter end here whichever button was used, though only the left one starts
// or finishes a drag. Qt keeps sending moves to the widget that was pressed until the release, so
// the drag goes on outside the narrow strip.
bool frmManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgSplit) {
        if (event->type() == QEvent::MouseButtonPress) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                imgSplit_MouseDown();
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            imgSplit_MouseMove(Twips::fromPixels(int(static_cast<QMouseEvent *>(event)->position().x())));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                imgSplit_MouseUp();
            return true;
        }
    } else if (watched == ListView && event->type() == QEvent::Resize) {
        // The heading is centred on the pane's width. The event itself is still passed on below.
        placeHeader();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- closing ----

void frmManager::closeSteps()
{
    // Gives back what the constructor took: toolbar buttons, the open flag and the window's entry.
    // m_closed lets this happen once, and tells the destructor that the shared state is already
    // right.
    if (m_closed)
        return;
    m_closed = true;
    for (int position : {SearchButton, AddButton, ModifyButton, DeleteButton})
        setToolbar(position, false);
    setToolbar(HelpButton, true);
    appState().RepositoryOpen = false;
    if (Windows::repository() == this)
        Windows::setRepository(nullptr);
}

void frmManager::closeEvent(QCloseEvent *event)
{
    // Done on the close rather than left to the destructor, which deliberately does not touch the
    // toolbar.
    closeSteps();
    event->accept();
}
