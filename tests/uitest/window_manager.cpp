#include "uitest/window_manager.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace uitest {

namespace {

struct Connection {
    xcb_connection_t *c = nullptr;
    xcb_screen_t *screen = nullptr;
    int screen_number = 0;
    Connection() {
        c = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(c)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) screen = it.data;
    }
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    bool ok() const { return c && !xcb_connection_has_error(c) && screen; }
    xcb_atom_t atom(const char *name) const {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    // The 32-bit values of a window property.
    std::vector<uint32_t> property(xcb_window_t w, const char *name, xcb_atom_t type) const {
        std::vector<uint32_t> out;
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(name), type, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return out;
    }
    bool manager_running() const {
        const std::string sel = "WM_S" + std::to_string(screen_number);
        xcb_get_selection_owner_reply_t *o =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(sel.c_str())), nullptr);
        const bool owned = o && o->owner != XCB_NONE;
        free(o);
        if (!owned) return false;
        const std::vector<uint32_t> check = property(screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        if (check.empty() || check[0] == XCB_NONE) return false;
        // The check window names itself too (a stale property from a manager gone does not).
        const std::vector<uint32_t> self = property(check[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        return !self.empty() && self[0] == check[0];
    }
};

// The full path of an executable on PATH, or empty.
std::string find_on_path(const std::string &name) {
    const char *path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool WindowManager::running() {
    Connection x;
    return x.ok() && x.manager_running();
}

std::vector<uint32_t> WindowManager::stacking_order() {
    Connection x;
    if (!x.ok()) return {};
    return x.property(x.screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

std::vector<std::string> WindowManager::allowed_actions(uint32_t window) {
    Connection x;
    std::vector<std::string> names;
    if (!x.ok()) return names;
    for (uint32_t a : x.property(window, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)) {
        xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(x.c, xcb_get_atom_name(x.c, a), nullptr);
        if (r) names.emplace_back(xcb_get_atom_name_name(r), size_t(xcb_get_atom_name_name_length(r)));
        free(r);
    }
    return names;
}

std::vector<uint32_t> WindowManager::motif_hints(uint32_t window) {
    Connection x;
    if (!x.ok()) return {};
    return x.property(window, "_MOTIF_WM_HINTS", XCB_ATOM_ANY);
}

void WindowManager::iconify(uint32_t window) {
    Connection x;
    if (!x.ok()) return;
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = x.atom("WM_CHANGE_STATE");
    ev.data.data32[0] = 3;  // IconicState
    xcb_send_event(x.c, 0, x.screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(x.c);
}

bool WindowManager::is_iconic(uint32_t window) {
    Connection x;
    if (!x.ok()) return false;
    const std::vector<uint32_t> state = x.property(window, "WM_STATE", XCB_ATOM_ANY);
    return !state.empty() && state[0] == 3;
}

std::unique_ptr<WindowManager> WindowManager::start(std::string *why_not) {
    auto fail = [&](const std::string &why) {
        if (why_not) *why_not = why;
        return std::unique_ptr<WindowManager>();
    };
    const char *display = getenv("DISPLAY");
    if (!display || !*display) return fail("no X display");
    {
        Connection x;
        if (!x.ok()) return fail(std::string("cannot open the X display ") + display);
        if (x.manager_running()) return std::unique_ptr<WindowManager>(new WindowManager());
    }
    const std::string exe = find_on_path("openbox");
    if (exe.empty()) return fail("openbox is not installed (scripts/install-deps.sh)");
    std::unique_ptr<WindowManager> wm(new WindowManager());
    const pid_t pid = fork();
    if (pid < 0) return fail("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Only async-signal-safe calls between fork and exec (the test has threads).
        char *const args[] = {const_cast<char *>("openbox"), const_cast<char *>("--sm-disable"), nullptr};
        execv(exe.c_str(), args);
        _exit(127);
    }
    wm->pid_ = pid;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (running()) return wm;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            wm->pid_ = -1;
            return fail("openbox ended at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fail("openbox did not take the display within 20 s");
}

WindowManager::~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace uitest
