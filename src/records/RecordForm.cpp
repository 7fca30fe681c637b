/*
 * Runs the window of five fields for one archive record: it lays out the controls, checks a field
 * once the focus has left it, and saves or closes on request. eventFilter only notes the field
 * left in m_leftField and starts a timer; settleLeftField does the check, either from that timer
 * or sooner when a save or a close calls it first. While m_leaving is set, focus moves made by the
 * checks start no further check. setFieldText keeps the value it was given beside what the control
 * shows, so recordText can return an untouched value exactly as it was set.
 */
#include "records/RecordForm.h"

#include "app/BusyCursor.h"
#include "app/AppState.h"
#include "app/Commands.h"
#include "app/DesktopServices.h"
#include "app/FieldLook.h"
#include "app/HoverButton.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "data/Database.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The label is UTF-8 and goes through QString::fromUtf8; multiLine picks QPlainTextEdit over
// QLineEdit, and later code finds out which by a cast.
struct FieldShape {
    const char *label;
    int maxLength;
    bool multiLine;
};

// The position here is the field's index everywhere: in txtFields, the row tops, the object names
// and the enumerators such as Number and Type. A reordered row must be matched in all of them. The
// Type row must stay single-line, since buildWindow casts that field to QLineEdit.
const FieldShape Shapes[5] = {
    {"档案名称:", 50, false}, {"文件名称:", 50, false}, {"档案说明:", 100, true},
    {"参考说明:", 50, true},  {"档案类型:", 25, false},
};

// Whether the type is no longer in the register; a register that cannot tell says no.
bool typeGone(Database &db, const QString &type)
{
    try {
        return !ArchiveTypes::exists(db, type);
    } catch (const DatabaseError &) {
        // This runs while saveRecord is already handling a DatabaseError; answering false lets
        // that first error be the one shown instead of a second one escaping the handler.
        return false;
    }
}

// Changes one role in a copy of the palette, so the other roles keep their colours. A Window
// colour fills a plain child widget only with autoFillBackground on, which is why the callers set
// that as well.
void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// Leaving for another window (a message, the file dialog) or a pop-up is not leaving the
// field: only a move of the focus inside the window is.
bool leavesField(const QFocusEvent *event)
{
    // A message box opened by a check takes the activation, not the focus within the window, so it
    // must not count as leaving a field and set off another check.
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return false;
    default:
        return true;
    }
}

} // namespace

RecordForm::RecordForm(const Look &look, QWidget *parent)
    : QDialog(parent), m_positionSection(look.positionSection), m_leaveCheck(new QTimer(this))
{
    buildWindow(look);
    // The check of a field left runs once the focus has settled, so that it may move it back.
    m_leaveCheck->setSingleShot(true);
    // An interval of 0 fires on the return to the event loop, after the focus event that started
    // the timer has been fully delivered.
    m_leaveCheck->setInterval(0);
    connect(m_leaveCheck, &QTimer::timeout, this, &RecordForm::settleLeftField);
}

