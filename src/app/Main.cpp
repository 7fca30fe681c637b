#include "app/Main.h"

#include "accounts/frmLogin.h"
#include "app/AppState.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "data/ConnectString.h"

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

} // namespace

int Main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/dossiva.svg")));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(DOSSIVA_VERSION_MAJOR)
                                            .arg(DOSSIVA_VERSION_MINOR)
                                            .arg(DOSSIVA_VERSION_PATCH));

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    chooseFont();
    appState().ConnectString = ConnectString::make(Settings::read(Settings::DatabasePassword));

    auto *login = new frmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    return app.exec();
}
