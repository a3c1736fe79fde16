#include "platform/ui/split_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// The grab area of a divider: a little wider than a thin divider, over the panes' edges.
constexpr double kGrabMargin = 3;

class DividerHandle : public View {
public:
    DividerHandle(SplitView *split, int index) : split_(split), index_(index) {}
    int index() const { return index_; }
    // Forwarded to the split, which drags the divider.
    void mouse_down(const Event &e) override { split_->mouse_down(e); }
    void mouse_dragged(const Event &e) override { split_->mouse_dragged(e); }
    void mouse_up(const Event &e) override { split_->mouse_up(e); }

private:
    SplitView *split_;
    int index_;
};

}  // namespace

SplitView::SplitView(const Rect &frame) : View(frame) { set_flipped(true); }

void SplitView::set_vertical(bool v) {
    if (vertical_ == v) return;
    vertical_ = v;
    update_cursor();
    adjust_subviews();
}

void SplitView::set_divider_style(DividerStyle s) {
    style_ = s;
    adjust_subviews();
}

double SplitView::divider_thickness() const {
    switch (style_) {
        case DividerStyle::Thin: return 1;
        case DividerStyle::PaneSplitter: return 10;
        case DividerStyle::Thick: break;
    }
    return 9;
}

std::vector<View *> SplitView::panes() const {
    std::vector<View *> out;
    for (View *v : subviews())
        if (!dynamic_cast<DividerHandle *>(v)) out.push_back(v);
    return out;
}

void SplitView::place(View *pane, double from_leading, double length) {
    Rect b = bounds();
    if (vertical_)
        pane->set_frame({from_leading, 0, length, b.height});
    else
        pane->set_frame({0, from_leading, b.width, length});
}

void SplitView::adjust_subviews() {
    std::vector<View *> ps = panes();
    if (ps.empty()) return;
    double room = std::max(0.0, axis_length() - divider_thickness() * double(ps.size() - 1));
    double sum = 0;
    for (View *p : ps) sum += std::max(0.0, extent(p->frame()));
    double pos = 0;
    for (size_t i = 0; i < ps.size(); i++) {
        double share = sum > 0 ? std::max(0.0, extent(ps[i]->frame())) / sum : 1.0 / double(ps.size());
        double len = i + 1 == ps.size() ? std::max(0.0, room - pos + divider_thickness() * double(i)) : room * share;
        place(ps[i], pos, len);
        pos += len + divider_thickness();
    }
    tiled();
}

Rect SplitView::divider_rect(int index) const {
    std::vector<View *> ps = panes();
    if (index < 0 || size_t(index) + 1 >= ps.size()) return {};
    Rect f = ps[size_t(index)]->frame();
    Rect b = bounds();
    if (vertical_) return {f.x + f.width, 0, divider_thickness(), b.height};
    return {0, f.y + f.height, b.width, divider_thickness()};
}

void SplitView::set_position_of_divider(double position, int index) {
    std::vector<View *> ps = panes();
    if (index < 0 || size_t(index) + 1 >= ps.size()) return;
    View *a = ps[size_t(index)], *b = ps[size_t(index) + 1];
    double d = divider_thickness();
    double lead = vertical_ ? a->frame().x : a->frame().y;
    double end = vertical_ ? b->frame().x + b->frame().width : b->frame().y + b->frame().height;
    double pos = std::clamp(position, lead, std::max(lead, end - d));
    place(a, lead, pos - lead);
    place(b, pos + d, std::max(0.0, end - pos - d));
    tiled();
}

void SplitView::tiled() {
    // One grab handle per divider, above the panes.
    std::vector<View *> ps = panes();
    std::vector<DividerHandle *> handles;
    for (View *v : subviews())
        if (auto *h = dynamic_cast<DividerHandle *>(v)) handles.push_back(h);
    size_t need = ps.empty() ? 0 : ps.size() - 1;
    while (handles.size() > need) {
        handles.back()->remove_from_superview();
        handles.pop_back();
    }
    while (handles.size() < need) handles.push_back(add_subview(std::make_unique<DividerHandle>(this, int(handles.size()))));
    for (DividerHandle *h : handles) {
        Rect r = divider_rect(h->index());
        if (vertical_)
            h->set_frame({r.x - kGrabMargin, r.y, r.width + 2 * kGrabMargin, r.height});
        else
            h->set_frame({r.x, r.y - kGrabMargin, r.width, r.height + 2 * kGrabMargin});
        h->raise();
    }
    update_cursor();
    set_needs_display();
    if (SplitViewDelegate *d = delegate_.get()) d->split_view_did_resize_subviews(this);
}

void SplitView::update_cursor() {
    for (View *v : subviews())
        if (dynamic_cast<DividerHandle *>(v)) v->setCursor(vertical_ ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void SplitView::frame_did_change(const Rect &old_frame) {
    if (old_frame.width != frame().width || old_frame.height != frame().height) adjust_subviews();
}

void SplitView::mouse_down(const Event &e) {
    Point p = convert_point_from_view(e.location_in_window, nullptr);
    dragging_ = -1;
    std::vector<View *> ps = panes();
    for (int i = 0; i + 1 < int(ps.size()); i++) {
        Rect r = divider_rect(i);
        double at = vertical_ ? p.x : p.y, lead = vertical_ ? r.x : r.y;
        if (at >= lead - kGrabMargin && at <= lead + divider_thickness() + kGrabMargin) {
            dragging_ = i;
            drag_offset_ = at - lead;
            return;
        }
    }
}

void SplitView::mouse_dragged(const Event &e) {
    if (dragging_ < 0) return;
    Point p = convert_point_from_view(e.location_in_window, nullptr);
    set_position_of_divider((vertical_ ? p.x : p.y) - drag_offset_, dragging_);
}

void SplitView::mouse_up(const Event &) { dragging_ = -1; }

void SplitView::draw_rect(QPainter &p, const Rect &) {
    std::vector<View *> ps = panes();
    for (int i = 0; i + 1 < int(ps.size()); i++) {
        // On whole pixels, as the panes' edges are: a thin divider stays one sharp line.
        QRectF r = qt_rect(divider_rect(i));
        QRectF snapped(QPointF(std::round(r.left()), std::round(r.top())),
                       QPointF(std::round(r.right()), std::round(r.bottom())));
        p.fillRect(snapped, QColor(0, 0, 0));
    }
}

}  // namespace ui
