/*
 * Passes the program's requests for notifications, sounds, file reveals, addresses and file panels
 * to the desktop. D-Bus calls are asynchronous: a watcher receives the reply, logs an error or
 * starts the fallback, and then deletes itself. Failures of these services end in the log and are
 * not returned to the caller. Both panels get their dialog from one builder, configure it, and
 * show it through one helper; the dialog's finished signal later delivers the result and disposes
 * of the dialog.
 */
#include "platform/ui/desktop_services.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

#include <alsa/asoundlib.h>
#include <canberra.h>
#include <cstdarg>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/ui/resources.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace ui {

// ---------------------------------------------------------------- notifications

DesktopNotifier::DesktopNotifier() : DesktopNotifier(QDBusConnection::sessionBus()) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus) : bus_(bus) {}

void DesktopNotifier::request_authorisation(std::function<void(bool granted)> done) {
    if (!done) return;
    // The bus state is sampled at the call, so a connection lost before the next pass is still
    // reported as granted.
    const bool granted = bus_.isConnected();
    perform_next_pass([done, granted] { done(granted); });
}

void DesktopNotifier::post(const std::string &identifier, const std::string &title, const std::string &body) {
    if (!bus_.isConnected()) {
        zlog("Notification : no session bus, not shown : %s", title.c_str());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("x-zelqa-identifier", QString::fromStdString(identifier));
    // Notify fixes the order and the D-Bus types of these arguments, so uint(0) and int(-1) must
    // keep their types. Zero replaces no earlier notification, the icon name and the action list
    // are empty, and -1 leaves the display time to the notification server.
    call << QString("Zelqa HAP Encoder") << uint(0) << QString() << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList() << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    // The watcher has no parent and outlives this call, so it serves as its own context and frees
    // itself. It uses deleteLater because it is the sender of the signal being handled. The
    // notifier is not captured and may be gone by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, identifier](QDBusPendingCallWatcher *) {
                         if (watcher->isError())
                             zlog("Notification : not shown (%s) : %s", identifier.c_str(),
                                  watcher->error().message().toStdString().c_str());
                         watcher->deleteLater();
                     });
}

// ---------------------------------------------------------------- sounds

namespace {

// The sound library's own messages go to the log: on a machine without a sound card it
// printed eight "ALSA lib ... Unknown PCM default" lines at each sound.
__attribute__((format(printf, 5, 6))) void alsa_message_to_log(const char *file, int line, const char *function,
                                                               int err, const char *fmt, ...) {
    // vsnprintf cuts a longer message at 511 characters and still terminates it.
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // Zero means that ALSA gave no error code, so there is no error text to append.
    if (err)
        zlog("Sound : ALSA %s:%d (%s) %s : %s", file, line, function, text, snd_strerror(err));
    else
        zlog("Sound : ALSA %s:%d (%s) %s", file, line, function, text);
}

}  // namespace

CanberraSoundPlayer::CanberraSoundPlayer() {
    // The handler is global to ALSA in this process, not tied to this object. Setting it first
    // also catches messages raised while the context is created.
    snd_lib_error_set_handler(alsa_message_to_log);
    if (int r = ca_context_create(&context_); r != CA_SUCCESS) {
        zlog("Sound : no sound context (%s)", ca_strerror(r));
        // The object stays usable without a context: play() logs and returns, and the destructor
        // has nothing to destroy.
        context_ = nullptr;
        return;
    }
    // The property list is variadic and ends at the null pointer; without it the library would
    // read past the arguments.
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Zelqa HAP Encoder", nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_) ca_context_destroy(context_);
}

void CanberraSoundPlayer::play(const std::string &name) {
    const std::string path = resources::sound_file(name);
    if (path.empty()) {
        zlog("Sound : no bundle sound %s", name.c_str());
        return;
    }
    if (!context_) {
        zlog("Sound : no sound context for %s", name.c_str());
        return;
    }
    // The call does not wait for playback, so success means only that the request was accepted.
    // Properties are given as name and value pairs, closed by a null pointer.
    if (int r = ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), CA_PROP_EVENT_DESCRIPTION,
                                name.c_str(), nullptr);
        r != CA_SUCCESS)
        zlog("Sound : fail to play %s (%s)", name.c_str(), ca_strerror(r));
}

// ---------------------------------------------------------------- workspace

DesktopWorkspace::DesktopWorkspace() : DesktopWorkspace(QDBusConnection::sessionBus()) {}

DesktopWorkspace::DesktopWorkspace(const QDBusConnection &bus) : bus_(bus) {
    // Both constructors pass through here, so a new workspace starts with a working opener. If a
    // caller later assigns an empty function, opening counts as failed and is logged.
    open_with_desktop = [](const QUrl &u) { return QDesktopServices::openUrl(u); };
}

