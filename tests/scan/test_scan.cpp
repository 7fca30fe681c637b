/*
 * Runs the scan window against SANE's test scanner and against shell scripts that play the
 * scanning helper, then checks the picture, the messages and the path left in ScannedFilePath.
 * SaneConfig points SANE_CONFIG_DIR at a configuration folder before a scan starts, because the
 * helper process inherits that variable. ScriptedDesktop supplies file names to the dialogs and
 * ScriptedMessages the expected boxes, so both have to be filled before the menu action that needs
 * them. scan() waits for scanEnded, and init() restores configuration, state and settings before
 * every test and data row.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "scan/DeviceChooser.h"
#include "scan/frmScan.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>
#include <functional>

using Answer = MessageBox::Answer;
using Icon = MessageBox::Icon;

namespace {

const QString FixtureFolder = QStringLiteral(DOSSIVA_TEST_FIXTURES "/sane");

// The test scanner's page: 80 x 100 mm at 150 dpi.
const QSize PageSize(472, 590);

using Changes = QList<QPair<QString, QString>>;

// SANE_CONFIG_DIR for the scanning helper: the fixture folder or a variant of it.
class SaneConfig {
public:
    SaneConfig() { use(FixtureFolder); }

    // The fixture with some test.conf lines changed, or an empty folder.
    QString variant(const QString &name, const Changes &changes, bool empty = false)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        // With no dll.conf in the folder SANE loads no backend and lists no scanner.
        if (empty)
            return folder;
        // QFile::copy() refuses to overwrite, so a copy from an earlier call with the same name
        // goes first.
        QFile::remove(folder + QStringLiteral("/dll.conf"));
        QFile::copy(FixtureFolder + QStringLiteral("/dll.conf"), folder + QStringLiteral("/dll.conf"));
        QFile in(FixtureFolder + QStringLiteral("/test.conf"));
        in.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        for (const auto &[key, value] : changes) {
            for (QString &line : lines) {
                // The blank after the key keeps read-limit from also changing the read-limit-size
                // line. A key that starts no line changes nothing.
                if (line.startsWith(key + QLatin1Char(' ')))
                    line = key + QLatin1Char(' ') + value;
            }
        }
        QFile out(folder + QStringLiteral("/test.conf"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(lines.join(QLatin1Char('\n')).toUtf8());
        // On return the QFile destructor flushes and closes the file, so the helper process reads
        // it complete.
        return folder;
    }

    // No trailing colon: the system's configuration stays out.
    void use(const QString &folder) { qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder)); }

private:
    QTemporaryDir m_dir;
};

// Runs MnuScan to its end on a shown window.
void scan(frmScan &window)
{
    // The spy has to exist before the click, or an end signalled early would go unseen.
    QSignalSpy ended(&window, &frmScan::scanEnded);
    window.MnuScan_Click();
    QVERIFY(window.isScanning());
    // wait() looks for a further signal, so it is skipped if the scan ended before it was reached;
    // otherwise it would run into its two-minute limit.
    QVERIFY(ended.count() == 1 || ended.wait(120000));
    QVERIFY(!window.isScanning());
}

// Acts on the first visible T under `parent` once it shows (a modal list opened later).
template <typename T> void whenShown(QWidget *parent, std::function<void(T *)> action)
{
    // Polling is needed because a modal list blocks the caller; its own event loop keeps the timer
    // firing. As a child of parent the timer cannot outlive it.
    auto *timer = new QTimer(parent);
    QObject::connect(timer, &QTimer::timeout, parent, [timer, parent, action] {
        T *dialog = parent->findChild<T *>();
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the action, which could otherwise be run again from a nested event loop.
        // The timer is still emitting here, so it is deleted later rather than at once.
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start(10);
}

// Gives a null image if the scroll area holds no label or the label no pixmap, so callers can
// compare sizes without a check of their own.
QImage shownPicture(frmScan &window)
{
    auto *label = qobject_cast<QLabel *>(window.ImgEdit1->widget());
    return label ? label->pixmap().toImage() : QImage();
}

// The largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both are brought to 8 bits a channel, so a 16-bit reference can be compared too. The sizes
    // have to be checked beforehand, since b is read at a's coordinates.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            largest = std::max(
                {largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A stand-in for the scanning helper: a shell script doing `list` for --list and `scan` for
// --scan; each run writes "ARGUMENT PID" into `state` first.
QString fakeHelper(const QTemporaryDir &dir, const QByteArray &list, const QByteArray &scan)
{
    // $$ is the shell's process number, and exec in a script part keeps it for the program that
    // takes over, so the state file names the process to look for. The *) branch takes every
    // argument other than --list.
    const QString path = dir.filePath(QStringLiteral("helper"));
    writeFile(path, "#!/bin/sh\necho \"$1 $$\" > '" +
                        QFile::encodeName(dir.filePath(QStringLiteral("state"))) +
                        "'\ncase \"$1\" in\n--list) " + list + " ;;\n*) " + scan + " ;;\nesac\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// What the fake helper last wrote into its state file: the argument, and its process.
QPair<QString, pid_t> helperState(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("state")));
    // No state file yet means no helper has run: the pair is empty and 0. value() gives the same
    // for a file caught before its text was written.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = file.readAll().trimmed().split(' ');
    return {QString::fromUtf8(words.value(0)), pid_t(words.value(1).toInt())};
}

long peakMemoryKiB()
{
    // ru_maxrss is the highest resident size so far, in KiB on Linux, and never falls. It covers
    // this process and not its helpers, so a difference shows what the window itself held.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool running(pid_t pid)
{
    // Signal 0 sends nothing and just looks the process up. 0 or a negative number would address a
    // process group, hence the first check. A process that has ended but was not waited for still
    // counts as running.
    return pid > 0 && ::kill(pid, 0) == 0;
}

// One line of the list answer: device name, tab, description. With a single device no list is
// offered and the scan goes straight on.
const QByteArray OneDevice = "printf 'fake:0\\tFake scanner\\n'";

QImage testPicture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 230));
    return image;
}

} // namespace

class ScanTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SaneConfig> m_sane;
    QTemporaryDir m_files;

private Q_SLOTS:
    void initTestCase()
    {
        m_sane = std::make_unique<SaneConfig>();
        // Windows built without a scanner of their own get one from this function;
        // cleanupTestCase() takes it away again.
        setDefaultScanner(
            [] { return makeHelperScanner(QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva-scan")); });
        QVERIFY(testPicture().save(m_files.filePath(QStringLiteral("page.png"))));
    }

    void cleanupTestCase() { setDefaultScanner({}); }

    void init()
    {
        m_sane->use(FixtureFolder);
        AppState::reset();
        clearSettings();
    }

    void windowCaptionMenuAndPosition()
    {
        // Stored positions hold 15 units a pixel: 1500 becomes 100 and 750 becomes 50. They are
        // written before the window is built, since it is already placed before it is shown.
        Settings::write(Settings::executableApp(), QStringLiteral("ScanForm"), Settings::PositionLeft,
                        QStringLiteral("1500"));
        Settings::write(Settings::executableApp(), QStringLiteral("ScanForm"), Settings::PositionTop,
                        QStringLiteral("750"));
        frmScan window;
        QCOMPARE(window.windowTitle(), QStringLiteral("进行扫描档案入库 ：-) Scan Files To Cabinet"));
        QCOMPARE(window.MnuFile->title(), QStringLiteral("扫描操作(&F)"));
        QStringList items;
        for (const QAction *action : window.MnuFile->actions()) {
            // Separators become a dash and the rest name, text and shortcut, so one comparison
            // covers contents and order. PortableText keeps the shortcut from following the
            // platform or language.
            items << (action->isSeparator()
                          ? QStringLiteral("-")
                          : action->objectName() + QLatin1Char(' ') + action->text() + QLatin1Char(' ') +
                                action->shortcut().toString(QKeySequence::PortableText));
        }
        QCOMPARE(items, (QStringList{QStringLiteral("MnuScan 扫描文件(&C) ... Ctrl+C"), QStringLiteral("-"),
                                     QStringLiteral("MnuOpen 打开文件(&O) ... Ctrl+O"),
                                     QStringLiteral("MnuSave 保存文件(&S) ... Ctrl+S"), QStringLiteral("-"),
                                     QStringLiteral("MnuExit 关闭窗口(&X) Ctrl+X")}));
        QCOMPARE(window.pos(), QPoint(100, 50));
        QVERIFY(window.image().isNull());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(200, 80);
        QTest::keyClick(&window, Qt::Key_Escape); // only the menu and the close box end it
        QVERIFY(window.isVisible());
        window.MnuExit_Click();
        QVERIFY(!window.isVisible());
        // Compared with the frame's actual place and not with 200, as a window manager may put the
        // window elsewhere.
        QCOMPARE(
            Settings::read(Settings::executableApp(), QStringLiteral("ScanForm"), Settings::PositionLeft),
            QString::number(window.frameGeometry().left() * 15));
        QCOMPARE(Settings::read(Settings::executableApp(), QStringLiteral("ScanForm"), Settings::PositionTop),
                 QString::number(window.frameGeometry().top() * 15));
    }

    // Each variant of the test scanner against scanimage reading the same configuration.
    void scanShowsThePageTheDeviceSent_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("format");
        // The fixture's page follows from its size: 80 / 25.4 * 150 is 472.4 and 100 / 25.4 * 150
        // is 590.6, both cut to whole pixels.
        QTest::newRow("colour in one pass") << Changes{} << PageSize << "pnm";
        QTest::newRow("three passes") << Changes{{"three-pass", "true"}} << PageSize << "pnm";
        QTest::newRow("16 bits a sample") << Changes{{"depth", "16"}} << PageSize << "png";
        // Seven pixels of each line are padding that must not be shown: 472 - 7 = 465.
        QTest::newRow("lines padded") << Changes{{"ppl-loss", "7"}} << QSize(465, 590) << "png";
        // A line of 472 colour pixels with 8 bits a sample takes 1416 bytes, so a read of at most
        // 997 bytes can end inside a line or a pixel.
        QTest::newRow("small reads") << Changes{{"read-limit", "true"}, {"read-limit-size", "997"}}
                                     << PageSize << "pnm";
        QTest::newRow("height unknown beforehand")
            << Changes{{"hand-scanner", "true"}} << QSize(649, 1003) << "pnm";
    }

    void scanShowsThePageTheDeviceSent()
    {
        QFETCH(Changes, changes);
        QFETCH(QSize, size);
        QFETCH(QString, format);
        m_sane->use(m_sane->variant(
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')),
            changes));
        ScriptedMessages msgs;
        frmScan window;
        window.show();

        // scan() is not used here, because the window has to be looked at while it is still
        // scanning.
        QSignalSpy ended(&window, &frmScan::scanEnded);
        window.MnuScan_Click();
        // The page is read on a worker thread: the window goes on and shows that it scans.
        QVERIFY(window.isScanning());
        QVERIFY(window.findChild<QProgressBar *>(QStringLiteral("prgScan"))->isVisible());
        QVERIFY(!window.MnuScan->isEnabled() && !window.MnuOpen->isEnabled() && !window.MnuSave->isEnabled());
        QVERIFY(window.MnuExit->isEnabled());
        QVERIFY(ended.wait(120000));
        QVERIFY(!window.findChild<QProgressBar *>(QStringLiteral("prgScan"))->isVisible());
        QVERIFY(window.MnuScan->isEnabled() && window.MnuSave->isEnabled());

        QCOMPARE(window.image().size(), size);
        QCOMPARE(shownPicture(window).size(), size);
        QVERIFY(appState().ScannedFilePath.isEmpty()); // scanning alone hands nothing back

        const QString reference = m_files.filePath(QStringLiteral("reference.") + format);
        QProcess scanimage;
        // scanimage inherits SANE_CONFIG_DIR from this process and so reads the same variant. Mode
        // and resolution are fixed here and have to match what the window asks of its scanner.
        scanimage.start(QStringLiteral("scanimage"),
                        {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--mode"),
                         QStringLiteral("Color"), QStringLiteral("--resolution"), QStringLiteral("150"),
                         QStringLiteral("--format=") + format, QStringLiteral("-o"), reference});
        QVERIFY(scanimage.waitForFinished(120000));
        QCOMPARE(scanimage.exitCode(), 0);
        const QImage expected(reference);
        QCOMPARE(expected.size(), size);
        // Reducing 16 bits to 8 can differ by one step: 0x12FF becomes 0x12 when cut and 0x13 when
        // rounded.
        QVERIFY(largestDifference(window.image(), expected) <= 1);
    }

    void scanFailuresLeaveTheView_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<bool>("emptyConfig");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        const QString unknown = QStringLiteral("系统未知错误，不能继续！");
        QTest::newRow("no scanner configured")
            << Changes{} << true << QStringLiteral("扫描设备没有找到，请重新安装！")
            << QStringLiteral("没有寻找到扫描设备");
        QTest::newRow("I/O error") << Changes{{"read-status-code", "\"SANE_STATUS_IO_ERROR\""}} << false
                                   << unknown << QStringLiteral("未知错误");
        QTest::newRow("jammed") << Changes{{"read-status-code", "\"SANE_STATUS_JAMMED\""}} << false << unknown
                                << QStringLiteral("未知错误");
        QTest::newRow("device busy") << Changes{{"read-status-code", "\"SANE_STATUS_DEVICE_BUSY\""}} << false
                                     << unknown << QStringLiteral("未知错误");
        // A cancel reported by the device is an error to the user, unlike a list of scanners
        // closed by hand, which ends the scan without a message.
        QTest::newRow("cancelled by the device") << Changes{{"read-status-code", "\"SANE_STATUS_CANCELLED\""}}
                                                 << false << unknown << QStringLiteral("未知错误");
        QTest::newRow("feeder empty") << Changes{{"read-status-code", "\"SANE_STATUS_NO_DOCS\""}} << false
                                      << unknown << QStringLiteral("未知错误");
    }

    void scanFailuresLeaveTheView()
    {
        QFETCH(Changes, changes);
        QFETCH(bool, emptyConfig);
        QFETCH(QString, text);
        QFETCH(QString, title);
        m_sane->use(
            m_sane->variant(QStringLiteral("failure") + QString::number(qHash(QTest::currentDataTag())),
                            changes, emptyConfig));
        ScriptedDesktop desk;
        // A picture is opened first, so that there is something a failed scan could wrongly
        // replace. The name must be queued before MnuOpen_Click() asks for it.
        desk.fileNames << m_files.filePath(QStringLiteral("page.png"));
        ScriptedMessages msgs;
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, text);
            QCOMPARE(m.title, title);
            QCOMPARE(m.icon, Icon::Critical);
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
        });
        frmScan window;
        window.show();
        window.MnuOpen_Click();
        const QImage before = window.image();
        QVERIFY(!before.isNull());

        scan(window);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(window.image(), before);
        QCOMPARE(shownPicture(window).size(), before.size());
        QCOMPARE(appState().ScannedFilePath, m_files.filePath(QStringLiteral("page.png")));
        QVERIFY(window.MnuScan->isEnabled());
    }

    void aMissingHelperMeansNoScanner()
    {
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("扫描设备没有找到，请重新安装！"));
        // The program cannot be started at all, and the window has to report this like an empty
        // list of scanners.
        frmScan window(nullptr, makeHelperScanner(m_files.filePath(QStringLiteral("no-such-helper"))));
        window.show();
        scan(window);
        QVERIFY(msgs.allAnswered());
        QVERIFY(window.image().isNull());
    }

    void severalScannersAreOfferedInAList_data()
    {
        QTest::addColumn<int>("row"); // -1: the list is cancelled
        QTest::addColumn<bool>("scanned");
        QTest::newRow("first") << 0 << true;
        QTest::newRow("second") << 1 << true;
        QTest::newRow("cancelled") << -1 << false;
    }

    void severalScannersAreOfferedInAList()
    {
        QFETCH(int, row);
        QFETCH(bool, scanned);
        m_sane->use(m_sane->variant(QStringLiteral("two"), {{"number_of_devices", "2"}}));
        ScriptedMessages msgs;
        frmScan window;
        window.show();
        QStringList offered;
        QString chosen;
        // Has to be set up before scan(), which does not return while the list is open. The
        // captured locals stay valid because the list is over before this function ends.
        whenShown<DeviceChooser>(&window, [&](DeviceChooser *chooser) {
            for (int i = 0; i < chooser->lstDevices->count(); ++i)
                offered << chooser->lstDevices->item(i)->data(Qt::UserRole).toString();
            if (row < 0) {
                chooser->reject();
                return;
            }
            chooser->lstDevices->setCurrentRow(row);
            chosen = chooser->chosen();
            chooser->accept();
        });
        scan(window);
        QCOMPARE(offered, (QStringList{QStringLiteral("test:0"), QStringLiteral("test:1")}));
        if (row >= 0)
            QCOMPARE(chosen, offered.at(row));
        // After a cancelled list the image is null, and a null QImage has the size 0 x 0.
        QCOMPARE(window.image().size(), scanned ? PageSize : QSize(0, 0));
    }

    // A device is scanned under the name it is listed with, whatever that name holds.
    void devicesWithOddNames_data()
    {
        QTest::addColumn<QString>("name");
        // A tab also separates name and description in the helper's list, so a name holding one
        // must not be cut there.
        QTest::newRow("a tab") << QStringLiteral("Office\tscanner");
        QTest::newRow("shell characters") << QStringLiteral("a; $(touch x) `y` 'q' \\ %41 | &");
        // Passed on as a plain argument, this name could be taken for the helper's own --list
        // option.
        QTest::newRow("like an option") << QStringLiteral("--list");
        QTest::newRow("Chinese") << QStringLiteral("档案室扫描仪");
    }

    void devicesWithOddNames()
    {
        QFETCH(QString, name);
        // The hash gives a plain folder name, since the device names hold signs that do not belong
        // in a path. No changes are passed, so the variant is a copy of the fixture.
        const QString folder = m_sane->variant(QStringLiteral("alias") + QString::number(qHash(name)), {});
        // The alias makes SANE list test:0 under the odd name; the quotes let that name hold
        // blanks.
        writeFile(folder + QStringLiteral("/dll.aliases"), "alias \"" + name.toUtf8() + "\" test:0\n");
        m_sane->use(folder);
        ScriptedMessages msgs; // no message at all
        frmScan window;
        window.show();
        scan(window);
        QCOMPARE(window.image().size(), PageSize);
    }

    void closingDuringAScanStopsIt()
    {
        ScriptedMessages msgs; // no message at all
        frmScan window;
        window.show();
        window.MnuScan_Click();
        QVERIFY(window.isScanning());
        window.MnuExit_Click();
        QVERIFY(!window.isVisible());
        // Gives events queued by the worker thread a chance to arrive; a late page must not be
        // shown any more.
        QTest::qWait(0);
        QVERIFY(window.image().isNull());
        QVERIFY(appState().ScannedFilePath.isEmpty());
    }

    // Whatever the helper does, the window says what went wrong, holds no more than a page,
    // and leaves no helper behind.
    void misbehavingHelpers_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("scan");
        QTest::addColumn<QString>("text");
        const QString none = QStringLiteral("扫描设备没有找到，请重新安装！");
        const QString unknown = QStringLiteral("系统未知错误，不能继续！");
        // $$ is the script itself, so it dies by a signal without an answer. The scan part stays
        // empty, as a failed listing never gets that far.
        QTest::newRow("crashes while listing") << QByteArray("kill -SEGV $$") << QByteArray() << none;
        QTest::newRow("lists without end") << QByteArray("exec cat /dev/zero") << QByteArray() << none;
        QTest::newRow("crashes before the page") << OneDevice << QByteArray("kill -SEGV $$") << unknown;
        QTest::newRow("killed half-way through the page")
            << OneDevice << QByteArray("printf 'scanned 10 10\\n'; head -c 100 /dev/zero; kill -KILL $$")
            << unknown;
        QTest::newRow("ends without a word") << OneDevice << QByteArray("exit 0") << unknown;
        QTest::newRow("an answer of its own") << OneDevice << QByteArray("echo hello") << unknown;
        QTest::newRow("a page of no size") << OneDevice << QByteArray("echo 'scanned 0 10'") << unknown;
        QTest::newRow("garbage without end") << OneDevice << QByteArray("exec cat /dev/zero") << unknown;
        // Ten thousand million pixels are announced; the size has to be refused before memory is
        // set aside for it.
        QTest::newRow("a page too large to hold")
            << OneDevice << QByteArray("printf 'scanned 100000 100000\\n'; exec cat /dev/zero") << unknown;
        // The answer is complete but the process goes on, so waiting for its output to end would
        // never finish.
        QTest::newRow("answers, then writes without end")
            << OneDevice << QByteArray("echo 'failed out of paper'; exec cat /dev/zero") << unknown;
    }

    void misbehavingHelpers()
    {
        QFETCH(QByteArray, list);
        // This local hides the function scan(), which is why it is called as ::scan below.
        QFETCH(QByteArray, scan);
        QFETCH(QString, text);
        QTemporaryDir dir;
        ScriptedMessages msgs;
        msgs.expect(text);
        frmScan window(nullptr, makeHelperScanner(fakeHelper(dir, list, scan)));
        window.show();
        const long peakBefore = peakMemoryKiB();
        ::scan(window);
        // The limit is 256 MiB, counted in KiB. Reading endless output into memory would soon pass
        // it.
        QVERIFY(peakMemoryKiB() - peakBefore < 256 * 1024);
        QVERIFY(msgs.allAnswered());
        QVERIFY(window.image().isNull());
        QVERIFY(window.MnuScan->isEnabled());
        // The state file names the last helper started: the listing one if that failed, otherwise
        // the scanning one. It must be gone and waited for as soon as the scan has ended.
        QVERIFY(!running(helperState(dir).second));
    }

    // A helper that never answers is ended when the window closes.
    void closingEndsAHangingHelper_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("stage");
        QTest::newRow("listing") << QByteArray("exec sleep 600") << QStringLiteral("--list");
        QTest::newRow("scanning") << OneDevice << QStringLiteral("--scan");
    }

    void closingEndsAHangingHelper()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, stage);
        QTemporaryDir dir;
        ScriptedMessages msgs; // no message at all
        // In the first row the listing hangs and --scan is never reached; in the second the list
        // is answered and the scan hangs.
        frmScan window(nullptr, makeHelperScanner(fakeHelper(dir, list, "exec sleep 600")));
        window.show();
        window.MnuScan_Click();
        // Runs the event loop while it waits, so the window can start its helper, until the state
        // file names the wanted stage.
        QTRY_COMPARE(helperState(dir).first, stage);
        const pid_t helper = helperState(dir).second;
        QVERIFY(running(helper));
        window.MnuExit_Click();
        // The test runs no event loop in between, so closing itself has to end the helper and wait
        // for it.
        QVERIFY(!running(helper));
        QVERIFY(window.image().isNull());
    }

    // Saving where the target is awkward: a failed save says so, hands nothing back and
    // leaves what was there; a good one writes the whole picture.
    void savingToAwkwardPlaces_data()
    {
        QTest::addColumn<QString>("medium"); // "", "full" or "read-only": a file system of its own
        QTest::addColumn<QString>("name");   // chosen in the dialog, relative to the folder
        QTest::addColumn<bool>("existing");  // a file is there already
        QTest::addColumn<bool>("saved");
        QTest::newRow("over an existing file") << ""
                                               << "page.bmp" << true << true;
        // Saved as "page.txt.bmp": the dialog did not ask about that file, the window does.
        QTest::newRow("over the name with .bmp added, replaced") << ""
                                                                 << "page.txt" << true << true;
        QTest::newRow("over the name with .bmp added, kept") << ""
                                                             << "page.txt" << true << false;
        QTest::newRow("odd characters") << ""
                                        << "a 'b' \"c\" $(touch x); `d`\n|&*?.bmp" << false << true;
        QTest::newRow("through a link") << ""
                                        << "link.bmp" << false << true;
        QTest::newRow("a folder of that name") << ""
                                               << "folder.bmp" << false << false;
        QTest::newRow("full medium") << "full"
                                     << "page.bmp" << false << false;
        QTest::newRow("full medium, existing file") << "full"
                                                    << "page.bmp" << true << false;
        QTest::newRow("read-only medium") << "read-only"
                                          << "page.bmp" << false << false;
        QTest::newRow("read-only medium, existing file") << "read-only"
                                                         << "page.bmp" << true << false;
    }

    void savingToAwkwardPlaces()
    {
        QFETCH(QString, medium);
        QFETCH(QString, name);
        QFETCH(bool, existing);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        if (!medium.isEmpty()) {
            // The picture saved below needs 300 * 3 * 200 + 54 = 180054 bytes as a 24-bit BMP, far
            // more than 64 KiB, so it cannot fit on this file system.
            if (!mountOn(folder, QStringLiteral("size=64k")))
                QSKIP("no small file system can be mounted here");
        }
        // Declared after dir and so run before it: the folder must be unmounted before the
        // temporary directory is removed. It also runs when a failed check leaves the test early.
        const auto unmount = qScopeGuard([&] {
            if (!medium.isEmpty())
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        const QString chosen = folder + QLatin1Char('/') + name;
        // The window adds .bmp to other names: page.txt is saved as page.txt.bmp.
        const QString target = name.endsWith(QLatin1String(".bmp")) ? chosen : chosen + QStringLiteral(".bmp");
        // Has to happen before the remount below, after which nothing can be written to the
        // folder.
        if (existing)
            writeFile(target, "what was there");
        // The link points to a file outside the folder that does not exist yet; saving has to
        // create it there.
        if (name == QLatin1String("link.bmp"))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere.bmp")), target));
        if (name == QLatin1String("folder.bmp"))
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        if (medium == QLatin1String("read-only"))
            QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                       {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}),
                     0);

        QImage page(300, 200, QImage::Format_RGB32);
        page.fill(QColor(200, 30, 60));
        QVERIFY(page.save(dir.filePath(QStringLiteral("page.png"))));
        ScriptedDesktop desk;
        desk.fileNames << dir.filePath(QStringLiteral("page.png")) << chosen;
        ScriptedMessages msgs;
        // A changed name brings the question whether to replace the file, answered as the row
        // wants. With the name unchanged, a failed save brings the error and a good one no
        // message.
        if (target != chosen)
            msgs.expect(QStringLiteral("“%1”已经存在。\n要替换它吗？").arg(target),
                        saved ? MessageBox::Answer::Yes : MessageBox::Answer::No);
        else if (!saved)
            msgs.expect(QStringLiteral("非法操作，不能继续操作！    "));
        frmScan window;
        window.show();
        window.MnuOpen_Click();
        const QString opened = appState().ScannedFilePath;
        window.MnuSave_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(appState().ScannedFilePath, saved ? target : opened);
        if (saved) {
            QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB32), page);
            // The picture was read through the link, so it has to be a link still: a save that
            // replaced it would leave an ordinary file.
            if (name == QLatin1String("link.bmp"))
                QVERIFY(QFileInfo(target).isSymLink());
        } else if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("what was there"));
        }
        // Hidden and system entries are included, so a temporary file left by the save would be
        // found. The folder row expects an empty list because folders are not listed.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(left, existing || saved ? QStringList{QFileInfo(target).fileName()} : QStringList());
    }

    // What the calling window finds in ScannedFilePath once the window has closed.
    void handOff_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("handedBack"); // relative to the files folder
        QTest::newRow("scan and close") << QStringList{"scan"} << "";
        QTest::newRow("open and close") << QStringList{"open page.png"} << "page.png";
        QTest::newRow("open cancelled") << QStringList{"open "} << "";
        QTest::newRow("save without extension") << QStringList{"scan", "save scanned"} << "scanned.bmp";
        QTest::newRow("upper case extension") << QStringList{"scan", "save SCANNED.BMP"} << "SCANNED.BMP";
        // A .bmp anywhere in the name, in either case, keeps the window from adding another.
        QTest::newRow(".BMP in the middle") << QStringList{"scan", "save a.BMP.page"} << "a.BMP.page";
        QTest::newRow("open then save elsewhere") << QStringList{"open page.png", "save copy"} << "copy.bmp";
        QTest::newRow("save then open") << QStringList{"scan", "save first", "open page.png"} << "page.png";
        QTest::newRow("save cancelled keeps the open") << QStringList{"open page.png", "save "} << "page.png";
        QTest::newRow("failed open keeps the save")
            << QStringList{"scan", "save kept", "open notapicture.bmp"} << "kept.bmp";
    }

    void handOff()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, handedBack);
        QTemporaryDir files;
        QVERIFY(testPicture().save(files.filePath(QStringLiteral("page.png"))));
        writeFile(files.filePath(QStringLiteral("notapicture.bmp")), "BM but nothing else");
        ScriptedDesktop desk;
        ScriptedMessages msgs;
        QStringList saved;
        for (const QString &step : steps) {
            // Everything after the first blank: "save a.BMP.page" gives a.BMP.page, "open " gives
            // an empty name, which stands for a cancelled dialog and is queued as an empty answer.
            const QString name = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("open")) || step.startsWith(QLatin1String("save")))
                desk.fileNames << (name.isEmpty() ? QString() : files.filePath(name));
            if (step.startsWith(QLatin1String("open notapicture")))
                msgs.expect(QStringLiteral("非法操作，不能继续操作！"));
            if (step.startsWith(QLatin1String("save ")) && !name.isEmpty())
                saved << files.filePath(
                    name.contains(QLatin1String(".bmp"), Qt::CaseInsensitive) ? name : name + ".bmp");
        }
        appState().ScannedFilePath.clear(); // as the callers do

        bool ran = false;
        // openScan() does not return until its window closes, so the steps are queued first and
        // run from the window's own event loop.
        QTimer::singleShot(0, [&] {
            auto *window = qobject_cast<frmScan *>(QApplication::activeModalWidget());
            QVERIFY(window);
            for (const QString &step : steps) {
                if (step == QLatin1String("scan"))
                    scan(*window);
                else if (step.startsWith(QLatin1String("open")))
                    window->MnuOpen_Click();
                else
                    window->MnuSave_Click();
            }
            ran = true;
            window->MnuExit_Click();
        });
        Commands::openScan(nullptr);
        // A failed QVERIFY in the lambda would leave just the lambda; ran shows that the steps got
        // to their end.
        QVERIFY(ran);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(appState().ScannedFilePath, handedBack.isEmpty() ? QString() : files.filePath(handedBack));
        for (const QString &path : saved) {
            QImageReader reader(path);
            // a.BMP.page has no telling extension, so there the format must come from the
            // contents.
            QCOMPARE(reader.format(), QByteArray("bmp"));
        }
        for (const ScriptedDesktop::Call &call : desk.calls) {
            // Both dialogs start in the File folder of the program. Argument 0 is the title and,
            // for saving, argument 2 the filter.
            QCOMPARE(call.arguments.value(1), programFolder() + QStringLiteral("/File"));
            if (call.what == QLatin1String("open")) {
                QCOMPARE(call.arguments.value(0), QStringLiteral("打开已经存在的图像文件"));
            } else {
                QCOMPARE(call.what, QStringLiteral("save"));
                QCOMPARE(call.arguments.value(0), QStringLiteral("保存图像文件"));
                QCOMPARE(call.arguments.value(2), QStringLiteral("压缩图片(*.bmp) (*.bmp)"));
            }
        }
    }

    void savedScanIsAPlainBmp()
    {
        QTemporaryDir files;
        ScriptedDesktop desk;
        desk.fileNames << files.filePath(QStringLiteral("page"));
        ScriptedMessages msgs;
        frmScan window;
        window.show();
        scan(window);
        window.MnuSave_Click();
        const QString target = files.filePath(QStringLiteral("page.bmp"));
        QCOMPARE(appState().ScannedFilePath, target);

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // These 54 bytes are the file header of 14 and the picture header of 40. For 472 x 590 the
        // size at offset 2 is 1416 * 590 + 54 = 835494.
        const QByteArray header = file.read(54);
        QCOMPARE(header.left(2), QByteArray("BM"));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 2), quint32(file.size()));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 28), quint16(24)); // bits a pixel
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 30), quint32(0));  // uncompressed
        QImageReader reader(target);
        QCOMPARE(reader.format(), QByteArray("bmp"));
        const QImage read = reader.read();
        QCOMPARE(read.size(), PageSize);
        QCOMPARE(largestDifference(read, window.image()), 0);

        // A reader other than Qt, which also wrote the file. It is optional: where identify is not
        // installed, the checks above stand alone.
        const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
        if (!identify.isEmpty()) {
            QProcess other;
            other.start(identify, {target});
            QVERIFY(other.waitForFinished(60000));
            QCOMPARE(other.exitCode(), 0);
            const QByteArray said = other.readAllStandardOutput();
            QVERIFY2(said.contains(" BMP") && said.contains(" 472x590 "), said.constData());
        }
    }

    void openAndSaveFailures_data()
    {
        QTest::addColumn<QString>("open"); // relative to a fresh folder; "" opens nothing
        QTest::addColumn<QString>("save"); // likewise; "" saves nothing
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        const QString noOpen = QStringLiteral("非法操作，不能继续操作！");
        // Ends in four blanks, unlike the text for opening, and the comparison below takes them
        // into account.
        const QString noSave = QStringLiteral("非法操作，不能继续操作！    ");
        QTest::newRow("open: not a picture") << "text.bmp"
                                             << "" << noOpen << "不能打开";
        QTest::newRow("open: missing file") << "missing.jpg"
                                            << "" << noOpen << "不能打开";
        QTest::newRow("open: a folder") << "sub"
                                        << "" << noOpen << "不能打开";
        QTest::newRow("save: missing folder") << "page.png"
                                              << "nowhere/page" << noSave << "不能保存";
        QTest::newRow("save: a file in the way") << "page.png"
                                                 << "text.bmp/page" << noSave << "不能保存";
        QTest::newRow("save: empty view") << ""
                                          << "page" << noSave << "不能保存";
    }

    void openAndSaveFailures()
    {
        QFETCH(QString, open);
        QFETCH(QString, save);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QTemporaryDir files;
        QVERIFY(testPicture().save(files.filePath(QStringLiteral("page.png"))));
        writeFile(files.filePath(QStringLiteral("text.bmp")), "not a picture at all");
        QDir(files.path()).mkdir(QStringLiteral("sub"));

        ScriptedDesktop desk;
        ScriptedMessages msgs;
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, text);
            QCOMPARE(m.title, title);
            QCOMPARE(m.icon, Icon::Question);
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
        });
        // A marker that no step would write, so a changed path is noticed after a failed open.
        appState().ScannedFilePath = QStringLiteral("before");
        frmScan window;
        window.show();
        if (!open.isEmpty()) {
            desk.fileNames << files.filePath(open);
            window.MnuOpen_Click();
        }
        // Taken between the two actions: in the rows that open page.png its path has replaced the
        // marker, and the failed save must leave that path and picture.
        const QString handedBack = appState().ScannedFilePath;
        const QImage shown = window.image();
        if (!save.isEmpty()) {
            desk.fileNames << files.filePath(save);
            window.MnuSave_Click();
        }
        QVERIFY(msgs.allAnswered());
        QCOMPARE(appState().ScannedFilePath, handedBack);
        QCOMPARE(window.image(), shown);
        if (!save.isEmpty())
            QVERIFY(!QFile::exists(files.filePath(save + QStringLiteral(".bmp"))));
        else
            QCOMPARE(handedBack, QStringLiteral("before")); // a failed open hands nothing back
    }
};

DOSSIVA_TEST(ScanTest)
#include "test_scan.moc"
