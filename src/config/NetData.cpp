#include "config/NetData.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/DesktopServices.h"
#include "app/HoverButton.h"
#include "app/MessageBox.h"
#include "app/Settings.h"
#include "app/Lines.h"
#include "app/Register.h"
#include "app/TextLimit.h"
#include "app/Twips.h"
#include "app/WindowPosition.h"
#include "app/Windows.h"
#include "config/RecentRegisters.h"
#include "data/ConfigTable.h"
#include "data/ConnectString.h"
#include "data/ServerAddress.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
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
    if (const std::optional<ServerAddress> server = ServerAddress::parse(appState().DatabasePath)) {
        optServer->setChecked(true);
        txtServer->setText(server->host);
        txtPort->setText(QString::number(server->port));
        txtDatabase->setText(server->database);
    } else {
        // The path in use may be longer than what may be typed (a 250-character folder and the file name).
        TextLimit::setWhole(NetDataPath, appState().DatabasePath);
    }
    updateControls();
    // The window opens where the way in use is typed, as it did with the file alone.
    (optServer->isChecked() ? txtServer : NetDataPath)->setFocus();
}

void NetData::buildWindow()
{
    setObjectName(QStringLiteral("NetData"));
    setWindowTitle(QStringLiteral("网络数据库配置"));
    setWindowIcon(QIcon(QStringLiteral(":/config/netdata-icon.svg")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const int w = 460;
    const int h = 290;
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

    // The second way: a register on a database server.
    optFile = new QRadioButton(QStringLiteral("数据库文件(&F)"), this);
    optFile->setObjectName(QStringLiteral("optFile"));
    optFile->setGeometry(58, 48, 160, 22);
    optFile->setChecked(true);
    optServer = new QRadioButton(QStringLiteral("数据库服务器(&S)"), this);
    optServer->setObjectName(QStringLiteral("optServer"));
    optServer->setGeometry(230, 48, 180, 22);

    NetDataPath = new QLineEdit(this);
    NetDataPath->setObjectName(QStringLiteral("NetDataPath"));
    TextLimit::apply(NetDataPath, 250);
    NetDataPath->setFont(pathFont());
    NetDataPath->setGeometry(14, 78, w - 64, 26);
    QPalette blue = NetDataPath->palette();
    blue.setColor(QPalette::Base, Qt::white);
    blue.setColor(QPalette::Text, Twips::color(0x00800000));
    NetDataPath->setPalette(blue);

    cmdBrowse = new HoverButton(QStringLiteral("cmdBrowse"), QString(), this);
    cmdBrowse->setPicture(QStringLiteral(":/config/netdata-folder.svg"), QSize(24, 24));
    cmdBrowse->setGeometry(w - 42, 79, 24, 24);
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
    buildServerControls(150);

    setTabOrder(optFile, optServer);
    setTabOrder(optServer, NetDataPath);
    setTabOrder(NetDataPath, cmbRecent);
    setTabOrder(cmbRecent, txtServer);
    setTabOrder(txtServer, txtPort);
    setTabOrder(txtPort, txtDatabase);
    setTabOrder(txtDatabase, OK);
    setTabOrder(OK, NetCancel);

    connect(NetDataPath, &QLineEdit::textChanged, this, &NetData::updateControls);
    connect(optServer, &QRadioButton::toggled, this, &NetData::updateControls);
    for (QLineEdit *box : {txtServer, txtPort, txtDatabase})
        connect(box, &QLineEdit::textChanged, this, &NetData::updateControls);
    connect(OK, &QPushButton::clicked, this, &NetData::OK_Click);
    connect(NetCancel, &QPushButton::clicked, this, &NetData::NetCancel_Click);
    connect(cmdBrowse, &HoverButton::clicked, this, &NetData::cmdBrowse_Click);
    NetDataPath->installEventFilter(this);
}

void NetData::buildRecent(int width)
{
    auto *label = new QLabel(QStringLiteral("最近使用(&R)："), this);
    label->setObjectName(QStringLiteral("lblRecent"));
    label->setGeometry(14, 112, 92, 24);
    cmbRecent = new QComboBox(this);
    cmbRecent->setObjectName(QStringLiteral("cmbRecent"));
    cmbRecent->setGeometry(106, 112, width - 156, 24);
    label->setBuddy(cmbRecent);
    const QStringList recent = RecentRegisters::list();
    for (const QString &path : recent) {
        cmbRecent->addItem(QDir::toNativeSeparators(path), path);
        cmbRecent->setItemData(cmbRecent->count() - 1, path, Qt::ToolTipRole);
    }
    cmbRecent->setCurrentIndex(-1);
    cmbRecent->setEnabled(!recent.isEmpty());
    connect(cmbRecent, &QComboBox::activated, this,
            [this](int index) { TextLimit::setWhole(NetDataPath, cmbRecent->itemData(index).toString()); });
}

void NetData::buildServerControls(int top)
{
    const auto caption = [this](const QString &text, int x, int y, int width, QWidget *buddy) {
        auto *label = new QLabel(text, this);
        label->setGeometry(x, y + 3, width, 20);
        label->setBuddy(buddy);
    };
    txtServer = new QLineEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    TextLimit::apply(txtServer, 250);
    txtServer->setGeometry(84, top, 200, 26);
    caption(QStringLiteral("服务器："), 14, top, 68, txtServer);
    txtPort = new QLineEdit(QString::number(ServerAddress::DefaultPort), this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    TextLimit::apply(txtPort, 5);
    txtPort->setGeometry(352, top, 70, 26);
    caption(QStringLiteral("端口："), 300, top, 50, txtPort);
    txtDatabase = new QLineEdit(this);
    txtDatabase->setObjectName(QStringLiteral("txtDatabase"));
    TextLimit::apply(txtDatabase, 63);
    txtDatabase->setGeometry(84, top + 34, 200, 26);
    caption(QStringLiteral("数据库："), 14, top + 34, 68, txtDatabase);
}

void NetData::updateControls()
{
    const bool server = optServer->isChecked();
    NetDataPath->setEnabled(!server);
    cmdBrowse->setEnabled(!server);
    cmbRecent->setEnabled(!server && cmbRecent->count() > 0);
    for (QLineEdit *box : {txtServer, txtPort, txtDatabase})
        box->setEnabled(server);
    bool portOk = false;
    const int port = txtPort->text().trimmed().toInt(&portOk);
    OK->setEnabled(server ? !txtServer->text().trimmed().isEmpty() && !txtDatabase->text().trimmed().isEmpty()
                                && portOk && port > 0 && port <= 65535
                          : !NetDataPath->text().trimmed().isEmpty());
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
    if (!OK->isEnabled())
        return;
    if (optServer->isChecked()) {
        confirmServer();
        return;
    }
    const QString path = databasePathFor(NetDataPath->text());
    // A server's address typed as a path would make the server the register at once, under
    // the login of the file: it goes the server way.
    if (const std::optional<ServerAddress> server = ServerAddress::parse(path)) {
        optServer->setChecked(true);
        TextLimit::setWhole(txtServer, server->host);
        TextLimit::setWhole(txtPort, QString::number(server->port));
        TextLimit::setWhole(txtDatabase, server->database);
        confirmServer();
        return;
    }
    const bool wasServer = onServer();
    const QString before = appState().DatabasePath;
    const QString connectBefore = appState().ConnectString;
    ResolveDatabasePath(path);
    // Back from a server: a file opens with the database password, not the operator's login.
    if (wasServer)
        appState().ConnectString = ConnectString::make(Settings::read(Settings::DatabasePassword));
    // Another register has accounts of its own: the login made on this one is no right there.
    // Before the first login (a first start's choice, no main window yet) the login to come is
    // made on the register chosen anyway.
    MainFrame *frame = Windows::mainFrame();
    const bool another = frame && !sameRegister(before, appState().DatabasePath);
    if (another && !Commands::logInToRegisterInUse(this)) {
        // Nobody logged in to it: the register and the login in use stay, and so does the window.
        appState().DatabasePath = before;
        appState().ConnectString = connectBefore;
        Settings::write(Settings::DatabasePath, before);
        return;
    }
    // The register left behind is offered again too, so that going back is one choice.
    // A server is chosen by its own boxes: only files are offered.
    RecentRegisters::remember(wasServer ? QStringList{appState().DatabasePath}
                                        : QStringList{appState().DatabasePath, before});
    if (frame) {
        frame->setDatabasePathCaption(appState().DatabasePath);
        if (another)
            showRegisterInUse(*frame);
    }
    accept();
}

void NetData::showRegisterInUse(MainFrame &frame)
{
    // The inner windows show and act on what they read from the register left behind: an
    // account chosen there would be deleted here. They close, as at a new start.
    if (QMdiArea *area = frame.mdiArea())
        area->closeAllSubWindows();
    frame.applyAuthority();
    std::array<QString, 6> info;
    try {
        Database db = openRegister();
        if (const std::optional<ConfigRow> row = ConfigTable::readFirst(db))
            info = {row->companyName, row->address, row->phone, row->fax, row->personInCharge,
                    row->desktopPicture};
    } catch (const DatabaseError &) {
        MessageBox::show(QStringLiteral("配置数据造破坏,不能配置完整的系统!"), QStringLiteral("警告!"),
                         MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
    }
    appState().CompanyInfo = info;
    appState().CompanyName = info[0];
    frame.setCompanyName(info[0]);
    frame.setDesktopPicture(info[5]);
    frame.followRegisterInUse();
}

bool NetData::sameRegister(const QString &one, const QString &other)
{
    if (one == other)
        return true;
    // One file reached by two paths (a link, "..", a second separator) is one register.
    const QString canonical = QFileInfo(one).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

void NetData::confirmServer()
{
    const ServerAddress address{txtServer->text().trimmed(), txtPort->text().trimmed().toInt(),
                                txtDatabase->text().trimmed()};
    // The address as stored and connected to must name what was typed: a host the address
    // cannot hold (a port, a blank, a user in it) would read as none, that is this computer.
    const auto stands = [](const ServerAddress &a) {
        const std::optional<ServerAddress> read = ServerAddress::parse(a.text());
        return read && !read->host.isEmpty() && read->database == a.database;
    };
    if (!stands(address)) {
        const bool host = !stands({address.host, address.port, QStringLiteral("x")});
        MessageBox::show(host ? QStringLiteral("服务器的名称或地址不正确，请重新输入！\n\n端口请填写在“端口”一栏中。")
                              : QStringLiteral("数据库的名称中不能有“/”，请重新输入！"),
                         QStringLiteral("网络数据库配置"), MessageBox::Buttons::Ok, MessageBox::Icon::Exclamation,
                         this);
        (host ? txtServer : txtDatabase)->setFocus();
        return;
    }
    // One that does not answer is not taken: the entries stay for another try.
    if (!waitForServer(address, this))
        return;
    const QString path = address.text();
    // Not stored, the choice would be gone at the next start: it is not said to be made.
    if (!Settings::write(Settings::DatabasePath, path)) {
        MessageBox::show(QStringLiteral("不能保存网络数据库的设置，请检查设置文件能否写入！"),
                         QStringLiteral("网络数据库配置"), MessageBox::Buttons::Ok, MessageBox::Icon::Critical, this);
        return;
    }
    // The operators of a server log in with their own password: another register there is
    // used from the next login on.
    if (path != appState().DatabasePath)
        MessageBox::show(QStringLiteral("已选择") + address.display()
                             + QStringLiteral("。\n\n重新启动本系统，用服务器上的操作员帐号登录之后使用。"),
                         QStringLiteral("网络数据库配置"), MessageBox::Buttons::Ok, MessageBox::Icon::Information,
                         this);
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
