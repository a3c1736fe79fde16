#pragma once
// A window manager for the tests that need frames, placement, stacking or focus as a
// desktop gives them: openbox started on the test's X display ($DISPLAY, as xvfb-run
// sets it) and stopped at the end.
//
//   std::unique_ptr<uitest::WindowManager> wm = uitest::WindowManager::start();
//   if (!wm) GTEST_SKIP() << "no window manager";   // openbox missing or no X display
//
// A manager already running on the display is used as it is (and left running).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

class WindowManager {
public:
    // Null (with the reason in `why_not`) when there is no X display or openbox cannot
    // run there. Waits until a manager owns the screen's WM selection and names its
    // check window (_NET_SUPPORTING_WM_CHECK).
    static std::unique_ptr<WindowManager> start(std::string *why_not = nullptr);
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool started_here() const { return pid_ > 0; }
    // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING), as X ids.
    static std::vector<uint32_t> stacking_order();
    // Whether a manager runs on the display now.
    static bool running();
    // The actions the manager allows on a window (_NET_WM_ALLOWED_ACTIONS), as atom names
    // such as "_NET_WM_ACTION_MAXIMIZE_HORZ"; empty until the manager has set them.
    static std::vector<std::string> allowed_actions(uint32_t window);
    // The window's _MOTIF_WM_HINTS (flags, functions, decorations, ...), empty when unset.
    static std::vector<uint32_t> motif_hints(uint32_t window);
    // Asks the manager to minimise the window, as its minimise button does (ICCCM
    // WM_CHANGE_STATE to IconicState).
    static void iconify(uint32_t window);
    // Whether the manager holds the window minimised (WM_STATE IconicState).
    static bool is_iconic(uint32_t window);

private:
    WindowManager() = default;
    int pid_ = -1;
};

}  // namespace uitest
