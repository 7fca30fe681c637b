/*
 * Lets the operator pick a file, match its columns to the record fields, preview the outcome and
 * import it. loadFile fills either m_sheet with one table or, for an old register taken whole,
 * m_tables; m_whole tells which. cmdPreview_Click turns that data into a plan, and cmdImport_Click
 * writes exactly that plan. m_previewed keeps this order: a new table or a changed mapping clears
 * it and disables the import until the next preview. m_filling mutes the combo box handlers while
 * the code itself fills the boxes.
 */
#include "exchange/frmImport.h"

#include "accounts/AuthorityLevel.h"
#include "app/AppState.h"
#include "app/BusyCursor.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/Windows.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "exchange/ImportRun.h"
#include "exchange/WorkProgress.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString Title = QStringLiteral("导入档案");
const QString NoColumn = QStringLiteral("（无）");

void tell(QWidget *parent, const QString &text, MessageBox::Icon icon = MessageBox::Icon::Exclamation)
{
    MessageBox::show(text, Title, MessageBox::Buttons::Ok, icon, parent);
}

bool ask(QWidget *parent, const QString &text)
{
    MessageBox::Message question;
    question.text = text;
    question.title = Title;
    question.buttons = MessageBox::Buttons::YesNo;
    question.icon = MessageBox::Icon::Question;
    // The default is No, so pressing Enter without reading does not confirm. Anything but Yes
    // counts as No.
    question.defaultButton = MessageBox::Answer::No;
    return MessageBox::show(question, parent) == MessageBox::Answer::Yes;
}

} // namespace

// Every refused row, however many: the view asks only for the rows it shows.
class RefusalModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRefusals(QList<ImportPlan::Refusal> refusals)
    {
        // A model reset, because the number of rows changes and the view must drop what it knew of
        // the old ones.
        beginResetModel();
        m_refusals = std::move(refusals);
        endResetModel();
    }
    // A flat table: below a valid index there are no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_refusals.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const ImportPlan::Refusal &refusal = m_refusals[index.row()];
        switch (index.column()) {
        case 0:
            return QString::number(refusal.row);
        case 1:
            return refusal.number;
        default:
            return refusal.reason;
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        static const QStringList titles = {QStringLiteral("行"), QStringLiteral("档案号"), QStringLiteral("拒绝的原因")};
        // value() gives an empty string for a section out of range.
        return titles.value(section);
    }

private:
    QList<ImportPlan::Refusal> m_refusals;
};

