/*
 * Lets the user pick a folder in a tree or by drive and keeps the current choice in PathList,
 * which the other steps read back. The tree writes its current folder there. A drive picked in
 * Drive1 goes through Drive1_Change to setFolder, which moves the tree and then the drive entry,
 * with signals blocked so that the entry does not start Drive1_Change again. OK_Click copies the
 * text of PathList to m_chosen and to the receiver, if one is still there.
 */
#include "config/SelectPath.h"

#include "app/MessageBox.h"
#include "app/TextLimit.h"
#include "app/Twips.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTreeView>

SelectPath::SelectPath(QLineEdit *receiver, QWidget *parent) : QDialog(parent), m_receiver(receiver)
{
    buildWindow();
    QStringList roots;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes) {
        if (volume.isValid())
            roots << volume.rootPath();
    }
    // The drives come first: setFolder looks for the folder's drive among the listed entries.
    setDrives(roots);
    setFolder(QDir::currentPath());
}

void SelectPath::buildWindow()
{
    setObjectName(QStringLiteral("SelectPath"));
    setWindowTitle(QStringLiteral("请选择路径"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const int w = 420;
    setFixedSize(w, 380);

    auto *frame = new QGroupBox(this);
    frame->setGeometry(10, 6, w - 20, 54);
    auto *hint = new QLabel(QStringLiteral("请选择要备份的数据磁盘和路径,然后按确定按钮,否则按取消按钮。"), frame);
    hint->setObjectName(QStringLiteral("Label1"));
    hint->setWordWrap(true);
    hint->setGeometry(8, 6, w - 36, 42);
    QPalette blue = hint->palette();
    blue.setColor(QPalette::WindowText, Twips::color(0x00800000));
    hint->setPalette(blue);

    PathList = new QLineEdit(this);
    PathList->setObjectName(QStringLiteral("PathList"));
    PathList->setReadOnly(true);
    PathList->setGeometry(10, 68, w - 20, 24);

    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_folders->setRootPath(QString());
    Dir1 = new QTreeView(this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setModel(m_folders);
    // Column 0 is the name; the size, type and date columns are hidden.
    for (int column = 1; column < m_folders->columnCount(); ++column)
        Dir1->hideColumn(column);
    Dir1->header()->setVisible(false);
    Dir1->setGeometry(10, 100, w - 20, 196);

    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setGeometry(10, 304, w - 20, 26);

    OK = new QPushButton(QStringLiteral("确定(&O)"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    // With w = 420 the button spans 224 to 308 and the next one 320 to 404, a gap of 12.
    OK->setGeometry(w - 196, 342, 84, 28);
    NOOK = new QPushButton(QStringLiteral("取消(&C)"), this);
    NOOK->setObjectName(QStringLiteral("NOOK"));
    NOOK->setAutoDefault(false);
    NOOK->setGeometry(w - 100, 342, 84, 28);

    // The current index also moves by keyboard, not only by click. An invalid one leaves the last
    // path standing.
    connect(Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    PathList->setText(QDir::toNativeSeparators(m_folders->filePath(current)));
            });
    connect(Drive1, &QComboBox::currentIndexChanged, this, &SelectPath::Drive1_Change);
    connect(OK, &QPushButton::clicked, this, &SelectPath::OK_Click);
    connect(NOOK, &QPushButton::clicked, this, &SelectPath::NOOK_Click);
}

void SelectPath::setDrives(const QStringList &roots)
{
    // Clearing and filling the list change its current entry; unblocked, that would run
    // Drive1_Change and move the folder.
    const QSignalBlocker blocker(Drive1);
    Drive1->clear();
    // The data keeps the root with forward slashes, which driveOf and findData compare; the shown
    // text is only for the eye.
    for (const QString &root : roots)
        Drive1->addItem(QDir::toNativeSeparators(root), root);
    selectDriveEntry(driveOf(PathList->text()));
}

void SelectPath::setFolder(const QString &folder)
{
    // A folder the model cannot find leaves the tree, the path and the drive as they were.
    const QModelIndex index = m_folders->index(folder);
    if (!index.isValid())
        return;
    Dir1->setCurrentIndex(index);
    Dir1->scrollTo(index);
    // The tree signals only a change of its current index, so the path is also set here for a
    // folder that was already current.
    PathList->setText(QDir::toNativeSeparators(m_folders->filePath(index)));
    selectDriveEntry(driveOf(folder));
}

QString SelectPath::driveOf(const QString &folder) const
{
    // The listed drive whose root is the longest start of the folder's path.
    const QString path = QDir::fromNativeSeparators(folder);
    QString best;
    for (int i = 0; i < Drive1->count(); ++i) {
        QString root = Drive1->itemData(i).toString();
        // The closing slash keeps a root from matching a mere name prefix. With "/" and
        // "/media/usb" listed, "/media/usb/a" matches both and the longer root wins; "/media/usb2"
        // matches only "/".
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if ((path == root || path.startsWith(prefix)) && root.size() > best.size())
            best = root;
    }
    return best;
}

void SelectPath::selectDriveEntry(const QString &root)
{
    const QSignalBlocker blocker(Drive1);
    // A root that is not listed gives -1, and the entry stays.
    const int index = Drive1->findData(root);
    if (index >= 0)
        Drive1->setCurrentIndex(index);
}

bool SelectPath::driveReady(const QString &root)
{
    const QFileInfo info(root);
    // On a folder, the execute permission is the right to enter it, beside the right to list it.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

void SelectPath::Drive1_Change()
{
    const QString root = Drive1->currentData().toString();
    // Each Retry tests the same root again. Any other answer puts the entry back to the drive of
    // the path still shown, since setFolder has not run.
    for (;;) {
        if (driveReady(root)) {
            setFolder(root);
            return;
        }
        const MessageBox::Answer answer = MessageBox::show(
            Drive1->currentText() + QStringLiteral(" 驱动器没有准备好！"), QStringLiteral("驱动器没有准备好！"),
            MessageBox::Buttons::RetryCancel, MessageBox::Icon::Critical, this);
        if (answer != MessageBox::Answer::Retry) {
            selectDriveEntry(driveOf(PathList->text()));
            return;
        }
    }
}

void SelectPath::OK_Click()
{
    m_chosen = PathList->text();
    // The receiver is held by a QPointer, which turns null if the box is destroyed while this
    // window is open.
    if (m_receiver)
        TextLimit::setWhole(m_receiver, m_chosen);
    accept();
}

void SelectPath::NOOK_Click()
{
    reject();
}
