#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "uitest/uitest.h"

using ui::Rect;

namespace {
// A sheet with one titled button view that ends the sheet with `code`.
class TinySheet : public ui::Window {
public:
    TinySheet(std::string title, int code) : ui::Window({0, 0, 200, 100}, title) {
        class Btn : public ui::View {
        public:
            Btn(TinySheet *s, int code) : ui::View({10, 10, 80, 25}), s_(s), code_(code) {}
            void mouse_down(const ui::Event &) override { s_->sheet_parent()->end_sheet(s_, code_); }
            TinySheet *s_;
            int code_;
        };
        auto *b = content_view()->add_subview(std::make_unique<Btn>(this, code));
        b->set_accessibility_label("Ok");
    }
};
}  // namespace

class Sheets : public uitest::UiTest {};

TEST_F(Sheets, ASecondSheetWaitsAndASheetOnASheetShowsAtOnce) {
    ui::Window *w = make_window();
    auto *a = keep(std::make_unique<TinySheet>("a", 1));
    auto *b = keep(std::make_unique<TinySheet>("b", 0));
    auto *c = keep(std::make_unique<TinySheet>("c", -1001));
    std::vector<std::string> ends;

    w->begin_sheet(a, [&](int code) { ends.push_back("a " + std::to_string(code)); });
    w->begin_sheet(b, [&](int code) { ends.push_back("b " + std::to_string(code)); });
    drain();
    EXPECT_EQ(w->attached_sheet(), a);
    EXPECT_TRUE(a->is_visible());
    EXPECT_FALSE(b->is_visible());
    EXPECT_EQ(w->queued_sheet_count(), 1u);
    EXPECT_EQ(a->windowModality(), Qt::WindowModal);

    a->begin_sheet(c, [&](int code) { ends.push_back("c " + std::to_string(code)); });
    drain();
    EXPECT_TRUE(c->is_visible());
    EXPECT_EQ(top_sheet(*w), c);

    press(top_sheet(*w), "Ok");
    EXPECT_EQ(ends, (std::vector<std::string>{"c -1001"}));
    EXPECT_EQ(top_sheet(*w), a);
    press(top_sheet(*w), "Ok");
    EXPECT_EQ(ends, (std::vector<std::string>{"c -1001", "a 1"}));
    // The waiting sheet comes up once the first has ended.
    EXPECT_EQ(w->attached_sheet(), b);
    EXPECT_TRUE(b->is_visible());
    press(top_sheet(*w), "Ok");
    EXPECT_EQ(ends, (std::vector<std::string>{"c -1001", "a 1", "b 0"}));
    EXPECT_EQ(top_sheet(*w), nullptr);
}

TEST_F(Sheets, DestroyingAShownSheetLetsTheNextOneShow) {
    ui::Window *w = make_window();
    auto a = std::make_unique<TinySheet>("a", 1);
    auto *b = keep(std::make_unique<TinySheet>("b", 1));
    w->begin_sheet(a.get(), [](int) {});
    w->begin_sheet(b, [](int) {});
    a.reset();
    drain();
    EXPECT_EQ(w->attached_sheet(), b);
}

TEST_F(Sheets, ACompletionMayBeginTheNextSheet) {
    ui::Window *w = make_window();
    auto *a = keep(std::make_unique<TinySheet>("a", 1));
    auto *b = keep(std::make_unique<TinySheet>("b", 0));
    int b_code = 99;
    w->begin_sheet(a, [&](int) { w->begin_sheet(b, [&](int code) { b_code = code; }); });
    press(top_sheet(*w), "Ok");
    EXPECT_EQ(w->attached_sheet(), b);
    press(top_sheet(*w), "Ok");
    EXPECT_EQ(b_code, 0);
}

TEST_F(Sheets, CloseButtonOffRefusesToClose) {
    ui::Window *w = make_window();
    w->set_close_button_enabled(false);
    drain();
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    w->close();
    drain();
    EXPECT_TRUE(w->is_visible());
    w->set_close_button_enabled(true);
    w->close();
    drain();
    EXPECT_FALSE(w->is_visible());
}