frmImport::frmImport(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(Title);
    resize(720, 600);

    txtFile = new QLineEdit(this);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setReadOnly(true);
    cmdBrowse = new QPushButton(QStringLiteral("浏览(&B)..."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cboTable = new QComboBox(this);
    cboTable->setObjectName(QStringLiteral("cboTable"));
    lblEncoding = new QLabel(this);
    lblEncoding->setObjectName(QStringLiteral("lblEncoding"));

    fraMapping = new QGroupBox(QStringLiteral("列的对应关系"), this);
    auto *form = new QFormLayout(fraMapping);
    // The position in cboColumn is the field's number, and showMapping and mapping() rely on it.
    for (int field = 0; field < ImportPlan::FieldCount; ++field) {
        auto *box = new QComboBox(fraMapping);
        box->setObjectName(QStringLiteral("cboColumn(%1)").arg(field));
        cboColumn[size_t(field)] = box;
        form->addRow(ImportPlan::fieldName(field) + QStringLiteral("："), box);
        connect(box, &QComboBox::currentIndexChanged, this, &frmImport::mappingChanged);
    }
    cboFixedType = new QComboBox(fraMapping);
    cboFixedType->setObjectName(QStringLiteral("cboFixedType"));
    cboFixedType->setEditable(true);
    form->addRow(QStringLiteral("没有档案类型列时，全部归入："), cboFixedType);
    chkCreateTypes = new QCheckBox(QStringLiteral("新建不存在的档案类型（否则拒绝这些行）"), fraMapping);
    chkCreateTypes->setObjectName(QStringLiteral("chkCreateTypes"));
    form->addRow(chkCreateTypes);
    connect(cboFixedType, &QComboBox::currentTextChanged, this, &frmImport::mappingChanged);
    connect(chkCreateTypes, &QCheckBox::toggled, this, &frmImport::mappingChanged);

    cmdPreview = new QPushButton(QStringLiteral("预览(&P)"), this);
    cmdPreview->setObjectName(QStringLiteral("cmdPreview"));
    lblSummary = new QLabel(QStringLiteral("请选择要导入的文件。"), this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    m_refusals = new RefusalModel(this);
    grdRefused = new QTableView(this);
    grdRefused->setObjectName(QStringLiteral("grdRefused"));
    grdRefused->setModel(m_refusals);
    grdRefused->horizontalHeader()->setStretchLastSection(true);
    grdRefused->verticalHeader()->hide();
    grdRefused->setEditTriggers(QAbstractItemView::NoEditTriggers);
    chkSkipRefused = new QCheckBox(QStringLiteral("跳过被拒绝的行，导入其余的行"), this);
    chkSkipRefused->setObjectName(QStringLiteral("chkSkipRefused"));
    cmdImport = new QPushButton(QStringLiteral("导入(&I)"), this);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    cmdClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("文件："), this));
    fileRow->addWidget(txtFile, 1);
    fileRow->addWidget(cmdBrowse);
    auto *tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel(QStringLiteral("工作表或数据表："), this));
    tableRow->addWidget(cboTable, 1);
    tableRow->addWidget(lblEncoding);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkSkipRefused, 1);
    buttons->addWidget(cmdImport);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(tableRow);
    layout->addWidget(fraMapping);
    layout->addWidget(cmdPreview, 0, Qt::AlignLeft);
    layout->addWidget(lblSummary);
    layout->addWidget(grdRefused, 1);
    layout->addLayout(buttons);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmImport::cmdBrowse_Click);
    connect(cboTable, &QComboBox::currentIndexChanged, this, [this] {
        // Filling the box changes its index too. Without the test, loadFile would read the table
        // once from here and again by its own call. A register taken whole has no single table to
        // read.
        if (!m_filling && !m_whole)
            readTable();
    });
    connect(cmdPreview, &QPushButton::clicked, this, &frmImport::cmdPreview_Click);
    connect(cmdImport, &QPushButton::clicked, this, &frmImport::cmdImport_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    // Last, since it touches nearly every widget created above.
    reset();
}

frmImport::~frmImport() = default;

// Returns to the state with no file: data, plans and file fields are emptied and the controls that
// need a file are disabled. Also used after a failed whole read and after a finished import.
void frmImport::reset()
{
    // Clearing and refilling the boxes emits change signals, which must not start a read or a new
    // mapping.
    m_filling = true;
    m_path.clear();
    m_whole = false;
    m_sheet.reset();
    m_tables.reset();
    m_plan = {};
    m_wholePlan = {};
    txtFile->clear();
    cboTable->clear();
    lblEncoding->clear();
    for (QComboBox *box : cboColumn)
        box->clear();
    cboFixedType->clear();
    try {
        Database db = openRegister();
        QStringList types = ArchiveTypes::names(db);
        std::stable_sort(types.begin(), types.end(), Repository::typeBefore);
        cboFixedType->addItems(types);
    } catch (const DatabaseError &) {
        // The preview reports the register.
    }
    // Adding items to an empty box selects the first one. Without this line a type nobody chose
    // would stand as the fixed type.
    cboFixedType->setCurrentText(QString());
    m_refusals->setRefusals({});
    m_filling = false;
    fraMapping->setEnabled(false);
    cboTable->setEnabled(false);
    cmdPreview->setEnabled(false);
    setPreviewed(false);
}

// The flag and the button change together here, so the button is enabled just when a current plan
// exists.
void frmImport::setPreviewed(bool previewed)
{
    m_previewed = previewed;
    cmdImport->setEnabled(previewed);
}

void frmImport::cmdBrowse_Click()
{
    // Starts at the file loaded last, or in the home directory after reset() has cleared the path.
    const QString path = desktop().openFileName(this, QStringLiteral("选择要导入的文件"),
                                                m_path.isEmpty() ? QDir::homePath() : m_path,
                                                QStringLiteral("可导入的文件 (*.csv *.txt *.xlsx *.mdb *.accdb);;所有文件 (*)"));
    if (!path.isEmpty())
        loadFile(path);
}

