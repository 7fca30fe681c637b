/*
 * Shows the register's audit trail in a grid and exports it. A query goes from the controls
 * through filter() to listTrail, which counts the matching rows, reads the first page and hands
 * the filter and that page to AuditRows; the grid then pulls later pages through fetchMore with
 * the stored filter. The export writes by that stored filter too, so listTrail has to run again
 * before changed controls take effect. The database is opened for one operation at a time and
 * closed with its scope. Loading, querying and exporting ask permitted first.
 */
#include "audit/frmAudit.h"

#include "accounts/AuthorityLevel.h"
#include "app/BusyCursor.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/WindowPosition.h"
#include "audit/AuditExport.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// load in showEvent and store in closeEvent must use the same section, or the saved place is not
// found again.
const QString PositionSection = QStringLiteral("Audit");
// Both the number of rows asked for in one read and the test for more: a read that gives fewer was
// the last. listTrail, reset and fetchMore must agree on it, else paging stops early.
constexpr int Page = 500;
// A cell shows the start of a long value; the export carries it whole.
constexpr int ShownCharacters = 300;

// A text of 300 characters comes back unchanged; one of 301 becomes its first 300 and the
// ellipsis.
QString shortened(const QString &text)
{
    return text.size() > ShownCharacters ? text.left(ShownCharacters) + QStringLiteral("…") : text;
}

// Tells whether the controls still hold what the grid was listed with. A field added to the filter
// has to be compared here too, or cmdExport_Click would write the old narrowing without listing
// the new one.
bool sameNarrowing(const Audit::Filter &a, const Audit::Filter &b)
{
    return a.operatorName == b.operatorName && a.kind == b.kind && a.from == b.from && a.to == b.to;
}

// A register without the trail's table is a state of its own, not a DatabaseError: callers test
// hasTable before they read.
void noTrail(QWidget *parent)
{
    MessageBox::show(QStringLiteral("该数据库是用早期版本建立的，还没有操作记录。\n"
                                    "请用 dossiva-db upgrade 为它加上操作记录。"),
                     QStringLiteral("操作记录"), MessageBox::Buttons::Ok, MessageBox::Icon::Information, parent);
}

} // namespace

// The rows of the trail, read a page at a time as the grid scrolls down.
class AuditRows : public QAbstractTableModel {
public:
    explicit AuditRows(QObject *parent) : QAbstractTableModel(parent) {}

    // Starts a new listing. Filter, rows and the flag change together between the two reset calls,
    // so the view drops its old indexes and does not see new rows under the old filter. `first`
    // must be the first page read with this same filter, since fetchMore goes on from its last
    // row.
    void reset(const Audit::Filter &filter, QList<Audit::Row> first)
    {
        beginResetModel();
        m_filter = filter;
        m_rows = std::move(first);
        // A full page may have more behind it: 500 rows set the flag, 499 or none clear it. When
        // exactly 500 match, one further read comes back empty and ends the paging.
        m_more = m_rows.size() == Page;
        endResetModel();
    }

    const Audit::Filter &filter() const { return m_filter; }

    // The rows read so far, not the rows that match. A valid parent gives 0 because a table has no
    // rows beneath its cells.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(AuditExport::headers().size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        // Built by the same namespace that writes the file, so the columns and their order have
        // one source. value() gives an empty text for a column past the end instead of failing.
        const QString value = AuditExport::fields(m_rows.at(index.row())).value(index.column());
        return shortened(value);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return AuditExport::headers().value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // The view asks this when scrolling reaches the end of its rows and calls fetchMore while it
    // is true, so the flag has to turn false once the trail is used up.
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && m_more; }

    void fetchMore(const QModelIndex &parent) override
    {
        // The check for no rows guards last() below, which needs one.
        if (parent.isValid() || !m_more || m_rows.isEmpty())
            return;
        QList<Audit::Row> next;
        try {
            Database db = openRegister();
            // The oldest row held marks where the next page begins. An id keeps the place when new
            // entries arrive at the top of the trail meanwhile; a count of rows would shift.
            next = Audit::read(db, m_filter, Page, m_rows.last().id);
        } catch (const DatabaseError &) {
            // The rows shown stay; the next query reports what went wrong.
        }
        // After a failed read `next` is empty, so this also ends the paging: the view does not
        // repeat the failing read at each scroll. A later reset with a full page turns it on
        // again.
        m_more = next.size() == Page;
        if (next.isEmpty())
            return;
        // The range is inclusive and has to be announced before the rows are added: with 500 held
        // and 120 read it is 500 to 619. An empty read has returned above, as its range would end
        // before it begins.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + next.size() - 1));
        m_rows += next;
        endInsertRows();
    }

