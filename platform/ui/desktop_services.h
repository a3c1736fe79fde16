#pragma once
// The real desktop back ends of the seams in services.h: the file manager over D-Bus
// and web addresses through the desktop's handlers, and the open and save panels on
// Qt's own (non-native) file dialog. The program installs them at start-up.
#include <QDBusConnection>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/ui/services.h"

struct ca_context;

namespace ui {

class DesktopWorkspace : public Workspace {
public:
    // The file manager is asked on `bus` (the session bus by default).
    DesktopWorkspace();
    explicit DesktopWorkspace(const QDBusConnection &bus);

    // org.freedesktop.FileManager1.ShowItems with the files' URIs; when no file manager
    // answers, their folders are opened instead (logged).
    void reveal_files(const std::vector<std::string> &paths) override;
    // A text without a scheme is taken as a local path.
    void open_url(const std::string &url) override;

    // Opens a folder or an address with the desktop's handler (QDesktopServices by
    // default); tests replace it.
    std::function<bool(const QUrl &)> open_with_desktop;

private:
    static void open_folders(const std::function<bool(const QUrl &)> &open_with_desktop,
                             const std::vector<std::string> &paths, const std::string &why);
    QDBusConnection bus_;
};

// Desktop notifications through org.freedesktop.Notifications.Notify on `bus` (the session
// bus by default), sent without waiting for the answer. Each carries the application
// name "Zelqa HAP Encoder" and the caller's identifier in the hint "x-zelqa-identifier".
// A missing notification daemon or bus is only logged.
class DesktopNotifier : public Notifier {
public:
    DesktopNotifier();
    explicit DesktopNotifier(const QDBusConnection &bus);
    // Nothing to ask on this desktop: granted when a bus is there (on the next pass).
    void request_authorisation(std::function<void(bool granted)> done) override;
    void post(const std::string &identifier, const std::string &title, const std::string &body) override;

private:
    QDBusConnection bus_;
};

// The bundle sounds through libcanberra, without waiting for their end. A sound that
// cannot be played is only logged.
class CanberraSoundPlayer : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer &) = delete;
    CanberraSoundPlayer &operator=(const CanberraSoundPlayer &) = delete;
    void play(const std::string &name) override;

private:
    ::ca_context *context_ = nullptr;
};

class FileDialogPanels : public PanelProvider {
public:
    // Sheets are window-modal on their parent; free panels are not modal. The completion
    // runs when the dialog ends (never inside the call).
    void run_open_panel(const OpenPanelOptions &options, Window *sheet_parent,
                        std::function<void(int response, std::vector<std::string> paths)> done) override;
    void run_save_panel(const SavePanelOptions &options, Window *sheet_parent,
                        std::function<void(int response, std::string path)> done) override;
};

}  // namespace ui