// Returns true once the data is read, even if the preview then finds a problem. Inspection and
// questions come before reset(), so giving up there leaves the earlier file in place.
bool frmImport::loadFile(const QString &path)
{
    SourceFile::Inspection inspection;
    try {
        const BusyCursor busy;
        inspection = SourceFile::inspect(path);
    } catch (const ExchangeError &error) {
        tell(this, error.message());
        return false;
    }
    // Another program has the file open. The operator decides whether to read it all the same.
    if (!inspection.lockFile.isEmpty()
        && !ask(this, QStringLiteral("该 Access 文件正被其他程序使用（有锁定文件 %1）。\n\n读取到的数据可能不完整。仍然读取吗？")
                          .arg(QDir::toNativeSeparators(inspection.lockFile))))
        return false;
    bool whole = false;
    // Importing whole brings operator accounts along, so it is offered only to those who may
    // manage them. Others go on to the import of a single table.
    if (SourceFile::isOldRegister(inspection.tables) && currentMay(AuthorityLevel::Capability::OperatorAccounts))
        whole = ask(this, QStringLiteral("该文件是旧格式的档案登记册（含 Catalog、Detail、Config、User 四个表）。\n\n"
                                         "整体导入它的档案类型、档案、公司信息和操作员吗？\n\n选“否”则只导入其中的一个表。"));
    reset();
    m_path = path;
    m_inspection = inspection;
    m_whole = whole;
    txtFile->setText(QDir::toNativeSeparators(path));
    // Muted, because the table is read once below, after everything is set.
    m_filling = true;
    cboTable->addItems(inspection.tables);
    m_filling = false;
    // There is something to choose only with several tables, and not when all are taken.
    cboTable->setEnabled(!whole && inspection.tables.size() > 1);
    if (whole) {
        try {
            WorkProgress progress(this, QStringLiteral("正在读取档案登记册..."));
            m_tables = std::make_unique<ImportPlan::RegisterTables>(
                ImportRun::readRegister(path, inspection.tables, progress.callback()));
        } catch (const ExchangeCancelled &) {
            // Nothing was read, so the path and table list set above must go again too.
            reset();
            return false;
        } catch (const ExchangeError &error) {
            tell(this, error.message());
            reset();
            return false;
        }
        lblEncoding->setText(QStringLiteral("整体导入档案登记册"));
        cmdPreview->setEnabled(true);
        cmdPreview_Click();
        return true;
    }
    readTable();
    // Null when reading failed or was cancelled. The path and table list stay, so another table
    // can still be chosen.
    return m_sheet != nullptr;
}

void frmImport::readTable()
{
    // The old data and its preview go first. If reading then fails, nothing of the former table
    // can be imported under the new name.
    m_sheet.reset();
    setPreviewed(false);
    QString encoding;
    try {
        WorkProgress progress(this, QStringLiteral("正在读取文件..."));
        m_sheet = std::make_unique<Sheet>(
            SourceFile::read(m_path, m_inspection, cboTable->currentText(), progress.callback(), &encoding));
    } catch (const ExchangeCancelled &) {
        lblSummary->setText(QStringLiteral("读取已取消。"));
        return;
    } catch (const ExchangeError &error) {
        tell(this, error.message());
        lblSummary->setText(QStringLiteral("不能读取该文件。"));
        return;
    }
    lblEncoding->setText(encoding.isEmpty() ? QString() : QStringLiteral("文字编码：%1").arg(encoding));
    // Before the preview, which takes its mapping from the boxes filled here.
    showMapping();
    cmdPreview->setEnabled(true);
    cmdPreview_Click();
}

void frmImport::showMapping()
{
    const ImportPlan::Mapping guess = ImportPlan::guess(m_sheet->header);
    m_filling = true;
    for (int field = 0; field < ImportPlan::FieldCount; ++field) {
        QComboBox *box = cboColumn[size_t(field)];
        box->clear();
        // Entry 0 stands for no column, so column n of the header is entry n + 1. The choice goes
        // by position, which keeps columns with equal or empty names apart.
        box->addItem(NoColumn);
        for (const QString &name : std::as_const(m_sheet->header))
            box->addItem(name.isEmpty() ? QStringLiteral("（未命名的列）") : name);
        // A guess of -1 selects entry 0, and column 2 selects entry 3. mapping() subtracts the 1
        // again.
        box->setCurrentIndex(guess.column[size_t(field)] + 1);
    }
    m_filling = false;
    fraMapping->setEnabled(true);
}

