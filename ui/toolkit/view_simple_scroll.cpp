/*
 * Wraps one content view in a scroll view with its own scrollers, converts window points into
 * content points and scrolls by key, offset or drag position. build must run once after
 * construction, since the other methods use the views it creates. Callers size the content, then
 * resize_view decides which scrollers may show and sets the scroll view's frame. During a drag,
 * evaluate_auto_scroll calls scroll_by_offset_px, which timer_scroll limits to one step per 0.01
 * s.
 */
#include "ui/toolkit/view_simple_scroll.h"

#include <algorithm>

#include "ui/toolkit/palette.h"

std::unique_ptr<ViewSimpleScroll> ViewSimpleScroll::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewSimpleScroll> s(new ViewSimpleScroll(frame));
    s->build();
    return s;
}

void ViewSimpleScroll::build() {
    needHorizontalScroll = false;
    needVerticalScroll = true;
    set_wants_layer(true);
    layer()->set_background_color(palette::panel());
    auto sv = std::make_unique<ui::ScrollView>(bounds());
    sv->set_draws_background(false);
    sv->set_border_type(ui::ScrollView::BorderType::None);
    sv->set_vertical_elasticity(ui::ScrollView::Elasticity::None);
    sv->set_horizontal_elasticity(ui::ScrollView::Elasticity::None);
    sv->set_vertical_scroller(std::make_unique<ViewSimpleScroller>(true));
    sv->set_horizontal_scroller(std::make_unique<ViewSimpleScroller>(false));
    sv->set_has_vertical_scroller(true);
    sv->set_has_horizontal_scroller(false);
    sv->set_scroller_knob_style(ui::ScrollerKnobStyle::Light);
    // The scroller follows the content at every change, not only at the next resize.
    sv->set_autohides_scrollers(true);
    // Both views are owned by their parents and kept here as plain pointers; the document must be
    // set first because sv is moved away on the next line.
    ui_content_view = sv->set_document(ViewContentScrollFlip::init_with_frame(bounds()));
    ui_scroll_view = add_subview(std::move(sv));
    timer_scroll.reset();
}

// The timer's callback holds this, so it must not outlive the view.
ViewSimpleScroll::~ViewSimpleScroll() { invalidate_timer_scroll(); }

void ViewSimpleScroll::resize_view() {
    // The scrollers are chosen for the frame the scroll view takes now, not the one it had:
    // after the list itself was resized the old one would show a scroller for content
    // that fits (or none for content that does not).
    ui::Rect b = bounds();
    ui::Rect d = ui_content_view->bounds();
    ui::Rect frame = b;
    if (d.width > b.width) {
        ui_scroll_view->set_has_horizontal_scroller(true);
        ui_scroll_view->set_horizontal_scroller_hidden(!needHorizontalScroll);
        // Makes room for the scroller: with bounds 300 high and a scroller of 15, the frame starts
        // at y 15 and is 285 high.
        if (needHorizontalScroll) {
            double h = ui_scroll_view->horizontal_scroller()->bounds().height;
            frame.height -= h;
            frame.y += h;
        }
    } else {
        ui_scroll_view->set_horizontal_scroller_hidden(true);
    }
    // Whether the content outgrows the frame is the scroll view's own decision, taken again
    // at every change of the content.
    ui_scroll_view->set_vertical_scroller_hidden(!needVerticalScroll);
    ui_scroll_view->set_frame(frame);
}

void ViewSimpleScroll::set_height_content_view(double height) {
    ui_content_view->set_frame({0, 0, bounds().width, height});
}

void ViewSimpleScroll::set_size_content_view(ui::Size size) {
    // Unlike in set_height_content_view, the width may exceed the bounds; the horizontal scroller
    // is reconsidered only at the next resize_view.
    ui_content_view->set_frame({0, 0, size.width, size.height});
}

void ViewSimpleScroll::update_content_view_width() {
    ui::Rect b = ui_content_view->bounds();
    ui_content_view->set_frame({b.x, b.y, bounds().width, b.height});
}

void ViewSimpleScroll::hide_content_view() {
    set_height_content_view(0);
    ui_content_view->set_hidden(true);
}

void ViewSimpleScroll::set_need_vertical_scroll(bool on) {
    needVerticalScroll = on;
    resize_view();
}

void ViewSimpleScroll::set_need_horizontal_scroll(bool on) {
    needHorizontalScroll = on;
    resize_view();
}

bool ViewSimpleScroll::need_scroll_bar() const {
    return ui_content_view->frame().height > ui_scroll_view->frame().height;
}

ui::Point ViewSimpleScroll::get_scroll_coord_from_mouse_coord(ui::Point p) const {
    ui::Rect r = convert_rect_to_view(bounds(), nullptr);
    // Window y grows upwards, the result's y downwards from the view's top-left corner: for a view
    // at x 50, y 100, 300 high, the window point (60, 390) becomes (10, 10).
    return {p.x - r.x, r.y + r.height - p.y};
}

