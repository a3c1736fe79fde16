/*
 * Checks the horizontal and vertical two-pane splits: how the panes share the room, how the
 * fraction is set, restored and read back, and when the delegate is called. The fraction is the
 * first pane's share of the length left after a divider 1 thick, so the sizes here are often one
 * more than a round number. Most tests work on a split without a window; the one that drags the
 * divider needs a window to send mouse events through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit_fixture.h"
#include "ui/toolkit/view_split.h"

using ui::Rect;

namespace {

// Notes at the moment of each call whether an event is being dispatched, since that can no longer
// be asked once the drag is over.
struct SplitRecorder : ui::SplitViewDelegate {
    int calls = 0;
    std::vector<bool> during_event;
    void split_view_did_resize_subviews(ui::SplitView *) override {
        calls++;
        during_event.push_back(dispatching());
    }
};

}  // namespace

class Splits : public uitest::UiTest {};

TEST_F(Splits, PanesStartHalvedAndFollowEachOtherPastAThinDivider) {
    // 301 less the divider leaves 300, so each pane gets 150 and the bottom one starts at 151.
    // "Horizontal" speaks of the divider: the panes lie one above the other.
    auto h = ViewHorizontalSplit::init_with_frame({0, 0, 400, 301});
    EXPECT_TRUE(h->tag_prefs.empty());
    EXPECT_FALSE(h->is_vertical());
    EXPECT_EQ(h->divider_thickness(), 1);
    EXPECT_EQ(h->ui_view_top()->frame(), (Rect{0, 0, 400, 150}));
    EXPECT_EQ(h->ui_view_bottom()->frame(), (Rect{0, 151, 400, 150}));
    EXPECT_DOUBLE_EQ(h->get_percent_split(), 0.5);

    auto v = ViewVerticalSplit::init_with_frame({0, 0, 201, 100});
    EXPECT_TRUE(v->is_vertical());
    EXPECT_EQ(v->ui_view_left()->frame(), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(v->ui_view_right()->frame(), (Rect{101, 0, 100, 100}));
}

TEST_F(Splits, FractionIsClampedAndReadBack) {
    struct Case {
        double set, get;
    };
    // Fractions outside 0 to 1 go to the nearer end: 7 and 1.5 read back as 1, and -0.2 as 0.
    for (Case c : {Case{0.25, 0.25}, Case{7, 1}, Case{1.5, 1}, Case{-0.2, 0}, Case{0, 0}, Case{0.7, 0.7}}) {
        SCOPED_TRACE(c.set);
        auto h = ViewHorizontalSplit::init_with_frame({0, 0, 400, 401});
        h->set_percent_split(c.set);
        EXPECT_NEAR(h->get_percent_split(), c.get, 1e-12);
        auto v = ViewVerticalSplit::init_with_frame({0, 0, 801, 300});
        v->set_percent_split(c.set);
        EXPECT_NEAR(v->get_percent_split(), c.get, 1e-12);
        // The panes fill the split less the divider, one after the other.
        ui::Rect l = v->ui_view_left()->frame(), r = v->ui_view_right()->frame();
        EXPECT_DOUBLE_EQ(l.width + r.width, 800);
        EXPECT_DOUBLE_EQ(r.x, l.width + 1);
    }
    auto h = ViewHorizontalSplit::init_with_frame({0, 0, 400, 401});
    h->set_percent_split(-0.2);
    EXPECT_EQ(h->ui_view_top()->frame().height, 0);
    // The same split goes from one end to the other, so a pane squeezed to 0 must be able to grow
    // back to the full 400.
    h->set_percent_split(1.5);
    EXPECT_EQ(h->ui_view_bottom()->frame().height, 0);
    EXPECT_EQ(h->ui_view_top()->frame().height, 400);
}

TEST_F(Splits, StoredFractionThatIsNotANumberCountsAsAbsent) {
    auto v = ViewVerticalSplit::init_with_frame({0, 0, 1001, 300});
    // Both NaN and an absent value make restore use its second argument; a usable first argument
    // wins over it.
    v->restore_percent_split(std::numeric_limits<double>::quiet_NaN(), 0.7);
    EXPECT_NEAR(v->get_percent_split(), 0.7, 1e-12);
    v->restore_percent_split(std::nullopt, 0.3);
    EXPECT_NEAR(v->get_percent_split(), 0.3, 1e-12);
    v->restore_percent_split(0.6, 0.3);
    EXPECT_NEAR(v->get_percent_split(), 0.6, 1e-12);
    // Setting NaN directly has no fallback to turn to, so the call changes nothing and 0.6 stays.
    v->set_percent_split(std::nan(""));
    EXPECT_NEAR(v->get_percent_split(), 0.6, 1e-12);
}

TEST_F(Splits, WithBothPanesEmptyTheLastFractionSetIsAnswered) {
    // With no length to share, a fraction worked out from the panes would be 0 divided by 0. The
    // split answers with the remembered one, first the initial 0.5 and then 0.3.
    auto v = ViewVerticalSplit::init_with_frame({0, 0, 0, 0});
    EXPECT_DOUBLE_EQ(v->get_percent_split(), 0.5);
    v->set_percent_split(0.3);
    EXPECT_DOUBLE_EQ(v->get_percent_split(), 0.3);
    EXPECT_FALSE(std::isnan(v->get_percent_split()));
    // Given room again, the split shares it by that fraction.
    v->set_frame({0, 0, 1001, 100});
    EXPECT_NEAR(v->ui_view_left()->frame().width, 300, 1e-9);
}

TEST_F(Splits, DelegateHearsDividerDragsAtOnceButNotFrameChanges) {
    ui::Window *w = make_window({100, 100, 600, 400}, true);
    auto *v = w->content_view()->add_subview(ViewVerticalSplit::init_with_frame({0, 0, 601, 400}));
    SplitRecorder rec;
    v->set_split_delegate(&rec);

    // The new width leaves 400 for the panes, 200 each, which puts the middle of the divider at
    // 200.5, where the drag below starts.
    v->set_frame({0, 0, 401, 300});
    EXPECT_EQ(rec.calls, 0);
    EXPECT_NEAR(v->get_percent_split(), 0.5, 1e-12);
    EXPECT_EQ(v->split_delegate(), &rec);  // attached again after the change

    // Dragging the divider from x 200.5 to x 100.5.
    mouse_down_at(v, {200.5, 150});
    mouse_move_to(v, {100.5, 150});
    mouse_up_at(v, {100.5, 150});
    // At least one call, since the number of reports during a drag is left open. The left pane
    // ends near 100 of 400, a fraction of 0.25.
    ASSERT_GE(rec.calls, 1);
    EXPECT_TRUE(rec.during_event.back());  // synchronous, inside the event
    EXPECT_NEAR(v->ui_view_left()->frame().width, 100, 0.5);
    EXPECT_NEAR(v->get_percent_split(), 0.25, 0.01);

    // Detached: nothing more is heard.
    int before = rec.calls;
    v->set_split_delegate(nullptr);
    v->set_percent_split(0.5);
    EXPECT_EQ(rec.calls, before);
}