ImportPlan::Mapping frmImport::mapping() const
{
    ImportPlan::Mapping mapping;
    for (int field = 0; field < ImportPlan::FieldCount; ++field)
        mapping.column[size_t(field)] = cboColumn[size_t(field)]->currentIndex() - 1;
    mapping.fixedType = cboFixedType->currentText();
    mapping.createTypes = chkCreateTypes->isChecked();
    return mapping;
}

void frmImport::mappingChanged()
{
    // Ignores changes made by the code itself, and those made while no table is loaded.
    if (m_filling || !m_sheet)
        return;
    // The fixed type counts only without a type column: index 0 is "no column" and -1 an empty
    // box.
    cboFixedType->setEnabled(cboColumn[ImportPlan::TypeField]->currentIndex() <= 0);
    // The plan was made for the old mapping, so it may no longer be imported.
    if (m_previewed) {
        setPreviewed(false);
        lblSummary->setText(QStringLiteral("列的对应关系已改变，请重新预览。"));
    }
}

void frmImport::showRefusals(const QList<ImportPlan::Refusal> &refusals)
{
    m_refusals->setRefusals(refusals);
    // Only the first two columns are fitted. The last one, with the reason, stretches over the
    // rest.
    grdRefused->resizeColumnToContents(0);
    grdRefused->resizeColumnToContents(1);
}

void frmImport::cmdPreview_Click()
{
    // Withdrawn first, so each early return below leaves the import disabled.
    setPreviewed(false);
    if (!m_sheet && !m_tables)
        return;
    ImportRun::Current current;
    try {
        const BusyCursor busy;
        Database db = openRegister();
        // Read anew for each preview, so rows are judged against what the register holds now. A
        // whole import also needs the accounts and the company information.
        current = ImportRun::readCurrent(db, m_whole);
    } catch (const DatabaseError &error) {
        tell(this, describe(error));
        return;
    }
    try {
        WorkProgress progress(this, QStringLiteral("正在检查每一行..."));
        if (m_whole) {
            m_wholePlan = ImportPlan::makeWhole(*m_tables, current.existing, current.accounts, current.config,
                                                progress.callback());
        } else {
            // Kept beside the plan: the import must write with the mapping the plan was made for,
            // not with what the boxes show by then.
            m_planMapping = mapping();
            m_plan = ImportPlan::make(*m_sheet, m_planMapping, current.existing, progress.callback());
        }
    } catch (const ExchangeCancelled &) {
        lblSummary->setText(QStringLiteral("检查已取消。"));
        return;
    }
    const ImportPlan::Plan &plan = m_whole ? m_wholePlan.records : m_plan;
    // A problem stops the preview as a whole: no refusals are listed, and the import stays
    // disabled.
    if (!plan.problem.isEmpty()) {
        showRefusals({});
        lblSummary->setText(plan.problem);
        tell(this, plan.problem);
        return;
    }
    QList<ImportPlan::Refusal> refusals = plan.refused;
    QString summary = QStringLiteral("共 %1 行：可导入 %2 行，拒绝 %3 行。")
                          .arg(plan.rows)
                          .arg(plan.accepted.size())
                          .arg(plan.refused.size());
    if (!plan.newTypes.isEmpty())
        summary += QStringLiteral("\n将新建档案类型：%1").arg(plan.newTypes.join(QStringLiteral("、")));
    if (m_whole) {
        // Refused types come first, then records, then accounts. The counts in the first line of
        // the summary cover the records only.
        refusals = m_wholePlan.typeRefusals + refusals + m_wholePlan.accountRefusals;
        if (!m_wholePlan.configRefusal.isEmpty())
            refusals.append({0, QString(), m_wholePlan.configRefusal});
        summary += QStringLiteral("\n公司信息：%1").arg(m_wholePlan.config ? m_wholePlan.config->companyName
                                                                          : QStringLiteral("不导入"));
        QStringList names;
        for (const ImportPlan::Account &account : std::as_const(m_wholePlan.accounts))
            names << account.uid;
        summary += QStringLiteral("\n操作员（将生成新密码）：%1").arg(names.isEmpty() ? QStringLiteral("无")
                                                                                   : names.join(QStringLiteral("、")));
    }
    showRefusals(refusals);
    lblSummary->setText(summary);
    // Only here, at the end of a complete preview, does the import become possible.
    setPreviewed(true);
}

