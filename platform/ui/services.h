#pragma once
// Seams to the desktop: file manager and web addresses, desktop notifications, sounds,
// and open and save panels. The program installs the real back ends; tests install
// recording fakes (tests/uitest). Until one is installed, each call is logged and
// does nothing (a panel answers Cancel on the next pass).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Window;

class Workspace {
public:
    virtual ~Workspace() = default;
    // Shows the files selected in the desktop's file manager.
    virtual void reveal_files(const std::vector<std::string> &paths) = 0;
    virtual void open_url(const std::string &url) = 0;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // The answer may come later; it is only logged by the callers.
    virtual void request_authorisation(std::function<void(bool granted)> done) = 0;
    virtual void post(const std::string &identifier, const std::string &title, const std::string &body) = 0;
};

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a bundle sound by name ("ECPPLS", "ERRB"), without waiting.
    virtual void play(const std::string &name) = 0;
};

struct OpenPanelOptions {
    bool can_choose_files = true;
    bool can_choose_directories = false;
    bool can_create_directories = false;
    bool allows_multiple_selection = false;
    std::string directory;                       // start folder ("" for the default)
    std::vector<std::string> allowed_extensions; // empty: any file
    std::string title, prompt, message;
    bool above_all_windows = false;
    // Accessory popup of file filters: names, the selected one, and its report.
    std::vector<std::string> filter_names;
    int selected_filter = 0;
    std::function<void(int index)> filter_selected;
};

struct SavePanelOptions {
    std::string directory;
    std::string name_field;  // proposed file name
    std::vector<std::string> allowed_extensions;
    std::string title, prompt, message;
    // Accessory popup of file types (one per allowed extension, in order), the selected
    // one, and its report, which answers the only extension the saved file may then have
    // ("" keeps the panel as it is).
    std::vector<std::string> filter_names;
    int selected_filter = 0;
    std::function<std::string(int index)> filter_selected;
};

// The path a save panel answers when the file must have extension `ext`: a last extension
// among `known` is replaced by it, otherwise it is appended (unless already there).
std::string path_with_extension(const std::string &path, const std::string &ext,
                                const std::vector<std::string> &known);

class PanelProvider {
public:
    virtual ~PanelProvider() = default;
    // `sheet_parent` null: a free panel. The completion gets 1 (OK) or 0 (Cancel) and the
    // chosen paths; it runs on the main thread, never inside this call.
    virtual void run_open_panel(const OpenPanelOptions &options, Window *sheet_parent,
                                std::function<void(int response, std::vector<std::string> paths)> done) = 0;
    virtual void run_save_panel(const SavePanelOptions &options, Window *sheet_parent,
                                std::function<void(int response, std::string path)> done) = 0;
};

// The installed back ends (never null).
Workspace &workspace();
Notifier &notifier();
SoundPlayer &sound_player();
PanelProvider &panel_provider();
// Installs a back end; nullptr puts back the logging stand-in. Returns the previous one.
std::shared_ptr<Workspace> set_workspace(std::shared_ptr<Workspace> w);
std::shared_ptr<Notifier> set_notifier(std::shared_ptr<Notifier> n);
std::shared_ptr<SoundPlayer> set_sound_player(std::shared_ptr<SoundPlayer> s);
std::shared_ptr<PanelProvider> set_panel_provider(std::shared_ptr<PanelProvider> p);

}  // namespace ui
