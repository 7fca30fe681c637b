/*
 * Leads from the login to the main window. The constructor lays out the labels and the timer, then
 * reads the company information into the shared application state and creates the main window
 * without showing it. The timer, a key press and a mouse release all end in close(), and
 * closeEvent is where the main window appears. A failed read is reported in a message box and does
 * not break this sequence.
 */
#include "shell/frmSplash.h"

#include "app/AppState.h"
#include "app/MessageBox.h"
#include "app/Register.h"
#include "app/Twips.h"
#include "app/Windows.h"
#include "data/DatabaseError.h"
#include "shell/frmMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QVersionNumber>

#include <stdexcept>

namespace {

// Stands alone on the licence label until the company name has been read, and stays so when the
// read fails.
const QString LicensePrefix = QStringLiteral("使用权属于：");

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

frmSplash::frmSplash(QWidget *parent) : QWidget(parent)
{
    // Form_Load needs the final window size and the version label, so the window is built first.
    buildWindow();
    Form_Load();
}

void frmSplash::buildWindow()
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Dossiva"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // A splash does not count as a window of its own by default; this one carries the
    // program from the login to the main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(Twips::toPixels(6000), Twips::toPixels(4620));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    lblProductName = new QLabel(QStringLiteral("Dossiva 档案管理系统"), this);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    QFont nameFont = lblProductName->font();
    nameFont.setPointSize(20);
    nameFont.setBold(true);
    lblProductName->setFont(nameFont);
    setTextColor(lblProductName, Qt::white);
    lblProductName->move(28, 150);
    lblProductName->adjustSize();

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    QFont versionFont = lblVersion->font();
    versionFont.setPointSize(11);
    lblVersion->setFont(versionFont);
    setTextColor(lblVersion, Twips::color(0x000080FF));
    lblVersion->move(30, 196);

    lblLicenseTo = new QLabel(LicensePrefix, this);
    lblLicenseTo->setObjectName(QStringLiteral("lblLicenseTo"));
    lblLicenseTo->setTextFormat(Qt::PlainText);
    setTextColor(lblLicenseTo, Twips::color(0x00E0E0E0));
    lblLicenseTo->setGeometry(30, height() - 44, width() - 60, 22);

    // A label lies over the window and gets the mouse moves first; without tracking of its own, no
    // move with the buttons up would reach mouseMoveEvent from there.
    for (QLabel *label : {lblProductName, lblVersion, lblLicenseTo})
        label->setMouseTracking(true);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setSingleShot(true);
    Timer2->setInterval(2000);
    connect(Timer2, &QTimer::timeout, this, &QWidget::close);
}

QString frmSplash::versionText()
{
    QVersionNumber version = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    // A version that does not begin with a number parses to null and gives way to the built-in
    // one. Missing parts count as 0: "2.1" is shown as 版本 2.1.0.
    if (version.isNull())
        version = QVersionNumber(DOSSIVA_VERSION_MAJOR, DOSSIVA_VERSION_MINOR, DOSSIVA_VERSION_PATCH);
    return QStringLiteral("版本 %1.%2.%3")
        .arg(version.majorVersion())
        .arg(version.minorVersion())
        .arg(version.microVersion());
}

void frmSplash::Form_Load()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2,
             area.top() + (area.height() - height()) / 2 - Twips::toPixels(600));
    }
    lblVersion->setText(versionText());
    lblVersion->adjustSize();

    // The company information is in place before the main window is constructed. When either step
    // throws, the label keeps the bare prefix.
    try {
        readCompanyInfo();
        appState().CompanyName = appState().CompanyInfo[0];
        m_main = new frmMain;
        lblLicenseTo->setText(LicensePrefix + appState().CompanyName);
    } catch (const DatabaseError &) {
        configurationFailed();
    } catch (const std::exception &) {
        configurationFailed();
    }
}

void frmSplash::configurationFailed()
{
    // What was read stays; the program carries on with the main window all the same.
    MessageBox::show(QStringLiteral("配置数据造破坏,不能配置完整的系统!"), QStringLiteral("警告!"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Critical);
    // Still null when the read threw, since Form_Load creates the window after it.
    if (!m_main)
        m_main = new frmMain;
    m_main->unsetCursor();
}

// Takes the first six columns by position, so the column order of Config matters, not the names. A
// null column leaves its entry as it was. With four columns, entries 0 to 3 are stored before i =
// 4 throws, and CompanyName is not set.
void frmSplash::readCompanyInfo()
{
    Database db = openRegister();
    Statement row = db.prepare(QStringLiteral(R"(SELECT * FROM "Config" ORDER BY rowid LIMIT 1)"));
    if (!row.next())
        throw std::runtime_error("Config holds no row");
    for (int i = 0; i < 6; ++i) {
        if (i >= row.columnCount())
            throw std::runtime_error("Config lacks a column");
        if (!row.isNull(i))
            appState().CompanyInfo[std::size_t(i)] = row.text(i);
    }
}

bool frmSplash::event(QEvent *event)
{
    // Starting a running timer begins its interval anew, so the first activation restarts a
    // countdown begun in showEvent. m_activated keeps later activations from prolonging it.
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        Timer2->start();
    }
    return QWidget::event(event);
}

void frmSplash::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A desktop that never activates the splash must not keep it up for ever.
    if (!Timer2->isActive())
        Timer2->start();
    activateWindow();
    raise();
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The black ground remains when the picture cannot be loaded, so the light labels can still be
    // read.
    painter.fillRect(rect(), Qt::black);
    QSvgRenderer picture(QStringLiteral(":/shell/splash.svg"));
    if (picture.isValid())
        picture.render(&painter, QRectF(rect()));
}

void frmSplash::keyPressEvent(QKeyEvent *)
{
    close();
}

void frmSplash::mouseReleaseEvent(QMouseEvent *)
{
    close();
}

void frmSplash::mouseMoveEvent(QMouseEvent *)
{
    ShowStatusHint(QStringLiteral("按任意键继续..."));
}

void frmSplash::closeEvent(QCloseEvent *event)
{
    // A key or a click can close the window while the timer still runs; stopped, it does not call
    // close() a second time.
    Timer2->stop();
    // Shown before the splash is gone, so that the program never runs out of windows.
    if (m_main) {
        m_main->show();
        m_main->activateWindow();
        m_main->raise();
    }
    event->accept();
}
