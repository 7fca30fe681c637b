/*
 * Shows one random line of a text file as a tip in an inner window. On construction the controls
 * are built, then the startup option is ticked and the file is decoded and split into m_tips, into
 * which m_currentTip points, counting from 1. One button draws another tip; the other closes the
 * window, which stores the position that the first show restores. Status bar hints and the click
 * on the readme link come through one event filter.
 */
#include "shell/frmTip.h"

#include "app/AppState.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "app/Places.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStringDecoder>
#include <QSvgWidget>

namespace {

const QString PositionSection = QStringLiteral("Tip");
const QString TipsFile = QStringLiteral("File.Kbr");

void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

// Seeded from the clock, so that two openings of the window do not repeat the same sequence of
// tips.
frmTip::frmTip(QWidget *parent) : QWidget(parent), m_random(quint32(QDateTime::currentMSecsSinceEpoch()))
{
    buildWindow();
    Form_Load();
}

void frmTip::buildWindow()
{
    setObjectName(QStringLiteral("frmTip"));
    setWindowTitle(QStringLiteral("日积月累"));
    setWindowIcon(QIcon(QStringLiteral(":/app/dossiva.svg")));
    setFixedSize(404, 236);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("picTip"));
    panel->setGeometry(8, 8, 298, 220);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAutoFillBackground(true);
    setColor(panel, QPalette::Window, Qt::white);

    auto *bulb = new QSvgWidget(QStringLiteral(":/shell/tip.svg"), panel);
    bulb->setGeometry(10, 10, 34, 34);

    auto *heading = new QLabel(QStringLiteral("您知道吗？"), panel);
    heading->setObjectName(QStringLiteral("Label1"));
    heading->setGeometry(52, 12, 236, 26);
    QFont headingFont = heading->font();
    headingFont.setPointSize(headingFont.pointSize() + 4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    setColor(heading, QPalette::WindowText, Qt::red);

    lblTipText = new QLabel(panel);
    lblTipText->setObjectName(QStringLiteral("lblTipText"));
    lblTipText->setGeometry(52, 44, 234, 130);
    // A tip is shown as written; a line that looks like markup is not interpreted.
    lblTipText->setTextFormat(Qt::PlainText);
    lblTipText->setWordWrap(true);
    lblTipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setColor(lblTipText, QPalette::WindowText, Qt::black);

    auto *line = new QFrame(panel);
    line->setGeometry(8, 182, 282, 1);
    line->setAutoFillBackground(true);
    setColor(line, QPalette::Window, Twips::color(0x000080FF));

    chkLoadTipsAtStartup = new QCheckBox(QStringLiteral("启动时显示(&S)"), panel);
    chkLoadTipsAtStartup->setObjectName(QStringLiteral("chkLoadTipsAtStartup"));
    chkLoadTipsAtStartup->setGeometry(10, 188, 160, 24);
    setColor(chkLoadTipsAtStartup, QPalette::WindowText, Qt::black);

    Label2 = new QLabel(QStringLiteral("View Readme"), panel);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(190, 188, 96, 24);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont linkFont = Label2->font();
    linkFont.setUnderline(true);
    Label2->setFont(linkFont);
    setColor(Label2, QPalette::WindowText, Twips::color(0x00008000));
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->setToolTip(QStringLiteral("单击打开 Readme"));

    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(314, 8, 82, 28);
    cmdOK->setDefault(true);
    cmdNextTip = new QPushButton(QStringLiteral("下一个(&N)"), this);
    cmdNextTip->setObjectName(QStringLiteral("cmdNextTip"));
    cmdNextTip->setGeometry(314, 44, 82, 28);

    // The buttons come first: the focus starts on the default one.
    setTabOrder(cmdOK, cmdNextTip);
    setTabOrder(cmdNextTip, chkLoadTipsAtStartup);
    cmdOK->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmTip::cmdOK_Click);
    connect(cmdNextTip, &QPushButton::clicked, this, &frmTip::cmdNextTip_Click);
    // Connected before Form_Load ticks the box, so that this change already reaches
    // chkLoadTipsAtStartup_Click and writes the setting.
    connect(chkLoadTipsAtStartup, &QCheckBox::toggled, this, &frmTip::chkLoadTipsAtStartup_Click);
    Label2->installEventFilter(this);

    hint(chkLoadTipsAtStartup, QStringLiteral("选定时,系统启动时加载,否则不加载"));
    hint(cmdNextTip, QStringLiteral("显示下一条帮助信息"));
    hint(cmdOK, QStringLiteral("保存设置并返回"));
    hint(Label2, QStringLiteral("单击打开系统的自述文件"));
    hint(lblTipText, QStringLiteral("帮助信息显示处"));
}

// Leaves the text on the control as a property, where eventFilter finds it. Mouse tracking is
// needed for moves with no button pressed.
void frmTip::hint(QWidget *control, const QString &text)
{
    control->setMouseTracking(true);
    control->setProperty("statusHint", text);
    control->installEventFilter(this);
}

