#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/event.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "uitest/uitest.h"

using ui::Rect;

TEST(Modifiers, QtModifiersBecomeThePlatformBitsWithDeviceBits) {
    struct Case {
        Qt::KeyboardModifiers qt;
        uint64_t independent;
    };
    const Case cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, 0x20000},
        {Qt::MetaModifier, 0x40000},
        {Qt::AltModifier, 0x80000},
        {Qt::ControlModifier, 0x100000},
        {Qt::ControlModifier | Qt::ShiftModifier, 0x120000},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, 0x1E0000},
    };
    for (const Case &c : cases) {
        uint64_t f = ui::modifier_flags_from_qt(c.qt);
        EXPECT_EQ(f & ui::modifier::device_independent_mask, c.independent);
        // Device-dependent low bits are there for each modifier held, as AppKit gives them.
        EXPECT_EQ((f & 0xFFFF) != 0, c.independent != 0);
    }
}

TEST(KeyCodes, FromEvdevCodesAndFromQtKeys) {
    struct Case {
        uint32_t evdev;
        int qt_key;
        uint16_t mac;
    };
    const Case cases[] = {
        {30, Qt::Key_A, 0},       {44, Qt::Key_Z, 6},         {36, Qt::Key_J, 38},       {37, Qt::Key_K, 40},
        {38, Qt::Key_L, 37},      {23, Qt::Key_I, 34},        {24, Qt::Key_O, 31},       {57, Qt::Key_Space, 49},
        {28, Qt::Key_Return, 36}, {1, Qt::Key_Escape, 53},    {105, Qt::Key_Left, 123},  {106, Qt::Key_Right, 124},
        {108, Qt::Key_Down, 125}, {103, Qt::Key_Up, 126},     {14, Qt::Key_Backspace, 51}, {15, Qt::Key_Tab, 48},
        {111, Qt::Key_Delete, 117}, {2, Qt::Key_1, 18},       {11, Qt::Key_0, 29},       {102, Qt::Key_Home, 115},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.evdev);
        EXPECT_EQ(ui::mac_key_code_from_evdev(c.evdev), c.mac);
        EXPECT_EQ(ui::mac_key_code_from_qt_key(c.qt_key), c.mac);
        // A real X11 event carries evdev + 8; a synthetic one has scan code 0.
        QKeyEvent real(QEvent::KeyPress, c.qt_key, Qt::NoModifier, c.evdev + 8, 0, 0);
        QKeyEvent synthetic(QEvent::KeyPress, c.qt_key, Qt::NoModifier);
        EXPECT_EQ(ui::mac_key_code(real), c.mac);
        EXPECT_EQ(ui::mac_key_code(synthetic), c.mac);
    }
    EXPECT_TRUE(ui::is_modifier_key(Qt::Key_Shift));
    EXPECT_TRUE(ui::is_modifier_key(Qt::Key_Meta));
    EXPECT_FALSE(ui::is_modifier_key(Qt::Key_A));
}

namespace {

// Records the events it gets; `keep` decides whether it passes them on like the base.
class Recorder : public ui::View {
public:
    Recorder(const Rect &f, std::string name, std::vector<std::string> *log, bool keep)
        : ui::View(f), name_(std::move(name)), log_(log), keep_(keep) {}
    void mouse_down(const ui::Event &e) override {
        log_->push_back(name_ + " down " + std::to_string(e.click_count));
        if (!keep_) ui::View::mouse_down(e);
    }
    void mouse_up(const ui::Event &e) override {
        log_->push_back(name_ + " up");
        last = e;
        if (!keep_) ui::View::mouse_up(e);
    }
    void right_mouse_up(const ui::Event &e) override {
        log_->push_back(name_ + " right up");
        if (!keep_) ui::View::right_mouse_up(e);
    }
    void mouse_entered(const ui::Event &) override { log_->push_back(name_ + " entered"); }
    void mouse_exited(const ui::Event &) override { log_->push_back(name_ + " exited"); }
    void update_tracking_areas() override {
        if (track) add_tracking_area();
    }
    ui::Event last;
    bool track = false;

private:
    std::string name_;
    std::vector<std::string> *log_;
    bool keep_;
};

}  // namespace

class Responders : public uitest::UiTest {};

TEST_F(Responders, UnhandledMouseEventsClimbToTheSuperviewAndHandledOnesStop) {
    std::vector<std::string> log;
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *row = w->content_view()->add_subview(std::make_unique<Recorder>(Rect{0, 0, 300, 100}, "row", &log, true));
    auto *passing = row->add_subview(std::make_unique<Recorder>(Rect{10, 10, 50, 20}, "passing", &log, false));
    auto *keeping = row->add_subview(std::make_unique<Recorder>(Rect{100, 10, 50, 20}, "keeping", &log, true));

    click(passing);
    EXPECT_EQ(log, (std::vector<std::string>{"passing down 1", "row down 1", "passing up", "row up"}));
    log.clear();
    click(keeping);
    EXPECT_EQ(log, (std::vector<std::string>{"keeping down 1", "keeping up"}));
    log.clear();
    right_click(passing);
    EXPECT_EQ(log, (std::vector<std::string>{"passing right up", "row right up"}));
}

