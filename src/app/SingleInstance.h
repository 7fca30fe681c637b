#pragma once

#include <QLockFile>
#include <QObject>

#include <memory>

class QLocalServer;

// One running Dossiva per user and settings store. A second start asks the first to
// restore and raise its own login or main window, and ends. The lock and the socket are in
// a folder of the user's own, so that no other user can stop the program from starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first and now serves the hand-over, or when no lock can
    // be made and no instance answers; false when another instance runs (it was asked to
    // raise its window, or could not be reached within a second) and this process should end
    // without showing anything.
    bool claim();

    // Where the lock and the socket live: $XDG_RUNTIME_DIR when it is the user's own private
    // folder, else a private folder in the user's cache folder.
    static QString runtimeFolder();
    // Before the application object exists: without a runtime folder of the user's own, Qt
    // would make one under a predictable name in /tmp; give it ours instead.
    static void provideRuntimeFolder();
    // The lock and socket path without its ending.
    QString name() const { return m_name; }

private:
    // Asks an instance listening on the socket to raise its window; false when none answers.
    bool handOver();
    void serveRequest();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

// Restores a window (un-minimises it) and brings it to the foreground.
void ActivatePreviousInstance(QWidget *window);
