// The start-up references: a program linked to Qt alone that shows one dialog and ends,
// either a plain one or one with the login window's controls in the same CJK face.
//
//   bare_dialog            a dialog titled like the login window
//   bare_dialog --login    the login window's controls and texts

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("登录窗口"));
    if (argc > 1 && QByteArray(argv[1]) == "--login") {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSize(9);
        QApplication::setFont(font);
        auto *layout = new QGridLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("用户名(&U):")), 0, 0);
        auto *users = new QComboBox;
        users->addItem(QStringLiteral("admin"));
        layout->addWidget(users, 0, 1);
        layout->addWidget(new QLabel(QStringLiteral("密码(&P):")), 1, 0);
        auto *password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        layout->addWidget(password, 1, 1);
        layout->addWidget(new QPushButton(QStringLiteral("确定(O)")), 2, 0);
        layout->addWidget(new QPushButton(QStringLiteral("取消(&C)")), 2, 1);
    }
    dialog.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
