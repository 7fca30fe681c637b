/*
 * Lets the user pick a picture by drive, folder and file type, with an optional preview, and hands
 * its path to the target box. setFolder is the hub: it stores the folder, selects its drive,
 * rebuilds the tree and refills the file list. Text1 holds the chosen path, and its change handler
 * enables or disables the buttons and drops the preview when it goes blank. The preview is a label
 * inside a clipping box, stretched to the box or shown at natural size and moved by scroll bars.
 * Layout, scroll values and drag positions are in twips and become pixels when applied to widgets.
 */
#include "config/SelectFile.h"

#include "app/BusyCursor.h"
#include "app/MessageBox.h"
#include "app/PictureLoader.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int WindowHeight = 4320; // twips
constexpr int BoxLeft = 5400;
constexpr int BoxTop = 120;
constexpr int ScrollThickness = 255;
constexpr int ScrollAllowance = 280; // what the maxima leave for the bars themselves
constexpr int PathRole = Qt::UserRole;

QRect twips(int left, int top, int width, int height)
{
    return QRect(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width), Twips::toPixels(height));
}

// Both ends count as fitting: 32767 passes and 32768 does not.
bool fits16(double value)
{
    return value >= -32768 && value <= 32767;
}

// Halves go to the even neighbour: 100.5 gives 100 and 101.5 gives 102.
int roundEven(double value)
{
    return int(std::nearbyint(value)); // the default rounding mode sends halves to even
}

} // namespace

// SelectType is filled in this order and its index is used to look up the pattern here, so the
// order of the two must stay the same. A pattern may hold several masks parted by semicolons,
// which fillFiles splits.
const QList<SelectFile::FileType> &SelectFile::fileTypes()
{
    static const QList<FileType> types = {
        {QStringLiteral("所有图片文件(*.*)"), QStringLiteral("*.bmp;*.jpg;*.gif;*.ico;*.wmf;*.emf;*.rle")},
        {QStringLiteral("位图文件|*.BMP"), QStringLiteral("*.bmp")},
        {QStringLiteral("压缩文件|*.JPG"), QStringLiteral("*.jpg")},
        {QStringLiteral("GIF文件|*.GIF"), QStringLiteral("*.gif")},
        {QStringLiteral("图标文件|*.ICO"), QStringLiteral("*.ico")},
        {QStringLiteral("WMF|*.WMF"), QStringLiteral("*.wmf")},
        {QStringLiteral("EMF|*.EMF"), QStringLiteral("*.emf")},
        {QStringLiteral("RLE|*.RLE"), QStringLiteral("*.rle")},
    };
    return types;
}

QString SelectFile::joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Seven significant digits without trailing zeros. From ten million on the result turns to
// exponent form: 12345678 becomes 1.234568e+07.
QString SelectFile::shortNumber(float value)
{
    return QString::number(double(value), 'g', 7);
}