// Creation order matters: Frame1 is the parent of what follows, the tab order needs both of its
// widgets to exist, and a sibling made later lies above an earlier one.
void RecordForm::buildWindow(const Look &look)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Must come before Frame1 is placed, because its geometry is taken from width() and height():
    // 560 by 262 gives a frame of 552 by 256.
    setFixedSize(560, 262);
    const QColor grey = Twips::color(0x00C0C0C0);
    setAutoFillBackground(true);
    setColor(this, QPalette::Window, grey);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(4, 2, width() - 8, height() - 6);
    Frame1->setFrameShape(QFrame::StyledPanel);
    Frame1->setFrameShadow(QFrame::Sunken);
    Frame1->setAutoFillBackground(true);
    setColor(Frame1, QPalette::Window, grey);

    const int labelX = 10, fieldX = 84, fieldWidth = 450;
    // Tops of the five rows, leaving 8 pixels between fields: a single line is 24 high, so 14 + 24
    // + 8 = 46, and a box is 58 high, so 78 + 58 + 8 = 144.
    const int rows[5] = {14, 46, 78, 144, 210};
    for (int i = 0; i < 5; ++i) {
        const FieldShape &shape = Shapes[i];
        auto *label = new QLabel(QString::fromUtf8(shape.label), Frame1);
        label->setObjectName(QStringLiteral("lblLabels(%1)").arg(i));
        label->setGeometry(labelX, rows[i] + 3, fieldX - labelX - 4, 20);
        if (i == Number)
            setColor(label, QPalette::WindowText, Qt::red);

        QWidget *field;
        if (shape.multiLine) {
            auto *box = new QPlainTextEdit(Frame1);
            // Without this, Tab would type a tab character into the box instead of moving to the
            // next field.
            box->setTabChangesFocus(true);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box->setGeometry(fieldX, rows[i], fieldWidth, 58);
            TextLimit::apply(box, shape.maxLength);
            connect(box, &QPlainTextEdit::textChanged, this, [this, i] { txtFields_Change(i); });
            field = box;
        } else {
            auto *line = new QLineEdit(Frame1);
            TextLimit::apply(line, shape.maxLength);
            // The first two fields stop at 84 + 300 = 384, which leaves room for the buttons
            // starting at 394 and the pictures starting at 396.
            const int w = i == Number ? 300 : i == FileName ? 300 : fieldWidth;
            line->setGeometry(fieldX, rows[i], w, 24);
            connect(line, &QLineEdit::textChanged, this, [this, i] { txtFields_Change(i); });
            field = line;
        }
        field->setObjectName(QStringLiteral("txtFields(%1)").arg(i));
        label->setBuddy(field);
        FieldLook::apply(field);
        // Keys, double clicks and focus changes of the field reach eventFilter this way, with no
        // subclass of the edit controls.
        field->installEventFilter(this);
        txtFields[i] = field;
    }
    auto *typeField = static_cast<QLineEdit *>(txtFields[Type]);
    // Read-only still lets the field take the focus, so it stays in the tab order and its text can
    // be selected.
    typeField->setReadOnly(true);
    typeField->setToolTip(QStringLiteral("此项不能修改"));
    for (int i = 1; i < 5; ++i)
        setTabOrder(txtFields[i - 1], txtFields[i]);

    SaveAdd = new QPushButton(QStringLiteral("保存记录"), Frame1);
    SaveAdd->setObjectName(QStringLiteral("SaveAdd"));
    SaveAdd->setGeometry(fieldX + 310, 12, 68, 28);
    ExitB = new QPushButton(QStringLiteral("关闭返回"), Frame1);
    ExitB->setObjectName(QStringLiteral("ExitB"));
    ExitB->setGeometry(fieldX + 382, 12, 68, 28);
    // Enter belongs to the fields; Esc reaches ExitB through reject().
    for (QPushButton *button : {SaveAdd, ExitB})
        button->setAutoDefault(false);
    // Carries the chain on from the last field to the buttons; each call places its second widget
    // directly after its first.
    setTabOrder(txtFields[Type], SaveAdd);
    setTabOrder(SaveAdd, ExitB);
    connect(SaveAdd, &QPushButton::clicked, this, [this] { SaveAdd_Click(); });
    connect(ExitB, &QPushButton::clicked, this, &RecordForm::ExitB_Click);

    picEditFile = new HoverButton(QStringLiteral("picEditFile"), QString(), Frame1);
    picEditFile->setPicture(QStringLiteral(":/records/editfile.svg"), QSize(20, 20));
    picEditFile->move(fieldX + 312, rows[FileName] + 2);
    picEditFile->setToolTip(QStringLiteral("请选择文件"));
    picScan = new HoverButton(QStringLiteral("picScan"), QStringLiteral("_1"), Frame1);
    picScan->setPicture(QStringLiteral(":/records/scan.svg"), QSize(20, 20));
    picScan->move(fieldX + 342, rows[FileName] + 2);
    picScan->setToolTip(QStringLiteral("扫描文件"));
    // Over the fields only the file picture's frame goes away.
    for (QWidget *field : txtFields) {
        // Mouse events over a QPlainTextEdit go to its viewport, so that is the widget to watch
        // there; a QLineEdit receives them itself.
        auto *plain = qobject_cast<QPlainTextEdit *>(field);
        picEditFile->hideFrameOver(plain ? plain->viewport() : field);
    }
    connect(picEditFile, &HoverButton::clicked, this, &RecordForm::picEditFile_Click);
    connect(picScan, &HoverButton::clicked, this, &RecordForm::picScan_Click);

    // Spans 432 to 532 inside the type field, which ends at 534, and shows above it because it is
    // created later.
    Picture1 = new QFrame(Frame1);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(fieldX + fieldWidth - 102, rows[Type] + 2, 100, 20);
    Picture1->setAutoFillBackground(true);
    setColor(Picture1, QPalette::Window, look.stripColor);
    Label1 = new QLabel(QStringLiteral("==>>禁止修改!"), Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(0, 0, 100, 20);
    Label1->setAlignment(Qt::AlignCenter);
    setColor(Label1, QPalette::WindowText, look.labelColor);
    // The hot spot 16, 16 is the centre of the 32 by 32 picture.
    Label1->setCursor(QCursor(QIcon(QStringLiteral(":/records/pointer.svg")).pixmap(QSize(32, 32)), 16, 16));
    // QLabel has no clicked signal, so eventFilter makes the click out of the mouse release.
    Label1->installEventFilter(this);
}

