/*
 * Drives a scan as a chain of steps between the GUI thread and a worker: the menu starts the
 * device listing, its result picks a device, the scan runs, and its result is shown or reported.
 * m_scanning keeps a second scan, an open or a save from starting meanwhile. m_stop is the one
 * flag the worker reads, while m_closing makes the GUI side drop results that arrive after
 * closing. Opening and saving files happen directly in the GUI thread, and the application state
 * learns a path only after success.
 */
#include "scan/frmScan.h"

#include "app/AppState.h"
#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "app/PictureLoader.h"
#include "app/Places.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "scan/DeviceChooser.h"

#include <QAction>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

const QString PositionSection = QStringLiteral("ScanForm");
const QString OpenFilter = QStringLiteral(
    "图像文件 (*.bmp *.dib *.rle *.jpg *.jpeg *.gif *.ico *.wmf *.emf *.png *.tif *.tiff);;所有文件 (*)");
// "压缩图片(*.bmp)|*.bmp|" in the dialog's own syntax.
const QString SaveFilter = QStringLiteral("压缩图片(*.bmp) (*.bmp)");

QString fileFolder()
{
    return Places::fileFolder();
}

// The target of a save: the chosen name, with ".bmp" added unless it holds it anywhere.
QString bmpTarget(const QString &chosen)
{
    // "page" becomes "page.bmp" and "page.png" becomes "page.png.bmp", while "page.BMP" stays as
    // it is.
    return chosen.contains(QLatin1String(".bmp"), Qt::CaseInsensitive) ? chosen
                                                                       : chosen + QStringLiteral(".bmp");
}

