#pragma once
// The two thin bars of the preview pane: the navigation bar (the source's timeline with
// the progress to the current frame and the in-to-out range; a click or drag asks for a
// frame) and the in/out bar under it (two markers dragged to ask for new in and out
// points). Neither changes a task: each reports to its delegate, which answers with the
// values to show.
//
// Both map frames the same way: margins of 12, U = width - 24, frame f of D starts at
// 12 + f / D x U; a position x gives frame round((x - 12) / U x (D - 1)), 0 at or left of
// the margin, at most D - 1.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_simple_image.h"

// The frame under a position of a bar of width w over d frames (d > 0).
uint32_t pvw_bar_frame_at(double x, double w, uint32_t d);

class ViewPvwTaskNavigationBarDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewPvwTaskNavigationBar_ClicAtFrame(uint32_t frame) = 0;
};

class ViewPvwTaskNavigationBar : public ui::FlippedView {
public:
    static std::unique_ptr<ViewPvwTaskNavigationBar> init_with_frame(const ui::Rect &frame);

    void set_duration_f(uint32_t d);
    void set_progress_with_frame(uint32_t f);
    void set_in_point_and_out_point(int32_t in, int32_t out);
    uint32_t get_current_frame() const { return current_f; }
    bool have_in_or_out_point() const { return in_point >= 0 || out_point >= 0; }
    void resize_view() { set_needs_display(); }
    void refresh_progress() { set_needs_display(); }
    void clear_view() { set_duration_f(0); }

    // What drawing fills, in order: rectangles in the bar's flipped coordinates.
    struct Fill {
        ui::Rect rect;
        ui::Color color;
    };
    std::vector<Fill> fills() const;

    void mouse_down(const ui::Event &e) override { perform_act(e); }
    void mouse_dragged(const ui::Event &e) override { perform_act(e); }
    void perform_act(const ui::Event &e);

    ui::Weak<ViewPvwTaskNavigationBarDelegate> delegateView;
    uint32_t duration_f = 0;
    uint32_t current_f = 0;
    int32_t in_point = -1;
    int32_t out_point = -1;

protected:
    explicit ViewPvwTaskNavigationBar(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void draw_rect(QPainter &p, const ui::Rect &dirty) override;
};

class ViewPvwInOutPointDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewPvwInOutPointDelegate_SetIn(int32_t frame) = 0;
    virtual void ViewPvwInOutPointDelegate_SetOut(int32_t frame) = 0;
};

class ViewPvwInOutPoint : public ui::FlippedView {
public:
    static std::unique_ptr<ViewPvwInOutPoint> init_with_frame(const ui::Rect &frame);

    void set_duration_f(uint32_t d);
    void set_in_point_and_out_point(int32_t in, int32_t out);
    void refresh_content();
    void resize_view();
    bool have_in_or_out_set() const { return in_point >= 0 || out_point >= 0; }

    void mouse_down(const ui::Event &e) override;
    void mouse_dragged(const ui::Event &e) override;
    void mouse_up(const ui::Event &e) override;

    ui::Weak<ViewPvwInOutPointDelegate> delegateView;
    View_SimpleImage *ui_in_point = nullptr;
    View_SimpleImage *ui_out_point = nullptr;
    int32_t in_point = -1;
    int32_t out_point = -1;
    uint32_t duration_f = 0;
    uint32_t mouse_drag_mode = 0;

protected:
    explicit ViewPvwInOutPoint(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void frame_did_change(const ui::Rect &) override { resize_view(); }
};