void frmTip::Form_Load()
{
    // Every opening leaves the option on: the tick is a change like any other.
    chkLoadTipsAtStartup->setChecked(true);
    // A file that exists but is empty counts as loaded: the label then stays blank instead of
    // showing the missing-file text.
    if (!LoadTips(Places::programFiles() + QLatin1Char('/') + TipsFile))
        lblTipText->setText(missingFileText());
}

void frmTip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The steps below need the sub window, which may not be the parent yet while the constructor
    // runs. m_loaded is set before them, so a show event raised meanwhile returns here.
    if (m_loaded)
        return;
    m_loaded = true;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // A fixed dialog border: no minimise, no maximise, no resizing.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        sub->setOption(QMdiSubWindow::RubberBandResize, false);
        // The flags decide the frame, so the size is taken after them and then frozen.
        sub->adjustSize();
        sub->setFixedSize(sub->size());
        sub->show();
    }
    WindowPosition::load(this, PositionSection);
}

QString frmTip::missingFileText()
{
    return TipsFile + QStringLiteral(" 文件未找到？") + QStringLiteral("\n\n") +
           QStringLiteral("使用记事本，创建一个名为 ") + TipsFile +
           QStringLiteral(" 的文本文件，其中每行一个技巧。 ") +
           QStringLiteral("然后，放在应用程序所在目录下。");
}

// Tries a byte order mark first, then UTF-8, then GB18030. The order matters, because GB18030 can
// read UTF-8 bytes as other characters without an error. The bytes D6 D0, 中 in GB18030, are an
// error in UTF-8, where D0 cannot follow D6, so they get to the last step.
QString frmTip::decodeTips(const QByteArray &bytes)
{
    // A text editor saving "Unicode" writes UTF-16 and marks it so.
    const auto marked = QStringConverter::encodingForData(bytes);
    if (marked && *marked != QStringConverter::Utf8) {
        QStringDecoder wide(*marked);
        QString text = wide.decode(bytes);
        // The decoder lets half a character through; shown, it would be no character at all.
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A high surrogate followed by a low one is a whole character, and both are passed
            // over. D83D DE00 stays; in D83D 0041 the first becomes U+FFFD and the A is kept.
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (text.at(i).isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        return text;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // decode() does its work when the result is turned into a QString, so this has to come before
    // hasError() is asked.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    return gb18030.decode(bytes);
}

// Appends to m_tips and shows a tip at once. Returns false, with the list untouched, when the path
// is empty, is not a file or cannot be opened.
bool frmTip::LoadTips(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = decodeTips(file.readAll());

    // CR LF ends a line; a lone LF or CR is taken as one too. A last line without its end
    // is still a tip; a line end at the very end does not start one.
    qsizetype start = 0;
    // For "a", CR LF, CR LF, "b", the CR at 1 stores "a" and start becomes 3, the CR at 3 stores
    // an empty tip and start becomes 5, and "b" is added after the loop. A blank line is thus a
    // tip of its own.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        m_tips << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        m_tips << text.mid(start);

    ShowRandomTip();
    return true;
}

void frmTip::ShowRandomTip()
{
    // bounded(n) gives 0 to n - 1: with five tips, 0 to 4 is drawn and 1 to 5 stored. The same tip
    // can come up twice running.
    if (!m_tips.isEmpty())
        m_currentTip = int(m_random.bounded(quint32(m_tips.size()))) + 1;
    DisplayCurrentTip();
}

void frmTip::DisplayCurrentTip()
{
    // With no tips the label is left alone, so the missing-file text survives a press of the next
    // button.
    if (m_tips.isEmpty() || m_currentTip < 1)
        return;
    lblTipText->setText(m_tips.at(m_currentTip - 1));
}

void frmTip::cmdOK_Click()
{
    // The sub window passes the close on to its widget, so closeEvent stores the position either
    // way.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void frmTip::cmdNextTip_Click()
{
    ShowRandomTip();
}

void frmTip::chkLoadTipsAtStartup_Click()
{
    Settings::write(Settings::ShowTipsAtStartup,
                    chkLoadTipsAtStartup->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmTip::Label2_Click()
{
    // No separator is added here: AppFolder has to end in a slash.
    if (!desktop().openTextEditor(appState().AppFolder + QStringLiteral("Readme.txt")))
        MessageBox::show(QStringLiteral("Windows 的 Notepad 没有安装!"), QStringLiteral("错误"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
}

void frmTip::closeEvent(QCloseEvent *event)
{
    WindowPosition::store(this, PositionSection);
    event->accept();
}

// Qt gives a default button its Enter key only in a QDialog; this is a plain widget, so the key is
// handled here. With the focus on the check box, Enter presses OK.
void frmTip::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused button, else the default one.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        else
            cmdOK->click();
        return;
    case Qt::Key_Escape:
        cmdOK->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Hints are shown without consuming the event, so the control still sees it. A release on the link
// is consumed, and opens the readme if it is the left button and still within the label: dragging
// off before letting go cancels the click.
bool frmTip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        const QVariant text = watched->property("statusHint");
        if (text.isValid())
            ShowStatusHint(text.toString());
    }
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && Label2->rect().contains(mouse->position().toPoint()))
            Label2_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
