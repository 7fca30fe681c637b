/*
 * Drives the picture chooser SelectFile through its controls, found by object name, and checks
 * what the window shows and what ends up in the target line edit. Tests get a fresh window from
 * open(), which points it at one temporary folder filled once by initTestCase(); cleanup()
 * destroys the window again. Message boxes are answered by ScriptedMessages, so an expected
 * message has to be queued before the step that raises it. Scroll values and stored positions are
 * in twips, 15 to the pixel, while picture sizes are in pixels. Tests that add files to the shared
 * folder also see them removed.
 */
#include "TestSupport.h"

#include "app/Settings.h"
#include "app/Twips.h"
#include "config/SelectFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Answer = MessageBox::Answer;

// Looks through all descendants of the window for the given type and object name. A missing
// control ends the whole run through qFatal, so callers use the pointer without a null check.
template <typename T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// The format is named outright, so the content is BMP whatever the path ends in. BMP is lossless,
// which lets a test compare a drawn pixel with the fill colour exactly.
void savePicture(const QString &path, QSize size, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(path, "BMP"))
        qFatal("cannot write fixture");
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    file.write(text);
}

// A chooser whose drives are ready only after a number of tries.
class FlakyDrives : public SelectFile {
public:
    using SelectFile::SelectFile;
    QString flaky;
    int failuresLeft = 0;

protected:
    // While failuresLeft is above zero, each check of the flaky root fails and uses up one
    // failure. Other roots, and the flaky one after that, get the base class's answer.
    bool driveReady(const QString &root) const override
    {
        if (root == flaky && failuresLeft > 0) {
            // The overridden method is const, so the count is lowered through a cast. That is
            // valid because the object itself is not created const.
            --const_cast<FlakyDrives *>(this)->failuresLeft;
            return false;
        }
        return SelectFile::driveReady(root);
    }
};

} // namespace

class SelectFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The window under test writes the confirmed path here. It is declared before m_window, so it
    // is destroyed after it and the window's pointer to it does not dangle. Being a widget, it
    // also needs the QApplication to exist before this test object is built.
    QLineEdit m_target;
    std::unique_ptr<SelectFile> m_window;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Takes ownership of a window passed in, or makes a plain SelectFile. Any earlier window is
    // deleted by the reset, so pointers from a former open() are no longer valid. The folder is
    // set explicitly, so the start folder of the chooser does not affect the tests.
    SelectFile *open(SelectFile *window = nullptr)
    {
        m_window.reset(window ? window : new SelectFile(&m_target));
        m_window->show();
        m_window->setFolder(m_dir.path());
        return m_window.get();
    }

    QStringList listed() const
    {
        QStringList names;
        auto *list = control<QListWidget>(m_window.get(), "File1");
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }

    // Selects by exact name, through the list, so the window reacts as it does to a change of
    // selection. The name must be in the list at this moment, under the current folder and file
    // type.
    void choose(const QString &name)
    {
        auto *list = control<QListWidget>(m_window.get(), "File1");
        const auto items = list->findItems(name, Qt::MatchExactly);
        QVERIFY2(!items.isEmpty(), qPrintable(name));
        list->setCurrentItem(items.first());
    }

    QCheckBox *check(const char *name) { return control<QCheckBox>(m_window.get(), name); }
    QScrollBar *bar(const char *name) { return control<QScrollBar>(m_window.get(), name); }
    QLabel *picture() { return control<QLabel>(m_window.get(), "DisplayPicture"); }
    QString text1() { return control<QLineEdit>(m_window.get(), "Text1")->text(); }
    // Asks for the control's own hidden flag, not isVisible(), so the answer does not depend on
    // whether its parents are on screen.
    bool shown(const char *name) { return !control<QWidget>(m_window.get(), name)->isHidden(); }

    // The order matters: with Check1 already on, choosing the file loads its picture, and Check2
    // is enabled only once a file is chosen. With natural set to true the picture is thus first
    // shown stretched and then switched to its own size, unless Check2 was on before.
    void preview(const QString &name, bool natural)
    {
        check("Check1")->setChecked(true);
        choose(name);
        check("Check2")->setChecked(natural);
    }

    // Queues one failure message and must be called before the step that loads the picture. The
    // checks run when the message arrives; allAnswered() in the caller then shows that it did
    // arrive.
    static void expectPreviewError(ScriptedMessages &msgs)
    {
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("图片出错，不能浏览！"));
            QCOMPARE(m.title, QStringLiteral("图片不能安装"));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
        });
    }

