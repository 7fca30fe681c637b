/*
 * Carries out the desktop requests through Qt dialogs, GIO application launching and a D-Bus call
 * to the file manager. Callers reach an implementation through instance(), which prefers the one
 * set by install() and otherwise gives the built-in one. Opening a document resolves its path,
 * asks GIO for the content type, then launches the default application for that type. The two free
 * functions at the end add a suffix to a save name and ask before replacing a file the dialog did
 * not ask about.
 */
#include "app/DesktopServices.h"

#include "app/MessageBox.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QUrl>

#include <gio/gio.h>

namespace {

// An absolute name ignores the folder. With "/data" as folder, "a.pdf" gives "/data/a.pdf"; with
// no folder it is taken from the process's current directory.
QString resolved(const QString &file, const QString &workingFolder)
{
    const QFileInfo info(file);
    if (info.isAbsolute() || workingFolder.isEmpty())
        return info.absoluteFilePath();
    return QDir(workingFolder).absoluteFilePath(file);
}

// Launches `app` on `path`; false when it could not be started.
bool launch(GAppInfo *app, const QString &path)
{
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    GList *files = g_list_append(nullptr, file);
    GError *error = nullptr;
    const gboolean ok = g_app_info_launch(app, files, nullptr, &error);
    if (error)
        g_error_free(error);
    // g_list_free releases only the list cells, so the file's own reference is dropped separately.
    g_list_free(files);
    g_object_unref(file);
    return ok;
}

// The caller owns the returned reference and must unref it; null means that no application is set
// for the type.
GAppInfo *defaultAppFor(const char *contentType)
{
    return g_app_info_get_default_for_type(contentType, FALSE);
}

} // namespace

bool DesktopServices::choosePrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void DesktopServices::printPreview(QWidget *parent, QPrinter &printer, const std::function<void(QPrinter &)> &paint)
{
    QPrintPreviewDialog dialog(&printer, parent);
    // Capturing paint by reference holds because exec() returns only after the preview closes,
    // while the caller's function still exists.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter *p) { paint(*p); });
    dialog.exec();
}

namespace {

class RealDesktop final : public DesktopServices {
public:
    QString openFileName(QWidget *parent, const QString &title, const QString &initial,
                         const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, initial, filter);
    }

    QString saveFileName(QWidget *parent, const QString &title, const QString &initial,
                         const QString &filter) override
    {
        QFileDialog dialog(parent, title, initial, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without the first type's extension gets it here, so that replacing the
        // file of that whole name is asked before the dialog closes, not skipped.
        static const QRegularExpression extension(QStringLiteral(R"(\(\*\.(\w+)[ )])"));
        // Only the first extension pattern counts: "(*.csv)" captures "csv", and "(*.xls *.xlsx)"
        // captures "xls". "(*.*)" does not match, so no suffix is added then.
        const QRegularExpressionMatch match = extension.match(filter);
        if (match.hasMatch())
            dialog.setDefaultSuffix(match.captured(1));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }

    QString existingDirectory(QWidget *parent, const QString &title, const QString &initial) override
    {
        return QFileDialog::getExistingDirectory(parent, title, initial);
    }

    int openDocument(const QString &file, const QString &workingFolder) override
    {
        const QString path = resolved(file, workingFolder);
        // The name is tested as well as the path, because an empty name would resolve to the
        // working folder, which may exist.
        if (file.trimmed().isEmpty() || !QFileInfo::exists(path))
            return FileNotFound;
        GFile *gfile = g_file_new_for_path(QFile::encodeName(path).constData());
        GFileInfo *info = g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
        g_object_unref(gfile);
        if (!info)
            return FileNotFound;
        // The content type string belongs to info, so info is released only after the lookup has
        // used it.
        GAppInfo *app = defaultAppFor(g_file_info_get_content_type(info));
        g_object_unref(info);
        if (!app)
            return NoAssociation;
        const bool ok = launch(app, path);
        g_object_unref(app);
        return ok ? Opened : OtherFailure;
    }

    bool showInFileManager(const QString &file, const QString &workingFolder) override
    {
        const QString path = resolved(file, workingFolder);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems expects file URIs, not plain paths, hence the conversion.
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Blocks the caller for at most 3000 ms; an error reply or a timeout falls through to the
        // folder launch below.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        GAppInfo *app = defaultAppFor("inode/directory");
        if (!app)
            return false;
        // The fallback opens the folder that holds the file, without pointing out the file itself.
        const bool ok = launch(app, QFileInfo(path).absolutePath());
        g_object_unref(app);
        return ok;
    }

    bool openTextEditor(const QString &file) override
    {
        GAppInfo *app = defaultAppFor("text/plain");
        if (!app)
            return false;
        const bool ok = launch(app, file);
        g_object_unref(app);
        return ok;
    }

    bool openUrl(const QString &url) override
    {
        GError *error = nullptr;
        const gboolean ok = g_app_info_launch_default_for_uri(url.toUtf8().constData(), nullptr, &error);
        if (error)
            g_error_free(error);
        return ok;
    }
};

// Returns a reference to the static pointer, so install() can assign through it and instance()
// sees the change.
DesktopServices *&installed()
{
    static DesktopServices *services = nullptr;
    return services;
}

} // namespace

DesktopServices &DesktopServices::instance()
{
    static RealDesktop real;
    // The pointer is read at each call, so a replacement takes effect at the next desktop() call.
    return installed() ? *installed() : real;
}

void DesktopServices::install(DesktopServices *services)
{
    installed() = services;
}

QString saveFileNameWithSuffix(QWidget *parent, const QString &title, const QString &initial,
                               const QString &filter, const QString &suffix)
{
    // Going through desktop() lets an installed implementation answer here too.
    const QString chosen = desktop().saveFileName(parent, title, initial, filter);
    if (chosen.isEmpty() || chosen.endsWith(suffix, Qt::CaseInsensitive))
        return chosen;
    // With ".csv", "list.txt" becomes "list.txt.csv", while "LIST.CSV" was already returned
    // unchanged above.
    const QString path = chosen + suffix;
    // A refused replacement gives an empty text, which callers see just like a cancelled dialog.
    return mayReplaceAddedName(parent, title, chosen, path) ? path : QString();
}

bool mayReplaceAddedName(QWidget *parent, const QString &title, const QString &chosen, const QString &target)
{
    // For an unchanged name the question is left to the save dialog; a target that does not exist
    // replaces nothing.
    if (target == chosen || !QFileInfo::exists(target))
        return true;
    const MessageBox::Message replace{QStringLiteral("“%1”已经存在。\n要替换它吗？").arg(QDir::toNativeSeparators(target)),
                                      title, MessageBox::Buttons::YesNo, MessageBox::Icon::Exclamation,
                                      MessageBox::Answer::No};
    return MessageBox::show(replace, parent) == MessageBox::Answer::Yes;
}