ui::Point ViewSimpleScroll::get_content_coord_from_scroll_coord(ui::Point p) const {
    if (!need_scroll_bar()) return p;
    ui::Rect v = ui_scroll_view->document_visible_rect();
    // With 200 scrolled off the top, y 10 in the view is y 210 in the content.
    return {p.x, p.y + v.y};
}

ui::Point ViewSimpleScroll::get_content_coord_from_mouse_coord(ui::Point p) const {
    return get_content_coord_from_scroll_coord(get_scroll_coord_from_mouse_coord(p));
}

void ViewSimpleScroll::scroll_to_top() {
    ui_scroll_view->content_view()->scroll_to_point({0, 0});
    // scroll_to_point moves only the clip view; this call brings the scrollers into line with it.
    ui_scroll_view->reflect_scrolled_clip_view(ui_scroll_view->content_view());
}

void ViewSimpleScroll::scroll_to_bottom() {
    ui::Rect d = ui_content_view->frame();
    ui_scroll_view->content_view()->scroll_to_point({0, d.y + d.height - bounds().height});
    ui_scroll_view->reflect_scrolled_clip_view(ui_scroll_view->content_view());
}

bool ViewSimpleScroll::scroll_for_key(const ui::Event &e) {
    enum : uint16_t { kHome = 115, kPageUp = 116, kEnd = 119, kPageDown = 121 };
    // A page keeps one line of the previous one in view.
    const double page =
        std::max(ui_scroll_view->line_scroll(), ui_scroll_view->content_view()->bounds().height - ui_scroll_view->line_scroll());
    // True tells the caller the key was used; other keys give false and scroll nothing.
    switch (e.key_code) {
    case kHome: scroll_to_top(); return true;
    case kEnd: scroll_to_bottom(); return true;
    case kPageUp: ui_scroll_view->scroll_by(0, -page); return true;
    case kPageDown: ui_scroll_view->scroll_by(0, page); return true;
    default: return false;
    }
}

void ViewSimpleScroll::scroll_by_offset_px(double offset) {
    ui::Rect v = ui_scroll_view->document_visible_rect();
    ui::Rect d = ui_content_view->frame();
    double target = v.y + offset;
    // The furthest position shows the content's end: 1000 of content in a 300 clip stops at 700,
    // so 695 + 20 becomes 700.
    double max = d.y + d.height - ui_scroll_view->content_view()->bounds().height;
    if (target < 0) target = 0;
    else if (target > max) target = max;
    if (timer_scroll) return;  // a step less than 0.01 s ago
    ui::ClipView *clip = ui_scroll_view->content_view();
    clip->scroll_to_point({0, target});
    ui_scroll_view->reflect_scrolled_clip_view(clip);
    // The timer does not scroll: it only frees timer_scroll after 0.01 s, so further steps need
    // further calls, and calls in between are dropped.
    timer_scroll = ui::Timer::scheduled(0.01, false, [this] { invalidate_timer_scroll(); });
}

void ViewSimpleScroll::evaluate_auto_scroll(ui::Point p) {
    if (!need_scroll_bar()) return;
    ui::Rect b = bounds();
    ui::Rect v = ui_scroll_view->document_visible_rect();
    ui::Rect d = ui_content_view->frame();
    ui::Rect top{0, 0, b.width, 40};
    ui::Rect bottom{0, b.height - 40, b.width, 40};
    if (top.contains(p)) {
        // Speed grows towards the edge: 20 per step at p.y 0, 11 at 20, just above 2 near 40. The
        // bottom zone mirrors this, and each zone stops once its end of the content is in view.
        if (v.y > 0) scroll_by_offset_px(-((40 - p.y) / 40 * 18 + 2));
    } else if (bottom.contains(p) && v.y + v.height != d.height) {
        scroll_by_offset_px((p.y - (b.height - 40)) / 40 * 18 + 2);
    }
}

void ViewSimpleScroll::invalidate_timer_scroll() {
    if (timer_scroll) {
        timer_scroll->invalidate();
        timer_scroll.reset();
    }
}

std::unique_ptr<ViewBarInsertScroll> ViewBarInsertScroll::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewBarInsertScroll> b(new ViewBarInsertScroll(frame));
    b->set_wants_layer(true);
    b->layer()->set_masks_to_bounds(true);
    b->layer()->set_background_color(ui::Color::light_gray());
    return b;
}

void ViewBarInsertScroll::resize_for_width(double width) {
    ui::Rect f = frame();
    // Only the width changes, so a bar shown during a resize keeps its position.
    set_frame({f.x, f.y, width, f.height});
}