// A plain 24-bit BMP, written whole or not at all: transparency goes onto white, and a
// failed write leaves an existing file as it was.
bool writeBmp(const QImage &image, const QString &target)
{
    if (image.isNull())
        return false;
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage has undefined contents, so the white must be there before anything is drawn
    // over it.
    flat.fill(Qt::white);
    {
        // The block ends the painter before the image is written.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    // Data goes to a temporary file that replaces the target only in commit(), whose result
    // therefore decides whether the save worked.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "bmp");
    if (!writer.write(flat)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

frmScan::frmScan(QWidget *parent, std::unique_ptr<Scanner> scanner)
    : QDialog(parent), m_scanner(std::move(scanner))
{
    buildWindow();
    // The watchers live as long as the window and are used again for each scan, so they are
    // connected once. Their signals arrive in the GUI thread, where the handlers may touch
    // widgets.
    connect(&m_listing, &QFutureWatcherBase::finished, this, &frmScan::devicesListed);
    connect(&m_scan, &QFutureWatcherBase::finished, this, &frmScan::scanFinished);
    WindowPosition::load(this, PositionSection);
}

frmScan::~frmScan()
{
    // Also covers a window destroyed without going through done(): the worker holds plain pointers
    // to m_scanner and m_stop, so it must end before the members do.
    stopWorkers();
}

void frmScan::buildWindow()
{
    setObjectName(QStringLiteral("frmScan"));
    setWindowTitle(QStringLiteral("进行扫描档案入库 ：-) Scan Files To Cabinet"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Twips::color(0x00C0C0C0));
    setPalette(palette);

    auto *menuBar = new QMenuBar(this);
    MnuFile = menuBar->addMenu(QStringLiteral("扫描操作(&F)"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    auto item = [this](const char *name, const QString &caption, QKeyCombination key,
                       void (frmScan::*handler)()) {
        QAction *action = MnuFile->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(key));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    MnuScan =
        item("MnuScan", QStringLiteral("扫描文件(&C) ..."), Qt::CTRL | Qt::Key_C, &frmScan::MnuScan_Click);
    MnuFile->addSeparator();
    MnuOpen =
        item("MnuOpen", QStringLiteral("打开文件(&O) ..."), Qt::CTRL | Qt::Key_O, &frmScan::MnuOpen_Click);
    MnuSave =
        item("MnuSave", QStringLiteral("保存文件(&S) ..."), Qt::CTRL | Qt::Key_S, &frmScan::MnuSave_Click);
    MnuFile->addSeparator();
    MnuExit = item("MnuExit", QStringLiteral("关闭窗口(&X)"), Qt::CTRL | Qt::Key_X, &frmScan::MnuExit_Click);

    m_picture = new QLabel;
    m_picture->setObjectName(QStringLiteral("picture"));
    ImgEdit1 = new QScrollArea(this);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    // The scroll area takes ownership of the label, which was made without a parent.
    ImgEdit1->setWidget(m_picture);
    ImgEdit1->setAlignment(Qt::AlignCenter);
    ImgEdit1->setBackgroundRole(QPalette::Dark);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgScan"));
    m_progress->setFormat(QStringLiteral("正在扫描 %p%"));
    m_progress->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(ImgEdit1, 1);
    layout->addWidget(m_progress);
    // 9600 x 7200 twips: a page is scrolled rather than the window stretched.
    setFixedSize(Twips::toPixels(9600), Twips::toPixels(7200));
}

void frmScan::MnuScan_Click()
{
    if (m_scanning || m_closing)
        return;
    m_scanning = true;
    // Cleared before the worker starts, or the new scan would see an old stop.
    m_stop = false;
    // Disabling the actions turns off their shortcuts too. endScan() is the counterpart and must
    // be reached on each path that leaves the window open.
    MnuScan->setEnabled(false);
    MnuOpen->setEnabled(false);
    MnuSave->setEnabled(false);
    m_progress->setRange(0, 0); // busy until the device tells the size of the page
    m_progress->show();
    // The worker gets only the scanner and the stop flag, not the window, so it cannot touch
    // widgets by mistake. Both outlive it because stopWorkers() waits.
    Scanner *scanner = m_scanner.get();
    const std::atomic<bool> *stop = &m_stop;
    m_listing.setFuture(QtConcurrent::run([scanner, stop] { return scanner->devices(*stop); }));
}

void frmScan::devicesListed()
{
    // The finished signal can still be waiting in the event queue when the window closes.
    if (m_closing)
        return;
    const std::vector<Scanner::Device> devices = m_listing.result();
    if (devices.empty()) {
        // The menu is restored before the message box, and scanEnded() follows once the box is
        // dismissed.
        endScan();
        MessageBox::show(QStringLiteral("扫描设备没有找到，请重新安装！"),
                         QStringLiteral("没有寻找到扫描设备"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical, this);
        Q_EMIT scanEnded();
        return;
    }
    QString device = devices.front().name;
    // A single device is used without asking.
    if (devices.size() > 1) {
        DeviceChooser chooser(devices, this);
        // exec() runs its own event loop, so the window may have begun closing meanwhile;
        // m_closing is therefore looked at again. m_scanning stays true while the user chooses.
        if (chooser.exec() != QDialog::Accepted || m_closing || chooser.chosen().isEmpty()) {
            endScan();
            Q_EMIT scanEnded();
            return;
        }
        device = chooser.chosen();
    }
    startScan(device);
}

void frmScan::startScan(const QString &device)
{
    Scanner *scanner = m_scanner.get();
    QProgressBar *bar = m_progress;
    // Called on the scanning thread, so the update is queued to the thread of the bar. With the
    // bar as context, an update still waiting when the bar is destroyed is dropped. The first
    // percentage also turns the busy display into a 0 to 100 scale.
    auto progress = [bar](int percent) {
        QMetaObject::invokeMethod(
            bar,
            [bar, percent] {
                bar->setRange(0, 100);
                bar->setValue(percent);
            },
            Qt::QueuedConnection);
    };
    const std::atomic<bool> *stop = &m_stop;
    m_scan.setFuture(QtConcurrent::run(
        [scanner, device, progress, stop] { return scanner->scan(device, progress, *stop); }));
}

void frmScan::scanFinished()
{
    if (m_closing)
        return;
    const Scanner::Result result = m_scan.result();
    endScan();
    switch (result.outcome) {
    case Scanner::Outcome::Scanned:
        showImage(result.image);
        break;
    // A cancelled scan ends without a message and leaves the earlier picture in the view.
    case Scanner::Outcome::Cancelled:
        break;
    case Scanner::Outcome::NoDevice:
        MessageBox::show(QStringLiteral("扫描设备没有找到，请重新安装！"),
                         QStringLiteral("没有寻找到扫描设备"), MessageBox::Buttons::Ok,
                         MessageBox::Icon::Critical, this);
        break;
    case Scanner::Outcome::Failed:
        qWarning("scan failed: %s", qPrintable(result.detail));
        MessageBox::show(QStringLiteral("系统未知错误，不能继续！"), QStringLiteral("未知错误"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        break;
    }
    // Sent last for each outcome, after any message box is dismissed; a closing window returns
    // above and does not send it.
    Q_EMIT scanEnded();
}

void frmScan::endScan()
{
    m_scanning = false;
    m_progress->hide();
    MnuScan->setEnabled(true);
    MnuOpen->setEnabled(true);
    MnuSave->setEnabled(true);
}

void frmScan::stopWorkers()
{
    // The flag must be set before the waits, or they would last until the hardware is done by
    // itself. Waiting on a watcher that was never given work returns at once.
    m_stop = true;
    m_listing.waitForFinished();
    m_scan.waitForFinished();
}

void frmScan::showImage(const QImage &image)
{
    m_image = image;
    m_picture->setPixmap(QPixmap::fromImage(image));
    // The scroll area does not resize its widget here, so the label must take the size of the new
    // picture itself for the scroll bars to fit.
    m_picture->adjustSize();
}

void frmScan::MnuOpen_Click()
{
    // The slot is public and can be called without the menu, so the disabled action alone is not
    // enough.
    if (m_scanning)
        return;
    const QString chosen =
        desktop().openFileName(this, QStringLiteral("打开已经存在的图像文件"), fileFolder(), OpenFilter);
    if (chosen.isEmpty())
        return; // cancelled
    // A folder or a missing file gives a null image and so the same message as an unreadable
    // picture. The current view and path then stay as they were.
    const QImage image = QFileInfo(chosen).isFile() ? PictureLoader::load(chosen) : QImage();
    if (image.isNull()) {
        MessageBox::show(QStringLiteral("非法操作，不能继续操作！"), QStringLiteral("不能打开"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Question, this);
        return;
    }
    showImage(image);
    appState().ScannedFilePath = chosen;
}

void frmScan::MnuSave_Click()
{
    if (m_scanning)
        return;
    const QString chosen =
        desktop().saveFileName(this, QStringLiteral("保存图像文件"), fileFolder(), SaveFilter);
    if (chosen.isEmpty())
        return; // cancelled
    const QString target = bmpTarget(chosen);
    // The target can differ from the name the dialog returned, when ".bmp" was added. A false
    // answer ends the save before anything is written.
    if (!mayReplaceAddedName(this, QStringLiteral("保存图像文件"), chosen, target))
        return;
    // With an empty view m_image is null, so the save ends in this message too.
    if (!writeBmp(m_image, target)) {
        MessageBox::show(QStringLiteral("非法操作，不能继续操作！    "), QStringLiteral("不能保存"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Question, this);
        return;
    }
    appState().ScannedFilePath = target;
}

void frmScan::MnuExit_Click()
{
    close();
}

// The menu's close item and the close box both arrive here through QDialog's reject(). m_closing
// is set before the wait so that late results are ignored, and it is not reset: this window starts
// no further scan.
void frmScan::done(int result)
{
    // A scan still running is stopped; its page is not wanted any more.
    m_closing = true;
    stopWorkers();
    WindowPosition::store(this, PositionSection);
    QDialog::done(result);
}

void frmScan::keyPressEvent(QKeyEvent *event)
{
    // Only the menu's close item and the close box end the window, not Esc.
    if (event->key() == Qt::Key_Escape) {
        // Passed on, Esc would make QDialog reject and close the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
