#include "config/NetData.h"

#include "app/AppState.h"
#include "app/DesktopServices.h"
#include "app/HoverButton.h"
#include "app/Lines.h"
#include "app/Register.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"
#include "config/RecentRegisters.h"

#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QSvgWidget>
#include <QTimer>

namespace {

const QString PositionSection = QStringLiteral("NetData");
const QString DatabaseFile = QStringLiteral("File.Mdb");

// 宋体 10.5 points, taken from an installed CJK serif face when there is one.
QFont pathFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(10.5);
    return font;
}

} // namespace

NetData::NetData(QWidget *parent) : QDialog(parent)
{
    buildWindow();
    WindowPosition::load(this, PositionSection);
    // The path in use may be longer than what may be typed (a 250-character folder and the file name).
    TextLimit::setWhole(NetDataPath, appState().DatabasePath);
}

void NetData::buildWindow()
{
    setObjectName(QStringLiteral("NetData"));
    setWindowTitle(QStringLiteral("网络数据库配置"));
    setWindowIcon(QIcon(QStringLiteral(":/config/netdata-icon.svg")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const int w = 460;
    const int h = 184;
    setFixedSize(w, h);

    Lines::raisedBorder(this);

    auto *icon = new QSvgWidget(QStringLiteral(":/config/netdata-icon.svg"), this);
    icon->setObjectName(QStringLiteral("imgNet"));
    icon->setGeometry(14, 14, 32, 32);

    auto *hint = new QLabel(QStringLiteral("请输入或选择网络数据库所在的路径!"), this);
    hint->setObjectName(QStringLiteral("Label1"));
    hint->setGeometry(58, 20, w - 70, 22);
    QPalette red = hint->palette();
    red.setColor(QPalette::WindowText, Twips::color(0x00000080));
    hint->setPalette(red);

    NetDataPath = new QLineEdit(this);
    NetDataPath->setObjectName(QStringLiteral("NetDataPath"));
    TextLimit::apply(NetDataPath, 250);
    NetDataPath->setFont(pathFont());
    NetDataPath->setGeometry(14, 58, w - 64, 26);
    QPalette blue = NetDataPath->palette();
    blue.setColor(QPalette::Base, Qt::white);
    blue.setColor(QPalette::Text, Twips::color(0x00800000));
    NetDataPath->setPalette(blue);

    cmdBrowse = new HoverButton(QStringLiteral("cmdBrowse"), QString(), this);
    cmdBrowse->setPicture(QStringLiteral(":/config/netdata-folder.svg"), QSize(24, 24));
    cmdBrowse->setGeometry(w - 42, 59, 24, 24);
    cmdBrowse->setToolTip(QStringLiteral("请选择网络路径"));
    cmdBrowse->hideFrameOver(this);
    cmdBrowse->hideFrameOver(NetDataPath);

    OK = new QPushButton(QStringLiteral("确定(&O)"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    OK->setEnabled(false);
    OK->setGeometry(w - 200, h - 46, 84, 28);
    NetCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    NetCancel->setObjectName(QStringLiteral("NetCancel"));
    NetCancel->setAutoDefault(false);
    NetCancel->setGeometry(w - 104, h - 46, 84, 28);

    buildRecent(w);

    setTabOrder(NetDataPath, cmbRecent);
    setTabOrder(cmbRecent, OK);
    setTabOrder(OK, NetCancel);

    connect(NetDataPath, &QLineEdit::textChanged, this,
            [this](const QString &text) { OK->setEnabled(!text.trimmed().isEmpty()); });
    connect(OK, &QPushButton::clicked, this, &NetData::OK_Click);
    connect(NetCancel, &QPushButton::clicked, this, &NetData::NetCancel_Click);
    connect(cmdBrowse, &HoverButton::clicked, this, &NetData::cmdBrowse_Click);
    NetDataPath->installEventFilter(this);
}

void NetData::buildRecent(int width)
{
    auto *label = new QLabel(QStringLiteral("最近使用(&R)："), this);
    label->setObjectName(QStringLiteral("lblRecent"));
    label->setGeometry(14, 96, 92, 24);
    cmbRecent = new QComboBox(this);
    cmbRecent->setObjectName(QStringLiteral("cmbRecent"));
    cmbRecent->setGeometry(106, 96, width - 156, 24);
    label->setBuddy(cmbRecent);
    const QStringList recent = RecentRegisters::list();
    for (const QString &path : recent) {
        cmbRecent->addItem(QDir::toNativeSeparators(path), path);
        cmbRecent->setItemData(cmbRecent->count() - 1, path, Qt::ToolTipRole);
    }
    cmbRecent->setCurrentIndex(-1);
    cmbRecent->setEnabled(!recent.isEmpty());
    connect(cmbRecent, &QComboBox::activated, this,
            [this](int index) { NetDataPath->setText(cmbRecent->itemData(index).toString()); });
}

QString NetData::databasePathFor(const QString &entry)
{
    const QString t = entry.trimmed();
    if (t.contains(QStringLiteral("File.MDB"), Qt::CaseInsensitive))
        return t;
    if (t.endsWith(QLatin1Char('/')))
        return t + DatabaseFile;
    return t + QLatin1Char('/') + DatabaseFile;
}

int NetData::GetBrowseRoot(qint16 choice)
{
    if (choice < 2)
        return 0;
    if (choice <= 11)
        return choice;
    return choice + 4;
}

void NetData::cmdBrowse_Click()
{
    // Root 0 is the desktop.
    const QString root = GetBrowseRoot(0) == 0
                             ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                             : QDir::homePath();
    const QString chosen = desktop().existingDirectory(
        this, QStringLiteral("请选择数据库的路径 => Dossiva，网络数据设置"), root);
    if (chosen.isEmpty())
        return;
    TextLimit::setWhole(NetDataPath, QDir::toNativeSeparators(chosen));
}

void NetData::OK_Click()
{
    if (NetDataPath->text().trimmed().isEmpty())
        return;
    const QString before = appState().DatabasePath;
    ResolveDatabasePath(databasePathFor(NetDataPath->text()));
    // The register left behind is offered again too, so that going back is one choice.
    RecentRegisters::remember({appState().DatabasePath, before});
    if (MainFrame *frame = Windows::mainFrame())
        frame->setDatabasePathCaption(appState().DatabasePath);
    accept();
}

void NetData::NetCancel_Click()
{
    reject();
}

void NetData::done(int result)
{
    WindowPosition::store(this, PositionSection);
    QDialog::done(result);
}

bool NetData::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == NetDataPath) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // With OK disabled, Enter only moves on.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !OK->isEnabled()) {
                focusNextChild();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            QTimer::singleShot(0, NetDataPath, [this] {
                if (NetDataPath->hasFocus())
                    NetDataPath->setSelection(0, int(NetDataPath->text().trimmed().size()));
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}
