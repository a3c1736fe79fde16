// The main window under a window manager (openbox on the test's X server): the frame
// saved at quit is the frame restored at the next start, on the screen; the splash
// stays above the main window while it is up.
#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <ostream>

#include "platform/core/notification_center.h"
#include "ui/main/main_window.h"
#include "ui/toolkit/dialog_ask.h"
#include "uitest/e2e.h"
#include "uitest/window_manager.h"

namespace ui {
// Frames read in failure messages.
void PrintTo(const Rect &r, std::ostream *os) { *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}"; }
}  // namespace ui

namespace {

class WindowManagerE2E : public uitest::E2ETest {
protected:
    void SetUp() override {
        uitest::E2ETest::SetUp();
        std::string why;
        wm_ = uitest::WindowManager::start(&why);
        if (!wm_) GTEST_SKIP() << "no window manager: " << why;
    }
    void TearDown() override {
        uitest::E2ETest::TearDown();
        wm_.reset();
    }
    // The frame the window has on the screen now (the manager's borders included).
    static ui::Rect on_screen(ui::Window *w) { return ui::screen_rect_from_qt(w->frameGeometry()); }
    // Until the manager has framed the window: exposed, with its borders known.
    bool framed(ui::Window *w) {
        return settle([&] { return w->windowHandle() && w->windowHandle()->isExposed() && w->frameGeometry() != w->geometry(); }, 20);
    }
    std::unique_ptr<uitest::WindowManager> wm_;
};

// Three starts and quits: each saves the frame it was given, which stays on the screen.
TEST_F(WindowManagerE2E, ThreeStartsAndQuitsKeepTheSavedFrame) {
    std::vector<ui::Rect> saved, seen;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::unique_ptr<MainWindow> mw = build_main_window();
        ui::Window *w = mw->window.get();
        ASSERT_TRUE(framed(w));
        if (!saved.empty()) {
            // The restored frame settles once the manager's borders are known.
            settle([&] { return on_screen(w) == saved.back(); }, 5);
        }
        seen.push_back(on_screen(w));
        const ui::Rect screen = w->screen_visible_frame();
        EXPECT_GE(seen.back().x, screen.x);
        EXPECT_GE(seen.back().y, screen.y);
        EXPECT_LE(seen.back().max_x(), screen.max_x());
        EXPECT_LE(seen.back().max_y(), screen.max_y());  // the title bar on the screen
        EXPECT_GT(w->title_bar_height(), double(w->menu_bar_height()));
        NotificationCenter::default_center().post("appWillTerminate");
        const PanelSettingsRef &p = mw->controller->glob_settings->main_window_settings;
        ASSERT_TRUE(p);
        saved.push_back({p->coord_x, p->coord_y, p->width, p->height});
        EXPECT_EQ(saved.back(), seen.back());
        mw.reset();
        drain();
    }
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(saved[2], saved[0]);
}

// The splash comes up above the main window and stays there until it closes.
TEST_F(WindowManagerE2E, TheSplashStaysAboveTheMainWindow) {
    std::unique_ptr<MainWindow> mw = build_main_window();
    ui::Window *w = mw->window.get();
    ASSERT_TRUE(framed(w));
    SplashScreenWin *splash = mw->controller->splash_window.get();
    ASSERT_TRUE(splash);
    ASSERT_TRUE(splash->is_visible());
    const uint32_t main_id = uint32_t(w->winId()), splash_id = uint32_t(splash->winId());
    auto index_of = [](const std::vector<uint32_t> &v, uint32_t id) {
        return int(std::find(v.begin(), v.end(), id) - v.begin());
    };
    ASSERT_TRUE(settle([&] {
        const std::vector<uint32_t> s = uitest::WindowManager::stacking_order();
        return index_of(s, main_id) < int(s.size()) && index_of(s, splash_id) < int(s.size());
    }, 10));
    // The main window activated again (as a click on it does) leaves the splash on top.
    w->make_key_and_order_front();
    settle([] { return false; }, 0.5);
    const std::vector<uint32_t> s = uitest::WindowManager::stacking_order();
    EXPECT_GT(index_of(s, splash_id), index_of(s, main_id));
    splash->close_splash();
    drain();
    EXPECT_FALSE(splash->is_visible());
}

// A sheet is a dialog of fixed size that asks for neither minimise nor maximise (Motif
// hints): the manager offers neither resizing nor maximising it. openbox keeps a minimise
// button on dialogs whatever the hints say, and minimises the main window with the
// sheet: both come back at once, the sheet on top.
TEST_F(WindowManagerE2E, ASheetAsksForNoMinimiseOrMaximiseAndComesBackFromOne) {
    std::unique_ptr<MainWindow> mw = build_main_window();
    ui::Window *w = mw->window.get();
    ASSERT_TRUE(framed(w));
    std::unique_ptr<DialogAsk> ask = DialogAsk::init_dialog_with_text_and_btns("Remove the tasks ?", {"Ok", "Cancel"});
    w->begin_sheet(ask.get(), [](int) {});
    ASSERT_EQ(w->attached_sheet(), ask.get());
    const uint32_t id = uint32_t(ask->winId()), main_id = uint32_t(w->winId());
    auto has = [](const std::vector<std::string> &v, const char *a) { return std::find(v.begin(), v.end(), a) != v.end(); };
    std::vector<std::string> actions;
    // Managed: the manager has said what it allows.
    ASSERT_TRUE(settle([&] {
        actions = uitest::WindowManager::allowed_actions(id);
        return has(actions, "_NET_WM_ACTION_CLOSE");
    }, 10));
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_RESIZE"));
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    const std::vector<uint32_t> motif = uitest::WindowManager::motif_hints(id);
    ASSERT_GE(motif.size(), 3u);
    constexpr uint32_t kFunctions = 1, kDecorations = 2, kFuncMinimise = 8, kFuncMaximise = 16, kDecorMinimise = 32,
                       kDecorMaximise = 64, kAll = 1;
    EXPECT_EQ(motif[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
    EXPECT_EQ(motif[1] & (kAll | kFuncMinimise | kFuncMaximise), 0u);
    EXPECT_EQ(motif[2] & (kAll | kDecorMinimise | kDecorMaximise), 0u);

    // The minimise button of the sheet, pressed once the sheet is up and has the focus.
    ASSERT_TRUE(settle([&] { return ask->isActiveWindow() && ask->windowHandle()->isExposed(); }, 10));
    int minimised = 0;
    struct MinimiseCounter : QObject {
        int *count;
        explicit MinimiseCounter(int *c) : count(c) {}
        bool eventFilter(QObject *o, QEvent *e) override {
            if (e->type() == QEvent::WindowStateChange && static_cast<QWidget *>(o)->isMinimized()) ++*count;
            return false;
        }
    } counter(&minimised);
    ask->installEventFilter(&counter);
    // openbox lets the request pass for a moment after it has shown the sheet: asked
    // again until the sheet has been minimised.
    for (int attempt = 0; attempt < 20 && minimised == 0; ++attempt) {
        uitest::WindowManager::iconify(id);
        settle([&] { return minimised > 0; }, 0.5);
    }
    ASSERT_GT(minimised, 0);
    EXPECT_TRUE(settle([&] {
        return !uitest::WindowManager::is_iconic(id) && !uitest::WindowManager::is_iconic(main_id) &&
               !w->isMinimized() && !ask->isMinimized() && ask->isActiveWindow();
    }, 10));
    ask->removeEventFilter(&counter);
    w->end_sheet(ask.get(), 0);
    drain();
}

}  // namespace