void DesktopWorkspace::reveal_files(const std::vector<std::string> &paths) {
    if (paths.empty()) return;
    if (!bus_.isConnected()) {
        // Without a bus the fallback runs inside this call; with one, it runs only when the reply
        // turns out to be an error.
        open_folders(open_with_desktop, paths, "no session bus");
        return;
    }
    QStringList uris;
    for (const std::string &p : paths) uris << QUrl::fromLocalFile(QString::fromStdString(p)).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // The second argument of ShowItems is a startup identifier, left empty here.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    // The answer comes later, maybe after the workspace is gone: the fallback takes copies.
    std::function<bool(const QUrl &)> opener = open_with_desktop;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener, paths, watcher](QDBusPendingCallWatcher *) {
                         if (watcher->isError()) open_folders(opener, paths, watcher->error().message().toStdString());
                         watcher->deleteLater();
                     });
}

// Opens each distinct parent folder once, in order of first appearance: /a/x, /a/y and /b/z open
// /a and then /b. It is static and takes the opener as an argument, so a late D-Bus reply can use
// it without a live workspace.
void DesktopWorkspace::open_folders(const std::function<bool(const QUrl &)> &open_with_desktop,
                                    const std::vector<std::string> &paths, const std::string &why) {
    std::vector<std::string> folders;
    for (const std::string &p : paths) {
        // Everything after the last slash is removed, then the slash itself: /a/b.txt gives /a. A
        // path that already ends in a slash names its own folder, so /a/b/ gives /a/b.
        QString dir = QUrl::fromLocalFile(QString::fromStdString(p)).adjusted(QUrl::RemoveFilename |
                                                                               QUrl::StripTrailingSlash).toLocalFile();
        std::string d = dir.isEmpty() ? "/" : dir.toStdString();
        if (std::find(folders.begin(), folders.end(), d) == folders.end()) folders.push_back(d);
    }
    for (const std::string &d : folders) {
        zlog("Workspace : no file manager to show the files (%s), opening the folder %s", why.c_str(), d.c_str());
        if (!open_with_desktop || !open_with_desktop(QUrl::fromLocalFile(QString::fromStdString(d))))
            zlog("Workspace : fail to open the folder %s", d.c_str());
    }
}

void DesktopWorkspace::open_url(const std::string &url) {
    QUrl u(QString::fromStdString(url));
    // Only the scheme decides: a bare host name has none and therefore becomes a file URL.
    if (u.scheme().isEmpty()) u = QUrl::fromLocalFile(QString::fromStdString(url));
    if (!open_with_desktop || !open_with_desktop(u)) zlog("Workspace : fail to open %s", url.c_str());
}

// ---------------------------------------------------------------- panels

std::string path_with_extension(const std::string &path, const std::string &ext,
                                const std::vector<std::string> &known) {
    // Replaces an extension only when it is one of `known`; any other ending is taken as part of
    // the name. With ext "mov" and known "mp4", /a/take.mp4 becomes /a/take.mov, but /a/take.2
    // becomes /a/take.2.mov.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    std::string base = path;
    // The dot must belong to the file name and not be its first character after a slash. In
    // /a.b/clip the dot is in the folder, and in /a/.clip it marks a hidden file, so both names
    // are kept whole and get the extension appended.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        const std::string current = path.substr(dot + 1);
        if (current == ext) return path;
        if (std::find(known.begin(), known.end(), current) != known.end()) base = path.substr(0, dot);
    }
    return base + "." + ext;
}

namespace {

// Builds the pattern part of a Qt name filter: "mov" and "mp4" give "(*.mov *.mp4)". An empty list
// would give "()", so callers test for one first.
QString filter_for(const std::vector<std::string> &extensions) {
    QStringList patterns;
    for (const std::string &e : extensions) patterns << "*." + QString::fromStdString(e);
    return "(" + patterns.join(' ') + ")";
}

// Qt's own dialog, which in its files modes enters a folder chosen with Open. When folders
// may be chosen too, a choice that holds a folder is the answer: the names in the name
// field (typed, or put there by the selection, in the user's order), else the selection.
class FilesAndFoldersDialog : public QFileDialog {
public:
    explicit FilesAndFoldersDialog(QWidget *parent) : QFileDialog(parent) {}
    bool take_folders = false;
    QStringList answer;