SelectFile::SelectFile(QLineEdit *target, QWidget *parent) : QDialog(parent), m_target(target)
{
    setObjectName(QStringLiteral("SelectFile"));
    setWindowTitle(QStringLiteral("选择图片文件"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    build();

    WindowPosition::load(this, QStringLiteral("SelectPhoto"));
    // Set after the stored position is loaded, so the window starts at the narrow width, matching
    // the unchecked preview box.
    setWindowWidth(NarrowWidth);
    {
        // The first item added to an empty combo box becomes current by itself, which would run
        // SelectType_Click before a folder is set.
        const QSignalBlocker blocker(SelectType);
        for (const FileType &type : fileTypes())
            SelectType->addItem(type.text);
        SelectType->setCurrentIndex(0);
    }
    // The pattern and the drive list must be ready before setFolder, which lists the files by
    // m_pattern and looks up the folder's drive among the items of Drive1.
    m_pattern = fileTypes().at(0).pattern;
    fillDrives();
    setFolder(QDir::currentPath());
    SelectType_Click();
    DisplayPicture->setCursor(m_upCursor);
}

// Creates the controls first and connects their signals last, so that no handler runs while a
// control it uses is still null.
void SelectFile::build()
{
    auto *caption = new QLabel(QStringLiteral("选定的文件名称及路径"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    caption->setStyleSheet(QStringLiteral("color: %1").arg(Twips::color(0x00800000).name()));
    caption->setGeometry(twips(120, 90, 3000, 255));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setGeometry(twips(120, 360, 5055, 315));

    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setGeometry(twips(120, 780, 2475, 315));

    Dir1 = new QTreeWidget(this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setHeaderHidden(true);
    Dir1->setGeometry(twips(120, 1170, 2475, 2985));

    File1 = new QListWidget(this);
    File1->setObjectName(QStringLiteral("File1"));
    File1->setContextMenuPolicy(Qt::CustomContextMenu);
    File1->setGeometry(twips(2715, 780, 2520, 2160));

    SelectType = new QComboBox(this);
    SelectType->setObjectName(QStringLiteral("SelectType"));
    SelectType->setEditable(false);
    SelectType->setGeometry(twips(2715, 3015, 2520, 315));

    Check1 = new QCheckBox(QStringLiteral("预览图片"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(twips(2715, 3405, 1230, 285));
    Check2 = new QCheckBox(QStringLiteral("自动大小"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check2->setGeometry(twips(3990, 3405, 1245, 285));
    // Check2 and Command1 start disabled because Text1 starts empty and sends no change signal for
    // that. Text1_Change switches both from then on.
    Check2->setEnabled(false);

    Command1 = new QPushButton(QStringLiteral("确定(&O)"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command1->setEnabled(false);
    Command1->setGeometry(twips(2715, 3780, 1215, 375));
    Command2 = new QPushButton(QStringLiteral("取消(&C)"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    Command2->setGeometry(twips(4020, 3780, 1215, 375));

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAutoFillBackground(true);
    Picture1->setGeometry(twips(BoxLeft, BoxTop, BoxWidth, BoxHeight));

    // As a child of Picture1 the label is clipped to the box, so moving it to negative positions
    // scrolls the picture. The bars and Command3 are created after it and therefore lie on top of
    // it.
    DisplayPicture = new QLabel(Picture1);
    DisplayPicture->setObjectName(QStringLiteral("DisplayPicture"));
    // Tracking delivers mouse moves with no button held, which keeps the size tooltip current
    // while the pointer merely hovers.
    DisplayPicture->setMouseTracking(true);
    DisplayPicture->installEventFilter(this);
    stretchPicture();

    HScroll1 = new QScrollBar(Qt::Horizontal, Picture1);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setGeometry(twips(0, BoxHeight - ScrollThickness, BoxWidth - ScrollThickness, ScrollThickness));
    VScroll1 = new QScrollBar(Qt::Vertical, Picture1);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1->setGeometry(twips(BoxWidth - ScrollThickness, 0, ScrollThickness, BoxHeight - ScrollThickness));
    // The range and steps are in twips, like the picture offsets they stand for. The range stays
    // at 0 until setUpScrollBars measures a picture.
    for (QScrollBar *bar : {HScroll1, VScroll1}) {
        bar->setRange(0, 0);
        bar->setSingleStep(100);
        bar->setPageStep(1000);
        bar->hide();
    }
    Command3 = new QPushButton(Picture1);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setAutoDefault(false);
    Command3->setFocusPolicy(Qt::NoFocus);
    Command3->setGeometry(twips(BoxWidth - ScrollThickness, BoxHeight - ScrollThickness, ScrollThickness, ScrollThickness));
    Command3->hide();

    // The menu's title is never shown: it serves as the file list's pop-up menu only.
    MenuEdit = new QMenu(QStringLiteral("编辑"), this);
    MenuEdit->setObjectName(QStringLiteral("MenuEdit"));
    DelFile = MenuEdit->addAction(QStringLiteral("删除(&D)"));
    DelFile->setObjectName(QStringLiteral("DelFile"));
    DelFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));

    connect(SelectType, &QComboBox::currentIndexChanged, this, [this] { SelectType_Click(); });
    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
    // The path is copied out of the item before setFolder runs, because setFolder clears the tree
    // and deletes that item.
    connect(Dir1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item)
            setFolder(item->data(0, PathRole).toString());
    });
    // A file is chosen by selecting it: the list making its first row current when it gets
    // the keyboard chooses nothing.
    connect(File1, &QListWidget::itemSelectionChanged, this, [this] { File1_Click(); });
    connect(File1, &QListWidget::itemDoubleClicked, this, [this] { Command1_Click(); });
    connect(File1, &QWidget::customContextMenuRequested, this, &SelectFile::File1_MouseDown);
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(Check2, &QCheckBox::toggled, this, [this] { Check2_Click(); });
    connect(Command1, &QPushButton::clicked, this, &SelectFile::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &SelectFile::Command3_Click);
    connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    connect(DelFile, &QAction::triggered, this, &SelectFile::DelFile_Click);
}

void SelectFile::setWindowWidth(int width)
{
    setFixedSize(Twips::toPixels(width), Twips::toPixels(WindowHeight));
}

// ---- drives, folders, files ----

bool SelectFile::driveReady(const QString &root) const
{
    // Being mounted is not enough: the root must also be a folder that the user may list and
    // enter, or its folders could not be shown.
    const QStorageInfo volume(root);
    const QFileInfo info(root);
    return volume.isValid() && volume.isReady() && info.isDir() && info.isReadable() && info.isExecutable();
}

// Stores the bare root path as item data beside the label, since the label may carry the volume
// name. The lookups in driveOf and selectDrive work on that data.
void SelectFile::fillDrives()
{
    const QSignalBlocker blocker(Drive1);
    Drive1->clear();
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    std::sort(volumes.begin(), volumes.end(),
              [](const QStorageInfo &a, const QStorageInfo &b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo &volume : volumes) {
        const QString root = volume.rootPath();
        // A root that is mounted more than once is listed once, under the first volume found for
        // it.
        if (!volume.isValid() || !QFileInfo(root).isDir() || Drive1->findData(root) >= 0)
            continue;
        const QString name = volume.name();
        Drive1->addItem(name.isEmpty() ? root : root + QStringLiteral(" [") + name + QLatin1Char(']'), root);
    }
    // driveOf falls back to "/", so that entry has to exist for selectDrive to find it.
    if (Drive1->findData(QStringLiteral("/")) < 0)
        Drive1->insertItem(0, QStringLiteral("/"), QStringLiteral("/"));
}

// Picks the longest root that contains the folder. With "/" and "/media/usb" listed,
// "/media/usb/a" belongs to "/media/usb", but "/media/usb2" belongs to "/", because the root is
// compared with a separator behind it.
QString SelectFile::driveOf(const QString &folder) const
{
    QString best = QStringLiteral("/");
    for (int i = 0; i < Drive1->count(); ++i) {
        const QString root = Drive1->itemData(i).toString();
        const bool inside = folder == root || folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
        if (inside && root.size() > best.size())
            best = root;
    }
    return best;
}

void SelectFile::selectDrive(const QString &root)
{
    // Without the blocker, showing the drive would run Drive1_Change, which calls setFolder again
    // and could switch to another folder.
    const QSignalBlocker blocker(Drive1);
    Drive1->setCurrentIndex(Drive1->findData(root));
}

void SelectFile::setFolder(const QString &folder)
{
    // Stored as a clean absolute path, because driveOf and fillFolders compare and cut it as text.
    // The steps below read m_folder, so it is set first.
    m_folder = QDir::cleanPath(QDir(folder).absolutePath());
    const QString root = driveOf(m_folder);
    // Remembered so that Drive1_Change can return to this folder when the user comes back to the
    // drive.
    m_driveFolders.insert(root, m_folder);
    selectDrive(root);
    fillFolders();
    Dir1_Change();
}

// Rebuilds the tree as one open branch from the drive's root down to m_folder, with the direct
// subfolders below it. Deeper levels are read when a subfolder is activated and becomes m_folder.
void SelectFile::fillFolders()
{
    const QSignalBlocker blocker(Dir1);
    Dir1->clear();
    const QString root = driveOf(m_folder);
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    auto *item = new QTreeWidgetItem(Dir1, {root});
    item->setData(0, PathRole, root);
    item->setIcon(0, open);
    QString path = root;
    const QString rest = m_folder.mid(root.size());
    // For root "/" and folder "/srv/pics" this adds "/srv" and then "/srv/pics". For a root such
    // as "/media/usb" the rest begins with a separator, whose empty part is skipped. When the
    // folder is the root itself, nothing is added and the subfolders hang on the root item.
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = joinPath(path, part);
        item->setExpanded(true);
        item = new QTreeWidgetItem(item, {part});
        item->setData(0, PathRole, path);
        item->setIcon(0, open);
    }
    const QStringList subfolders = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : subfolders) {
        auto *child = new QTreeWidgetItem(item, {name});
        child->setData(0, PathRole, joinPath(m_folder, name));
        child->setIcon(0, closed);
    }
    item->setExpanded(true);
    Dir1->setCurrentItem(item);
}

// Leaves Text1 alone, so its callers clear it themselves; otherwise it would name a file that is
// no longer selected in the list.
void SelectFile::fillFiles()
{
    const QSignalBlocker blocker(File1);
    File1->clear();
    QDir dir(m_folder);
    // QDir matches these masks without regard to letter case, so "*.jpg" also finds "A.JPG".
    const QStringList names = dir.entryList(m_pattern.split(QLatin1Char(';')), QDir::Files, QDir::Name | QDir::IgnoreCase);
    File1->addItems(names);
    File1->setCurrentRow(-1);
}

void SelectFile::SelectType_Click()
{
    Text1->clear();
    // An index of -1, when nothing is current, falls back to the first type.
    const int index = std::max(0, SelectType->currentIndex());
    m_pattern = fileTypes().at(index).pattern;
    fillFiles();
}

// Repeats until the drive can be read or the user gives up. m_folder stays unchanged until then,
// so giving up can put the combo box back to the drive of the folder still shown.
void SelectFile::Drive1_Change()
{
    for (;;) {
        const QString root = Drive1->currentData().toString();
        if (driveReady(root)) {
            // A drive not visited yet opens at its root, and so does one whose remembered folder
            // has since disappeared.
            QString folder = m_driveFolders.value(root, root);
            if (!QFileInfo(folder).isDir())
                folder = root;
            setFolder(folder);
            Text1->clear();
            return;
        }
        const MessageBox::Answer answer =
            MessageBox::show(Drive1->currentText() + QStringLiteral(" 驱动器没有准备好！"),
                             QStringLiteral("驱动器没有准备好！"), MessageBox::Buttons::RetryCancel,
                             MessageBox::Icon::Critical, this);
        if (answer != MessageBox::Answer::Retry) {
            selectDrive(driveOf(m_folder));
            Text1->clear();
            return;
        }
    }
}

void SelectFile::Dir1_Change()
{
    fillFiles();
    Text1->clear();
}

void SelectFile::File1_Click()
{
    // Clearing the selection also sends the signal; Text1 then keeps its path.
    const QList<QListWidgetItem *> selected = File1->selectedItems();
    if (selected.isEmpty())
        return;
    // Must come before loadPreview, which reads the path from Text1.
    Text1->setText(joinPath(m_folder, selected.first()->text()));
    if (Check1->isChecked())
        loadPreview();
}

void SelectFile::Text1_Change()
{
    const bool blank = Text1->text().trimmed().isEmpty();
    Command1->setEnabled(!blank);
    Check2->setEnabled(!blank);
    if (blank)
        removePicture();
}

// ---- the preview ----

void SelectFile::Check1_Click()
{
    // The preview box starts at twip 5400, beyond the narrow width of 5355, so narrowing the
    // window is what hides it.
    if (!Check1->isChecked()) {
        setWindowWidth(NarrowWidth);
        removePicture();
        return;
    }
    setWindowWidth(WideWidth);
    if (Text1->text().isEmpty())
        return;
    loadPreview();
}

void SelectFile::removePicture()
{
    m_picture = QImage();
    DisplayPicture->clear();
    // Nothing is left to scroll.
    hideScrollBars();
}

void SelectFile::stretchPicture()
{
    // Fills the box from its corner without keeping the picture's proportions, and undoes any
    // offset left by scrolling.
    DisplayPicture->setScaledContents(true);
    DisplayPicture->setGeometry(0, 0, Twips::toPixels(BoxWidth), Twips::toPixels(BoxHeight));
}

// Gives the label the image's own pixel size, so m_picture must be set before the call. Without a
// picture the size is zero.
void SelectFile::naturalPicture()
{
    DisplayPicture->setScaledContents(false);
    DisplayPicture->resize(m_picture.isNull() ? QSize(0, 0) : m_picture.size());
}

void SelectFile::hideScrollBars()
{
    VScroll1->hide();
    HScroll1->hide();
    Command3->hide();
}

// Loads the file named in Text1 and shows it in the mode Check2 asks for. An unreadable file and a
// natural size too large for the scroll bars end the same way: the preview is emptied and a
// message appears. Text1 keeps the path, so the file can still be confirmed.
void SelectFile::loadPreview()
{
    bool ok = false;
    {
        // The inner block ends the busy cursor before the message box opens.
        const BusyCursor busy;
        if (!Check2->isChecked())
            stretchPicture();
        m_picture = PictureLoader::load(Text1->text());
        if (!m_picture.isNull()) {
            DisplayPicture->setPixmap(QPixmap::fromImage(m_picture));
            if (Check2->isChecked()) {
                // Resizing comes first, since setUpScrollBars measures the label.
                naturalPicture();
                ok = setUpScrollBars(true);
            } else {
                hideScrollBars();
                ok = true;
            }
        }
    }
    if (ok)
        return;
    removePicture();
    MessageBox::show(QStringLiteral("图片出错，不能浏览！"), QStringLiteral("图片不能安装"),
                     MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
}

// Works out how far the picture can move from the label's current size. With `stopOnFailure` it
// returns before touching the bars' visibility, and loadPreview hides them through removePicture.
// Without it, an axis that does not fit keeps its former range.
bool SelectFile::setUpScrollBars(bool stopOnFailure)
{
    HScroll1->setValue(0);
    VScroll1->setValue(0);
    // The change handlers run only if a value really changed, so the label is put back to the
    // corner explicitly.
    DisplayPicture->move(0, 0);
    const double width = double(Twips::fromPixels(DisplayPicture->width()));
    const double height = double(Twips::fromPixels(DisplayPicture->height()));
    bool ok = true;
    // A picture 9600 twips wide gives 9600 - 2925 + 280 = 6955. One 2000 wide gives -645, hence a
    // range from -645 to 0.
    const double hMax = std::nearbyint(width - BoxWidth + ScrollAllowance);
    // A maximum below zero (a picture smaller than the box) leaves the value at 0 inside
    // the range, so the picture stays at the corner.
    if (fits16(hMax)) {
        HScroll1->setRange(std::min(0, int(hMax)), std::max(0, int(hMax)));
    } else {
        ok = false;
        if (stopOnFailure)
            return false;
    }
    const double vMax = std::nearbyint(height - BoxHeight + ScrollAllowance);
    if (fits16(vMax)) {
        VScroll1->setRange(std::min(0, int(vMax)), std::max(0, int(vMax)));
    } else {
        ok = false;
        if (stopOnFailure)
            return false;
    }
    // Compared with the box itself, not with the maximum: a width of 2800 gives a maximum of 155
    // but still needs no bar.
    VScroll1->setVisible(BoxHeight < height);
    HScroll1->setVisible(BoxWidth < width);
    // isHidden tells whether the bar itself was hidden, while isVisible would also be false as
    // long as the window is not on screen.
    Command3->setVisible(!VScroll1->isHidden() || !HScroll1->isHidden());
    return ok;
}

void SelectFile::Check2_Click()
{
    if (!Check1->isChecked())
        return;
    // Switches the mode without reading the file again, as the label holds the unscaled picture. A
    // size beyond the scroll range is tolerated here and shows no message.
    if (Check2->isChecked()) {
        naturalPicture();
        setUpScrollBars(false);
    } else {
        stretchPicture();
        hideScrollBars();
    }
}

void SelectFile::HScroll1_Change()
{
    // A larger value shifts the picture further left. The vertical position is kept, so the two
    // bars work independently.
    DisplayPicture->move(-Twips::toPixels(HScroll1->value()), DisplayPicture->y());
}

void SelectFile::VScroll1_Change()
{
    DisplayPicture->move(DisplayPicture->x(), -Twips::toPixels(VScroll1->value()));
}

// Moves both axes 100 twips towards the far corner, except one that has 100 or less to go. With a
// maximum of 6955, 6800 becomes 6900 and then stays.
void SelectFile::Command3_Click()
{
    if (HScroll1->value() < HScroll1->maximum() - 100)
        HScroll1->setValue(HScroll1->value() + 100);
    if (VScroll1->value() < VScroll1->maximum() - 100)
        VScroll1->setValue(VScroll1->value() + 100);
}

bool SelectFile::scrollBarsShown() const
{
    return !HScroll1->isHidden() || !VScroll1->isHidden();
}

// ---- the drag and the size tooltip ----

bool SelectFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DisplayPicture) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            DisplayPicture_MouseDown(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease:
            DisplayPicture_MouseUp();
            break;
        case QEvent::MouseMove:
            DisplayPicture_MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonDblClick:
            // A double click confirms like the button, hence the same enabled check. The event
            // ends here, while the other mouse events go on to the label.
            if (Command1->isEnabled())
                Command1_Click();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SelectFile::DisplayPicture_MouseDown(const QPoint &at)
{
    m_dragging = true;
    // Kept in twips, so that differences from it can be added to the scroll values.
    m_dragStartX = Twips::fromPixels(at.x());
    m_dragStartY = Twips::fromPixels(at.y());
    DisplayPicture->setCursor(m_downCursor);
}

void SelectFile::DisplayPicture_MouseUp()
{
    m_dragging = false;
    DisplayPicture->setCursor(m_upCursor);
}

// Each move adds a fiftieth of the distance from the starting point, which is not updated, so a
// longer pull scrolls faster. At 1500 twips from the start the value grows by 30 per move. Pulling
// right or down raises the values and shifts the picture left or up.
void SelectFile::DisplayPicture_MouseMove(const QPoint &at)
{
    if (m_dragging && scrollBarsShown()) {
        const double h = HScroll1->value() + (Twips::fromPixels(at.x()) - m_dragStartX) / 50.0;
        // A step that would leave the range is dropped, not clamped. An axis whose maximum is 0
        // therefore stays still.
        if (h > 0 && h <= HScroll1->maximum())
            HScroll1->setValue(roundEven(h));
        const double v = VScroll1->value() + (Twips::fromPixels(at.y()) - m_dragStartY) / 50.0;
        if (v > 0 && v <= VScroll1->maximum())
            VScroll1->setValue(roundEven(v));
    }
    updateToolTip();
}

void SelectFile::updateToolTip()
{
    QString tip;
    if (Text1->text().isEmpty()) {
        tip = QStringLiteral("没有图片装载");
    } else if (Check2->isChecked()) {
        // Read from the label, which has the picture's natural size in this mode. The division
        // keeps fractions: 9600 twips give 640, and 640 twips give 42.66667.
        const float width = float(Twips::fromPixels(DisplayPicture->width())) / 15.0f;
        const float height = float(Twips::fromPixels(DisplayPicture->height())) / 15.0f;
        tip = QStringLiteral("图片：宽 ") + shortNumber(width) + QStringLiteral(" 点、高 ") + shortNumber(height)
              + QStringLiteral(" 点");
    } else {
        tip = QStringLiteral("要想显示图片大小，选取自动大小！");
    }
    DisplayPicture->setToolTip(tip);
}

// ---- deleting, confirming, closing ----

void SelectFile::File1_MouseDown(const QPoint &at)
{
    const QListWidgetItem *item = File1->currentItem();
    // A row can be current without being selected, for instance when the list just got the
    // keyboard. Text1 does not name that row, so deleting is disabled.
    DelFile->setEnabled(item && item->isSelected());
    MenuEdit->popup(File1->viewport()->mapToGlobal(at));
}

void SelectFile::DelFile_Click()
{
    // Deletes the file named in Text1, not the list row. Refusal or failure leaves the path,
    // preview and list as they were.
    const QString path = Text1->text();
    const MessageBox::Answer answer =
        MessageBox::show(QStringLiteral("真的要删除文件：(Y/N) ") + QStringLiteral("\n\r") + path,
                         QStringLiteral("删除文件"), MessageBox::Buttons::YesNo, MessageBox::Icon::Critical, this);
    if (answer != MessageBox::Answer::Yes)
        return;
    if (!QFile::remove(path)) {
        MessageBox::show(QStringLiteral("删除文件错误，文件被打开或共享"), QStringLiteral("警告"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return;
    }
    Text1->clear();
    if (Check1->isChecked())
        removePicture();
    // Read again from the folder, so the deleted file disappears and no row is selected.
    fillFiles();
}

void SelectFile::Command1_Click()
{
    // The whole path, whatever the target box lets the user type.
    if (m_target)
        TextLimit::setWhole(m_target, Text1->text());
    // The window closes as accepted even when there is no target box to fill.
    accept();
}

// Confirming, cancelling and closing the window all pass through here, so the position is stored
// in each case. The key must match the one the constructor loads.
void SelectFile::done(int result)
{
    WindowPosition::store(this, QStringLiteral("SelectPhoto"));
    QDialog::done(result);
}
