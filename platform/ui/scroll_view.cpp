#include "platform/ui/scroll_view.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace ui {

// ---------------------------------------------------------------- clip view

ClipView::ClipView(const Rect &frame) : View(frame) {}

bool ClipView::is_flipped() const { return document_ ? document_->is_flipped() : View::is_flipped(); }

Point ClipView::constrain_scroll_point(Point p) const {
    if (!document_) return {0, 0};
    Rect d = document_->frame();
    double max_x = std::max(d.x, d.x + d.width - frame().width);
    double max_y = std::max(d.y, d.y + d.height - frame().height);
    return {std::clamp(p.x, d.x, max_x), std::clamp(p.y, d.y, max_y)};
}

void ClipView::apply_origin(Point p) {
    origin_ = p;
    place_subviews();
}

void ClipView::scroll_to_point(Point p) { apply_origin(constrain_scroll_point(p)); }

Rect ClipView::document_visible_rect() const {
    Rect b = bounds();
    if (!document_) return b;
    Rect d = document_->frame();
    double x0 = std::max(b.x, d.x), y0 = std::max(b.y, d.y);
    double x1 = std::min(b.max_x(), d.max_x()), y1 = std::min(b.max_y(), d.max_y());
    if (x1 < x0 || y1 < y0) return {b.x, b.y, 0, 0};
    // In the document's coordinates.
    return {x0 - d.x, y0 - d.y, x1 - x0, y1 - y0};
}

void ClipView::frame_did_change(const Rect &) { apply_origin(constrain_scroll_point(origin_)); }

void ClipView::subview_frame_did_change(View *subview) {
    if (subview != document_) return;
    apply_origin(constrain_scroll_point(origin_));
    if (auto *sv = dynamic_cast<ScrollView *>(superview())) sv->document_frame_did_change();
}

// ---------------------------------------------------------------- scroller

Scroller::Scroller(bool vertical, const Rect &frame) : View(frame), vertical_(vertical) {}

ScrollView *Scroller::scroll_view() const { return dynamic_cast<ScrollView *>(superview()); }

void Scroller::set_value(double value, double proportion) {
    value_ = std::clamp(value, 0.0, 1.0);
    proportion_ = std::clamp(proportion, 0.0, 1.0);
    set_needs_display();
}

Rect Scroller::knob_rect() const {
    Rect b = bounds();
    double track = vertical_ ? b.height : b.width;
    double len = std::max(track * proportion_, std::min(track, 20.0));
    double start = value_ * (track - len);  // from the top (vertical) or the left
    if (vertical_) return {b.x + 2, b.y + b.height - start - len, b.width - 4, len};
    return {b.x + start, b.y + 2, len, b.height - 4};
}

void Scroller::draw_rect(QPainter &p, const Rect &) {
    draw_knob_slot(p);
    draw_knob(p);
}

void Scroller::draw_knob_slot(QPainter &p) { p.fillRect(qt_rect(bounds()), QColor(0, 0, 0, 40)); }

void Scroller::draw_knob(QPainter &p) {
    QColor c = style_ == ScrollerKnobStyle::Light ? QColor(255, 255, 255, 128) : QColor(0, 0, 0, 128);
    QRectF r = qt_rect(knob_rect()).adjusted(1, 1, -1, -1);
    double radius = std::min(r.width(), r.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, radius, radius);
}

void Scroller::mouse_down(const Event &e) {
    Point p = convert_point_from_view(e.location_in_window, nullptr);
    Rect k = knob_rect();
    if (k.contains(p)) {
        drag_offset_ = vertical_ ? (k.max_y() - p.y) : (p.x - k.x);
        return;
    }
    drag_offset_ = (vertical_ ? k.height : k.width) / 2;
    mouse_dragged(e);
}

void Scroller::mouse_dragged(const Event &e) {
    Point p = convert_point_from_view(e.location_in_window, nullptr);
    Rect b = bounds(), k = knob_rect();
    double track = vertical_ ? b.height : b.width;
    double len = vertical_ ? k.height : k.width;
    if (track <= len) return;
    double start = vertical_ ? (b.max_y() - p.y) - drag_offset_ : (p.x - b.x) - drag_offset_;
    double v = std::clamp(start / (track - len), 0.0, 1.0);
    ScrollView *sv = scroll_view();
    if (!sv || !sv->document_view()) return;
    ClipView *clip = sv->content_view();
    Rect d = sv->document_view()->frame();
    Point o = clip->bounds().origin();
    if (vertical_) {
        double range = d.height - clip->frame().height;
        o.y = d.y + (clip->is_flipped() ? v : 1 - v) * range;
    } else {
        o.x = d.x + v * (d.width - clip->frame().width);
    }
    clip->scroll_to_point(o);
    sv->reflect_scrolled_clip_view(clip);
}

// ---------------------------------------------------------------- scroll view