    void accept() override {
        if (take_folders) {
            const QStringList chosen = chosen_paths();
            bool all_exist = !chosen.isEmpty(), any_folder = false;
            for (const QString &f : chosen) {
                QFileInfo info(f);
                all_exist = all_exist && info.exists();
                any_folder = any_folder || info.isDir();
            }
            // Ends the dialog here only if every chosen path exists and at least one is a folder.
            // Plain files and missing names go on to Qt's own accept(), with its usual checks.
            if (all_exist && any_folder) {
                // The answer must be stored before QDialog::accept(), which emits finished, whose
                // handler reads it. Calling the QDialog version skips QFileDialog's, which would
                // enter the folder instead of returning it.
                answer = chosen;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    // The names in the name field: "name" or "\"a\" \"b\"".
    QStringList field_names() const {
        // This is the object name of the line edit inside Qt's own dialog. If it is not found, the
        // text counts as empty and chosen_paths() falls back to the selection.
        auto *field = findChild<QLineEdit *>("fileNameEdit");
        const QString text = field ? field->text().trimmed() : QString();
        QStringList names;
        if (text.contains('"')) {
            // Splitting at the quotes puts the quoted names at odd positions: "a" "b" gives an
            // empty part, a, a space, b and an empty part, so parts 1 and 3 are taken.
            const QStringList parts = text.split('"');
            for (int i = 1; i < parts.size(); i += 2)
                if (!parts[i].isEmpty()) names << parts[i];
        } else if (!text.isEmpty()) {
            // Unquoted text is one name, so spaces inside it are kept.
            names << text;
        }
        return names;
    }

    // What the user chose, in the order chosen. The dialog writes a selection into the
    // name field without its folders: a field that reads exactly so stands for the
    // selection (folders included); any other text was typed, and is taken as typed.
    QStringList chosen_paths() const {
        const QStringList selected = selectedFiles();
        const QStringList names = field_names();
        QStringList from_selection;
        for (const QString &f : selected)
            if (!QFileInfo(f).isDir()) from_selection << QFileInfo(f).fileName();
        // With folder clips and file a.mov selected, the field reads a.mov, which equals
        // from_selection, so both paths are returned. If the user types b.mov instead, the lists
        // differ and only b.mov is returned.
        if (names.isEmpty() || names == from_selection) return selected;
        QStringList paths;
        const QDir here = directory();
        // A relative name is resolved against the folder on display, and an absolute one stays as
        // it is. In /home/u, "../x" becomes /home/x.
        for (const QString &n : names) paths << QDir::cleanPath(here.absoluteFilePath(n));
        return paths;
    }
};

QFileDialog *make_dialog(Window *sheet_parent, const std::string &title, const std::string &prompt,
                         const std::string &directory) {
    // Every dialog built here has this type, which is what makes the static casts in
    // run_open_panel valid.
    auto *dlg = new FilesAndFoldersDialog(sheet_parent);
    // The accept() override and the name field lookup depend on Qt's own widgets, which a native
    // dialog would not use.
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    // The finished handlers delete the dialog with deleteLater after reading its selection, so
    // closing must not delete it.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    if (sheet_parent) {
        // A plain dialog: Sheet | Dialog makes Drawer, which X11 announces as a utility palette.
        dlg->setWindowFlags(Qt::Dialog);
        dlg->setWindowModality(Qt::WindowModal);
    } else {
        dlg->setWindowModality(Qt::NonModal);
    }
    if (!title.empty()) dlg->setWindowTitle(QString::fromStdString(title));
    if (!prompt.empty()) dlg->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    if (!directory.empty()) dlg->setDirectory(QString::fromStdString(directory));
    return dlg;
}

// A sheet blocks its window only (open() makes the dialog window-modal); a free panel
// blocks nothing.
void show(QFileDialog *dlg, Window *sheet_parent) {
    if (sheet_parent) {
        dlg->open();
    } else {
        dlg->show();
        dlg->raise();
        dlg->activateWindow();
    }
}

}  // namespace

void FileDialogPanels::run_open_panel(const OpenPanelOptions &o, Window *sheet_parent,
                                      std::function<void(int, std::vector<std::string>)> done) {
    QFileDialog *dlg = make_dialog(sheet_parent, o.title, o.prompt, o.directory);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    // Folders alone have a Qt mode of their own. For files and folders together a files mode is
    // used, and take_folders lets accept() return a folder.
    if (o.can_choose_directories && !o.can_choose_files) {
        dlg->setFileMode(QFileDialog::Directory);
        dlg->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dlg->setFileMode(o.allows_multiple_selection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        static_cast<FilesAndFoldersDialog *>(dlg)->take_folders = o.can_choose_directories;
    }
    // ReadOnly turns off creating folders, and also renaming and deleting inside the dialog.
    dlg->setOption(QFileDialog::ReadOnly, !o.can_create_directories);
    if (!o.allowed_extensions.empty()) dlg->setNameFilter(filter_for(o.allowed_extensions));
    // Named filters replace the extension filter set just above. They are passed on unchanged, so
    // each name must already contain its patterns.
    if (!o.filter_names.empty()) {
        QStringList names;
        for (const std::string &n : o.filter_names) names << QString::fromStdString(n);
        dlg->setNameFilters(names);
        // Selected before the signal is connected, so the initial filter is not reported as a
        // user's choice.
        if (o.selected_filter >= 0 && o.selected_filter < names.size()) dlg->selectNameFilter(names[o.selected_filter]);
        std::function<void(int)> report = o.filter_selected;
        // Qt reports the filter's text, which is mapped back to its index; two equal names would
        // both report the first one.
        QObject::connect(dlg, &QFileDialog::filterSelected, dlg, [names, report](const QString &f) {
            if (report) report(int(names.indexOf(f)));
        });
    }
    // Changing window flags hides a window that is already shown, so this has to come before
    // show().
    if (o.above_all_windows) dlg->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!o.message.empty()) dlg->setToolTip(QString::fromStdString(o.message));
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, done](int result) {
        std::vector<std::string> paths;
        // `answer` is filled only when accept() took a choice holding a folder; otherwise the
        // dialog's own selection is the result.
        QStringList chosen = static_cast<FilesAndFoldersDialog *>(dlg)->answer;
        if (chosen.isEmpty()) chosen = dlg->selectedFiles();
        if (result == QDialog::Accepted)
            for (const QString &f : chosen) paths.push_back(f.toStdString());
        dlg->deleteLater();
        // The response is 1 when accepted and 0 when cancelled, and a cancelled panel passes an
        // empty list.
        if (done) done(result == QDialog::Accepted ? 1 : 0, paths);
    });
    show(dlg, sheet_parent);
}

