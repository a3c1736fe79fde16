/*
 * Shares a frame between two panes by a fraction. Writing the fraction sets the panes' extents in
 * proportion and leaves their placing to adjust_subviews; reading it divides the panes' current
 * extents, so it follows later layout. The stored last_p_ answers only while the panes have no
 * extent, when there is no ratio to compute.
 */
#include "ui/toolkit/view_split.h"

#include <algorithm>
#include <cmath>

ViewSplitBase::ViewSplitBase(const ui::Rect &frame, bool vertical) : ui::SplitView(frame) {
    set_vertical(vertical);
    set_divider_style(DividerStyle::Thin);
    double W = frame.width, H = frame.height;
    ui::Rect half = vertical ? ui::Rect{0, 0, W / 2, H} : ui::Rect{0, 0, W, H / 2};
    first_ = add_subview(std::make_unique<ui::View>(half));
    second_ = add_subview(std::make_unique<ui::View>(half));
    adjust_subviews();
}

void ViewSplitBase::set_percent_split(double p) {
    if (std::isnan(p)) return;
    p = std::clamp(p, 0.0, 1.0);
    // Kept even while the split has no size, so that frame_did_change can apply it once there is
    // room.
    last_p_ = p;
    ui::Rect b = bounds();
    if (is_vertical()) {
        // Both origins stay 0 and the extents add up to the whole width, with nothing set aside
        // for the divider. With p = 0.25 and a width of 400 the panes get 100 and 300.
        first_->set_frame({0, 0, p * b.width, b.height});
        second_->set_frame({0, 0, (1 - p) * b.width, b.height});
    } else {
        first_->set_frame({0, 0, b.width, p * b.height});
        second_->set_frame({0, 0, b.width, (1 - p) * b.height});
    }
    adjust_subviews();
}

double ViewSplitBase::get_percent_split() const {
    double a = is_vertical() ? first_->bounds().width : first_->bounds().height;
    double b = is_vertical() ? second_->bounds().width : second_->bounds().height;
    if (a + b <= 0) return last_p_;
    return a / (a + b);
}

void ViewSplitBase::restore_percent_split(std::optional<double> stored, double default_p) {
    set_percent_split(stored && !std::isnan(*stored) ? *stored : default_p);
}

void ViewSplitBase::frame_did_change(const ui::Rect &old_frame) {
    ui::SplitViewDelegate *d = split_delegate();
    // Detached for the whole resize and put back on the last line; a return added in between would
    // lose the delegate.
    set_split_delegate(nullptr);
    double a = is_vertical() ? first_->frame().width : first_->frame().height;
    double b = is_vertical() ? second_->frame().width : second_->frame().height;
    if (a + b <= 0)
        set_percent_split(last_p_);  // empty panes share the room by the last fraction set
    else
        ui::SplitView::frame_did_change(old_frame);
    set_split_delegate(d);
}

std::unique_ptr<ViewHorizontalSplit> ViewHorizontalSplit::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewHorizontalSplit>(new ViewHorizontalSplit(frame));
}

std::unique_ptr<ViewVerticalSplit> ViewVerticalSplit::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewVerticalSplit>(new ViewVerticalSplit(frame));
}