// A sheet wider than its parent, near the screen's left edge, stays on the screen.
TEST_F(Sheets, ASheetWiderThanItsParentStaysOnTheScreen) {
    ui::Window *w = make_window({0, 0, 300, 200});
    const Rect screen = w->screen_visible_frame();
    auto *a = keep(std::make_unique<TinySheet>("a", 1));
    a->set_content_size({screen.width - 100, screen.height - 100});
    w->begin_sheet(a, [](int) {});
    drain();
    const Rect f = a->frame();
    EXPECT_GE(f.x, screen.x);
    EXPECT_LE(f.max_x(), screen.max_x());
    EXPECT_GE(f.y, screen.y);
    EXPECT_LE(f.max_y(), screen.max_y());
    w->end_sheet(a, 0);
}

// A sheet is a dialog of its parent: titled like it when it has no title of its own,
// centred over it, and its close button ends it with the cancel code (not while a
// sheet of its own is up).
TEST_F(Sheets, ASheetIsCentredOverItsParentAndItsCloseButtonCancels) {
    ui::Window *w = make_window({200, 150, 800, 600});
    w->set_title("Main");
    auto *a = keep(std::make_unique<TinySheet>("", 1));
    auto *b = keep(std::make_unique<TinySheet>("Inner", 1));
    std::vector<int> codes;
    w->begin_sheet(a, [&](int code) { codes.push_back(code); });
    drain();
    EXPECT_EQ(a->title(), "Main");
    const Rect pf = w->frame(), sf = a->frame();
    EXPECT_NEAR(sf.mid_x(), pf.mid_x(), 1);
    EXPECT_NEAR(sf.mid_y(), pf.mid_y(), 1);

    a->begin_sheet(b, [&](int code) { codes.push_back(10 + code); });
    drain();
    a->close();
    drain();
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(a->is_visible());
    b->close();
    drain();
    EXPECT_EQ(b->title(), "Inner");
    a->close();
    drain();
    EXPECT_EQ(codes, (std::vector<int>{10, 0}));
    EXPECT_FALSE(a->is_visible());
    EXPECT_EQ(w->attached_sheet(), nullptr);
}

// A window under a sheet, or under a sheet's sheet, passes its activation (a click on
// it) on to the sheet on top, which keeps the keys.
TEST_F(Sheets, TheWindowsUnderASheetPassTheirActivationToIt) {
    ui::Window *w = make_window({200, 150, 800, 600});
    auto *a = keep(std::make_unique<TinySheet>("a", 1));
    auto *b = keep(std::make_unique<TinySheet>("b", 1));
    w->begin_sheet(a, [](int) {});
    drain();
    w->activateWindow();
    drain();
    EXPECT_TRUE(a->isActiveWindow());
    a->begin_sheet(b, [](int) {});
    drain();
    for (ui::Window *under : {w, static_cast<ui::Window *>(a)}) {
        under->activateWindow();
        drain();
        EXPECT_TRUE(b->isActiveWindow());
    }
    a->end_sheet(b, 1);
    w->end_sheet(a, 1);
    drain();
    EXPECT_TRUE(w->isActiveWindow());
}

// A window manager that minimises a sheet whatever it is asked (openbox iconifies the
// parent with it) gets both shown again, the sheet active; a window with no sheet stays
// minimised.
TEST_F(Sheets, AMinimisedSheetComesBackWithItsWindow) {
    ui::Window *w = make_window({200, 150, 800, 600});
    auto *a = keep(std::make_unique<TinySheet>("a", 1));
    w->begin_sheet(a, [](int) {});
    drain();
    const std::vector<std::vector<ui::Window *>> minimised = {{a}, {w, a}, {w}};
    for (const std::vector<ui::Window *> &which : minimised) {
        SCOPED_TRACE(which.size() == 2 ? "both" : which[0] == a ? "sheet" : "window");
        for (ui::Window *m : which) m->showMinimized();
        drain();
        EXPECT_FALSE(w->isMinimized());
        EXPECT_FALSE(a->isMinimized());
        EXPECT_TRUE(a->is_visible());
        EXPECT_TRUE(a->isActiveWindow());
    }
    w->end_sheet(a, 1);
    drain();
    w->showMinimized();
    drain();
    EXPECT_TRUE(w->isMinimized());
    w->showNormal();
    drain();

    // A sheet on a window never shown (which has no native window yet) comes back alone.
    auto *unshown = keep(std::make_unique<ui::Window>(Rect{0, 0, 400, 300}, "unshown"));
    unshown->begin_sheet(a, [](int) {});
    drain();
    a->showMinimized();
    drain();
    EXPECT_FALSE(a->isMinimized());
    EXPECT_FALSE(unshown->is_visible());
    unshown->end_sheet(a, 1);
    drain();
}

