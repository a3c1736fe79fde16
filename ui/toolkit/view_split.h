#pragma once
// The two-pane splits: panes stacked (ViewHorizontalSplit) or side by side
// (ViewVerticalSplit), a thin divider, and the first pane's share read and written as
// a fraction. The owner fills the panes and remembers the fraction under tag_prefs.
#include <optional>
#include <string>

#include "platform/ui/split_view.h"

class ViewSplitBase : public ui::SplitView {
public:
    // Clamped to 0..1; not a number is ignored.
    void set_percent_split(double p);
    // The first pane's share of both panes' extents (the divider not counted); with
    // both panes empty, the last fraction set.
    double get_percent_split() const;
    // A stored fraction, or the default when none is stored or it is not a number.
    void restore_percent_split(std::optional<double> stored, double default_p);

    std::string tag_prefs;

protected:
    ViewSplitBase(const ui::Rect &frame, bool vertical);
    // A frame change of the split itself is not the user's: the delegate hears nothing.
    void frame_did_change(const ui::Rect &old_frame) override;

    ui::View *first_ = nullptr;
    ui::View *second_ = nullptr;

private:
    double last_p_ = 0.5;
};

class ViewHorizontalSplit : public ViewSplitBase {
public:
    static std::unique_ptr<ViewHorizontalSplit> init_with_frame(const ui::Rect &frame);
    ui::View *ui_view_top() const { return first_; }
    ui::View *ui_view_bottom() const { return second_; }

private:
    explicit ViewHorizontalSplit(const ui::Rect &frame) : ViewSplitBase(frame, false) {}
};

class ViewVerticalSplit : public ViewSplitBase {
public:
    static std::unique_ptr<ViewVerticalSplit> init_with_frame(const ui::Rect &frame);
    ui::View *ui_view_left() const { return first_; }
    ui::View *ui_view_right() const { return second_; }

private:
    explicit ViewVerticalSplit(const ui::Rect &frame) : ViewSplitBase(frame, true) {}
};
