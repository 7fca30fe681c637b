#include "app/Main.h"

#include "accounts/frmFirstRun.h"
#include "accounts/frmLogin.h"
#include "app/AppState.h"
#include "app/Places.h"
#include "app/SharedBehaviour.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "data/ConnectString.h"
#include "data/KeyCache.h"
#include "data/Secrets.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

namespace {

// The windows are drawn for a CJK sans face; pick an installed one.
void chooseFont()
{
    const QStringList families = QFontDatabase::families();
    for (const QString &wanted : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                  QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Source Han Sans SC")}) {
        if (families.contains(wanted)) {
            QFont font(wanted);
            font.setPointSize(9);
            QApplication::setFont(font);
            return;
        }
    }
}

// The secret that seals the kept page keys; made at the first start. Without a settings
// file to hold it, keys are kept for this run only.
QByteArray pageKeySecret()
{
    QByteArray secret = QByteArray::fromHex(Settings::read(Settings::PageKeySecret).toLatin1());
    if (secret.size() == 32)
        return secret;
    secret = KeyCache::newSecret();
    if (secret.isEmpty() || !Settings::write(Settings::PageKeySecret, QString::fromLatin1(secret.toHex())))
        return {};
    return secret;
}

} // namespace

bool StartUp()
{
    static SingleInstance instance;
    if (!instance.claim())
        return false;

    chooseFont();
    KeyCache::setFile(Settings::folder() + QStringLiteral("/keys"), pageKeySecret());
    appState().ConnectString = ConnectString::make(Settings::read(Settings::DatabasePassword));

    // An installed program writes only in the user's folders; its very first start has no
    // register yet and offers to make one instead of warning about a network path.
    Places::prepareUserData();
    if (frmFirstRun::needed() && !frmFirstRun::offer())
        return false;

    auto *login = new frmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    return true;
}

int Main(int argc, char **argv)
{
    Secrets::keepOutOfCoreFiles();
    SingleInstance::provideRuntimeFolder();
    QApplication app(argc, argv);
    SharedBehaviour::install();
    // The task bar and the window switcher find the menu entry by these: the window class
    // "Dossiva" (X11) and the desktop entry's name (Wayland). The icon is the menu entry's.
    QApplication::setApplicationName(QStringLiteral("Dossiva"));
    QGuiApplication::setDesktopFileName(QStringLiteral(DOSSIVA_DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/dossiva.svg")));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(DOSSIVA_VERSION_MAJOR)
                                            .arg(DOSSIVA_VERSION_MINOR)
                                            .arg(DOSSIVA_VERSION_PATCH));
    if (!StartUp())
        return 0;
    return app.exec();
}