QString RecordForm::fieldText(int index) const
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(txtFields[index]))
        return plain->toPlainText();
    return static_cast<QLineEdit *>(txtFields[index])->text();
}

void RecordForm::setFieldText(int index, const QString &text)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(txtFields[index]))
        TextLimit::setWhole(plain, text);
    else
        TextLimit::setWhole(static_cast<QLineEdit *>(txtFields[index]), text);
    m_setTexts[size_t(index)] = text;
    // Read back from the control after setting, not copied from text, so that whatever the control
    // changes is part of the comparison in recordText.
    m_shownTexts[size_t(index)] = fieldText(index);
}

// Tells an edited field from an untouched one by comparing texts. If "a\r\nb" was set and the box
// reads back "a\nb", an untouched field still gives "a\r\nb"; once the operator alters it, the
// shown text is used. Typing a change and undoing it counts as untouched.
QString RecordForm::recordText(int index) const
{
    const QString shown = fieldText(index);
    return shown == m_shownTexts[size_t(index)] ? m_setTexts[size_t(index)] : shown;
}

void RecordForm::focusField(int index)
{
    // leavesField counts this reason as a real move, so a caller that wants no check of the field
    // being left must hold m_leaving.
    txtFields[index]->setFocus(Qt::OtherFocusReason);
}

void RecordForm::txtFields_Change(int /*index*/)
{
    // closeEvent reads this flag: while it is false, a pending field check is dropped.
    m_Edited = true;
}

// True means the key is used up and the control never sees it; false lets the control handle it as
// usual.
bool RecordForm::txtFields_KeyDown(int index, int key)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (index == Number) {
        if (enter) {
            // Moves on as Tab would, so the number is checked like that of a field left in any
            // other way.
            focusNextPrevChild(true);
            return true;
        }
        if (key == Qt::Key_Down) {
            focusField(FileName);
            return true;
        }
        // Nothing lies above the first field, so Up is swallowed there; other keys go on to the
        // control.
        return key == Qt::Key_Up;
    }
    if (index == FileName) {
        if (enter) {
            picEditFile_Click();
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            focusField(key == Qt::Key_Up ? Number : Description);
            return true;
        }
    }
    return false;
}

// Returns false when the text was refused, after the message and with the focus put back; true
// lets the save or close that asked go on.
bool RecordForm::txtFields_LostFocus(int index)
{
    // Putting the focus back takes it from the field the operator went to; without this flag that
    // field would be checked in turn.
    const QScopedValueRollback leaving(m_leaving, true);
    const QString text = fieldText(index);
    if (hasApostrophe(text)) {
        MessageBox::apostropheRefusal(this);
        focusField(index);
        return false;
    }
    // A blank number may be left without complaint; saveRecord is where it is refused.
    if (index != Number || text.trimmed().isEmpty() || !looksUpNumber(text))
        return true;
    bool taken = false;
    // A lookup that failed has shown its own message and counts as passed, so the operator is not
    // held in the field; saveRecord looks the number up again.
    if (numberTaken(text, taken) && taken) {
        refuseDuplicate();
        return false;
    }
    return true;
}