private:
    Audit::Filter m_filter;
    QList<Audit::Row> m_rows;
    bool m_more = false;
};

// The controls have to exist before Form_Load, which fills the operator list and reads the filter
// from them.
frmAudit::frmAudit(QWidget *parent) : QWidget(parent)
{
    buildWindow();
    Form_Load();
}

frmAudit::~frmAudit() = default;

void frmAudit::buildWindow()
{
    setObjectName(QStringLiteral("frmAudit"));
    setWindowTitle(QStringLiteral("操作记录< 系统管理员 >"));
    // Closing destroys the window, so its position has to be stored in closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);

    cmbOperator = new QComboBox(this);
    cmbOperator->setObjectName(QStringLiteral("cmbOperator"));
    cmbKind = new QComboBox(this);
    cmbKind->setObjectName(QStringLiteral("cmbKind"));
    cmbKind->addItem(QStringLiteral("全部类别"), QString());
    // The text is for the reader, the code is the item's data. filter() takes the data, so the
    // wording can change without touching the query.
    for (const Audit::Kind kind : Audit::kinds())
        cmbKind->addItem(Audit::text(Audit::code(kind)), Audit::code(kind));
    chkDate = new QCheckBox(QStringLiteral("日期(&D)："), this);
    chkDate->setObjectName(QStringLiteral("chkDate"));
    const auto dateBox = [this](const char *name) {
        auto *box = new QDateEdit(QDate::currentDate(), this);
        box->setObjectName(QLatin1String(name));
        box->setCalendarPopup(true);
        box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Off until chkDate is ticked, as filter() reads the dates only then. Both start at today,
        // so ticking the box alone asks for the current day.
        box->setEnabled(false);
        return box;
    };
    dtpFrom = dateBox("dtpFrom");
    dtpTo = dateBox("dtpTo");
    connect(chkDate, &QCheckBox::toggled, dtpFrom, &QWidget::setEnabled);
    connect(chkDate, &QCheckBox::toggled, dtpTo, &QWidget::setEnabled);

    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);
    cmdQuery->setObjectName(QStringLiteral("cmdQuery"));
    cmdQuery->setDefault(true);
    cmdExport = new QPushButton(QStringLiteral("导出(&E)..."), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdQuery, &QPushButton::clicked, this, &frmAudit::cmdQuery_Click);
    connect(cmdExport, &QPushButton::clicked, this, &frmAudit::cmdExport_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmAudit::cmdClose_Click);

    m_rows = new AuditRows(this);
    Grid1 = new QTableView(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setModel(m_rows);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setWordWrap(false);
    Grid1->verticalHeader()->setVisible(false);
    Grid1->horizontalHeader()->setStretchLastSection(true);
    Grid1->setToolTip(QStringLiteral("最新的操作在最前面"));
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));

    auto *filters = new QHBoxLayout;
    auto *operatorLabel = new QLabel(QStringLiteral("操作员(&O)："), this);
    operatorLabel->setBuddy(cmbOperator);
    auto *kindLabel = new QLabel(QStringLiteral("类别(&K)："), this);
    kindLabel->setBuddy(cmbKind);
    filters->addWidget(operatorLabel);
    filters->addWidget(cmbOperator);
    filters->addWidget(kindLabel);
    filters->addWidget(cmbKind);
    filters->addWidget(chkDate);
    filters->addWidget(dtpFrom);
    filters->addWidget(new QLabel(QStringLiteral("至"), this));
    filters->addWidget(dtpTo);
    filters->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblCount);
    buttons->addStretch();
    buttons->addWidget(cmdQuery);
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(Grid1, 1);
    layout->addLayout(buttons);
    resize(900, 480);
}

void frmAudit::Form_Load()
{
    // The operators' names are the trail's too.
    if (!permitted(this))
        return;
    // Operators come first: the entry for all of them becomes current as it is added to the empty
    // box, and listTrail then reads the filter from it.
    fillOperators();
    listTrail();
}

void frmAudit::fillOperators()
{
    cmbOperator->clear();
    cmbOperator->addItem(QStringLiteral("全部操作员"), QString());
    try {
        Database db = openRegister();
        // Without the table the list keeps just its first entry and nothing is said here;
        // listTrail, which runs next, tells the user.
        if (!db.hasTable(Audit::Table))
            return;
        for (const QString &name : Audit::operators(db))
            cmbOperator->addItem(name, name);
    } catch (const DatabaseError &) {
        // The query that follows reports it.
    }
}

