/*
 * Checks the simple scrolling view: when its scrollers show, how mouse points become content
 * points, and how it scrolls by itself when the mouse nears an edge. The fixture builds a view 200
 * wide and 100 high around content of a chosen height, so whether content fits is a comparison
 * with 100. Scroll positions are read back as the top of the visible part of the content, and the
 * time-limited steps are tested by advancing the test clock by hand.
 */
#include <gtest/gtest.h>

#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_simple_scroll.h"
#include "uitest/uitest.h"

using ui::Rect;

class SimpleScroll : public uitest::UiTest {
protected:
    // A 200 x 100 list in a flipped window, with content of the given height.
    ViewSimpleScroll *list(double content_height) {
        ui::Window *w = make_window({0, 0, 400, 300}, true);
        auto *s = w->content_view()->add_subview(ViewSimpleScroll::init_with_frame({50, 40, 200, 100}));
        s->set_height_content_view(content_height);
        s->resize_view();
        return s;
    }
    // The content is flipped, so 0 means scrolled to the top, and larger values are further down.
    static double visible_y(ViewSimpleScroll *s) { return s->ui_scroll_view->document_visible_rect().y; }
};

TEST_F(SimpleScroll, LooksAndScrollersFollowTheContent) {
    ViewSimpleScroll *s = list(80);
    EXPECT_EQ(s->layer()->background_color(), palette::panel());
    EXPECT_FALSE(s->ui_scroll_view->draws_background());
    EXPECT_TRUE(s->ui_content_view->is_flipped());
    EXPECT_FALSE(s->is_flipped());
    EXPECT_FALSE(s->need_scroll_bar());
    EXPECT_FALSE(s->ui_scroll_view->vertical_scroller_shown());
    EXPECT_EQ(s->ui_scroll_view->vertical_scroller()->knob_style(), ui::ScrollerKnobStyle::Light);

    // The new height takes effect on the scroller with the resize_view that follows, while the
    // set_need calls below act without one.
    s->set_height_content_view(500);
    s->resize_view();
    EXPECT_TRUE(s->need_scroll_bar());
    EXPECT_TRUE(s->ui_scroll_view->vertical_scroller_shown());
    s->set_need_vertical_scroll(false);  // hides at once
    EXPECT_FALSE(s->ui_scroll_view->vertical_scroller_shown());

    // Wider content never shows a horizontal scroller unless asked.
    s->set_size_content_view({600, 500});
    s->resize_view();
    EXPECT_FALSE(s->ui_scroll_view->horizontal_scroller_shown());
    EXPECT_EQ(s->ui_scroll_view->frame(), (Rect{0, 0, 200, 100}));
    s->set_need_horizontal_scroll(true);
    EXPECT_TRUE(s->ui_scroll_view->horizontal_scroller_shown());
    double h = s->ui_scroll_view->horizontal_scroller()->bounds().height;
    // The horizontal scroller takes h from the bottom. The list is unflipped, so the scroll view
    // moves up by h and loses the same height.
    EXPECT_EQ(s->ui_scroll_view->frame(), (Rect{0, h, 200, 100 - h}));

    s->hide_content_view();
    EXPECT_TRUE(s->ui_content_view->is_hidden());
    EXPECT_EQ(s->ui_content_view->frame().height, 0);
}

TEST_F(SimpleScroll, ScrollersFollowTheNewFrame) {
    // Made small with its content, then laid out larger: no scroller for content that fits.
    ViewSimpleScroll *s = list(150);
    EXPECT_TRUE(s->ui_scroll_view->vertical_scroller_shown());
    // Content 150 high overflows a height of 100 but fits in 300, so the scroller must be decided
    // from the new frame and not from the earlier one.
    s->set_frame({50, 40, 200, 300});
    s->resize_view();
    EXPECT_FALSE(s->ui_scroll_view->vertical_scroller_shown());
    s->set_frame({50, 40, 200, 100});
    s->resize_view();
    EXPECT_TRUE(s->ui_scroll_view->vertical_scroller_shown());
}

