#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What the scanning window asks of a scanner. devices() and scan() block for as long as
// the hardware takes: call them on a worker thread, one at a time.
class Scanner {
public:
    struct Device {
        QString name;        // what scan() takes
        QString description; // vendor and model, for the device list
    };

    enum class Outcome { Scanned, NoDevice, Cancelled, Failed };

    struct Result {
        Outcome outcome = Outcome::Failed;
        QImage image;   // the page, when scanned
        QString detail; // the backend's own words on a failure, for the log
    };

    using Progress = std::function<void(int percent)>;

    virtual ~Scanner() = default;

    virtual std::vector<Device> devices() = 0;
    // A colour page from `device`. `progress` is called from the scanning thread; once
    // `stop` turns true (from any thread) the scan ends soon and gives Cancelled.
    virtual Result scan(const QString &device, const Progress &progress,
                        const std::atomic<bool> &stop) = 0;
};

// The scanner of the desktop, through SANE. Every call is a whole SANE session
// (sane_init ... sane_exit), so newly attached devices are seen at the next scan.
std::unique_ptr<Scanner> makeSaneScanner();
