#pragma once
// Views: QWidgets placed by hand from frames in doubles.
//
// A view's frame is in its superview's coordinates: y up from the bottom edge, or y
// down from the top edge when the superview is flipped (is_flipped()). frame_to_qt_rect
// turns it into the widget's geometry; when an unflipped view changes height, its
// subviews are placed again. A view owns its subviews (Qt parent); the owner keeps raw
// pointers. Mouse events go to the deepest view under the pointer; the defaults pass
// them on to the superview (the responder chain), so a view that handles an event and
// does not call the base keeps it.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"

class QGraphicsOpacityEffect;

namespace ui {

class Timer;
class Window;

// Options of a view's one tracking area.
struct TrackingOptions {
    bool entered_and_exited = true;
    bool mouse_moved = false;
};

class View : public QWidget {
public:
    explicit View(const Rect &frame = {});
    ~View() override;

    // Geometry
    Rect frame() const { return frame_; }
    void set_frame(const Rect &frame);
    void set_frame_origin(Point p) { set_frame({p.x, p.y, frame_.width, frame_.height}); }
    void set_frame_size(Size s) { set_frame({frame_.x, frame_.y, s.width, s.height}); }
    // (0, 0, width, height), or the scroll offset as origin in a clip view.
    virtual Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    virtual bool is_flipped() const { return flipped_; }
    // For views that are flipped as a matter of configuration rather than class.
    void set_flipped(bool f);

    // Tree
    View *superview() const;
    std::vector<View *> subviews() const;
    // Takes the view into this one (on top of the others) and returns it.
    template <class T>
    T *add_subview(std::unique_ptr<T> v) {
        T *raw = v.get();
        add_subview_impl(v.release());
        return raw;
    }
    // Gives the view back to the caller (nullptr when it had no superview: then the
    // caller owns it already).
    std::unique_ptr<View> remove_from_superview();
    // The window holding this view (nullptr when it is in none).
    Window *window() const;
    bool is_descendant_of(const View *v) const;

    // Look
    bool is_hidden() const { return hidden_; }
    void set_hidden(bool h);
    double alpha_value() const { return alpha_; }
    void set_alpha_value(double a);
    // Fades to `to` in `seconds` of the main-queue clock (the animation group of a view's
    // alpha): alpha_value() is `to` at once, the drawing follows. `completion` runs once
    // the fade has ended; a later fade or set_alpha_value replaces a running one, whose
    // completion then does not run.
    void animate_alpha_value(double to, double seconds, std::function<void()> completion = {});
    bool is_fading() const { return static_cast<bool>(fade_timer_); }
    void set_wants_layer(bool on);
    bool wants_layer() const { return static_cast<bool>(layer_); }
    // The root layer (nullptr unless layer-backed): frame = bounds, anchor (0, 0).
    Layer *layer() const { return layer_.get(); }
    void set_tool_tip(const std::string &tip);
    std::string tool_tip() const;
    // Accessible name (the sheet driver finds buttons by it).
    void set_accessibility_label(const std::string &label);
    std::string accessibility_label() const;
    void set_needs_display();
    double backing_scale_factor() const;

    // Coordinates. A null view means the window (bottom-left origin of its content).
    Point convert_point_to_view(Point p, const View *to) const;
    Point convert_point_from_view(Point p, const View *from) const;
    Rect convert_rect_to_view(const Rect &r, const View *to) const;
    Rect convert_rect_from_view(const Rect &r, const View *from) const;
    // A rectangle of this view in Qt's widget coordinates (for painting).
    QRectF qt_rect(const Rect &r) const;
    Point point_from_qt(QPointF p) const;
    // The deepest visible view under `p` (in the superview's coordinates), or nullptr.
    View *hit_test(Point p);

    // Responder chain: each default passes the event to the superview.
    virtual void mouse_down(const Event &e);
    virtual void mouse_up(const Event &e);
    virtual void mouse_dragged(const Event &e);
    virtual void right_mouse_down(const Event &e);
    virtual void right_mouse_up(const Event &e);
    virtual void right_mouse_dragged(const Event &e);
    virtual void mouse_moved(const Event &e);
    virtual void scroll_wheel(const Event &e);
    virtual void magnify(const Event &e);
    virtual void key_down(const Event &e);
    virtual void key_up(const Event &e);
    // Tracking-area events: not passed on.
    virtual void mouse_entered(const Event &e);
    virtual void mouse_exited(const Event &e);

    // One tracking area over the bounds; set in update_tracking_areas.
    void add_tracking_area(TrackingOptions options = {});
    void remove_tracking_area();
    bool has_tracking_area() const { return tracking_.has_value(); }
    const std::optional<TrackingOptions> &tracking_area() const { return tracking_; }
    // Called when the view enters a window, its size changes, or on request.
    virtual void update_tracking_areas() {}
    virtual void view_did_change_backing_properties() {}
    virtual void view_did_move_to_window() {}

    virtual bool accepts_first_responder() const { return false; }
    // A first responder that uses every key typed (an open choice list): keys that act on
    // the window wait while it has the focus (Window::is_editing_text).
    virtual bool takes_all_keys() const { return false; }
    // A view accepting first responder gets the keyboard focus with it.
    virtual void become_first_responder() {}
    virtual void resign_first_responder() {}
    // Tab and Shift+Tab: the window's key loop reached the view (Window::select_key_view),
    // which takes the focus for typing; false when it is no stop of the loop or cannot be
    // entered now.
    virtual bool enter_from_key_loop() { return false; }

protected:
    // Own drawing in Qt coordinates (use qt_rect for this view's rectangles), painted
    // above the root layer's background and below its contents and sublayers.
    virtual void draw_rect(QPainter &p, const Rect &dirty);
    // The frame changed (size or origin).
    virtual void frame_did_change(const Rect &old_frame) { (void)old_frame; }
    // A subview's frame changed.
    virtual void subview_frame_did_change(View *subview) { (void)subview; }
    // Sets the widget's geometry from the frame, and the subviews' from theirs.
    void place_in_superview();
    void place_subviews();

    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool event(QEvent *e) override;

private:
    friend class Window;
    void add_subview_impl(View *v);
    void moved_to_window();
    void refresh_move_tracking();
    void refresh_move_tracking_subtree();
    Event mouse_event(EventType type, QMouseEvent *e, int click_count);

    Rect frame_;
    bool flipped_ = false;
    bool hidden_ = false;
    double alpha_ = 1;
    std::unique_ptr<Layer> layer_;
    std::optional<TrackingOptions> tracking_;
    QGraphicsOpacityEffect *opacity_effect_ = nullptr;
    void show_opacity(double a);
    std::unique_ptr<Timer> fade_timer_;
    std::unique_ptr<Timer> fade_frames_;
    double fade_from_ = 1, fade_start_ = 0, fade_length_ = 0;
    std::function<void()> fade_completion_;
    int press_click_count_ = 1;
    Qt::MouseButton pressed_button_ = Qt::NoButton;
    Window *last_window_ = nullptr;
};

// A view whose coordinates are flipped (y grows downwards): the composite views.
class FlippedView : public View {
public:
    explicit FlippedView(const Rect &frame = {}) : View(frame) { set_flipped(true); }
};

// Runs `fn` on the next pass of the main queue, after the current event is handled
// (the platform's perform-after-delay of zero).
void perform_next_pass(std::function<void()> fn);

}  // namespace ui