TEST_F(SimpleScroll, MouseScrollAndContentCoordinates) {
    ViewSimpleScroll *s = list(80);
    // The list lies at window x 50..250 and, in a 300-high flipped window, y 160..260 from the bottom.
    ui::Point p = s->get_scroll_coord_from_mouse_coord({60, 250});
    EXPECT_DOUBLE_EQ(p.x, 10);
    EXPECT_DOUBLE_EQ(p.y, 10);
    EXPECT_EQ(s->get_content_coord_from_scroll_coord({10, 10}), (ui::Point{10, 10}));  // no scroll bar
    s->set_height_content_view(500);
    s->resize_view();
    s->ui_scroll_view->content_view()->scroll_to_point({0, 120});
    // The same mouse point now lies 120 further into the content: 10 + 120 = 130.
    EXPECT_EQ(s->get_content_coord_from_mouse_coord({60, 250}), (ui::Point{10, 130}));
    s->scroll_to_bottom();
    // The last position shows the final 100 of 500, so the top of the visible part is at 400.
    EXPECT_DOUBLE_EQ(visible_y(s), 400);
    s->scroll_to_top();
    EXPECT_DOUBLE_EQ(visible_y(s), 0);
}

TEST_F(SimpleScroll, AutoScrollStepsGrowTowardTheEdgesOncePerHundredthOfASecond) {
    struct Case {
        double y;
        double start;
        double moved;  // change of the visible y
    };
    // Each zone is 40 high, and the step grows in a straight line from 2 at its inner limit to 20
    // at the edge. At y 20 it is 2 + 18 * 20 / 40 = 11, and at y 39 it is 2 + 18 / 40 = 2.45. The
    // limits differ: y 60 already scrolls, y 40 does not.
    const Case cases[] = {
        {0, 200, -20},   {39, 200, -2.45}, {40, 200, 0},    {20, 200, -11},
        {99.99, 200, 19.9955}, {60, 200, 2}, {59.9, 200, 0},  // bottom zone starts at 100 - 40
        {0, 0, 0},                                        // already at the top
        {99, 400, 0},                                     // already shows the last row
        {0, 10, -10},                                     // stops exactly at the top
        {99, 395, 5},                                     // stops exactly at the end
    };
    ViewSimpleScroll *s = list(500);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " from " << c.start);
        s->ui_scroll_view->content_view()->scroll_to_point({0, c.start});
        s->evaluate_auto_scroll({100, c.y});
        EXPECT_NEAR(visible_y(s) - c.start, c.moved, 1e-9);
        // Lets the waiting time pass; otherwise the next case would be ignored as coming too soon.
        advance(0.01);
    }
    // Within 0.01 s a second step is ignored; after it the next one goes through.
    s->ui_scroll_view->content_view()->scroll_to_point({0, 200});
    s->evaluate_auto_scroll({100, 0});
    s->evaluate_auto_scroll({100, 0});
    EXPECT_DOUBLE_EQ(visible_y(s), 180);
    advance(0.005);
    // Direct scrolling shares the same waiting time. This ignored call does not restart it, so
    // 0.005 s more is enough for the next step.
    s->scroll_by_offset_px(-5);
    EXPECT_DOUBLE_EQ(visible_y(s), 180);
    advance(0.005);
    s->evaluate_auto_scroll({100, 0});
    EXPECT_DOUBLE_EQ(visible_y(s), 160);
    // Dropping the timer ends the wait at once, so the next scroll goes through without any time
    // passing.
    s->invalidate_timer_scroll();
    s->scroll_by_offset_px(-5);
    EXPECT_DOUBLE_EQ(visible_y(s), 155);
}

TEST_F(SimpleScroll, ShortContentNeverAutoScrolls) {
    // Content exactly as high as the view counts as fitting: there is no movement at either edge,
    // and no timer is made.
    ViewSimpleScroll *s = list(100);
    s->evaluate_auto_scroll({100, 0});
    s->evaluate_auto_scroll({100, 99});
    EXPECT_DOUBLE_EQ(visible_y(s), 0);
    EXPECT_EQ(s->timer_scroll, nullptr);
}

TEST_F(SimpleScroll, TheInsertBarIsALightGreyClippedStrip) {
    auto bar = ViewBarInsertScroll::init_with_frame({2, 40, 100, 2});
    EXPECT_EQ(bar->layer()->background_color(), ui::Color::light_gray());
    EXPECT_TRUE(bar->layer()->masks_to_bounds());
    // Just the width changes; the position and the thickness of the bar are kept.
    bar->resize_for_width(150);
    EXPECT_EQ(bar->frame(), (Rect{2, 40, 150, 2}));
    bar->set_background_color(palette::hover());
    EXPECT_EQ(bar->layer()->background_color(), palette::hover());
}
