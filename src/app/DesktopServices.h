#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// What the program asks of the desktop: file dialogs, opening documents and web pages,
// the file manager and the text editor. Tests install a scripted implementation.
class DesktopServices {
public:
    // Results of openDocument, as the shell reports them.
    static constexpr int Opened = 42;
    static constexpr int FileNotFound = 2;
    static constexpr int NoAssociation = 31;
    static constexpr int OtherFailure = 0;

    virtual ~DesktopServices() = default;

    // Qt filter syntax ("所有文件(*.*) (*)"). Each gives an empty text when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &initial,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &initial,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &title,
                                      const QString &initial) = 0;

    // Opens `file` with the application the desktop associates with it; a relative name is
    // looked for in `workingFolder`. Gives one of the result codes above.
    virtual int openDocument(const QString &file, const QString &workingFolder) = 0;
    // Shows `file` in the desktop's file manager.
    virtual bool showInFileManager(const QString &file, const QString &workingFolder) = 0;
    // Opens `file` in the desktop's plain-text editor.
    virtual bool openTextEditor(const QString &file) = 0;
    // Opens a web address in the browser.
    virtual bool openUrl(const QString &url) = 0;

    // The print dialog: sets up `printer`; false when cancelled.
    virtual bool choosePrinter(QWidget *parent, QPrinter &printer);
    // The print preview, which `paint` fills (again whenever the operator changes the page).
    virtual void printPreview(QWidget *parent, QPrinter &printer, const std::function<void(QPrinter &)> &paint);

    static DesktopServices &instance();
    // Replaces the implementation (tests); nullptr restores the real one. Not owned.
    static void install(DesktopServices *services);
};

inline DesktopServices &desktop()
{
    return DesktopServices::instance();
}

// The save dialog's answer, named as what is written: `suffix` (".csv") is added to a name
// without it. The dialog asked about replacing the name it gave; a file the added suffix
// names is replaced only when the user says so. Empty when cancelled.
QString saveFileNameWithSuffix(QWidget *parent, const QString &title, const QString &initial,
                               const QString &filter, const QString &suffix);
// Whether `target`, written for the save dialog's answer `chosen`, may be written: when the
// two differ and `target` exists, the user is asked before it is replaced.
bool mayReplaceAddedName(QWidget *parent, const QString &title, const QString &chosen, const QString &target);
