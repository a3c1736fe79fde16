#pragma once
// Scrolling (NSScrollView, NSClipView, NSScroller) built from views.
//
// The scroll view holds a clip view and two scrollers that lie over the clip view's
// edges. The clip view shows part of the document view: its bounds origin is the
// scroll position in document coordinates. The wheel scrolls the clip view; a wheel
// event it cannot use (nothing to scroll, or already at the end in the event's
// direction) goes on to the views around it, so an outer scroll view takes it.
#include <memory>

#include "platform/ui/view.h"

namespace ui {

class ScrollView;

class ClipView : public View {
public:
    explicit ClipView(const Rect &frame = {});
    Rect bounds() const override { return {origin_.x, origin_.y, frame().width, frame().height}; }
    bool is_flipped() const override;
    View *document_view() const { return document_; }
    // Moves the visible origin, kept inside the document.
    void scroll_to_point(Point p);
    Point constrain_scroll_point(Point p) const;
    Rect document_visible_rect() const;

protected:
    void frame_did_change(const Rect &old_frame) override;
    void subview_frame_did_change(View *subview) override;

private:
    friend class ScrollView;
    void apply_origin(Point p);
    View *document_ = nullptr;
    Point origin_;
};

enum class ScrollerKnobStyle { Default = 0, Dark = 1, Light = 2 };

class Scroller : public View {
public:
    explicit Scroller(bool vertical, const Rect &frame = {});
    static double scroller_width() { return 11; }
    bool is_vertical() const { return vertical_; }
    // Position 0..1 and knob length as a fraction of the track.
    double double_value() const { return value_; }
    double knob_proportion() const { return proportion_; }
    void set_value(double value, double proportion);
    ScrollerKnobStyle knob_style() const { return style_; }
    void set_knob_style(ScrollerKnobStyle s) {
        style_ = s;
        set_needs_display();
    }
    Rect knob_rect() const;
    ScrollView *scroll_view() const;

    void mouse_down(const Event &e) override;
    void mouse_dragged(const Event &e) override;
    void mouse_up(const Event &) override {}

protected:
    void draw_rect(QPainter &p, const Rect &dirty) override;
    virtual void draw_knob(QPainter &p);
    virtual void draw_knob_slot(QPainter &p);

private:
    bool vertical_;
    double value_ = 0;
    double proportion_ = 1;
    ScrollerKnobStyle style_ = ScrollerKnobStyle::Default;
    double drag_offset_ = 0;
};

class ScrollView : public View {
public:
    explicit ScrollView(const Rect &frame = {});

    ClipView *content_view() const { return clip_; }
    View *document_view() const { return clip_->document_view(); }
    template <class T>
    T *set_document(std::unique_ptr<T> v) {
        T *raw = v.get();
        set_document_view(std::move(v));
        return raw;
    }
    void set_document_view(std::unique_ptr<View> v);
    Rect document_visible_rect() const { return clip_->document_visible_rect(); }

    bool has_vertical_scroller() const { return has_vertical_; }
    bool has_horizontal_scroller() const { return has_horizontal_; }
    void set_has_vertical_scroller(bool on);
    void set_has_horizontal_scroller(bool on);
    Scroller *vertical_scroller() const { return vscroller_; }
    Scroller *horizontal_scroller() const { return hscroller_; }
    // Replaces a scroller (the new one takes the old one's place and role).
    void set_vertical_scroller(std::unique_ptr<Scroller> s);
    void set_horizontal_scroller(std::unique_ptr<Scroller> s);
    // Whether the scroller is currently shown (it has one and it is not hidden).
    bool vertical_scroller_shown() const { return vscroller_ && !vscroller_->is_hidden(); }
    bool horizontal_scroller_shown() const { return hscroller_ && !hscroller_->is_hidden(); }
    void set_vertical_scroller_hidden(bool h);
    void set_horizontal_scroller_hidden(bool h);

    bool draws_background() const { return draws_background_; }
    void set_draws_background(bool on) {
        draws_background_ = on;
        set_needs_display();
    }
    enum class BorderType { None, Line, Bezel, Groove };
    void set_border_type(BorderType b) { border_ = b; }
    enum class Elasticity { Automatic, None, Allowed };
    void set_vertical_elasticity(Elasticity e) { v_elastic_ = e; }
    void set_horizontal_elasticity(Elasticity e) { h_elastic_ = e; }
    void set_scroller_knob_style(ScrollerKnobStyle s);
    // Scrollers whose document fits the clip view are hidden, and shown again as soon as
    // the document outgrows it.
    bool autohides_scrollers() const { return autohides_; }
    void set_autohides_scrollers(bool on) {
        autohides_ = on;
        tile();
    }
    // The height of a line: a wheel notch scrolls QApplication::wheelScrollLines lines.
    double line_scroll() const { return line_scroll_; }
    void set_line_scroll(double points) { line_scroll_ = points > 0 ? points : 10; }
    // Scrolls by (dx, dy) points, dy towards the end of the document; false when the
    // view could not move at all.
    bool scroll_by(double dx, double dy);

    // Brings the scrollers in line with the clip view's position.
    void reflect_scrolled_clip_view(ClipView *clip);
    // Lays out the clip view and the scrollers.
    void tile();

    void scroll_wheel(const Event &e) override;

protected:
    friend class ClipView;
    void document_frame_did_change();
    void frame_did_change(const Rect &old_frame) override;
    void draw_rect(QPainter &p, const Rect &dirty) override;

private:
    ClipView *clip_;
    Scroller *vscroller_ = nullptr;
    Scroller *hscroller_ = nullptr;
    bool has_vertical_ = false;
    bool has_horizontal_ = false;
    bool vhidden_ = false;
    bool hhidden_ = false;
    bool draws_background_ = true;
    bool autohides_ = false;
    double line_scroll_ = 10;
    BorderType border_ = BorderType::None;
    Elasticity v_elastic_ = Elasticity::Automatic, h_elastic_ = Elasticity::Automatic;
};

}  // namespace ui
