#pragma once
// The scroll base of every list and scrolling page, and the insertion bar.
#include <memory>

#include "platform/ui/color.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/timer.h"
#include "platform/ui/view.h"
#include "ui/toolkit/toolkit.h"

// The flipped document view: rows are laid out top-down from y = 0.
class ViewContentScrollFlip : public ui::FlippedView {
public:
    static std::unique_ptr<ViewContentScrollFlip> init_with_frame(const ui::Rect &frame) {
        return std::unique_ptr<ViewContentScrollFlip>(new ViewContentScrollFlip(frame));
    }

protected:
    explicit ViewContentScrollFlip(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

// A bare light knob, no track.
class ViewSimpleScroller : public ui::Scroller {
public:
    explicit ViewSimpleScroller(bool vertical) : ui::Scroller(vertical) { set_knob_style(ui::ScrollerKnobStyle::Light); }

protected:
    void draw_knob_slot(QPainter &) override {}
};

class ViewSimpleScroll : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewSimpleScroll> init_with_frame(const ui::Rect &frame);
    ~ViewSimpleScroll() override;

    void resize_view() override;
    void set_height_content_view(double height);
    void set_size_content_view(ui::Size size);
    void update_content_view_width();
    void hide_content_view();
    void set_need_vertical_scroll(bool on);
    void set_need_horizontal_scroll(bool on);
    bool need_scroll_bar() const;
    ui::Point get_scroll_coord_from_mouse_coord(ui::Point window_point) const;
    ui::Point get_content_coord_from_scroll_coord(ui::Point scroll_point) const;
    ui::Point get_content_coord_from_mouse_coord(ui::Point window_point) const;
    void scroll_to_top();
    void scroll_to_bottom();
    // Home, End (also with Ctrl), Page Up and Page Down move the view; false for any
    // other key.
    bool scroll_for_key(const ui::Event &e);
    // One scroll step of `offset` pixels (negative: up), at most one per 0.01 s.
    void scroll_by_offset_px(double offset);
    // During a drag: scrolls when `p` (scroll coordinates) is near the top or bottom edge.
    void evaluate_auto_scroll(ui::Point p);
    void invalidate_timer_scroll();

    ui::ScrollView *ui_scroll_view = nullptr;
    ViewContentScrollFlip *ui_content_view = nullptr;
    bool needVerticalScroll = true;
    bool needHorizontalScroll = false;
    std::unique_ptr<ui::Timer> timer_scroll;

protected:
    explicit ViewSimpleScroll(const ui::Rect &frame) : ui::View(frame) {}
    void build();
};

// The 2-point bar marking where a drop inserts; also a separator line.
class ViewBarInsertScroll : public ui::View {
public:
    static std::unique_ptr<ViewBarInsertScroll> init_with_frame(const ui::Rect &frame);
    void resize_for_width(double width);
    void set_background_color(const ui::Color &c) { layer()->set_background_color(c); }

protected:
    explicit ViewBarInsertScroll(const ui::Rect &frame) : ui::View(frame) {}
};
