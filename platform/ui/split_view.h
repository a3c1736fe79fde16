#pragma once
// Split view (NSSplitView): two or more panes side by side (vertical divider) or stacked
// (horizontal divider), with a thin divider the user drags.
//
// The panes are the split's subviews, in order; tile() places them one after the
// other, each keeping its share of the room left by the dividers. A frame change tiles
// again. The delegate is told at once of every tiling, from a drag or a frame change,
// and only while it is attached.
#include <memory>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"

namespace ui {

class SplitView;

class SplitViewDelegate : public virtual WeakTarget {
public:
    virtual void split_view_did_resize_subviews(SplitView *split) = 0;
};

class SplitView : public View {
public:
    explicit SplitView(const Rect &frame = {});

    // Vertical: a vertical divider, panes side by side (first on the left). Otherwise
    // the panes are stacked, the first on top.
    bool is_vertical() const { return vertical_; }
    void set_vertical(bool v);
    enum class DividerStyle { Thick = 1, Thin = 2, PaneSplitter = 3 };
    DividerStyle divider_style() const { return style_; }
    void set_divider_style(DividerStyle s);
    double divider_thickness() const;

    // Places the panes (adjustSubviews): the room less the dividers is shared in
    // proportion to the panes' current extents (equally when they have none).
    void adjust_subviews();
    // The divider `index` (0: between the first two panes) at `position` along the
    // split's axis, from the left (vertical) or the top; the panes follow.
    void set_position_of_divider(double position, int index);
    // The divider's rectangle in the split's coordinates.
    Rect divider_rect(int index) const;

    void set_split_delegate(SplitViewDelegate *d) { delegate_ = d; }
    SplitViewDelegate *split_delegate() const { return delegate_.get(); }

    void mouse_down(const Event &e) override;
    void mouse_dragged(const Event &e) override;
    void mouse_up(const Event &e) override;

protected:
    void frame_did_change(const Rect &old_frame) override;
    void draw_rect(QPainter &p, const Rect &dirty) override;

private:
    std::vector<View *> panes() const;
    // Extent along the axis, and the pane's position from the leading edge.
    double extent(const Rect &r) const { return vertical_ ? r.width : r.height; }
    double axis_length() const { return extent(bounds()); }
    void place(View *pane, double from_leading, double length);
    void tiled();
    void update_cursor();

    bool vertical_ = false;
    DividerStyle style_ = DividerStyle::Thick;
    Weak<SplitViewDelegate> delegate_;
    int dragging_ = -1;
    double drag_offset_ = 0;
};

}  // namespace ui