// A sheet keeps the size its owner gives it: the window manager is told min == max (which
// is what takes its resize handles and maximise button away), and the owner still resizes
// it while it is up. A main window stays resizable down to its minimum.
TEST_F(Sheets, ASheetHasAFixedSizeThatItsOwnerStillChanges) {
    ui::Window *w = make_window({200, 150, 800, 600});
    w->set_content_min_size({300, 300});
    auto *a = keep(std::make_unique<TinySheet>("a", 1));
    EXPECT_TRUE(a->is_resizable());
    w->begin_sheet(a, [](int) {});
    drain();
    EXPECT_FALSE(a->is_resizable());
    EXPECT_EQ(a->minimumSize(), QSize(200, 100));
    EXPECT_EQ(a->maximumSize(), QSize(200, 100));
    a->set_content_size({260, 140});
    EXPECT_EQ(a->size(), QSize(260, 140));
    EXPECT_EQ(a->minimumSize(), a->maximumSize());
    EXPECT_EQ(a->maximumSize(), QSize(260, 140));
    Rect f = a->frame();
    f.height = 90;
    a->set_frame(f);
    EXPECT_EQ(a->frame().height, 90);
    EXPECT_EQ(a->minimumSize(), a->size());
    EXPECT_EQ(a->maximumSize(), a->size());
    w->end_sheet(a, 0);

    EXPECT_TRUE(w->is_resizable());
    EXPECT_EQ(w->minimumSize(), QSize(300, 300));
    EXPECT_GT(w->maximumSize().width(), 10000);
}

// A frame kept on a screen: moved inside the visible frame it overlaps most, and
// shrunk when larger.
TEST_F(Sheets, AFrameIsKeptOnTheScreen) {
    ui::Window *w = make_window();
    const Rect s = w->screen_visible_frame();
    struct Case {
        Rect in, out;
    } cases[] = {
        {{s.x + 10, s.y + 10, 300, 200}, {s.x + 10, s.y + 10, 300, 200}},
        {{s.x - 50, s.y + 10, 300, 200}, {s.x, s.y + 10, 300, 200}},
        {{s.x + 10, s.max_y() - 100, 300, 200}, {s.x + 10, s.max_y() - 200, 300, 200}},  // title bar above the top
        {{s.max_x() + 500, s.max_y() + 500, 300, 200}, {s.max_x() - 300, s.max_y() - 200, 300, 200}},
        {{s.x, s.y, s.width + 40, s.height + 30}, s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in.x) + "," + testing::PrintToString(c.in.y));
        EXPECT_EQ(ui::Window::frame_kept_on_screen(c.in), c.out);
    }
}

// The close button asks the delegate, which may keep the window; keys no view used
// reach the delegate.
TEST_F(Sheets, TheDelegateDecidesTheCloseButtonAndHearsUnusedKeys) {
    struct Delegate : ui::WindowDelegate {
        int asked = 0, closed = 0;
        bool allow = false;
        std::vector<uint16_t> keys;
        bool window_should_close(ui::Window *) override {
            ++asked;
            return allow;
        }
        void window_will_close(ui::Window *) override { ++closed; }
        bool window_key_down(ui::Window *, const ui::Event &e) override {
            keys.push_back(e.key_code);
            return true;
        }
    } d;
    ui::Window *w = make_window();
    w->set_window_delegate(&d);
    w->close();
    drain();
    EXPECT_EQ(d.asked, 1);
    EXPECT_EQ(d.closed, 0);
    EXPECT_TRUE(w->is_visible());
    key_click(w, Qt::Key_Space, uitest::kNone, " ");
    key_click(w, Qt::Key_Delete);
    EXPECT_EQ(d.keys, (std::vector<uint16_t>{49, 117}));
    d.allow = true;
    w->close();
    drain();
    EXPECT_EQ(d.closed, 1);
    EXPECT_FALSE(w->is_visible());
    w->set_window_delegate(nullptr);
}
