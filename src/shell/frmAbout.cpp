/*
 * Builds a fixed-size modal box at hard-coded coordinates and keeps its place on the screen
 * between openings. The constructor creates the widgets first and then loads the stored position,
 * which done() writes back on closing. A single event filter, installed on the dialog and on two
 * of its labels, drives the link: it switches the underline as the mouse moves and opens the page
 * on a click. The closing picture and Enter both end in accept(), and so in done().
 */
#include "shell/frmAbout.h"

#include "app/DesktopServices.h"
#include "app/HoverButton.h"
#include "app/MessageBox.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVersionNumber>

namespace {

const QString PositionSection = QStringLiteral("About");

void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// The parent owns the strip. A plain QFrame draws no frame of its own, so the strip shows up only
// because its background is filled.
QFrame *line(QWidget *parent, const QRect &geometry, const QColor &color)
{
    auto *frame = new QFrame(parent);
    frame->setGeometry(geometry);
    frame->setAutoFillBackground(true);
    setColor(frame, QPalette::Window, color);
    return frame;
}

// Falls back to the version numbers built in when the application has set none that can be read.
// Label4 shows two parts of the result: 2.3.1 becomes "V2.3".
QVersionNumber programVersion()
{
    const QVersionNumber version = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return version.isNull()
               ? QVersionNumber(DOSSIVA_VERSION_MAJOR, DOSSIVA_VERSION_MINOR, DOSSIVA_VERSION_PATCH)
               : version;
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    buildWindow();
    WindowPosition::load(this, PositionSection);
}

QString frmAbout::webAddress()
{
    return QStringLiteral("https://dossiva.example.org");
}

// The list is in order of preference and the first exact match with an installed family wins. An
// empty result tells buildWindow() to leave the label's own family in place.
QString frmAbout::clericalFamily()
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &family :
         {QStringLiteral("隶书"), QStringLiteral("LiSu"), QStringLiteral("STLiti"),
          QStringLiteral("FZLiShu-S01"), QStringLiteral("AR PL UKai CN"), QStringLiteral("Noto Serif CJK SC"),
          QStringLiteral("Noto Serif SC"), QStringLiteral("Noto Sans CJK SC")}) {
        if (installed.contains(family))
            return family;
    }
    return QString();
}

void frmAbout::buildWindow()
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于系统"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(384, 236);
    setMouseTracking(true);
    // The dialog filters its own events too, so that moves over its bare surface reach
    // eventFilter() and restore the underline.
    installEventFilter(this);

    // Read after setFixedSize(), so these are 384 and 236 and the edge strips below fit exactly.
    const int w = width();
    const int h = height();
    // The raised frame along the edges.
    line(this, QRect(0, 0, w, 1), Qt::white);
    line(this, QRect(0, 0, 1, h), Qt::white);
    line(this, QRect(0, h - 1, w, 1), Twips::color(0x00808080));
    line(this, QRect(w - 1, 0, 1, h), Twips::color(0x00808080));

    Label1 = new QLabel(QStringLiteral("Dossiva"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont nameFont = Label1->font();
    const QString family = clericalFamily();
    if (!family.isEmpty())
        nameFont.setFamily(family);
    nameFont.setPointSize(24);
    Label1->setFont(nameFont);
    setColor(Label1, QPalette::WindowText, palette().color(QPalette::Highlight));
    Label1->setGeometry(22, 12, 200, 48);

    const QVersionNumber version = programVersion();
    Label4 =
        new QLabel(QStringLiteral("V%1.%2").arg(version.majorVersion()).arg(version.minorVersion()), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont versionFont = Label4->font();
    versionFont.setPointSize(14);
    Label4->setFont(versionFont);
    setColor(Label4, QPalette::WindowText, Qt::red);
    Label4->setGeometry(230, 24, 120, 30);

    auto *etched = new QFrame(this);
    etched->setFrameShape(QFrame::HLine);
    etched->setFrameShadow(QFrame::Sunken);
    etched->setGeometry(16, 64, w - 32, 2);

    Label3 =
        new QLabel(QStringLiteral("Dossiva 档案管理系统由 Dossiva 开发组用 C++ 和 Qt 编写，档案保存在加密的"
                                  "数据库文件中。需要本系统源代码的单位或个人，请与开发组联系，"
                                  "联系电话：010-5550 0172。"),
                   this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setColor(Label3, QPalette::WindowText, Qt::red);
    Label3->setGeometry(22, 76, w - 44, 92);
    // Without tracking, a label reports moves only while a button is held, and the underline would
    // not follow the pointer.
    Label3->setMouseTracking(true);
    Label3->installEventFilter(this);

    Label5 = new QLabel(webAddress(), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    setColor(Label5, QPalette::WindowText, Qt::blue);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setGeometry(22, 184, 220, 24);
    Label5->setMouseTracking(true);
    Label5->installEventFilter(this);
    setLinkUnderlined(true);

    picScan = new HoverButton(QStringLiteral("picScan"), QStringLiteral("_1"), this);
    picScan->setPicture(QStringLiteral(":/shell/about-close.svg"), QSize(28, 28));
    // Leaves 18 pixels to the right and 16 below: the picture's corner lands at 338, 192.
    picScan->move(w - 28 - 18, h - 28 - 16);
    picScan->setToolTip(QStringLiteral("关闭"));
    connect(picScan, &HoverButton::clicked, this, &frmAbout::picScan_Click);
}

// Runs on every mouse move, so an unchanged state returns before the font is set again. Label5
// must exist by then.
void frmAbout::setLinkUnderlined(bool underlined)
{
    if (Label5->font().underline() == underlined)
        return;
    QFont font = Label5->font();
    font.setUnderline(underlined);
    Label5->setFont(font);
}

void frmAbout::Label5_Click()
{
    if (!desktop().openUrl(webAddress()))
        MessageBox::show(QStringLiteral("浏览器没有正确安装或其它错误。"), QStringLiteral("登录错误"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
}

void frmAbout::picScan_Click()
{
    accept();
}

// Accepting, Escape and the title bar's close button all pass through here, so the position is
// stored whichever way the box is closed.
void frmAbout::done(int result)
{
    WindowPosition::store(this, PositionSection);
    QDialog::done(result);
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == Label5) {
            // Over the link it loses its underline; nothing further up may give it back.
            setLinkUnderlined(false);
            return true;
        }
        if (watched == this || watched == Label3)
            setLinkUnderlined(true);
    }
    if (watched == Label5 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The label still gets the release when the pointer was dragged off it after the press;
        // the rectangle test keeps that from counting as a click.
        if (mouse->button() == Qt::LeftButton && Label5->rect().contains(mouse->position().toPoint()))
            Label5_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::keyPressEvent(QKeyEvent *event)
{
    // Nothing in the box takes the focus: Enter stands for the closing picture.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out here; Ctrl+Enter and the like
    // still go to QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        picScan_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
