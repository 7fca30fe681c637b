#pragma once

#include "scan/Scanner.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;

// The scanning window: scans a page or opens an image file into the view and saves it as
// BMP. The path of the last file opened or saved goes to AppState.ScannedFilePath.
class frmScan : public QDialog {
    Q_OBJECT
public:
    explicit frmScan(QWidget *parent = nullptr, std::unique_ptr<Scanner> scanner = makeDefaultScanner());
    ~frmScan() override;

    // The picture in ImgEdit1 (null while the view is empty).
    QImage image() const { return m_image; }
    // A scan runs on a worker thread from MnuScan_Click until scanEnded().
    bool isScanning() const { return m_scanning; }

    QScrollArea *ImgEdit1 = nullptr;
    QMenu *MnuFile = nullptr;
    QAction *MnuScan = nullptr;
    QAction *MnuOpen = nullptr;
    QAction *MnuSave = nullptr;
    QAction *MnuExit = nullptr;

public Q_SLOTS:
    void MnuScan_Click();
    void MnuOpen_Click();
    void MnuSave_Click();
    void MnuExit_Click();

Q_SIGNALS:
    void scanEnded();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    void devicesListed();
    void startScan(const QString &device);
    void scanFinished();
    void endScan();
    void stopWorkers();
    void showImage(const QImage &image);

    std::unique_ptr<Scanner> m_scanner;
    QLabel *m_picture = nullptr;
    QProgressBar *m_progress = nullptr;
    QImage m_image;
    bool m_scanning = false;
    bool m_closing = false;
    std::atomic<bool> m_stop{false};
    QFutureWatcher<std::vector<Scanner::Device>> m_listing;
    QFutureWatcher<Scanner::Result> m_scan;
};
