/*
 * Builds the search dialog, turns the ticked boxes into a list of fields and hands the search to
 * the rest of the program. The constructor wires the controls so that the button is usable only
 * for a non-blank text. cmdSearch_Click() then writes text and fields into
 * appState().SearchFilter, has an open repository window load again, and accepts the dialog. The
 * event filter gives Enter its own meaning in the text box and on the button. Closing passes
 * through done(), which stores the window position that the constructor loads.
 */
#include "repository/frmSearchForm.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "app/MessageBox.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "documents/Pinyin.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Loading and storing must use the same section, or the saved position is not found again.
const QString Section = QStringLiteral("SearchForm");

} // namespace

frmSearchForm::frmSearchForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSearchForm"));
    setWindowTitle(QStringLiteral("档案查询模块"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto *boxes = new QHBoxLayout(frame);
    // Index 0 is padding, so that captions, chkValue and the fields in cmdSearch_Click() share the
    // indexes 1 to 4.
    const std::array<QString, 5> captions = {QString(), QStringLiteral("档案名"), QStringLiteral("文件名"),
                                             QStringLiteral("文件说明"), QStringLiteral("参考说明")};
    for (int i = 1; i <= 4; ++i) {
        auto *box = new QCheckBox(captions[i], frame);
        box->setObjectName(QStringLiteral("chkValue(%1)").arg(i));
        box->setChecked(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, Twips::color(0x000040C0));
        palette.setColor(QPalette::ButtonText, Twips::color(0x000040C0));
        box->setPalette(palette);
        boxes->addWidget(box);
        chkValue[i] = box;
    }
    chkDocuments = new QCheckBox(QStringLiteral("文件内容"), frame);
    chkDocuments->setObjectName(QStringLiteral("chkDocuments"));
    chkDocuments->setToolTip(QStringLiteral("在档案文件读出的文字中查询"));
    // Copies the colours set in the loop, so it has to come after chkValue[1] exists.
    chkDocuments->setPalette(chkValue[1]->palette());
    // The box starts unticked and the operator cannot tick it while disabled, so cmdSearch_Click()
    // adds no document search on a server.
    if (onServer()) {
        chkDocuments->setEnabled(false);
        chkDocuments->setToolTip(ServerKeepsNoDocumentText);
    }
    boxes->addWidget(chkDocuments);

    Label1 = new QLabel(QStringLiteral("请输入查询的条件："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    TextLimit::apply(txtSearch, 20);
    txtSearch->installEventFilter(this);
    cmdSearch = new QPushButton(QStringLiteral("开始搜索(&S)"), this);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setEnabled(false);
    // Not the dialog's default: Enter on a check box must not search. Enter on the
    // button itself presses it.
    cmdSearch->setAutoDefault(false);
    cmdSearch->installEventFilter(this);

    auto *row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(txtSearch, 1);
    row->addWidget(cmdSearch);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Three blanks leave the button disabled, " a " enables it; cmdSearch_Click() trims the same
    // way.
    connect(txtSearch, &QLineEdit::textChanged, this,
            [this](const QString &text) { cmdSearch->setEnabled(!text.trimmed().isEmpty()); });
    connect(cmdSearch, &QPushButton::clicked, this, &frmSearchForm::cmdSearch_Click);

    WindowPosition::load(this, Section);
    // The operator comes here to type: the text box has the focus first.
    txtSearch->setFocus();
}

void frmSearchForm::cmdSearch_Click()
{
    // The button stands for a non-blank text; a click that got here otherwise does nothing.
    const QString text = txtSearch->text().trimmed();
    if (text.isEmpty())
        return;
    // chkValue(1) "档案名" looks in the archive numbers.
    const std::array<QString, 5> fields = {QString(), Schema::ArchiveNo, Schema::FileName,
                                           Schema::Description, Schema::Notes};
    // With only boxes 1 and 3 ticked this becomes ArchiveNo, Description.
    QStringList chosen;
    for (int i = 1; i <= 4; ++i) {
        if (chkValue[i]->isChecked())
            chosen << fields[i];
    }
    if (chkDocuments->isChecked())
        chosen << Repository::DocumentsField;
    // Returns before SearchFilter is touched: the search in force stays and the dialog remains
    // open for another choice.
    if (chosen.isEmpty()) {
        MessageBox::show(QStringLiteral("请您选择一个查询项目：") + QStringLiteral("\n\n") +
                             QStringLiteral("如：档案名、文件名、档案说明等等...    "),
                         Settings::TitleApp, MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
        return;
    }
    // Written before cmdLoad_Click() below, so that the load it starts finds the new search in
    // place.
    appState().SearchFilter.text = text;
    appState().SearchFilter.fields = chosen;
    // Only a hint; the search goes on with the text as typed.
    if (onServer() && !Pinyin::queryForm(text).isEmpty())
        ShowStatusHint(QStringLiteral("数据库服务器上的数据库不按拼音查询，只查找输入的文字"));
    // Without a repository window the filter is still stored and the dialog still closes.
    if (RepositoryWindow *repository = Windows::repository())
        repository->cmdLoad_Click();
    accept();
}

bool frmSearchForm::eventFilter(QObject *watched, QEvent *event)
{
    // With autoDefault off, QPushButton does not react to Enter by itself, so the key is turned
    // into a click here.
    if (watched == cmdSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdSearch->click();
            return true;
        }
    }
    if (watched == txtSearch) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter moves on to the button; it never starts the search itself.
                if (cmdSearch->isEnabled())
                    cmdSearch->setFocus(Qt::TabFocusReason);
                // Swallowed even while the button is disabled, so Enter in the text box never
                // reaches the dialog.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Delayed until the current event is over: a mouse press that brought the focus would
            // otherwise set the cursor afterwards and drop the selection.
            QTimer::singleShot(0, txtSearch, &QLineEdit::selectAll);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// accept() and reject() both end here, so the position is kept after a search and after a cancel
// alike.
void frmSearchForm::done(int result)
{
    WindowPosition::store(this, Section);
    QDialog::done(result);
}