private Q_SLOTS:
    // Sizes are picked around the 195 x 243 preview box: one larger, one equal, one smaller, and
    // two very wide ones on either side of the largest scroll range. The remaining files need only
    // their extensions, as they serve the file list; notes.txt must not appear there.
    void initTestCase()
    {
        savePicture(path("wide.bmp"), {640, 480});
        savePicture(path("box.bmp"), {195, 243});
        savePicture(path("broad.bmp"), {2361, 4});
        savePicture(path("broadest.bmp"), {2360, 4});
        savePicture(path("UPPER.BMP"), {8, 8});
        savePicture(path("small.bmp"), {100, 50});
        writeText(path("notes.bmp"), "这不是图片\n");
        writeText(path("notes.txt"), "plain text\n");
        writeText(path("photo.jpg"), "not really\n");
        writeText(path("icon.ico"), "x");
        writeText(path("draw.wmf"), "x");
        writeText(path("draw.emf"), "x");
        writeText(path("pic.gif"), "x");
        writeText(path("run.rle"), "x");
    }

    // A known text in the target tells a confirmed choice from a cancelled one, which has to leave
    // it alone.
    void init() { m_target.setText(QStringLiteral("before")); }
    void cleanup() { m_window.reset(); }

    void opensNarrowWithTheEightTypes()
    {
        ScriptedMessages msgs;
        SelectFile *w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("选择图片文件"));
        QCOMPARE(w->width(), Twips::toPixels(SelectFile::NarrowWidth));
        auto *types = control<QComboBox>(w, "SelectType");
        QStringList shownTypes;
        for (int i = 0; i < types->count(); ++i)
            shownTypes << types->itemText(i);
        QCOMPARE(shownTypes, (QStringList{"所有图片文件(*.*)", "位图文件|*.BMP", "压缩文件|*.JPG", "GIF文件|*.GIF",
                                           "图标文件|*.ICO", "WMF|*.WMF", "EMF|*.EMF", "RLE|*.RLE"}));
        QCOMPARE(types->currentIndex(), 0);
        // With no file chosen there is nothing to confirm and nothing to show at natural size, so
        // Command1 and Check2 start disabled, while the preview box Check1 can already be used.
        QVERIFY(!control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(!check("Check2")->isEnabled());
        QVERIFY(check("Check1")->isEnabled() && !check("Check1")->isChecked());
        QVERIFY(control<QLineEdit>(w, "Text1")->isReadOnly());
        QVERIFY(!shown("HScroll1") && !shown("VScroll1") && !shown("Command3"));
        QVERIFY(control<QComboBox>(w, "Drive1")->count() >= 1);
        // The preview box lies outside the narrow window.
        QVERIFY(control<QWidget>(w, "Picture1")->geometry().left() >= w->width());
        QVERIFY(control<QWidget>(w, "Picture1")->geometry().right() < Twips::toPixels(SelectFile::WideWidth));
    }

    void typesFilterTheFileList_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("files");
        // The label of this type says *.*, yet notes.txt is missing from the expected list: only
        // picture extensions pass. UPPER.BMP stands between small.bmp and wide.bmp, so sorting
        // ignores letter case too.
        QTest::newRow("all pictures") << 0
                                      << QStringList{"box.bmp", "broad.bmp", "broadest.bmp", "draw.emf", "draw.wmf",
                                                     "icon.ico", "notes.bmp", "photo.jpg", "pic.gif", "run.rle",
                                                     "small.bmp", "UPPER.BMP", "wide.bmp"};
        QTest::newRow("bitmaps, any letter case")
            << 1
            << QStringList{"box.bmp", "broad.bmp", "broadest.bmp", "notes.bmp", "small.bmp", "UPPER.BMP", "wide.bmp"};
        QTest::newRow("jpg") << 2 << QStringList{"photo.jpg"};
        QTest::newRow("gif") << 3 << QStringList{"pic.gif"};
        QTest::newRow("ico") << 4 << QStringList{"icon.ico"};
        QTest::newRow("wmf") << 5 << QStringList{"draw.wmf"};
        QTest::newRow("emf") << 6 << QStringList{"draw.emf"};
        QTest::newRow("rle") << 7 << QStringList{"run.rle"};
    }

    void typesFilterTheFileList()
    {
        QFETCH(int, type);
        QFETCH(QStringList, files);
        open();
        control<QComboBox>(m_window.get(), "SelectType")->setCurrentIndex(type);
        QCOMPARE(listed(), files);
    }

    void choosingAFileFillsTextAndChangingTheListClearsIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("file type") << "type";
        QTest::newRow("folder") << "folder";
    }

    void choosingAFileFillsTextAndChangingTheListClearsIt()
    {
        QFETCH(QString, change);
        ScriptedMessages msgs;
        SelectFile *w = open();
        preview("wide.bmp", false);
        QCOMPARE(text1(), path("wide.bmp"));
        QVERIFY(control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(check("Check2")->isEnabled());
        QVERIFY(!picture()->pixmap().isNull());
        // Type 2 lists only JPG files, so the chosen bitmap leaves the list. Text, buttons and
        // picture must go with it, or the user could confirm a file that is no longer shown.
        if (change == "type")
            control<QComboBox>(w, "SelectType")->setCurrentIndex(2);
        else
            w->setFolder(QDir::tempPath());
        QCOMPARE(text1(), QString());
        QVERIFY(!control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(!check("Check2")->isEnabled());
        QVERIFY(picture()->pixmap().isNull());
    }

    void rootFolderGivesOneSeparator_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::newRow("root") << "/" << "/x.bmp";
        QTest::newRow("folder") << "/srv/pictures" << "/srv/pictures/x.bmp";
    }

    void rootFolderGivesOneSeparator()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QCOMPARE(SelectFile::joinPath(folder, "x.bmp"), path);
        // Through the window: the root folder as Dir1 shows it, a file chosen there.
        SelectFile *w = open();
        w->setFolder("/");
        QCOMPARE(w->folder(), QStringLiteral("/"));
        auto *list = control<QListWidget>(w, "File1");
        // The file need not exist: with the preview off, choosing it only builds the path. The
        // added item goes to the end of whatever the root folder lists, hence the last row.
        list->addItem("x.bmp");
        list->setCurrentRow(list->count() - 1);
        QCOMPARE(text1(), QStringLiteral("/x.bmp"));
    }

    void naturalSizeSetsUpTheScrollBars_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("hMax");
        QTest::addColumn<int>("vMax");
        QTest::addColumn<bool>("hShown");
        QTest::addColumn<bool>("vShown");
        QTest::addColumn<QString>("tip");
        // The maximum is the picture in twips less 2645 across or 3365 down, which is the box less
        // 280. Here 640 x 15 - 2645 = 6955 and 480 x 15 - 3365 = 3835.
        QTest::newRow("640 x 480") << "wide.bmp" << 6955 << 3835 << true << true << "图片：宽 640 点、高 480 点";
        // The formula leaves a maximum of 280 even when the picture just fits, so a positive
        // maximum does not mean a visible bar; the bars appear only when the picture is larger
        // than the box.
        QTest::newRow("exactly the box") << "box.bmp" << 280 << 280 << false << false << "图片：宽 195 点、高 243 点";
        // 2360 x 15 - 2645 = 32755 is still within the 16-bit limit of 32767. One pixel more gives
        // 32770, the case tested with broad.bmp.
        QTest::newRow("widest that fits") << "broadest.bmp" << 32755 << -3305 << true << false << "图片：宽 2360 点、高 4 点";
        QTest::newRow("smaller than the box") << "small.bmp" << -1145 << -2615 << false << false << "图片：宽 100 点、高 50 点";
    }

    void naturalSizeSetsUpTheScrollBars()
    {
        QFETCH(QString, file);
        QFETCH(int, hMax);
        QFETCH(int, vMax);
        QFETCH(bool, hShown);
        QFETCH(bool, vShown);
        QFETCH(QString, tip);
        ScriptedMessages msgs;
        SelectFile *w = open();
        preview(file, true);
        QCOMPARE(w->width(), Twips::toPixels(SelectFile::WideWidth));
        // The picture is drawn from the box's top-left corner.
        QCOMPARE(picture()->pos(), QPoint(0, 0));
        // Grabs the box with its children, so the sample is the picture as drawn inside it. A
        // frame or an offset would put another colour at (0, 0).
        const QImage drawn = control<QWidget>(w, "Picture1")->grab().toImage();
        QCOMPARE(drawn.pixelColor(0, 0), QColor(Qt::darkCyan));
        // A maximum below zero keeps the value 0 inside the range.
        QCOMPARE(bar("HScroll1")->minimum(), std::min(0, hMax));
        QCOMPARE(bar("HScroll1")->maximum(), std::max(0, hMax));
        QCOMPARE(bar("VScroll1")->minimum(), std::min(0, vMax));
        QCOMPARE(bar("VScroll1")->maximum(), std::max(0, vMax));
        QCOMPARE(bar("HScroll1")->value(), 0);
        QCOMPARE(bar("VScroll1")->value(), 0);
        QCOMPARE(shown("HScroll1"), hShown);
        QCOMPARE(shown("VScroll1"), vShown);
        QCOMPARE(shown("Command3"), hShown || vShown);
        w->DisplayPicture_MouseMove({5, 5});
        QCOMPARE(picture()->toolTip(), tip);
        // Back to the stretched view: the box, no bars.
        check("Check2")->setChecked(false);
        QCOMPARE(picture()->geometry(), QRect(0, 0, 195, 243));
        QVERIFY(!shown("HScroll1") && !shown("VScroll1") && !shown("Command3"));
        w->DisplayPicture_MouseMove({5, 5});
        QCOMPARE(picture()->toolTip(), QStringLiteral("要想显示图片大小，选取自动大小！"));
    }

    void tooWideFailsAtNaturalSizeButPreviewsStretched()
    {
        ScriptedMessages msgs;
        SelectFile *w = open();
        // Natural size is switched on with a picture that fits, so that broad.bmp is loaded
        // straight at natural size and meets the range check during loading.
        preview("box.bmp", true);
        expectPreviewError(msgs);
        choose("broad.bmp"); // 2361 pixels: a horizontal maximum of 32770
        QVERIFY(msgs.allAnswered());
        QVERIFY(picture()->pixmap().isNull());
        QCOMPARE(text1(), path("broad.bmp")); // still confirmable
        QVERIFY(control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(!shown("HScroll1") && !shown("VScroll1") && !shown("Command3"));

        // Stretched, the same picture previews.
        check("Check2")->setChecked(false);
        // Turning the preview off and on loads the file again, now stretched and so without a
        // scroll range to exceed.
        check("Check1")->setChecked(false);
        check("Check1")->setChecked(true);
        QVERIFY(!picture()->pixmap().isNull());
        QCOMPARE(picture()->size(), QSize(195, 243));

        // The natural-size box skips the step that fails, without a message.
        check("Check2")->setChecked(true);
        QVERIFY(!picture()->pixmap().isNull());
        QCOMPARE(picture()->size(), QSize(2361, 4));
        // The computed maximum would be 32770, so on this way the bar has to stop at the limit
        // instead of failing.
        QVERIFY(bar("HScroll1")->maximum() <= 32767);
        QVERIFY(shown("HScroll1") && shown("Command3") && !shown("VScroll1"));
    }

    void aFileThatIsNoPictureKeepsItsPath()
    {
        ScriptedMessages msgs;
        SelectFile *w = open();
        check("Check1")->setChecked(true);
        expectPreviewError(msgs);
        choose("notes.bmp");
        QVERIFY(msgs.allAnswered());
        QVERIFY(picture()->pixmap().isNull());
        QCOMPARE(text1(), path("notes.bmp"));
        // A failed preview does not block the choice: the path is confirmed although the file
        // holds text.
        w->Command1_Click();
        QCOMPARE(m_target.text(), path("notes.bmp"));
    }

    void previewOffAndOnReloadsTheFile()
    {
        ScriptedMessages msgs;
        savePicture(path("changing.bmp"), {300, 300});
        SelectFile *w = open();
        preview("changing.bmp", true);
        QCOMPARE(picture()->size(), QSize(300, 300));
        // Switching the preview off drops the picture and narrows the window but keeps the path.
        // Switching it on must therefore read the file again, which the changed size of 400 x 250
        // proves.
        check("Check1")->setChecked(false);
        QCOMPARE(w->width(), Twips::toPixels(SelectFile::NarrowWidth));
        QVERIFY(picture()->pixmap().isNull());
        QCOMPARE(text1(), path("changing.bmp"));
        savePicture(path("changing.bmp"), {400, 250});
        check("Check1")->setChecked(true);
        QCOMPARE(picture()->size(), QSize(400, 250));
        // The folder is shared, and the file type test compares the complete list, so the extra
        // file must not stay.
        QFile::remove(path("changing.bmp"));
    }

    void cornerButtonStopsShortOfTheMaximum_data()
    {
        QTest::addColumn<int>("hStart");
        QTest::addColumn<int>("vStart");
        QTest::addColumn<int>("hAfter");
        QTest::addColumn<int>("vAfter");
        // A click adds 100 to a bar only if the result stays below its maximum. With a maximum of
        // 6955, 6854 becomes 6954, but 6855 would reach 6955 exactly and stays. Each bar is judged
        // by itself, as the last row shows.
        QTest::newRow("from zero") << 0 << 0 << 100 << 100;
        QTest::newRow("just outside 100") << 6854 << 3734 << 6954 << 3834;
        QTest::newRow("within 100") << 6855 << 3735 << 6855 << 3735;
        QTest::newRow("one axis only") << 6900 << 0 << 6900 << 100;
    }

    void cornerButtonStopsShortOfTheMaximum()
    {
        QFETCH(int, hStart);
        QFETCH(int, vStart);
        QFETCH(int, hAfter);
        QFETCH(int, vAfter);
        SelectFile *w = open();
        preview("wide.bmp", true);
        bar("HScroll1")->setValue(hStart);
        bar("VScroll1")->setValue(vStart);
        QTest::mouseClick(control<QPushButton>(w, "Command3"), Qt::LeftButton);
        QCOMPARE(bar("HScroll1")->value(), hAfter);
        QCOMPARE(bar("VScroll1")->value(), vAfter);
        // A hundred clicks are more than enough: from 0 the wider range takes 69 steps to 6900,
        // after which further clicks change nothing.
        for (int i = 0; i < 100; ++i)
            w->Command3_Click();
        QVERIFY(bar("HScroll1")->value() < bar("HScroll1")->maximum());
        QVERIFY(bar("VScroll1")->value() < bar("VScroll1")->maximum());
        // The picture follows the bars.
        QCOMPARE(picture()->pos(), QPoint(-Twips::toPixels(bar("HScroll1")->value()),
                                          -Twips::toPixels(bar("VScroll1")->value())));
    }

    // Each move adds a fiftieth of the distance from the point where the button went down, not
    // from the previous move. Holding the mouse still off that point therefore goes on scrolling
    // with every move event.
    void draggingScrollsByAFiftiethOfTheDistance()
    {
        SelectFile *w = open();
        preview("wide.bmp", true);
        QCOMPARE(picture()->cursor().shape(), Qt::PointingHandCursor);
        w->DisplayPicture_MouseDown({10, 10});
        QVERIFY(w->dragging());
        QCOMPARE(picture()->cursor().shape(), Qt::ClosedHandCursor);
        w->DisplayPicture_MouseMove({60, 10}); // 750 twips to the right: 15
        QCOMPARE(bar("HScroll1")->value(), 15);
        QCOMPARE(bar("VScroll1")->value(), 0);
        w->DisplayPicture_MouseMove({60, 10}); // the start stays: again
        QCOMPARE(bar("HScroll1")->value(), 30);
        w->DisplayPicture_MouseMove({11, 13}); // 15 / 50 right and 45 / 50 down: halves round to even
        QCOMPARE(bar("HScroll1")->value(), 30);
        // The 45 twips down give 0.9, rounded to 1, while 15 twips to the right give 0.3 and leave
        // the horizontal bar at 30.
        QCOMPARE(bar("VScroll1")->value(), 1);
        w->DisplayPicture_MouseMove({0, 10}); // left of the start: 30 - 3 = 27
        QCOMPARE(bar("HScroll1")->value(), 27);
        w->DisplayPicture_MouseUp();
        QVERIFY(!w->dragging());
        QCOMPARE(picture()->cursor().shape(), Qt::PointingHandCursor);
        // After the button is released a move no longer scrolls, however far it goes.
        w->DisplayPicture_MouseMove({200, 200});
        QCOMPARE(bar("HScroll1")->value(), 27);
    }

    void dragNeverGoesBelowZeroOrPastTheMaximum()
    {
        SelectFile *w = open();
        preview("wide.bmp", true);
        w->DisplayPicture_MouseDown({100, 100});
        w->DisplayPicture_MouseMove({0, 0}); // would be negative
        QCOMPARE(bar("HScroll1")->value(), 0);
        QCOMPARE(bar("VScroll1")->value(), 0);
        bar("HScroll1")->setValue(6950);
        // The step is dropped and not cut to fit, so the bar stays at 6950 and does not go to
        // 6955.
        w->DisplayPicture_MouseMove({200, 100}); // 6950 + 30 is past 6955
        QCOMPARE(bar("HScroll1")->value(), 6950);
        w->DisplayPicture_MouseUp();
    }

    void sizeTipNumbers_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 640.0f << "640";
        // Seven significant digits are kept, about what a float holds, and whole numbers get no
        // decimal point.
        QTest::newRow("thirds") << 640.0f / 15.0f << "42.66667";
        QTest::newRow("half") << 0.5f << "0.5";
        QTest::newRow("large whole") << 35415.0f << "35415";
    }

    void sizeTipNumbers()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(SelectFile::shortNumber(value), text);
    }

    void tipWithoutAPicture()
    {
        SelectFile *w = open();
        w->DisplayPicture_MouseMove({1, 1});
        QCOMPARE(picture()->toolTip(), QStringLiteral("没有图片装载"));
    }

    void deletingAFile()
    {
        writeText(path("doomed.bmp"), "x");
        writeText(path("vanishing.bmp"), "x");
        ScriptedMessages msgs;
        SelectFile *w = open();
        auto *del = w->findChild<QAction *>("DelFile");
        QVERIFY(del);
        w->File1_MouseDown({1, 1});
        QVERIFY(!del->isEnabled()); // nothing selected
        // The mouse handler works on the menu MenuEdit, which is closed by hand here so that it
        // does not stay open over the next steps.
        w->findChild<QMenu *>("MenuEdit")->hide();

        choose("doomed.bmp");
        w->File1_MouseDown({1, 1});
        QVERIFY(del->isEnabled());
        w->findChild<QMenu *>("MenuEdit")->hide();
        // The text is compared exactly, so the space and the order \n\r before the path count as
        // part of the message.
        const QString question = QStringLiteral("真的要删除文件：(Y/N) \n\r") + path("doomed.bmp");
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, question);
            QCOMPARE(m.title, QStringLiteral("删除文件"));
            QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        }, Answer::No);
        del->trigger();
        QVERIFY(QFile::exists(path("doomed.bmp")));
        QCOMPARE(text1(), path("doomed.bmp"));

        msgs.expect(question, Answer::Yes);
        del->trigger();
        QVERIFY(!QFile::exists(path("doomed.bmp")));
        QCOMPARE(text1(), QString());
        QVERIFY(!listed().contains("doomed.bmp"));

        // Gone behind the chooser's back: the failure message, the path stays.
        choose("vanishing.bmp");
        // The file is removed after it was chosen, so the list and the path still name it when the
        // delete is tried. The failure must leave that path in place.
        QFile::remove(path("vanishing.bmp"));
        msgs.expect(QStringLiteral("真的要删除文件：(Y/N) \n\r") + path("vanishing.bmp"), Answer::Yes);
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("删除文件错误，文件被打开或共享"));
            QCOMPARE(m.title, QStringLiteral("警告"));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        });
        del->trigger();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(text1(), path("vanishing.bmp"));
    }

    // After a delete, a change of folder or of file type the list shows the files, but
    // nothing is chosen, also once the list has the keyboard again, until the user picks one.
    void nothingIsChosenUntilTheUserPicks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("delete") << "delete";
        QTest::newRow("folder") << "folder";
        QTest::newRow("file type") << "type";
    }

    // The three changes all end with the same two files listed, so the checks that follow can be
    // shared. What differs is how the earlier choice, second.bmp or doomed.bmp, is lost.
    void nothingIsChosenUntilTheUserPicks()
    {
        QFETCH(QString, change);
        ScriptedMessages msgs;
        QTemporaryDir other;
        savePicture(other.filePath("first.bmp"), {4, 4});
        savePicture(other.filePath("second.bmp"), {4, 4});
        SelectFile *w = open();
        w->activateWindow();
        // QApplication::focusWidget() reports a widget only in the active window, so the focus
        // checks below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *list = control<QListWidget>(w, "File1");
        auto *types = control<QComboBox>(w, "SelectType");
        auto *ok = control<QPushButton>(w, "Command1");
        if (change == "delete")
            writeText(other.filePath("doomed.bmp"), "x");
        // The folder is set after doomed.bmp has been written, so that the list already contains
        // it.
        w->setFolder(other.path());
        list->setFocus();
        choose(change == "delete" ? "doomed.bmp" : "second.bmp");
        QVERIFY(ok->isEnabled());

        if (change == "delete") {
            msgs.expect(QStringLiteral("真的要删除文件：(Y/N) \n\r") + other.filePath("doomed.bmp"), Answer::Yes);
            w->findChild<QAction *>("DelFile")->trigger();
            QVERIFY(msgs.allAnswered());
        } else if (change == "folder") {
            // Going away and coming back fills the list with the same names again; the earlier
            // choice must not return with them.
            w->setFolder(m_dir.path());
            w->setFolder(other.path());
        } else {
            // Type 1 is bitmaps, which both files match. The list looks the same before and after,
            // yet the choice has to be dropped.
            types->setCurrentIndex(1);
        }
        // The list gets the keyboard back, as after the question or a click elsewhere.
        types->setFocus();
        // The focus was moved away first, as setting it on a widget that has it does nothing. A Qt
        // item view that gains focus by Tab makes its first item current when it has none, and
        // this must not count as a choice.
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(listed(), (QStringList{"first.bmp", "second.bmp"}));
        QCOMPARE(text1(), QString());
        QVERIFY(!ok->isEnabled());
        // With nothing chosen, Return neither closes the window nor touches the target.
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(w->isVisible());
        QCOMPARE(m_target.text(), QStringLiteral("before"));

        // A file picked with the keyboard is chosen.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(text1(), other.filePath("first.bmp"));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(text1(), other.filePath("second.bmp"));
        QVERIFY(ok->isEnabled());
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_target.text(), other.filePath("second.bmp"));
    }

    void confirmingFillsTheTarget_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("button") << "button" << true;
        QTest::newRow("double click on the file") << "file" << true;
        QTest::newRow("double click on the picture") << "picture" << true;
        QTest::newRow("double click on an empty picture") << "empty picture" << false;
        QTest::newRow("cancel") << "cancel" << false;
    }

    // Each row ends the dialog in another way, and the target text, visibility and result code are
    // compared with whether that way confirms. "empty picture" also ends in "picture", so both
    // rows double-click the same label and differ only in whether box.bmp was chosen before.
    void confirmingFillsTheTarget()
    {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        SelectFile *w = open();
        // The preview is on in every row, so that with box.bmp chosen there is a picture to
        // double-click.
        check("Check1")->setChecked(true);
        if (how != "empty picture")
            choose("box.bmp");
        auto *list = control<QListWidget>(w, "File1");
        if (how == "button")
            QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        else if (how == "file")
            Q_EMIT list->itemDoubleClicked(list->currentItem());
        else if (how.endsWith("picture"))
            QTest::mouseDClick(picture(), Qt::LeftButton, {}, {20, 20});
        else
            QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
        QCOMPARE(m_target.text(), confirmed ? path("box.bmp") : QStringLiteral("before"));
        // A double click without a picture must do nothing, so this is the one row where the
        // window stays open and has no result to compare.
        QCOMPARE(w->isVisible(), how == "empty picture");
        if (how != "empty picture")
            QCOMPARE(w->result(), confirmed ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    void positionIsKeptUnderSelectPhoto()
    {
        clearSettings();
        const QString app = Settings::executableApp();
        // Written before open(), because the window takes its position from the settings when it
        // appears. In twips, 1500 is 100 pixels and 750 is 50.
        Settings::write(app, "SelectPhoto", Settings::PositionLeft, "1500");
        Settings::write(app, "SelectPhoto", Settings::PositionTop, "750");
        SelectFile *w = open();
        QCOMPARE(w->frameGeometry().topLeft(), QPoint(100, 50));
        w->move(40, 60);
        w->reject();
        // Cancelling saves the position too. It is compared with the real frame and not with (40,
        // 60), since the window system may place the window elsewhere.
        QCOMPARE(Settings::read(app, "SelectPhoto", Settings::PositionLeft),
                 QString::number(Twips::fromPixels(w->frameGeometry().left())));
        QCOMPARE(Settings::read(app, "SelectPhoto", Settings::PositionTop),
                 QString::number(Twips::fromPixels(w->frameGeometry().top())));
    }

    void driveNotReady_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("changed");
        // Five failures are more than the answers use up, so in the first two rows the drive never
        // becomes ready. In the last row two failures meet two retries and the third check
        // succeeds.
        QTest::newRow("cancel at once") << 5 << QList<int>{int(Answer::Cancel)} << false;
        QTest::newRow("retry, then cancel") << 5 << QList<int>{int(Answer::Retry), int(Answer::Cancel)} << false;
        QTest::newRow("retry until ready") << 2 << QList<int>{int(Answer::Retry), int(Answer::Retry)} << true;
    }

    void driveNotReady()
    {
        QFETCH(int, failures);
        QFETCH(QList<int>, answers);
        QFETCH(bool, changed);
        ScriptedMessages msgs;
        // Made with new and handed to open(), which puts it in m_window; the test must not delete
        // it.
        auto *flaky = new FlakyDrives(&m_target);
        open(flaky);
        // The fixture folder stands in for a removable drive.
        QTemporaryDir stick;
        savePicture(stick.filePath("on-stick.bmp"), {4, 4});
        auto *drives = control<QComboBox>(flaky, "Drive1");
        // The label goes into the message text and the item data holds the root that driveReady()
        // is asked about, so flaky has to equal the same path.
        drives->addItem(QStringLiteral("U: [STICK]"), stick.path());
        flaky->flaky = stick.path();
        flaky->failuresLeft = failures;
        const QString before = drives->currentText();
        // A file is chosen first so that the later check for an empty text means something:
        // changing the drive clears the choice even if the change is cancelled.
        choose("box.bmp");
        for (int answer : answers) {
            msgs.expect([](const MessageBox::Message &m) {
                QCOMPARE(m.text, QStringLiteral("U: [STICK] 驱动器没有准备好！"));
                QCOMPARE(m.title, QStringLiteral("驱动器没有准备好！"));
                QCOMPARE(m.buttons, MessageBox::Buttons::RetryCancel);
                QCOMPARE(m.icon, MessageBox::Icon::Critical);
            }, Answer(answer));
        }
        drives->setCurrentIndex(drives->count() - 1);
        QVERIFY(msgs.allAnswered());
        QCOMPARE(text1(), QString());
        if (changed) {
            QCOMPARE(flaky->folder(), stick.path());
            QCOMPARE(listed(), QStringList{"on-stick.bmp"});
        } else {
            // After a cancel the folder and the drive box must agree again, so the box goes back
            // to the drive it showed before.
            QCOMPARE(flaky->folder(), m_dir.path());
            QCOMPARE(drives->currentText(), before);
        }
    }
};

DOSSIVA_TEST(SelectFileTest)
#include "test_selectfile.moc"
