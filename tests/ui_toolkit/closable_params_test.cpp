/*
 * Checks the collapsible parameter group: the height it asks for, the layout of its header, and
 * what its triangle and reset button do. The owner is expected to ask for the needed height, set
 * the frame and then call resize_view(), which places the header and shows or hides the content.
 * Clicks change the group's own state and pass the result to the delegate with the group's tag. A
 * group starts closed, and a Command click reports the new state for all groups instead of one.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_closable_params.h"

using ui::Rect;

namespace {

// Kind, tag and new state go into one string, so comparing the vector checks order, number and
// arguments of the calls together.
struct GroupRecorder : ViewClosableParamsDelegate {
    std::vector<std::string> heard;
    void ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t tag, bool closed) override {
        heard.push_back("one " + std::to_string(tag) + (closed ? " closed" : " open"));
    }
    void ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t tag, bool closed) override {
        heard.push_back("all " + std::to_string(tag) + (closed ? " closed" : " open"));
    }
    void ViewClosableParams_ClicReset(uint64_t tag) override { heard.push_back("reset " + std::to_string(tag)); }
};

// A group with content that records its resets.
class SampleGroup : public ViewClosableParams {
public:
    // The constructor is private, which rules out std::make_unique here. build() runs once the
    // object is complete, and the content height follows, since the needed height is computed from
    // it.
    static std::unique_ptr<SampleGroup> make(const Rect &f, double content) {
        std::unique_ptr<SampleGroup> g(new SampleGroup(f));
        g->build("Sample");
        g->content_need_height = content;
        return g;
    }
    void reset_ui() override { resets++; }
    int resets = 0;

private:
    explicit SampleGroup(const Rect &f) : ViewClosableParams(f) {}
};

}  // namespace

class ClosableParams : public uitest::UiTest {};

TEST_F(ClosableParams, NeededHeightAndContentFollowTheOpenState) {
    struct Case {
        bool closable, closed;
        double content;
        double need;
        bool content_hidden;
    };
    // The needed height is the 32 of the header plus the content when that is visible: 32 + 80 =
    // 112. A group that can't be closed ignores the closed flag, and a content height of 0 keeps
    // the content hidden even when open.
    const Case cases[] = {{true, true, 80, 32, true},    {true, false, 80, 112, false}, {false, true, 80, 112, false},
                          {true, false, 0, 32, true},   {false, false, 0, 32, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.closable << c.closed << " " << c.content);
        auto g = SampleGroup::make({0, 0, 400, 32}, c.content);
        g->set_is_closable(c.closable);
        g->set_close_state(c.closed);
        EXPECT_EQ(g->get_need_height_for_width(400), c.need);
        g->set_frame({0, 0, 400, c.need});
        g->resize_view();
        EXPECT_EQ(g->ui_content_view->is_hidden(), c.content_hidden);
        if (c.content > 0) {
            EXPECT_EQ(g->ui_content_view->frame(), (Rect{0, 32, 400, c.content}));
        }
        EXPECT_EQ(g->ui_btn_close->is_hidden(), !c.closable);
        // With the triangle, the title starts at 5 + 25 + 5 = 35; without it, it moves to the left
        // margin of 5. The top line starts at the same x and ends 15 before the right edge, so it
        // is 350 or 380 wide.
        double x = c.closable ? 35 : 5;
        EXPECT_EQ(g->ui_title->frame().x, x);
        EXPECT_EQ(g->ui_top_line->frame(), (Rect{x, 0, 400 - 15 - x, 2}));
    }
}

TEST_F(ClosableParams, HeaderShowsResetFromWidth310) {
    // 309 and 310 sit on both sides of the limit for the reset button.
    for (double W : {309.0, 310.0, 500.0}) {
        SCOPED_TRACE(W);
        auto g = ViewClosableParams::init_with_frame_and_title({0, 0, W, 32}, "Title");
        g->resize_view();
        EXPECT_EQ(g->ui_btn_close->frame(), (Rect{5, 7, 25, 25}));
        bool shown = W >= 310;
        EXPECT_EQ(g->ui_btn_reset->is_hidden(), !shown);
        if (shown) {
            EXPECT_EQ(g->ui_btn_reset->frame(), (Rect{W - 115, 7, 100, 25}));
            // At W = 310 the reset button starts at 195 and the title ends at 35 + 150 = 185,
            // which leaves a gap of 10. Without the button the title runs on to 5 before the right
            // edge.
            EXPECT_EQ(g->ui_title->frame(), (Rect{35, 7, W - 160, 25}));
        } else {
            EXPECT_EQ(g->ui_title->frame(), (Rect{35, 7, W - 40, 25}));
        }
    }
    auto g = ViewClosableParams::init_with_frame_and_title({0, 0, 500, 32}, "Title");
    EXPECT_EQ(g->ui_top_line->layer()->background_color(), palette::control());
    EXPECT_EQ(g->ui_btn_close->layerImage->contents_name(), "TRIANGLE_CLOSE.png");
    g->enable_reset_btn = false;
    g->enable_top_line = false;
    g->resize_view();
    EXPECT_TRUE(g->ui_btn_reset->is_hidden());
    EXPECT_TRUE(g->ui_top_line->is_hidden());
    // Turning the reset button off gives its room to the title even in a wide group: 500 - 40 =
    // 460.
    EXPECT_EQ(g->ui_title->frame().width, 460);
}

TEST_F(ClosableParams, TriangleClicksReportTheNewState) {
    ui::Window *w = make_window({0, 0, 500, 300}, true);
    auto *g = w->content_view()->add_subview(SampleGroup::make({0, 0, 400, 100}, 68));
    GroupRecorder d;
    g->delegateGroupView = &d;
    g->tag_view = 3;
    g->resize_view();
    click(g->ui_btn_close);
    EXPECT_FALSE(g->close_state);
    // The triangle's picture number is 1 for open and 0 for closed.
    EXPECT_EQ(g->ui_btn_close->get_state_num(), 1u);
    // With Command the clicked group still changes itself; only the delegate method differs.
    click(g->ui_btn_close, uitest::kCommand);
    EXPECT_TRUE(g->close_state);
    EXPECT_EQ(d.heard, (std::vector<std::string>{"one 3 open", "all 3 closed"}));

    g->set_is_closable(false);
    click(g->ui_btn_close);
    EXPECT_TRUE(g->close_state);
    EXPECT_EQ(d.heard.size(), 2u);
}

TEST_F(ClosableParams, SetCloseStateMovesTheTriangleOnlyOnAChange) {
    auto g = SampleGroup::make({0, 0, 400, 100}, 68);
    // Closed normally goes with picture 0. Forcing 1 makes it visible whether set_close_state
    // touches the triangle: the call with the current value leaves 1, and only the later real
    // change to closed brings back 0.
    g->ui_btn_close->set_state_num(1);  // out of step on purpose
    g->set_close_state(true);           // the current value: nothing
    EXPECT_EQ(g->ui_btn_close->get_state_num(), 1u);
    g->set_close_state(false);
    EXPECT_EQ(g->ui_btn_close->get_state_num(), 1u);
    g->set_close_state(true);
    EXPECT_EQ(g->ui_btn_close->get_state_num(), 0u);
}

TEST_F(ClosableParams, ResetRunsTheGroupsResetThenReports) {
    ui::Window *w = make_window({0, 0, 500, 300}, true);
    auto *g = w->content_view()->add_subview(SampleGroup::make({0, 0, 400, 100}, 68));
    GroupRecorder d;
    g->delegateGroupView = &d;
    g->tag_view = 8;
    g->resize_view();
    click(g->ui_btn_reset);
    drain();
    EXPECT_EQ(g->resets, 1);
    EXPECT_EQ(d.heard, (std::vector<std::string>{"reset 8"}));
    g->enable_reset_btn = false;
    // Calling the action directly skips the button, so this shows that the action itself checks
    // enable_reset_btn.
    g->act_btn_reset();
    EXPECT_EQ(g->resets, 1);

    // The base class has no content to reset: its reset_ui only logs, yet the delegate is still
    // told, with the default tag 0.
    auto base = ViewClosableParams::init_with_frame_and_title({0, 0, 400, 32}, "Base");
    base->delegateGroupView = &d;
    base->act_btn_reset();
    EXPECT_TRUE(log().contains("Reset UI from parent class"));
    EXPECT_EQ(d.heard.back(), "reset 0");
    base->set_enabled_state(false);
    EXPECT_FALSE(base->is_enabled);
    EXPECT_DOUBLE_EQ(base->ui_title->alpha_value(), 0.6);
}
