#pragma once

#include "scan/Scanner.h"

#include <QDialog>

#include <vector>

class QListWidget;

// The small list shown when several scanners are attached; the first is preselected.
class DeviceChooser : public QDialog {
    Q_OBJECT
public:
    DeviceChooser(const std::vector<Scanner::Device> &devices, QWidget *parent = nullptr);

    QString chosen() const; // the device name of the selected row

    QListWidget *lstDevices = nullptr;
};
