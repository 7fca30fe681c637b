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

    // The attached devices; an empty list once `stop` turns true.
    virtual std::vector<Device> devices(const std::atomic<bool> &stop) = 0;
    // A colour page from `device`. `progress` is called from the scanning thread; once
    // `stop` turns true (from any thread) the scan ends soon and gives Cancelled.
    virtual Result scan(const QString &device, const Progress &progress, const std::atomic<bool> &stop) = 0;
};

// SANE in this process. Every call is a whole SANE session (sane_init ... sane_exit), so
// newly attached devices are seen at the next scan. `handOn`, when given, gets each scan's
// result before the device is closed: closing after a failed read can hang in some
// backends, and the helper process passes its result on first.
using HandOn = std::function<void(const Scanner::Result &)>;
std::unique_ptr<Scanner> makeSaneScanner(HandOn handOn = {});

// SANE in a short-lived helper process (dossiva-scan): some backends cancel their reader
// threads in ways that can leave a long-lived process hung, and a crashing backend must
// not end the program with the user's unsaved record. A stop ends the helper.
std::unique_ptr<Scanner> makeHelperScanner(const QString &helper);

// What the scanning window uses: the helper beside the executable, unless a test chose
// another (setDefaultScanner({}) goes back).
std::unique_ptr<Scanner> makeDefaultScanner();
void setDefaultScanner(std::function<std::unique_ptr<Scanner>()> factory);