TEST_F(Responders, MouseEventsCarryWindowLocationModifiersAndClickCount) {
    std::vector<std::string> log;
    ui::Window *w = make_window({0, 0, 300, 200}, false);
    auto *v = w->content_view()->add_subview(std::make_unique<Recorder>(Rect{40, 50, 100, 30}, "v", &log, true));
    click_at(v, {10, 5}, uitest::kCommand | uitest::kShift);
    EXPECT_EQ(v->last.type, ui::EventType::LeftMouseUp);
    EXPECT_EQ(v->last.window, w);
    EXPECT_EQ(v->last.device_independent_modifiers(), 0x120000u);
    EXPECT_NE(v->last.modifier_flags, 0x120000u);  // device bits are kept
    // Qt rounds the pointer to whole pixels: (50, 55) in window coordinates within a pixel.
    EXPECT_NEAR(v->last.location_in_window.x, 50, 1);
    EXPECT_NEAR(v->last.location_in_window.y, 55, 1);
    EXPECT_EQ(ui::current_event().device_independent_modifiers(), 0x120000u);
    log.clear();
    double_click(v);
    EXPECT_EQ(log, (std::vector<std::string>{"v down 1", "v up", "v down 2", "v up"}));
}

TEST_F(Responders, TrackingAreasReportEnteringAndLeaving) {
    std::vector<std::string> log;
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *tracked = std::make_unique<Recorder>(Rect{10, 10, 50, 50}, "tracked", &log, true).release();
    tracked->track = true;
    w->content_view()->add_subview(std::unique_ptr<Recorder>(tracked));
    auto *untracked = w->content_view()->add_subview(std::make_unique<Recorder>(Rect{100, 10, 50, 50}, "plain", &log, true));
    EXPECT_TRUE(tracked->has_tracking_area());
    mouse_move_to(w->content_view(), {200, 150});
    mouse_move_to(tracked, {5, 5});
    mouse_move_to(untracked, {5, 5});
    mouse_move_to(w->content_view(), {200, 150});
    EXPECT_EQ(log, (std::vector<std::string>{"tracked entered", "tracked exited"}));
}

TEST_F(Responders, PerformNextPassRunsAfterTheEventHasBeenHandled) {
    std::vector<std::string> order;
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    class Reporter : public ui::View {
    public:
        explicit Reporter(std::vector<std::string> *o) : ui::View({0, 0, 100, 100}), o_(o) {}
        void mouse_down(const ui::Event &) override {
            auto *app = ui::Application::shared();
            o_->push_back(std::string("now, dispatching ") + (app->is_dispatching_event() ? "yes" : "no"));
            ui::perform_next_pass([o = o_, app] {
                o->push_back(std::string("next pass, dispatching ") + (app->is_dispatching_event() ? "yes" : "no"));
            });
        }
        std::vector<std::string> *o_;
    };
    auto *v = w->content_view()->add_subview(std::make_unique<Reporter>(&order));
    mouse_down(v);
    order.push_back("after the event");
    drain();
    mouse_up(v);
    drain();
    // The report made during the event says so; the next-pass one comes later, outside it.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "now, dispatching yes");
    EXPECT_NE(std::find(order.begin() + 1, order.end(), "next pass, dispatching no"), order.end());
}

TEST_F(Responders, FirstResponderNothingEndsEditingAtOnce) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *field = w->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 10, 200, 24}, "abc"));
    std::vector<std::string> reports;
    field->on_end_editing = [&] { reports.push_back(field->string_value()); };
    ASSERT_TRUE(w->make_first_responder(field));
    drain();
    EXPECT_EQ(w->first_responder(), field);
    type_text(w, "de");
    EXPECT_TRUE(reports.empty());
    w->make_first_responder(nullptr);
    // Synchronously, before anything else runs.
    EXPECT_EQ(reports, (std::vector<std::string>{"abcde"}));
    EXPECT_EQ(w->first_responder(), nullptr);
    // Return ends editing too.
    w->make_first_responder(field);
    drain();
    type_text(w, "f");
    key_click(w, Qt::Key_Return);
    EXPECT_EQ(reports, (std::vector<std::string>{"abcde", "abcdef"}));
}

TEST_F(Responders, CaretPositionsCountUtf16Units) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *field = w->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 10, 200, 24}, "a\xF0\x9F\x8E\xAC" "b"));
    field->set_selected_range(3, 0);  // after the clapper board (two UTF-16 units)
    field->replace_characters(3, 0, "x");
    EXPECT_EQ(field->string_value(), "a\xF0\x9F\x8E\xAC" "xb");
    EXPECT_EQ(field->selected_range(), (std::pair<int, int>{4, 0}));
}

TEST_F(Responders, MovesOverSubviewsReachTheViewTrackingThem) {
    class Mover : public ui::View {
    public:
        explicit Mover(const Rect &f) : ui::View(f) {}
        std::vector<ui::Point> moves;
        void update_tracking_areas() override { add_tracking_area({false, true}); }
        void mouse_moved(const ui::Event &e) override { moves.push_back(convert_point_from_view(e.location_in_window, nullptr)); }
    };
    ui::Window *w = make_window({0, 0, 300, 200}, false);
    auto *m = w->content_view()->add_subview(std::make_unique<Mover>(Rect{0, 0, 300, 200}));
    auto *row = m->add_subview(std::make_unique<ui::View>(Rect{10, 10, 100, 50}));
    auto *leaf = row->add_subview(std::make_unique<ui::View>(Rect{0, 0, 100, 25}));
    mouse_move_to(leaf, {50, 12});
    mouse_move_to(m, {200, 150});
    ASSERT_EQ(m->moves.size(), 2u);
    EXPECT_NEAR(m->moves[0].x, 60, 1);
    EXPECT_NEAR(m->moves[0].y, 22, 1);
    // Added later, taken out: it follows.
    auto *late = row->add_subview(std::make_unique<ui::View>(Rect{0, 25, 100, 25}));
    EXPECT_TRUE(late->hasMouseTracking());
    auto back = late->remove_from_superview();
    EXPECT_FALSE(back->hasMouseTracking());
    m->remove_tracking_area();
    EXPECT_FALSE(leaf->hasMouseTracking());
}