void frmImport::cmdImport_Click()
{
    if (!m_previewed)
        return;
    // Both rights are required even when the plan holds no new type. A whole import also needs the
    // right to manage operators.
    if (!currentMay(AuthorityLevel::Capability::AddRecord) || !currentMay(AuthorityLevel::Capability::OpenTypesAndAddType)
        || (m_whole && !currentMay(AuthorityLevel::Capability::OperatorAccounts))) {
        MessageBox::show(QStringLiteral("您的权限不能导入档案！"), QStringLiteral("权限不足"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Exclamation, this);
        return;
    }
    const ImportPlan::Plan &plan = m_whole ? m_wholePlan.records : m_plan;
    const qsizetype refused = m_whole ? m_wholePlan.refusedCount() : plan.refused.size();
    // Nothing is dropped silently: with even one refusal the operator has to tick the box first.
    if (refused > 0 && !chkSkipRefused->isChecked()) {
        tell(this, QStringLiteral("有 %1 行将被拒绝，没有导入任何记录。\n\n请修改文件后重新预览，或选择“跳过被拒绝的行，导入其余的行”。")
                       .arg(refused));
        return;
    }
    // A whole import may consist of nothing but the company information or operators, and these
    // count as well.
    const bool anything = !plan.accepted.empty() || !plan.newTypes.isEmpty()
                          || (m_whole && (m_wholePlan.config || !m_wholePlan.accounts.isEmpty()));
    if (!anything) {
        tell(this, QStringLiteral("没有可以导入的行。"), MessageBox::Icon::Information);
        return;
    }
    // Put together once, so the question before and the report after the import name the same
    // things.
    QString what = QStringLiteral("%1 条档案").arg(plan.accepted.size());
    if (!plan.newTypes.isEmpty())
        what += QStringLiteral("、%1 个新的档案类型").arg(plan.newTypes.size());
    if (m_whole) {
        if (m_wholePlan.config)
            what += QStringLiteral("、公司信息");
        what += QStringLiteral("、%1 个操作员").arg(m_wholePlan.accounts.size());
    }
    if (!ask(this, QStringLiteral("将在一个事务中导入%1。\n\n确定导入吗？").arg(what)))
        return;

    // Declared outside the try block, because the new passwords are shown after the progress
    // dialog has closed.
    QList<ImportRun::NewAccount> accounts;
    try {
        Database db = openRegister();
        WorkProgress progress(this, QStringLiteral("正在导入..."));
        if (m_whole)
            accounts = ImportRun::writeWhole(db, *m_tables, m_wholePlan, progress.callback());
        else
            ImportRun::writeRows(db, *m_sheet, m_planMapping, m_plan, progress.callback());
    } catch (const ExchangeCancelled &) {
        // The preview stays valid after a cancel, so the import can be started again at once.
        tell(this, QStringLiteral("导入已取消，没有导入任何记录。"), MessageBox::Icon::Information);
        return;
    } catch (const DatabaseError &error) {
        // After a database error the plan may no longer fit the register. For a duplicate, another
        // user added the same number or type since the preview, and only a new preview can show
        // which rows are affected.
        setPreviewed(false);
        tell(this, error.kind() == DatabaseError::Kind::Duplicate
                       ? QStringLiteral("导入期间其他用户添加了相同的档案号或档案类型，没有导入任何记录。\n\n请重新预览。")
                       : describe(error) + QStringLiteral("\n\n没有导入任何记录。"));
        return;
    }
    tell(this, QStringLiteral("导入完成：%1。").arg(what), MessageBox::Icon::Information);
    // Filled only by writeWhole. The passwords were generated during the import, and this message
    // is where the operator sees them.
    if (!accounts.isEmpty()) {
        QStringList lines;
        for (const ImportRun::NewAccount &account : std::as_const(accounts))
            lines << QStringLiteral("%1（%2）：%3").arg(account.uid, account.authority, account.password);
        tell(this, QStringLiteral("以下操作员的新密码只显示这一次，请记下并告知本人：\n\n%1").arg(lines.join(QLatin1Char('\n'))),
             MessageBox::Icon::Information);
    }
    // An open repository window still shows the records from before the import, so it is made to
    // load again.
    if (appState().RepositoryOpen)
        if (RepositoryWindow *repository = Windows::repository())
            repository->cmdLoad_Click();
    // `plan` refers into a member that this call empties, so it must not be used after this point.
    reset();
}
