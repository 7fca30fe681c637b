#include "PictureFixtures.h"
#include "RobustnessSupport.h"

#include "app/PictureLoader.h"
#include "config/ConfigForm.h"
#include "config/SelectFile.h"
#include "shell/frmMain.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

const QString PreviewError = QStringLiteral("图片出错，不能浏览！");

QString pictureError(const QString &path)
{
    return QStringLiteral(
               "无效的图片文件,支持 BMP、WMF、ICO、JPG、GIF、\n\r\rEMF、RLE 文件类型!系统不能安装 ") +
           path + QStringLiteral(" 图片！");
}

// Every format broken four ways: cut in half, cut after its first bytes, its first bytes
// followed by noise, and noise alone under the format's name.
void addBrokenPictures()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    quint32 seed = 1;
    for (const PictureFixtures::Sample &sample : PictureFixtures::everyFormat()) {
        const QString name = QString::fromLatin1(sample.fileName);
        const QByteArray &whole = sample.bytes;
        QTest::addRow("%s cut in half", sample.format) << name << whole.left(whole.size() / 2);
        QTest::addRow("%s cut after 20 bytes", sample.format) << name << whole.left(20);
        QTest::addRow("%s header then noise", sample.format)
            << name << whole.left(12) + randomBytes(400, seed++);
        QTest::addRow("%s noise", sample.format) << name << randomBytes(900, seed++);
    }
}

// A FIFO named as a picture. Whoever opens it for reading and waits gets a whole picture
// fed in, so that a loader that blocks on it shows a picture instead of hanging the test.
class PictureFifo {
public:
    explicit PictureFifo(const QString &path) : m_path(path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("cannot make a FIFO");
        m_feeder = std::thread([this] { feed(); });
    }
    ~PictureFifo()
    {
        m_stop = true;
        m_feeder.join();
    }
    QString path() const { return m_path; }

private:
    void feed()
    {
        // A reader that went away must not end the test process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const QByteArray name = QFile::encodeName(m_path);
        const QByteArray picture = PictureFixtures::plainBmp();
        while (!m_stop) {
            // Succeeds only while someone holds the FIFO open for reading.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, picture.constData(), size_t(picture.size()));
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_feeder;
};

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString place(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!writeBytes(path, bytes))
            qFatal("cannot write a picture fixture");
        return path;
    }

private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // The whole files load: the broken ones below are broken by the cut, not by the maker.
    void wholeFilesShowOnTheDesktop()
    {
        frmMain window;
        for (const PictureFixtures::Sample &sample : PictureFixtures::everyFormat()) {
            window.setDesktopPicture(place(QString::fromLatin1(sample.fileName), sample.bytes));
            QVERIFY2(!window.desktopPicture().isNull(), sample.format);
        }
    }

    // The main window's background goes back to its plain colour, without a word.
    void desktopShowsThePlainColour_data() { addBrokenPictures(); }
    void desktopShowsThePlainColour()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        const QString good = place(QStringLiteral("good.bmp"), PictureFixtures::plainBmp());
        const QString broken = place(fileName, bytes);
        ScriptedMessages msgs;
        frmMain window;
        window.setDesktopPicture(good);
        QVERIFY(!window.desktopPicture().isNull());
        window.setDesktopPicture(broken);
        QVERIFY(window.desktopPicture().isNull());
        QCOMPARE(msgs.shown().size(), 0);
    }

    // The company window refuses the picture, keeps the row and the path typed, and puts the
    // main window back to the picture the row names.
    void companyWindowRefusesThePicture_data() { addBrokenPictures(); }
    void companyWindowRefusesThePicture()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        TestRegister reg;
        const QString good = place(QStringLiteral("good.bmp"), PictureFixtures::plainBmp());
        reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = '青松', "桌面图片路径" = ?)"), {good});
        const QString broken = place(fileName, bytes);
        StubFrame frame;
        appState().CurrentAuthority = QStringLiteral("超级权限");
        ScriptedMessages msgs;
        msgs.expect(pictureError(broken));
        ConfigForm w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QLineEdit *path = w.findChild<QLineEdit *>(QStringLiteral("CC(5)"));
        path->setText(broken);
        w.OkSave_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(path->text(), broken);
        QCOMPARE(frame.pictures, QStringList{good});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "桌面图片路径" FROM "Config")")), QStringList{good});
        QVERIFY(w.isVisible());
    }

    // Only regular files are read: a FIFO, a device or a folder named as the picture gives
    // none at once, also behind a link; a link to a picture still loads.
    void onlyRegularFilesLoad()
    {
        const QString picture = place(QStringLiteral("real.bmp"), PictureFixtures::plainBmp());
        PictureFifo fifo(m_dir.filePath(QStringLiteral("pipe.bmp")));
        const QString toFifo = m_dir.filePath(QStringLiteral("to-pipe.bmp"));
        const QString toPicture = m_dir.filePath(QStringLiteral("to-real.bmp"));
        QVERIFY(QFile::link(fifo.path(), toFifo));
        QVERIFY(QFile::link(picture, toPicture));
        for (const QString &path : {fifo.path(), toFifo, QStringLiteral("/dev/zero"), m_dir.path()})
            QVERIFY2(PictureLoader::load(path).isNull(), qPrintable(path));
        QVERIFY(!PictureLoader::load(toPicture).isNull());
    }

    // A FIFO stored as the desktop picture: the main window comes up on its plain colour.
    void desktopPictureFifoLeavesThePlainColour()
    {
        PictureFifo fifo(m_dir.filePath(QStringLiteral("desk.bmp")));
        ScriptedMessages msgs;
        appState().CompanyInfo[5] = fifo.path();
        frmMain window;
        QVERIFY(window.desktopPicture().isNull());
        QCOMPARE(msgs.shown().size(), 0);
    }

    // The company window refuses a FIFO as it refuses any file that is no picture.
    void companyWindowRefusesAFifo()
    {
        TestRegister reg;
        reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = '青松')"));
        PictureFifo fifo(m_dir.filePath(QStringLiteral("desk.bmp")));
        StubFrame frame;
        appState().CurrentAuthority = QStringLiteral("超级权限");
        ScriptedMessages msgs;
        msgs.expect(pictureError(fifo.path()));
        ConfigForm w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        w.findChild<QLineEdit *>(QStringLiteral("CC(5)"))->setText(fifo.path());
        w.OkSave_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "桌面图片路径" FROM "Config")")), QStringList{QString()});
        QVERIFY(w.isVisible());
    }

    // The chooser's preview says it cannot show the picture and shows none; the name stays.
    void chooserPreviewFails_data() { addBrokenPictures(); }
    void chooserPreviewFails()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        place(fileName, bytes);
        QLineEdit target;
        ScriptedMessages msgs;
        msgs.expect(PreviewError);
        SelectFile w(&target);
        w.show();
        w.setFolder(m_dir.path());
        w.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(true);
        auto *files = w.findChild<QListWidget *>(QStringLiteral("File1"));
        const auto items = files->findItems(fileName, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        files->setCurrentItem(items.first());
        QCoreApplication::processEvents();
        QVERIFY(msgs.allAnswered());
        const QLabel *picture = w.findChild<QLabel *>(QStringLiteral("DisplayPicture"));
        QVERIFY(picture->pixmap().isNull());
        QVERIFY(w.findChild<QLineEdit *>(QStringLiteral("Text1"))->text().endsWith(fileName));
    }
};

DOSSIVA_TEST(PicturesTest)
#include "test_pictures.moc"