void FileDialogPanels::run_save_panel(const SavePanelOptions &o, Window *sheet_parent,
                                      std::function<void(int, std::string)> done) {
    QFileDialog *dlg = make_dialog(sheet_parent, o.title, o.prompt, o.directory);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->setOption(QFileDialog::DontConfirmOverwrite, false);  // its own replace question
    if (!o.allowed_extensions.empty()) {
        dlg->setNameFilter(filter_for(o.allowed_extensions));
        // Qt adds the default suffix only to a name without one. The first extension serves until
        // a file type selects another.
        dlg->setDefaultSuffix(QString::fromStdString(o.allowed_extensions.front()));
    }
    // The extension the saved file must have, once a file type was chosen.
    auto forced = std::make_shared<std::string>();
    // Names and extensions are paired by index, so lists of different lengths keep the single
    // combined filter. A name "Movie" with extension "mov" is shown as "Movie (*.mov)".
    if (!o.filter_names.empty() && o.filter_names.size() == o.allowed_extensions.size()) {
        QStringList names;
        for (size_t i = 0; i < o.filter_names.size(); i++)
            names << QString::fromStdString(o.filter_names[i]) + " " + filter_for({o.allowed_extensions[i]});
        dlg->setNameFilters(names);
        if (o.selected_filter >= 0 && o.selected_filter < names.size()) {
            dlg->selectNameFilter(names[o.selected_filter]);
            dlg->setDefaultSuffix(QString::fromStdString(o.allowed_extensions[size_t(o.selected_filter)]));
        }
        std::function<std::string(int)> report = o.filter_selected;
        // Both lambdas share `forced`: this one writes it when the user picks a type, and the
        // finished handler reads it. An empty extension from the callback leaves the previous
        // choice in force.
        QObject::connect(dlg, &QFileDialog::filterSelected, dlg, [dlg, names, report, forced](const QString &f) {
            if (!report) return;
            const std::string ext = report(int(names.indexOf(f)));
            if (ext.empty()) return;
            *forced = ext;
            dlg->setDefaultSuffix(QString::fromStdString(ext));
        });
    }
    if (!o.name_field.empty()) dlg->selectFile(QString::fromStdString(o.name_field));
    if (!o.message.empty()) dlg->setToolTip(QString::fromStdString(o.message));
    // Copied because the dialog finishes after this call has returned, when the caller's options
    // may no longer exist.
    std::vector<std::string> allowed = o.allowed_extensions;
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, done, forced, allowed](int result) {
        std::string path;
        if (result == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) path = dlg->selectedFiles().front().toStdString();
        dlg->deleteLater();
        // Needed because the default suffix does not touch a name that already has an extension:
        // with "mov" forced and "mp4" allowed, clip.mp4 is returned as clip.mov.
        if (!path.empty() && !forced->empty()) path = path_with_extension(path, *forced, allowed);
        if (done) done(result == QDialog::Accepted ? 1 : 0, path);
    });
    show(dlg, sheet_parent);
}

}  // namespace ui