bool RecordForm::settleLeftField()
{
    m_leaveCheck->stop();
    // The slot is emptied before the check starts, because a message box runs its own event loop:
    // a second call meanwhile finds -1 and returns true rather than repeating the check.
    const int index = std::exchange(m_leftField, -1);
    return index < 0 || txtFields_LostFocus(index);
}

// The return value tells whether the register could be asked; taken is meaningful only when it is
// true.
bool RecordForm::numberTaken(const QString &number, bool &taken)
{
    try {
        Database db = openRegister();
        taken = Records::numberExists(db, number);
        return true;
    } catch (const DatabaseError &error) {
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        return false;
    }
}

// Both callers hold m_leaving, so moving the focus to the number starts no leave check.
void RecordForm::refuseDuplicate()
{
    MessageBox::show(QStringLiteral("重复的档案号,请修改!"), QStringLiteral("警告!"), MessageBox::Buttons::Ok,
                     MessageBox::Icon::Exclamation, this);
    setFieldText(Number, QString());
    focusField(Number);
}

// True means that write reported Done. Cheap checks on the fields come first, and the register is
// opened only once they have passed.
bool RecordForm::saveRecord(const QString &emptyMessage)
{
    // A click on SaveAdd has just left a field: its check ends first and, refusing, is
    // the only message.
    if (!settleLeftField())
        return false;
    // The checks move the focus themselves; no leave check runs behind them.
    const QScopedValueRollback leaving(m_leaving, true);
    if (fieldText(Number).trimmed().isEmpty()) {
        MessageBox::show(emptyMessage, QStringLiteral("档案名有错误"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Information, this);
        focusField(Number);
        return false;
    }
    // The fields are checked when left, but a save may come before the leaving.
    for (int i = Number; i <= Type; ++i) {
        if (hasApostrophe(fieldText(i))) {
            MessageBox::apostropheRefusal(this);
            focusField(i);
            return false;
        }
    }
    // Built from recordText, not fieldText, so fields the operator did not touch go back as they
    // were set.
    const Records::Record record{recordText(Number), recordText(FileName), recordText(Description),
                                 recordText(Notes), recordText(Type)};
    Records::Write written = Records::Write::Done;
    // Declared outside the try so the handler can still query the same connection; it stays empty
    // when openRegister itself threw, which the handler tests before using it.
    std::optional<Database> db;
    try {
        db.emplace(openRegister());
        // Asked again at the moment of writing, since the number may have been taken after the
        // field was left. A duplicate found here skips write and ends in the same refusal as one
        // that write reports.
        const bool taken = looksUpNumber(record.number) && Records::numberExists(*db, record.number);
        written = taken ? Records::Write::Duplicate : write(*db, record);
    } catch (const DatabaseError &error) {
        // A record refused for want of its type: another instance deleted or renamed it.
        if (error.kind() == DatabaseError::Kind::Constraint && db && typeGone(*db, record.type)) {
            MessageBox::show(QStringLiteral("该档案类型已被其他操作员修改或删除，不能保存！"),
                             QStringLiteral("警告!"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                             this);
            return false;
        }
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        return false;
    }
    switch (written) {
    case Records::Write::Done:
        return true;
    case Records::Write::Duplicate:
        refuseDuplicate();
        return false;
    case Records::Write::Gone:
        MessageBox::show(QStringLiteral("该档案已被其他操作员修改或删除，不能保存！"),
                         QStringLiteral("警告!"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        return false;
    }
    // Reached only with a value outside the three cases, and then counts as not saved.
    return false;
}

RecordForm::Closing RecordForm::askToSave(const QString &question)
{
    const MessageBox::Message message{question, QStringLiteral("未保存"), MessageBox::Buttons::YesNo,
                                      MessageBox::Icon::Question, MessageBox::Answer::Yes};
    switch (MessageBox::show(message, this)) {
    case MessageBox::Answer::Yes:
        return Closing::Save;
    case MessageBox::Answer::No:
        return Closing::Discard;
    // Any answer but Yes or No becomes Stay, so neither saving nor discarding is assumed.
    default:
        return Closing::Stay;
    }
}

// After a cancelled choice the focus goes where work remains: to the file name while it is blank,
// otherwise on to the description.
void RecordForm::focusAfterChoosing()
{
    focusField(fieldText(FileName).trimmed().isEmpty() ? FileName : Description);
}

void RecordForm::picEditFile_Click()
{
    const QString chosen = desktop().openFileName(this, QStringLiteral("请选择文件"),
                                                  Settings::read(Settings::LastAssociatedFile),
                                                  QStringLiteral("所有文件(*.*) (*)"));
    if (chosen.isEmpty()) {
        focusAfterChoosing();
        return;
    }
    setFieldText(FileName, chosen);
    // Written only after a real choice, so cancelling keeps the remembered file that the next
    // dialog starts from.
    Settings::write(Settings::LastAssociatedFile, chosen);
    focusField(Description);
}

void RecordForm::picScan_Click()
{
    // The application state carries the scan window's result back. Clearing it first keeps the
    // path of an earlier scan from being taken for a new one when nothing is scanned.
    appState().ScannedFilePath.clear();
    {
        const WindowBusy busy(this);
        Commands::openScan(this);
    }
    const QString scanned = appState().ScannedFilePath;
    if (scanned.isEmpty()) {
        focusAfterChoosing();
        return;
    }
    setFieldText(FileName, scanned);
    focusField(Description);
}

void RecordForm::Label1_Click()
{
    MessageBox::show(QStringLiteral("此项不能修改，请注意！"), QStringLiteral("提示:"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Information, this);
}

void RecordForm::ExitB_Click()
{
    close();
}

void RecordForm::reject()
{
    // Sends Esc through closeEvent, so it gets the same checks as ExitB. QDialog's own closeEvent
    // calls reject(), so the override must not call it, or the two would call each other.
    close();
}

void RecordForm::closeEvent(QCloseEvent *event)
{
    // Stored before the checks, so the position is kept even when the close is then refused.
    WindowPosition::store(this, m_positionSection);
    // A click on ExitB has just left a field: its check ends before the question would
    // come (never over it), and a refusal keeps the window with the focus where the
    // operator puts it right. An untouched window checks nothing.
    if (!m_Edited)
        m_leftField = -1;
    // The order counts: Form_Unload is not called when the pending check refused the field.
    if (settleLeftField() && Form_Unload())
        event->accept();
    else
        event->ignore();
}

bool RecordForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label1) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The release must fall inside the label: pressing on it and dragging away before
            // letting go is no click.
            if (mouse->button() == Qt::LeftButton && Label1->rect().contains(mouse->position().toPoint()))
                Label1_Click();
        }
        return QDialog::eventFilter(watched, event);
    }
    const auto found = std::find(txtFields.begin(), txtFields.end(), watched);
    if (found == txtFields.end())
        return QDialog::eventFilter(watched, event);
    // The distance from the start of txtFields is the field index that the handlers expect.
    const int index = int(found - txtFields.begin());
    switch (event->type()) {
    case QEvent::KeyPress:
        if (txtFields_KeyDown(index, static_cast<QKeyEvent *>(event)->key()))
            return true;
        break;
    case QEvent::MouseButtonDblClick:
        if (index == FileName) {
            picEditFile_Click();
            // Swallowed, so the double click does not also select a word in the file name.
            return true;
        }
        break;
    case QEvent::FocusOut:
        if (!m_leaving && leavesField(static_cast<QFocusEvent *>(event))) {
            // There is one slot, so a second field left before the timer fires replaces the first.
            // The event itself is passed on, because the control needs it to hide its cursor.
            m_leftField = index;
            m_leaveCheck->start();
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