ScrollView::ScrollView(const Rect &frame) : View(frame) {
    clip_ = add_subview(std::make_unique<ClipView>(bounds()));
}

void ScrollView::set_document_view(std::unique_ptr<View> v) {
    if (View *old = clip_->document_) {
        clip_->document_ = nullptr;
        delete old;
    }
    clip_->document_ = clip_->add_subview(std::move(v));
    clip_->apply_origin(clip_->is_flipped() ? Point{0, 0} : clip_->constrain_scroll_point({0, 1e300}));
    reflect_scrolled_clip_view(clip_);
}

void ScrollView::set_has_vertical_scroller(bool on) {
    has_vertical_ = on;
    if (on && !vscroller_) vscroller_ = add_subview(std::make_unique<Scroller>(true));
    tile();
}

void ScrollView::set_has_horizontal_scroller(bool on) {
    has_horizontal_ = on;
    if (on && !hscroller_) hscroller_ = add_subview(std::make_unique<Scroller>(false));
    tile();
}

void ScrollView::set_vertical_scroller(std::unique_ptr<Scroller> s) {
    if (vscroller_) delete vscroller_;
    vscroller_ = s ? add_subview(std::move(s)) : nullptr;
    tile();
}

void ScrollView::set_horizontal_scroller(std::unique_ptr<Scroller> s) {
    if (hscroller_) delete hscroller_;
    hscroller_ = s ? add_subview(std::move(s)) : nullptr;
    tile();
}

void ScrollView::set_vertical_scroller_hidden(bool h) {
    vhidden_ = h;
    tile();
}

void ScrollView::set_horizontal_scroller_hidden(bool h) {
    hhidden_ = h;
    tile();
}

void ScrollView::set_scroller_knob_style(ScrollerKnobStyle s) {
    if (vscroller_) vscroller_->set_knob_style(s);
    if (hscroller_) hscroller_->set_knob_style(s);
}

void ScrollView::document_frame_did_change() {
    if (autohides_) tile();
    else reflect_scrolled_clip_view(clip_);
}

void ScrollView::tile() {
    Rect b = bounds();
    clip_->set_frame(b);
    bool v = has_vertical_ && !vhidden_ && vscroller_;
    bool h = has_horizontal_ && !hhidden_ && hscroller_;
    if (autohides_) {
        View *doc = document_view();
        Size d = doc ? doc->frame().size() : Size{0, 0};
        v = v && d.height > b.height;
        h = h && d.width > b.width;
    }
    double w = Scroller::scroller_width();
    // The scrollers lie over the clip view's right and bottom edges.
    if (vscroller_) {
        vscroller_->set_hidden(!v);
        vscroller_->set_frame({b.width - w, h ? w : 0, w, b.height - (h ? w : 0)});
    }
    if (hscroller_) {
        hscroller_->set_hidden(!h);
        hscroller_->set_frame({0, 0, b.width - (v ? w : 0), w});
    }
    reflect_scrolled_clip_view(clip_);
}

void ScrollView::reflect_scrolled_clip_view(ClipView *clip) {
    View *doc = clip->document_view();
    if (!doc) return;
    Rect d = doc->frame(), c = clip->bounds();
    if (vscroller_) {
        double range = d.height - c.height;
        double v = range > 0 ? (c.y - d.y) / range : 0;
        if (!clip->is_flipped()) v = 1 - v;
        vscroller_->set_value(range > 0 ? v : 0, d.height > 0 ? c.height / d.height : 1);
    }
    if (hscroller_) {
        double range = d.width - c.width;
        hscroller_->set_value(range > 0 ? (c.x - d.x) / range : 0, d.width > 0 ? c.width / d.width : 1);
    }
}

bool ScrollView::scroll_by(double dx, double dy) {
    if (!document_view()) return false;
    Point before = clip_->bounds().origin();
    Point o = before;
    o.x += dx;
    o.y += (clip_->is_flipped() ? 1 : -1) * dy;
    clip_->scroll_to_point(o);
    reflect_scrolled_clip_view(clip_);
    Point after = clip_->bounds().origin();
    return after.x != before.x || after.y != before.y;
}

void ScrollView::scroll_wheel(const Event &e) {
    // A notch scrolls the desktop's number of lines; touchpads give pixels.
    double step = e.has_precise_scrolling_deltas ? 1.0 : QApplication::wheelScrollLines() * line_scroll_;
    // Wheel up (positive) moves towards the start of the document.
    if (!scroll_by(-e.scrolling_delta_x * step, -e.scrolling_delta_y * step)) View::scroll_wheel(e);
}

void ScrollView::frame_did_change(const Rect &) { tile(); }

void ScrollView::draw_rect(QPainter &p, const Rect &) {
    if (draws_background_) p.fillRect(qt_rect(bounds()), QColor(255, 255, 255));
}

}  // namespace ui
