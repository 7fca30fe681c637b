/*
 * Edits the one configuration row through six text boxes: the company's details and the path of
 * the desktop picture. The constructor builds the boxes and then fills them from the register. A
 * save checks the right, the name and the picture, shows the picture in the main window, writes
 * the row and closes the form. The path as loaded is kept as the fallback when a picture cannot be
 * used or the write fails. An event filter on the boxes moves the focus by keys and refuses an
 * apostrophe when the focus leaves.
 */
#include "config/ConfigForm.h"

#include "accounts/AuthorityLevel.h"
#include "app/BusyCursor.h"
#include "app/AppState.h"
#include "app/FieldLook.h"
#include "app/MessageBox.h"
#include "app/PictureLoader.h"
#include "app/Register.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"
#include "config/SelectFile.h"
#include "data/ConfigTable.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>

#include <algorithm>

namespace {

const QString PositionSection = QStringLiteral("ConfigForm");

QLabel *label(const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

void colorText(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

const QString ConfigForm::DefaultCompanyName = QStringLiteral("Veltrano软件开发工作室");

ConfigForm::ConfigForm(QWidget *parent) : QWidget(parent)
{
    // The boxes must exist first, because Form_Load() fills or disables them.
    buildWindow();
    Form_Load();
}

void ConfigForm::buildWindow()
{
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("系统配置"));
    const int w = 440;
    setFixedSize(w, 330);

    auto *band = new QLabel(QStringLiteral("为 了 方 便 使 用 ， 请 认 真 配 置 系 统 。"), this);
    band->setObjectName(QStringLiteral("Label1"));
    band->setGeometry(0, 0, w, 30);
    band->setAlignment(Qt::AlignCenter);
    // A label does not paint its background by default, so the band's colour would not show
    // without this.
    band->setAutoFillBackground(true);
    QPalette cyan = band->palette();
    cyan.setColor(QPalette::Window, Twips::color(0x00808000));
    cyan.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(cyan);

    for (int i = 0; i < 6; ++i) {
        // Made without a parent; each box gets one below, before the tab order is set. The index
        // fixes the meaning in the whole class: 0 name, 1 phone, 2 fax, 3 person in charge, 4
        // address, 5 picture path.
        CC[i] = new QLineEdit;
        CC[i]->setObjectName(QStringLiteral("CC(%1)").arg(i));
        TextLimit::apply(CC[i], i == 3 ? 5 : i == 5 ? 100 : 40);
        // Ours first: the look's filter, installed last, runs before it on every event.
        CC[i]->installEventFilter(this);
        FieldLook::apply(CC[i]);
    }

    auto *frame1 = new QGroupBox(QStringLiteral("公司名称"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(10, 38, w - 20, 56);
    CC[0]->setParent(frame1);
    CC[0]->setGeometry(10, 22, w - 40, 24);

    label(QStringLiteral("公司电话："), this, QRect(16, 104, 72, 22));
    CC[1]->setParent(this);
    CC[1]->setGeometry(90, 102, w - 100, 24);
    label(QStringLiteral("公司传真："), this, QRect(16, 136, 72, 22));
    CC[2]->setParent(this);
    CC[2]->setGeometry(90, 134, 170, 24);
    label(QStringLiteral("负责人："), this, QRect(270, 136, 60, 22));
    CC[3]->setParent(this);
    CC[3]->setGeometry(330, 134, w - 340, 24);
    label(QStringLiteral("公司地址："), this, QRect(16, 168, 72, 22));
    CC[4]->setParent(this);
    CC[4]->setGeometry(90, 166, w - 100, 24);

    auto *frame3 = new QGroupBox(QStringLiteral("系统桌面"), this);
    frame3->setObjectName(QStringLiteral("Frame3"));
    frame3->setGeometry(10, 198, w - 20, 82);
    auto *pictureLabel = label(QStringLiteral("桌面图片文件路径及名称"), frame3, QRect(10, 20, 240, 20));
    colorText(pictureLabel, Twips::color(0x00000080));
    CC[5]->setParent(frame3);
    // In the frame, 420 wide, the box ends at 10 + 304 = 314 and the button starts at 440 - 118 =
    // 322, so a wider box would soon run under the button.
    CC[5]->setGeometry(10, 46, w - 136, 24);
    Command1 = new QPushButton(QStringLiteral("选择图片"), frame3);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(w - 118, 44, 88, 28);

    OkSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    OkSave->setObjectName(QStringLiteral("OkSave"));
    OkSave->setAutoDefault(false);
    OkSave->setGeometry(w - 200, 290, 88, 28);
    CancelExit = new QPushButton(QStringLiteral("取消(&C)"), this);
    CancelExit->setObjectName(QStringLiteral("CancelExit"));
    CancelExit->setAutoDefault(false);
    CancelExit->setGeometry(w - 100, 290, 88, 28);

    for (int i = 0; i < 5; ++i)
        setTabOrder(CC[i], CC[i + 1]);
    setTabOrder(CC[5], Command1);
    setTabOrder(Command1, OkSave);
    setTabOrder(OkSave, CancelExit);

    connect(OkSave, &QPushButton::clicked, this, &ConfigForm::OkSave_Click);
    connect(CancelExit, &QPushButton::clicked, this, &ConfigForm::CancelExit_Click);
    connect(Command1, &QPushButton::clicked, this, &ConfigForm::Command1_Click);
}

void ConfigForm::Form_Load()
{
    // Only a register kept in a file can be looked for on disk, so the test is skipped on a
    // server.
    if (!onServer() && !QFileInfo::exists(appState().DatabasePath)) {
        MessageBox::show(QStringLiteral("配置文件数据库没有找到，请与程序员联系！"),
                         QStringLiteral("配置出错"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical, this);
        disableEditing();
        return;
    }

    // Stays empty when the table has no row, and also when reading fails in a way not singled out
    // below.
    std::optional<ConfigRow> row;
    try {
        Database db = openRegister();
        row = ConfigTable::readFirst(db);
    } catch (const DatabaseError &error) {
        using Kind = DatabaseError::Kind;
        // A register replaced by a restore is said as such, not as damage.
        if (error.kind() == Kind::Replaced) {
            MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
            return;
        }
        // The row is there but could not be read just now: saving the empty boxes would
        // replace it. Said as what it is; the window can only be closed and opened again.
        if (error.kind() == Kind::Busy || error.kind() == Kind::TimedOut || error.kind() == Kind::Io
            || error.kind() == Kind::Unreachable || error.kind() == Kind::Disconnected) {
            MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
            disableEditing();
            return;
        }
        // Such a failure is handled like a missing row: the warning below appears and the boxes
        // stay empty but editable.
        row.reset();
    }
    if (!row) {
        MessageBox::show(QStringLiteral("数据出错,请与设计者联系!"), QStringLiteral("警告!"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return;
    }
    // Stored values go in whole, also past the typing limits: a save writes them back unchanged.
    const QString stored[] = {row->companyName,    row->phone,   row->fax,
                              row->personInCharge, row->address, row->desktopPicture};
    for (int i = 0; i < 6; ++i)
        TextLimit::setWhole(CC[i], stored[i]);
    // Taken before the user can edit, and not changed afterwards: OkSave_Click() and
    // pictureError() fall back on it.
    LoadedPicturePath = CC[5]->text();
}

// Cancel stays enabled as the way out. OkSave_Click() looks at the button's state too, so calling
// it directly writes nothing either.
void ConfigForm::disableEditing()
{
    for (QLineEdit *box : CC)
        box->setEnabled(false);
    OkSave->setEnabled(false);
    Command1->setEnabled(false);
}

void ConfigForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, as when openCompanyInfo() shows the frame again after
    // changing its flags. Only the first time sets the position and the focus.
    if (!m_placed) {
        m_placed = true;
        WindowPosition::load(this, PositionSection);
        if (CC[0]->isEnabled())
            CC[0]->setFocus();
    }
}

void ConfigForm::closeEvent(QCloseEvent *event)
{
    WindowPosition::store(this, PositionSection);
    event->accept();
}

void ConfigForm::closeWindow()
{
    // As an inner window the form sits in a frame, and the frame must go with it. QMdiSubWindow
    // closes its inner widget in turn, so closeEvent() still stores the position.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void ConfigForm::CancelExit_Click()
{
    closeWindow();
}

void ConfigForm::Command1_Click()
{
    // Held until the function returns, so it covers the whole time the dialog is open.
    const WindowBusy busy(this);
    SelectFile dialog(CC[5], this);
    dialog.exec();
}

void ConfigForm::OkSave_Click()
{
    // Disabled, the window has no row of its own to write.
    if (!OkSave->isEnabledTo(this))
        return;
    // Asked again at the moment of writing: the form may have been open for long since
    // openCompanyInfo() checked the same right.
    if (!currentMay(AuthorityLevel::Capability::CompanyInformation)) {
        MessageBox::show(QStringLiteral("您的权限不能修改公司信息！"), QStringLiteral("权限不足"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation, this);
        return;
    }

    // A name of blanks alone counts as none. The default goes into the box itself, so it is what
    // gets saved and shown, and the save goes on after the message.
    if (CC[0]->text().trimmed().isEmpty()) {
        TextLimit::setWhole(CC[0], DefaultCompanyName);
        MessageBox::show(QStringLiteral("没有配置公司名称,系统将以缺省的公司名称!"),
                         QStringLiteral("没有填写公司名称"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Question, this);
    }

    // Remembers that the box already holds the loaded path, so that pictureError() does not fall
    // back on the very picture that has just failed.
    bool pathReplaced = false;
    // An empty path is a valid choice: the save goes on, and the main window is given an empty
    // path.
    if (CC[5]->text().trimmed().isEmpty()) {
        MessageBox::show(QStringLiteral("没有配置桌面图片文件,桌面将不显示图片!"), QStringLiteral("没有图片"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Question, this);
    } else if (!QFileInfo::exists(CC[5]->text().trimmed())) {
        MessageBox::show(QStringLiteral("配置的图片文件不存在,系统将以缺省的图片放置!"),
                         QStringLiteral("文件没有找到"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Exclamation, this);
        TextLimit::setWhole(CC[5], LoadedPicturePath);
        pathReplaced = true;
    }

    // Set by hand, so each way out below has to undo it; for a broken picture pictureError() does
    // that.
    setCursor(Qt::WaitCursor);
    MainFrame *frame = Windows::mainFrame();
    // Trimmed for loading and showing only; the row stores the text as it stands in the box.
    const QString picture = CC[5]->text().trimmed();
    if (!picture.isEmpty() && PictureLoader::load(picture).isNull()) {
        pictureError(pathReplaced);
        return;
    }
    // Shown before the write, which is why the failure branch has to set the old picture again.
    if (frame)
        frame->setDesktopPicture(picture);

    // The row's fields are not in the order of the boxes: the address, box 4, comes second, before
    // phone, fax and person. Following the box numbers here would store the phone as the address.
    const ConfigRow row{CC[0]->text(), CC[4]->text(), CC[1]->text(),
                        CC[2]->text(), CC[3]->text(), CC[5]->text()};
    try {
        Database db = openRegister();
        ConfigTable::replace(db, row);
    } catch (const DatabaseError &error) {
        // Nothing was written: the main window goes back to the picture the row still names.
        if (frame)
            frame->setDesktopPicture(LoadedPicturePath.trimmed());
        unsetCursor();
        MessageBox::show(describe(error), QString(), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical, this);
        return;
    }

    // Comes after the write, so a failed save leaves the name in the main window as it was.
    if (frame)
        frame->setCompanyName(CC[0]->text());
    unsetCursor();
    closeWindow();
}

// Ends a save whose picture would not load. Nothing has been written by then, and the form stays
// open with the path selected for correction.
void ConfigForm::pictureError(bool pathReplaced)
{
    MessageBox::show(QStringLiteral("无效的图片文件,支持 BMP、WMF、ICO、JPG、GIF、") + QStringLiteral("\n\r\r")
                         + QStringLiteral("EMF、RLE 文件类型!系统不能安装 ") + CC[5]->text()
                         + QStringLiteral(" 图片！"),
                     QStringLiteral("图片错误"), MessageBox::Buttons::Ok, MessageBox::Icon::Question,
                     this);
    // If the user typed a broken new path, the loaded picture returns. If the loaded path had
    // already taken the place of a missing file and failed as well, the main window gets none.
    if (MainFrame *frame = Windows::mainFrame())
        frame->setDesktopPicture(pathReplaced ? QString() : LoadedPicturePath.trimmed());
    CC[5]->setFocus();
    selectTrimmed(CC[5]);
    unsetCursor();
}

void ConfigForm::selectTrimmed(QLineEdit *box)
{
    // Trailing blanks stay outside the selection: with two blanks after "a.bmp" the length is 5,
    // and just the name is selected.
    box->setSelection(0, int(box->text().trimmed().size()));
}

bool ConfigForm::eventFilter(QObject *watched, QEvent *event)
{
    // Events of objects other than the six boxes go straight to the base class.
    const auto at = std::find(CC.begin(), CC.end(), watched);
    if (at == CC.end())
        return QWidget::eventFilter(watched, event);
    const int index = int(at - CC.begin());
    QLineEdit *box = *at;

    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The key is swallowed at the ends too: Up in box 0 and Down in box 5 do nothing, so the
        // arrows stay within the six boxes.
        if (key == Qt::Key_Up) {
            if (index > 0)
                CC[index - 1]->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Down) {
            if (index < 5)
                CC[index + 1]->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter follows the tab order and does not save: from box 5 it goes on to the picture
            // button.
            focusNextChild();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && !m_refusing) {
        // A message box or a menu taking the focus is not leaving the box.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
            && hasApostrophe(box->text())) {
            // The message and the return of the focus cause focus changes of their own. Without
            // this flag, two boxes that both hold an apostrophe could refuse each other in turn.
            m_refusing = true;
            MessageBox::apostropheRefusal(this);
            box->setFocus(Qt::OtherFocusReason);
            m_refusing = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConfigForm::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget, unlike a QDialog, does not close on Esc, so the key is sent the way of the
    // Cancel button.
    if (event->key() == Qt::Key_Escape) {
        CancelExit_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}
