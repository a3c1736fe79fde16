#include "platform/ui/services.h"

#include "platform/core/log.h"
#include "platform/ui/view.h"

namespace ui {
namespace {

class NullWorkspace : public Workspace {
public:
    void reveal_files(const std::vector<std::string> &paths) override {
        zlog("Workspace : no file manager to reveal %zu file(s)", paths.size());
    }
    void open_url(const std::string &url) override { zlog("Workspace : no handler to open %s", url.c_str()); }
};

class NullNotifier : public Notifier {
public:
    void request_authorisation(std::function<void(bool)> done) override {
        perform_next_pass([done] { done(false); });
    }
    void post(const std::string &, const std::string &title, const std::string &) override {
        zlog("Notifier : no notification service for \"%s\"", title.c_str());
    }
};

class NullSoundPlayer : public SoundPlayer {
public:
    void play(const std::string &name) override { zlog("SoundPlayer : no sound output for %s", name.c_str()); }
};

class NullPanels : public PanelProvider {
public:
    void run_open_panel(const OpenPanelOptions &, Window *,
                        std::function<void(int, std::vector<std::string>)> done) override {
        zlog("PanelProvider : no open panel");
        perform_next_pass([done] { done(0, {}); });
    }
    void run_save_panel(const SavePanelOptions &, Window *, std::function<void(int, std::string)> done) override {
        zlog("PanelProvider : no save panel");
        perform_next_pass([done] { done(0, {}); });
    }
};

template <class I, class Null>
struct Slot {
    std::shared_ptr<I> current = std::make_shared<Null>();
    std::shared_ptr<I> set(std::shared_ptr<I> v) {
        auto old = current;
        current = v ? std::move(v) : std::make_shared<Null>();
        return old;
    }
};

Slot<Workspace, NullWorkspace> g_workspace;
Slot<Notifier, NullNotifier> g_notifier;
Slot<SoundPlayer, NullSoundPlayer> g_sound;
Slot<PanelProvider, NullPanels> g_panels;

}  // namespace

Workspace &workspace() { return *g_workspace.current; }
Notifier &notifier() { return *g_notifier.current; }
SoundPlayer &sound_player() { return *g_sound.current; }
PanelProvider &panel_provider() { return *g_panels.current; }
std::shared_ptr<Workspace> set_workspace(std::shared_ptr<Workspace> w) { return g_workspace.set(std::move(w)); }
std::shared_ptr<Notifier> set_notifier(std::shared_ptr<Notifier> n) { return g_notifier.set(std::move(n)); }
std::shared_ptr<SoundPlayer> set_sound_player(std::shared_ptr<SoundPlayer> s) { return g_sound.set(std::move(s)); }
std::shared_ptr<PanelProvider> set_panel_provider(std::shared_ptr<PanelProvider> p) { return g_panels.set(std::move(p)); }

}  // namespace ui