Audit::Filter frmAudit::filter() const
{
    Audit::Filter f;
    f.operatorName = cmbOperator->currentData().toString();
    f.kind = cmbKind->currentData().toString();
    if (chkDate->isChecked()) {
        // The dates may be entered in either order: from the 10th to the 1st is taken as the 1st
        // to the 10th.
        f.from = std::min(dtpFrom->date(), dtpTo->date());
        const QDate last = std::max(dtpFrom->date(), dtpTo->date());
        // The boxes' last day has no next day for the trail to end before: it leaves the end open.
        if (last < dtpTo->maximumDate())
            f.to = last;
    }
    return f;
}

int frmAudit::rowsShown() const
{
    return m_rows->rowCount();
}

// Static, so that it can be asked before a window exists; the caller then gives the message its
// parent.
bool frmAudit::permitted(QWidget *parent)
{
    if (currentMay(AuthorityLevel::Capability::AuditTrail))
        return true;
    MessageBox::show(QStringLiteral("只有超级权限的操作员才能查看操作记录！"), QStringLiteral("权限不足"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, parent);
    return false;
}

void frmAudit::cmdQuery_Click()
{
    if (!permitted(this))
        return;
    listTrail();
}

bool frmAudit::listTrail()
{
    const BusyCursor busy;
    // One copy serves the count, the read and the reset, so the total, the rows and the later
    // pages follow the same narrowing.
    const Audit::Filter f = filter();
    QList<Audit::Row> first;
    // Cleared first, so that after a failure rowsMatching() does not give the former query's
    // number.
    m_matching = 0;
    try {
        Database db = openRegister();
        if (db.hasTable(Audit::Table)) {
            // Counted separately because the read stops at one page: with 1200 matches the label
            // says 1200 while the grid begins with 500.
            m_matching = Audit::count(db, f);
            first = Audit::read(db, f, Page);
        } else {
            // The grid is emptied here and on an error, so that rows of an earlier query do not
            // stand under the new narrowing.
            m_rows->reset(f, {});
            lblCount->setText(QStringLiteral("没有操作记录"));
            noTrail(this);
            return false;
        }
    } catch (const DatabaseError &error) {
        m_rows->reset(f, {});
        lblCount->clear();
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return false;
    }
    m_rows->reset(f, first);
    lblCount->setText(QStringLiteral("共 %1 条记录").arg(m_matching));
    // Widths are fitted when a listing begins; fetchMore leaves them as they are.
    Grid1->resizeColumnsToContents();
    return true;
}

void frmAudit::cmdExport_Click()
{
    if (!permitted(this))
        return;
    // The file holds what the window lists: a narrowing changed since the last query is
    // listed first.
    if (!sameNarrowing(filter(), m_rows->filter()) && !listTrail())
        return;
    const QString initial = QDir::home().filePath(
        QStringLiteral("操作记录-%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    // Named as what it is, the trail never replaces another file: the register, a backup.
    const QString path = saveFileNameWithSuffix(this, QStringLiteral("导出操作记录"), initial,
                                                QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"),
                                                QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    qint64 written = -1;
    try {
        const BusyCursor busy;
        Database db = openRegister();
        if (!db.hasTable(Audit::Table)) {
            noTrail(this);
            return;
        }
        // Reads the database again, not the grid: the file also holds rows not yet scrolled to,
        // and may hold entries made since the last listing, so its count can differ from the
        // label's.
        written = AuditExport::writeCsv(db, m_rows->filter(), path);
    } catch (const DatabaseError &error) {
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return;
    }
    // A file that could not be written is told by -1, a database failure by the exception above. 0
    // is a success: the file was written without rows.
    if (written < 0) {
        MessageBox::show(QStringLiteral("不能写入文件：\n") + QDir::toNativeSeparators(path),
                         QStringLiteral("导出失败"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
        return;
    }
    MessageBox::show(QStringLiteral("操作记录已经导出到：\n%1\n\n共 %2 条记录。")
                         .arg(QDir::toNativeSeparators(path))
                         .arg(written),
                     QStringLiteral("导出操作记录"), MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
}

void frmAudit::cmdClose_Click()
{
    // Inside the main window the parent is the frame around this widget, and closing goes through
    // it so that both go together. The frame passes the close on, so closeEvent runs either way.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void frmAudit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again, for instance after the window was hidden; the flag keeps one the
    // user has moved from jumping back to the saved place.
    if (!m_placed) {
        m_placed = true;
        WindowPosition::load(this, PositionSection);
    }
}

void frmAudit::closeEvent(QCloseEvent *event)
{
    WindowPosition::store(this, PositionSection);
    event->accept();
}

void frmAudit::keyPressEvent(QKeyEvent *event)
{
    // An inner window has no default button of its own: Enter and Esc are handled here.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the keypad carries KeypadModifier, which is masked out so that both keys query.
        // Enter with Ctrl or Shift goes on to the base class.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cmdQuery_Click();
            return;
        }
        break;
    case Qt::Key_Escape:
        cmdClose_Click();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}
