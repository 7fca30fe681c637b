/*
 * Lists the given scanners and lets the operator pick one by button or by activating a row. The
 * caller reads chosen() after the dialog is accepted; the answer comes from the row's data, not
 * from its visible text.
 */
#include "scan/DeviceChooser.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

DeviceChooser::DeviceChooser(const std::vector<Scanner::Device> &devices, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DeviceChooser"));
    setWindowTitle(QStringLiteral("选择扫描设备"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    lstDevices = new QListWidget(this);
    lstDevices->setObjectName(QStringLiteral("lstDevices"));
    for (const Scanner::Device &device : devices) {
        // Description "Office" and name "net:1" show as "Office (net:1)"; without a description
        // the name stands alone.
        const QString text = device.description.isEmpty()
                                 ? device.name
                                 : device.description + QStringLiteral(" (") + device.name + QLatin1Char(')');
        auto *item = new QListWidgetItem(text, lstDevices);
        // The bare name is kept beside the text, so chosen() need not take the label apart.
        item->setData(Qt::UserRole, device.name);
    }
    lstDevices->setCurrentRow(0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("扫描"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lstDevices, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lstDevices);
    layout->addWidget(buttons);
    resize(360, 200);
}

QString DeviceChooser::chosen() const
{
    // With an empty device list no row is current, and chosen() gives an empty string.
    const QListWidgetItem *item = lstDevices->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}
