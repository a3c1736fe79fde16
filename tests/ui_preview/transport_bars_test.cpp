// The transport bar's layout and click routing, and the navigation and in/out bars'
// mapping of frames to positions.
#include <gtest/gtest.h>

#include "ui/preview/view_pvw_bars.h"
#include "ui/preview/view_pvw_task_bottom_controls.h"
#include "uitest/uitest.h"

namespace {

struct Calls : ViewPvwTaskBottomControlsDelegate, ViewPvwTaskNavigationBarDelegate, ViewPvwInOutPointDelegate {
    std::vector<std::string> got;
    void ViewPvwTaskBottomControls_ClicSnapBtn() override { got.push_back("Snap"); }
    void ViewPvwTaskBottomControls_ClicAlign4Btn() override { got.push_back("Align4"); }
    void ViewPvwTaskBottomControls_ClicSnapshot() override { got.push_back("Snapshot"); }
    void ViewPvwTaskBottomControls_ShowSnapshotParams() override { got.push_back("ShowSnapshotParams"); }
    void ViewPvwTaskBottomControls_ClicStart() override { got.push_back("Start"); }
    void ViewPvwTaskBottomControls_ClicGoToIn() override { got.push_back("GoToIn"); }
    void ViewPvwTaskBottomControls_ClicPrevFrame() override { got.push_back("PrevFrame"); }
    void ViewPvwTaskBottomControls_ClicPrev10Frames() override { got.push_back("Prev10Frames"); }
    void ViewPvwTaskBottomControls_ClicPrevSecond() override { got.push_back("PrevSecond"); }
    void ViewPvwTaskBottomControls_ClicNextFrame() override { got.push_back("NextFrame"); }
    void ViewPvwTaskBottomControls_ClicNext10Frames() override { got.push_back("Next10Frames"); }
    void ViewPvwTaskBottomControls_ClicNextSecond() override { got.push_back("NextSecond"); }
    void ViewPvwTaskBottomControls_ClicEnd() override { got.push_back("End"); }
    void ViewPvwTaskBottomControls_ClicGoToOut() override { got.push_back("GoToOut"); }
    void ViewPvwTaskBottomControls_ClicSetIn() override { got.push_back("SetIn"); }
    void ViewPvwTaskBottomControls_ClicSetOut() override { got.push_back("SetOut"); }
    void ViewPvwTaskBottomControls_ClicResetIn() override { got.push_back("ResetIn"); }
    void ViewPvwTaskBottomControls_ClicResetOut() override { got.push_back("ResetOut"); }
    void ViewPvwTaskBottomControls_NewTimeValue(uint32_t f) override { got.push_back("Time " + std::to_string(f)); }
    void ViewPvwTaskBottomControls_NewTimeValueByOffset(int64_t o) override {
        got.push_back("Offset " + std::to_string(o));
    }
    void ViewPvwTaskNavigationBar_ClicAtFrame(uint32_t f) override { got.push_back("At " + std::to_string(f)); }
    void ViewPvwInOutPointDelegate_SetIn(int32_t f) override { got.push_back("In " + std::to_string(f)); }
    void ViewPvwInOutPointDelegate_SetOut(int32_t f) override { got.push_back("Out " + std::to_string(f)); }
};

class PreviewTransport : public uitest::UiTest {};

TEST_F(PreviewTransport, ControlsDisappearAsTheBarNarrows) {
    ui::Window *w = make_window({0, 0, 1200, 100}, true);
    auto *b = w->content_view()->add_subview(ViewPvwTaskBottomControls::init_with_frame({0, 0, 1000, 40}));
    const struct {
        double width;
        const char *shown;  // snapshot, in, out, time, start, prev, next, end, snap, align-4
    } cases[] = {
        {1000, "1111111111"}, {686, "1111111111"}, {685, "0111111111"}, {650, "0111111111"}, {615, "0001111111"},
        {503, "0000111111"},  {260, "0000100111"}, {250, "0000100111"}, {202, "0000100100"}, {68, "0000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        b->set_frame({0, 0, c.width, 40});
        const ui::View *views[] = {b->ui_btn_snapshot,     b->ui_btn_set_in_point, b->ui_btn_set_out_point,
                                   b->ui_time_spend_total, b->ui_btn_start,        b->ui_btn_prev_frame,
                                   b->ui_btn_next_frame,   b->ui_btn_end,          b->ui_btn_snap,
                                   b->ui_btn_align_4};
        std::string shown;
        for (const ui::View *v : views) shown += v->is_hidden() ? '0' : '1';
        EXPECT_EQ(shown, c.shown);
    }
    // Wide: left group from 5, the time display after it, toggles from the right, the
    // four navigation buttons centred.
    b->set_frame({0, 0, 1000, 40});
    EXPECT_EQ(b->ui_btn_snapshot->frame(), (ui::Rect{5, 6, 28, 28}));
    EXPECT_EQ(b->ui_btn_set_in_point->frame(), (ui::Rect{38, 6, 23, 32}));
    EXPECT_EQ(b->ui_btn_set_out_point->frame(), (ui::Rect{66, 6, 23, 32}));
    EXPECT_EQ(b->ui_time_spend_total->frame(), (ui::Rect{94, 10, 175, 20}));
    EXPECT_EQ(b->ui_btn_align_4->frame().x, 967);
    EXPECT_EQ(b->ui_btn_snap->frame().x, 934);
    EXPECT_EQ(b->ui_btn_start->frame().x, 437);  // (1000 - 127) / 2 rounded
    EXPECT_EQ(b->ui_btn_end->frame().x, 536);
    // 250: start and end centred as a pair 61 wide.
    b->set_frame({0, 0, 250, 40});
    EXPECT_EQ(b->ui_btn_start->frame().x, 95);
    EXPECT_EQ(b->ui_btn_end->frame().x, 128);
    EXPECT_EQ(b->ui_btn_snap->frame().x, 184);
}

TEST_F(PreviewTransport, ClicksRouteByButtonShiftAndOption) {
    ui::Window *w = make_window({0, 0, 1200, 100}, true);
    auto *b = w->content_view()->add_subview(ViewPvwTaskBottomControls::init_with_frame({0, 0, 1000, 40}));
    Calls calls;
    // Before the pane is its delegate a click does nothing.
    b->ViewBtnImage_Clic_with_modifiers(6, 0);
    EXPECT_TRUE(calls.got.empty());
    b->delegateView = &calls;
    const uint64_t S = ui::modifier::shift, O = ui::modifier::option, C = ui::modifier::command;
    const struct {
        uint64_t tag, mods;
        const char *call;
    } cases[] = {
        {1, S | O, "Snap"},  {2, 0, "Align4"},         {3, C, "Snapshot"},       {4, O | S, "ResetIn"},
        {4, S, "GoToIn"},    {4, C, "SetIn"},          {5, O, "ResetOut"},       {5, S, "GoToOut"},
        {5, 0, "SetOut"},    {6, S, "Start"},          {7, S | O, "PrevSecond"}, {7, S, "Prev10Frames"},
        {7, O, "PrevFrame"}, {8, S | O, "NextSecond"}, {8, S, "Next10Frames"},   {8, 0, "NextFrame"},
        {9, O, "End"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        calls.got.clear();
        b->ViewBtnImage_Clic_with_modifiers(c.tag, c.mods);
        EXPECT_EQ(calls.got, std::vector<std::string>{c.call});
    }
    calls.got.clear();
    b->ViewBtnImage_Clic_with_modifiers(12, 0);
    EXPECT_TRUE(calls.got.empty());
    EXPECT_TRUE(log().contains("Unknwon sender tag view btn controls : 12"));

    // Real clicks on the window, and the toggles' states.
    click(b->ui_btn_set_in_point, uitest::kOption | uitest::kShift);
    click(b->ui_btn_next_frame, uitest::kShift);
    EXPECT_TRUE(b->get_snapping_mode());
    click(b->ui_btn_snap);
    drain();
    EXPECT_EQ(calls.got, (std::vector<std::string>{"ResetIn", "Next10Frames", "Snap"}));
    EXPECT_FALSE(b->get_snapping_mode());
    b->set_align_4_mode(false);
    EXPECT_EQ(b->ui_btn_align_4->get_state_num(), 1u);

    // The snapshot button's menu; other buttons show none.
    menus().popups.clear();
    right_click(b->ui_btn_end);
    drain();
    EXPECT_TRUE(menus().popups.empty());
    right_click(b->ui_btn_snapshot);
    drain();
    ASSERT_EQ(menus().popups.size(), 1u);
    EXPECT_EQ(menus().last()->title(), "Snapshot Context Menu");
    calls.got.clear();
    EXPECT_TRUE(menus().trigger("Snapshot parameters..."));
    EXPECT_EQ(calls.got, std::vector<std::string>{"ShowSnapshotParams"});
}

TEST_F(PreviewTransport, NavigationBarMapsPositionsToFrames) {
    const struct {
        double x, w;
        uint32_t d, frame;
    } cases[] = {{62, 124, 100, 50},  {0, 124, 100, 0},   {12, 124, 100, 0}, {112, 124, 100, 99},
                 {500, 124, 100, 99}, {61, 124, 100, 49}, {62, 124, 1, 0}};
    for (const auto &c : cases) EXPECT_EQ(pvw_bar_frame_at(c.x, c.w, c.d), c.frame) << c.x;

    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *nav = w->content_view()->add_subview(ViewPvwTaskNavigationBar::init_with_frame({0, 0, 124, 15}));
    Calls calls;
    nav->delegateView = &calls;
    nav->set_duration_f(100);
    nav->set_progress_with_frame(50);
    click_at(nav, {62, 7});  // frame 50, the current one: nothing sent
    click_at(nav, {0, 7});
    drain();
    EXPECT_EQ(calls.got, std::vector<std::string>{"At 0"});
    nav->set_progress_with_frame(500);
    EXPECT_EQ(nav->get_current_frame(), 99u);
    nav->set_duration_f(0);
    nav->set_progress_with_frame(5);
    EXPECT_EQ(nav->get_current_frame(), 0u);
    EXPECT_TRUE(log().contains("Duration 0 progress"));
}

TEST_F(PreviewTransport, NavigationBarDrawsProgressAndRange) {
    const ui::Color range = ui::Color::rgb255(137, 94, 29), passed = ui::Color::rgb255(218, 150, 52);
    const struct {
        int32_t in, out;
        uint32_t current;
        std::vector<ViewPvwTaskNavigationBar::Fill> tail;  // after background and track
    } cases[] = {
        {20,
         29,
         25,
         {{{12, 5, 25, 8}, ui::Color::rgb255(45, 78, 84)}, {{32, 5, 10, 8}, range}, {{32, 5, 5, 8}, passed}}},
        {20, 29, 10, {{{12, 5, 10, 8}, ui::Color::rgb255(45, 78, 84)}, {{32, 5, 10, 8}, range}}},
        {20, 29, 60, {{{12, 5, 60, 8}, ui::Color::rgb255(45, 78, 84)}, {{32, 5, 10, 8}, passed}}},
        {-1, 29, 0, {{{12, 5, 30, 8}, range}, {{12, 5, 0, 8}, passed}}},  // an out point only: from frame 0
    };
    for (const auto &c : cases) {
        auto nav = ViewPvwTaskNavigationBar::init_with_frame({0, 0, 124, 15});
        nav->set_duration_f(100);
        nav->set_progress_with_frame(c.current);
        nav->set_in_point_and_out_point(c.in, c.out);
        const auto fills = nav->fills();
        ASSERT_EQ(fills.size(), 2 + c.tail.size());
        EXPECT_EQ(fills[1].rect, (ui::Rect{12, 5, 100, 8}));
        for (size_t i = 0; i < c.tail.size(); ++i) {
            EXPECT_NEAR(fills[2 + i].rect.x, c.tail[i].rect.x, 1e-4);
            EXPECT_NEAR(fills[2 + i].rect.width, c.tail[i].rect.width, 1e-4);
            EXPECT_EQ(fills[2 + i].color, c.tail[i].color);
        }
    }
}

TEST_F(PreviewTransport, InOutMarkersBracketTheRangeAndAreDragged) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *io = w->content_view()->add_subview(ViewPvwInOutPoint::init_with_frame({0, 20, 124, 12}));
    Calls calls;
    io->delegateView = &calls;
    EXPECT_TRUE(io->ui_in_point->is_hidden());
    io->set_duration_f(100);
    EXPECT_TRUE(io->ui_in_point->is_hidden());  // no point set
    io->set_in_point_and_out_point(20, 29);
    EXPECT_FALSE(io->ui_in_point->is_hidden());
    EXPECT_EQ(io->ui_in_point->frame(), (ui::Rect{20, 0, 12, 12}));
    EXPECT_EQ(io->ui_out_point->frame(), (ui::Rect{42, 0, 12, 12}));
    io->set_in_point_and_out_point(-1, 29);
    EXPECT_FALSE(io->ui_out_point->is_hidden());
    EXPECT_EQ(io->ui_in_point->frame().x, 0);
    io->set_duration_f(1);
    io->set_in_point_and_out_point(0, -1);
    EXPECT_EQ(io->ui_in_point->frame().x, 0);
    EXPECT_EQ(io->ui_out_point->frame().x, 112);

    io->set_duration_f(100);
    io->set_in_point_and_out_point(20, 29);
    mouse_down_at(io, {26, 6});  // on the in marker
    mouse_move_to(io, {62, 6});  // the frame at 62
    mouse_up_at(io, {62, 6});
    mouse_down_at(io, {48, 6});  // on the out marker
    mouse_move_to(io, {112, 6});
    mouse_up_at(io, {112, 6});
    mouse_down_at(io, {80, 6});  // on neither
    mouse_move_to(io, {90, 6});
    mouse_up_at(io, {90, 6});
    drain();
    EXPECT_EQ(calls.got, (std::vector<std::string>{"In 50", "Out 99"}));
}

}  // namespace
