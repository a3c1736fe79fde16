/*
 * The base of the view tree: a QWidget that keeps its frame in its superview's coordinates, with y
 * counted from the bottom unless the superview is flipped, and derives the Qt geometry from it.
 * Qt's mouse, wheel and key events are turned into Event values with window locations, and the
 * default handlers hand them from superview to superview. Conversions between views go through
 * window coordinates, using the same flip rules as hit testing. Adding or removing a view updates
 * its move tracking and then tells its whole subtree about a change of window. Fades run on two
 * timers, and painting goes through the layer when there is one.
 */
#include "platform/ui/view.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "platform/core/main_queue.h"
#include "platform/ui/drag.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

namespace ui {

void perform_next_pass(std::function<void()> fn) { main_queue::post(std::move(fn)); }

View::View(const Rect &frame) : QWidget(nullptr) {
    // The handlers below pass events up by themselves; with Qt's own propagation on as well, a
    // superview could get the same event twice.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    frame_ = frame;
    place_in_superview();
}

View::~View() {
    // Children are deleted by QWidget; the layer tree goes with layer_.
}

// ---------------------------------------------------------------- geometry

void View::set_flipped(bool f) {
    if (flipped_ == f) return;
    flipped_ = f;
    // The subviews' frames keep their numbers, but these are now measured from the other edge, so
    // their Qt positions change.
    place_subviews();
    set_needs_display();
}

void View::set_frame(const Rect &frame) {
    // The old frame is kept for the comparisons and for frame_did_change. The notices go out last,
    // when the geometry, layer and subviews already match the new frame.
    Rect old = frame_;
    frame_ = frame;
    place_in_superview();
    bool resized = old.width != frame.width || old.height != frame.height;
    if (resized) {
        if (layer_) {
            TransactionScope tx(true);
            layer_->set_bounds({0, 0, frame.width, frame.height});
        }
        // Under an unflipped view the subviews hang from the bottom edge.
        if (!is_flipped() && old.height != frame.height) place_subviews();
        update_tracking_areas();
    }
    // A pure move is reported too; setting an equal frame is not.
    if (!(old == frame)) {
        frame_did_change(old);
        if (View *sv = superview()) sv->subview_frame_did_change(this);
    }
}

void View::place_in_superview() {
    if (View *sv = superview()) {
        setGeometry(frame_to_qt_rect(frame_, sv->bounds(), sv->is_flipped()));
    } else {
        // Without a superview only the size is applied, and the widget's Qt position is left to
        // whatever holds it. The conversion is the one used above, taken at origin zero.
        QRect r = frame_to_qt_rect({0, 0, frame_.width, frame_.height}, {0, 0, frame_.width, frame_.height}, true);
        resize(r.size());
    }
}

void View::place_subviews() {
    // Only the Qt geometry is worked out again. In an unflipped view 100 high, a subview at y 0
    // and 20 high sits at Qt y 80; when the view grows to 120 it must go to 100.
    for (View *v : subviews()) v->place_in_superview();
}

// Null also when the parent is a widget that is not a View, so the topmost view of a window counts
// as having no superview.
View *View::superview() const { return dynamic_cast<View *>(parentWidget()); }

std::vector<View *> View::subviews() const {
    std::vector<View *> out;
    // Qt keeps child widgets in stacking order, so the result runs from back to front; hit_test
    // relies on this. Children that are not Views, such as an embedded editor, are left out.
    for (QObject *o : children())
        if (auto *v = dynamic_cast<View *>(o)) out.push_back(v);
    return out;
}

void View::add_subview_impl(View *v) {
    if (!v || v == this) return;
    // Hands ownership to this view and hides the widget if the parent changes, hence the explicit
    // show() below. Placing must come after it, since it needs the superview.
    v->setParent(this);
    v->place_in_superview();
    // Explicitly hidden too: a child never hidden by name is shown with its window.
    if (v->hidden_) v->hide();
    else v->show();
    // Adding a view that is already a subview brings it to the front.
    v->raise();
    v->refresh_move_tracking();
    v->moved_to_window();
}

// Moves without a button reach a view with a mouse-moved tracking area also over its
// subviews: they track moves too and pass them up.
void View::refresh_move_tracking() {
    bool on = tracking_ && tracking_->mouse_moved;
    // Tracking is needed if this view or one of its superviews wants moves, so the search climbs
    // until it finds one.
    for (View *s = superview(); s && !on; s = s->superview()) on = s->tracking_ && s->tracking_->mouse_moved;
    // The subviews' flags follow from this one, so if it is unchanged they are taken to be right
    // already.
    if (hasMouseTracking() == on) return;
    setMouseTracking(on);
    for (View *c : subviews()) c->refresh_move_tracking();
}

// Ownership goes to the caller: dropping the result destroys the view. A view without a superview
// is left alone and gives null.
std::unique_ptr<View> View::remove_from_superview() {
    if (!superview()) return nullptr;
    setParent(nullptr);
    refresh_move_tracking();
    moved_to_window();
    return std::unique_ptr<View>(this);
}

Window *View::window() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *win = dynamic_cast<Window *>(w)) return win;
    return nullptr;
}

bool View::is_descendant_of(const View *v) const {
    // Starts at the view itself, so a view counts as its own descendant; a null `v` gives false.
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (w == v) return true;
    return false;
}

void View::moved_to_window() {
    Window *w = window();
    // The hooks run once for each real change of window, not for every move within the same one.
    if (w != last_window_) {
        last_window_ = w;
        // Set here and not in the constructor, where a virtual call would not reach the subclass's
        // accepts_first_responder.
        setFocusPolicy(accepts_first_responder() ? Qt::ClickFocus : Qt::NoFocus);
        if (w) {
            update_tracking_areas();
            view_did_change_backing_properties();
        }
        view_did_move_to_window();
    }
    // Goes on even if this view's window is unchanged, because a subview may have recorded a
    // different one.
    for (View *c : subviews()) c->moved_to_window();
}

// ---------------------------------------------------------------- look

void View::set_hidden(bool h) {
    hidden_ = h;
    // Without a parent, showing the widget would open it as a window of its own. The flag is kept,
    // and add_subview_impl applies it later.
    if (parentWidget()) setVisible(!h);
}

void View::set_alpha_value(double a) {
    // Setting a value ends a running fade, and its completion is dropped without being called.
    fade_timer_.reset();
    fade_frames_.reset();
    fade_completion_ = nullptr;
    alpha_ = a;
    show_opacity(a);
}

void View::show_opacity(double a) {
    // Changes only what is drawn, not alpha_, so a fade can show steps in between. At 1 or more
    // the effect is removed, because it makes Qt draw the view through an offscreen image.
    if (a >= 1) {
        if (opacity_effect_) {
            setGraphicsEffect(nullptr);  // deletes the effect
            opacity_effect_ = nullptr;
        }
    } else {
        if (!opacity_effect_) {
            opacity_effect_ = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(opacity_effect_);
        }
        opacity_effect_->setOpacity(a < 0 ? 0 : a);
    }
    set_needs_display();
}

void View::animate_alpha_value(double to, double seconds, std::function<void()> completion) {
    // A fade that interrupts another starts from the opacity showing now: 0.5 s into a 2 s fade
    // from 0 to 1 that is 0.25. It must be read before set_alpha_value, which stops the old fade
    // and overwrites alpha_.
    double from = is_fading() ? fade_from_ + (alpha_ - fade_from_) *
                                                 std::clamp((main_queue::now() - fade_start_) / fade_length_, 0.0, 1.0)
                              : alpha_;
    // alpha_ holds the final value from the start of the fade; show_opacity(from) below puts the
    // drawn value back.
    set_alpha_value(to);
    if (seconds <= 0) {
        // Deferred like the end of a real fade, so the caller never sees its completion run inside
        // this call.
        if (completion) perform_next_pass(std::move(completion));
        return;
    }
    show_opacity(from);
    fade_from_ = from;
    fade_start_ = main_queue::now();
    fade_length_ = seconds;
    fade_completion_ = std::move(completion);
    // Frames about 60 times a second for the drawing; the end at exactly `seconds`.
    fade_frames_ = Timer::scheduled(1.0 / 60, true, [this] {
        double t = std::clamp((main_queue::now() - fade_start_) / fade_length_, 0.0, 1.0);
        show_opacity(fade_from_ + (alpha_ - fade_from_) * t);
    });
    fade_timer_ = Timer::scheduled(seconds, false, [this] {
        // Moved out first, because set_alpha_value clears it. That call also destroys the timer
        // now firing; this is possible because Timer runs a copy of its callback. Nothing may use
        // the view after done().
        auto done = std::move(fade_completion_);
        set_alpha_value(alpha_);  // ends the fade
        if (done) done();         // may destroy this view
    });
}

void View::set_wants_layer(bool on) {
    // Asking again for a layer keeps the existing one with its settings.
    if (on == wants_layer()) return;
    if (on) {
        layer_ = std::make_unique<Layer>();
        layer_->set_root_of_view(this);
        // With the anchor in the corner and bounds of the frame's size, the layer covers the view
        // exactly; set_frame keeps the size in step.
        layer_->set_anchor_point({0, 0});
        layer_->set_bounds({0, 0, frame_.width, frame_.height});
        layer_->set_contents_scale(backing_scale_factor());
    } else {
        layer_.reset();
    }
    set_needs_display();
}

void View::set_tool_tip(const std::string &tip) { setToolTip(QString::fromStdString(tip)); }
std::string View::tool_tip() const { return toolTip().toStdString(); }
void View::set_accessibility_label(const std::string &label) { setAccessibleName(QString::fromStdString(label)); }
std::string View::accessibility_label() const { return accessibleName().toStdString(); }
void View::set_needs_display() { update(); }

double View::backing_scale_factor() const {
    if (Window *w = window()) return w->backing_scale_factor();
    return devicePixelRatioF();
}

// ---------------------------------------------------------------- coordinates

namespace {

// A point of view v in the coordinates of its superview s.
Point to_super(const View *v, const View *s, Point p) {
    Rect b = v->bounds(), f = v->frame();
    // The distance down from the top edge means the same in both orientations, so it links them.
    // For an unflipped view with frame (10, 30, 50, 20) and bounds at zero, point (5, 5) is 15
    // from the top: y is 35 in an unflipped superview and 45 in a flipped one.
    double from_top = v->is_flipped() ? p.y - b.y : b.height - (p.y - b.y);
    double x = f.x + p.x - b.x;
    double y = s->is_flipped() ? f.y + from_top : f.y + f.height - from_top;
    return {x, y};
}

Point from_super(const View *v, const View *s, Point p) {
    Rect b = v->bounds(), f = v->frame();
    // The inverse of to_super: y 35 in the unflipped superview of that example is 15 from the top
    // and gives 5 again.
    double from_top = s->is_flipped() ? p.y - f.y : f.y + f.height - p.y;
    double x = p.x - f.x + b.x;
    double y = v->is_flipped() ? b.y + from_top : b.y + b.height - from_top;
    return {x, y};
}

Point root_to_window(const View *root, Point p) {
    Rect b = root->bounds();
    // Window coordinates have y going up, so a flipped root is turned over: y 30 in a root 100
    // high becomes 70.
    return root->is_flipped() ? Point{p.x - b.x, b.height - (p.y - b.y)} : Point{p.x - b.x, p.y - b.y};
}

Point window_to_root(const View *root, Point p) {
    Rect b = root->bounds();
    return root->is_flipped() ? Point{p.x + b.x, b.y + b.height - p.y} : Point{p.x + b.x, p.y + b.y};
}

Point to_window(const View *v, Point p) {
    while (const View *s = v->superview()) {
        p = to_super(v, s, p);
        v = s;
    }
    return root_to_window(v, p);
}

Point from_window(const View *v, Point p) {
    std::vector<const View *> chain;
    // The links lead only upwards, while the conversion has to run from the root down, so the path
    // is collected first. It holds at least `v`, so back() is valid.
    for (const View *c = v; c; c = c->superview()) chain.push_back(c);
    p = window_to_root(chain.back(), p);
    for (size_t i = chain.size() - 1; i > 0; i--) p = from_super(chain[i - 1], chain[i], p);
    return p;
}

Rect rect_through(const Rect &r, const std::function<Point(Point)> &f) {
    // Two opposite corners are enough, but a flip swaps top and bottom: y 10 to 30 in a flipped
    // root 100 high becomes 90 and 70, which gives y 70 and height 20.
    Point a = f({r.x, r.y}), b = f({r.x + r.width, r.y + r.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

}  // namespace

Point View::convert_point_to_view(Point p, const View *to) const {
    // Window coordinates are the common ground between two views, so both must belong to the same
    // tree. A null `to` asks for the window coordinates themselves.
    Point w = to_window(this, p);
    return to ? from_window(to, w) : w;
}

Point View::convert_point_from_view(Point p, const View *from) const {
    Point w = from ? to_window(from, p) : p;
    return from_window(this, w);
}

Rect View::convert_rect_to_view(const Rect &r, const View *to) const {
    return rect_through(r, [&](Point p) { return convert_point_to_view(p, to); });
}

Rect View::convert_rect_from_view(const Rect &r, const View *from) const {
    return rect_through(r, [&](Point p) { return convert_point_from_view(p, from); });
}

QRectF View::qt_rect(const Rect &r) const { return frame_to_qt_rectf(r, bounds(), is_flipped()); }

Point View::point_from_qt(QPointF q) const {
    Rect b = bounds();
    // Qt counts from the top left corner of the widget; the bounds origin is added because it need
    // not be zero.
    return {q.x() + b.x, is_flipped() ? q.y() + b.y : b.y + b.height - q.y()};
}

View *View::hit_test(Point p) {
    // `p` is in the superview's coordinates, as frame_ is. A subview reaching outside this frame
    // is not hit there, since the search stops here.
    if (hidden_ || !frame_.contains(p)) return nullptr;
    Point local = superview() ? from_super(this, superview(), p) : p;
    auto subs = subviews();
    // From front to back, so the topmost of overlapping subviews wins.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (View *h = (*it)->hit_test(local)) return h;
    return this;
}

// ---------------------------------------------------------------- events

void View::mouse_down(const Event &e) {
    // The default for a handler that is not overridden is to hand the event to the superview.
    // Locations are in window coordinates, so the event is passed on unchanged.
    if (View *s = superview()) s->mouse_down(e);
}
void View::mouse_up(const Event &e) {
    if (View *s = superview()) s->mouse_up(e);
}
void View::mouse_dragged(const Event &e) {
    if (View *s = superview()) s->mouse_dragged(e);
}
void View::right_mouse_down(const Event &e) {
    if (View *s = superview()) s->right_mouse_down(e);
}
void View::right_mouse_up(const Event &e) {
    if (View *s = superview()) s->right_mouse_up(e);
}
void View::right_mouse_dragged(const Event &e) {
    if (View *s = superview()) s->right_mouse_dragged(e);
}
void View::mouse_moved(const Event &e) {
    if (View *s = superview()) s->mouse_moved(e);
}
void View::scroll_wheel(const Event &e) {
    if (View *s = superview()) s->scroll_wheel(e);
}
void View::magnify(const Event &e) {
    if (View *s = superview()) s->magnify(e);
}
void View::key_down(const Event &e) {
    // Keys that no view has taken end at the window; the other handlers simply stop at the topmost
    // view.
    if (View *s = superview()) s->key_down(e);
    else if (Window *w = window()) w->window_key_down(e);
}
void View::key_up(const Event &e) {
    if (View *s = superview()) s->key_up(e);
}
// Not passed up: enterEvent and leaveEvent call these only on a view with a tracking area of its
// own.
void View::mouse_entered(const Event &) {}
void View::mouse_exited(const Event &) {}

void View::add_tracking_area(TrackingOptions options) {
    // A view has one tracking area, and a new one replaces it.
    tracking_ = options;
    refresh_move_tracking_subtree();
}

void View::remove_tracking_area() {
    tracking_.reset();
    refresh_move_tracking_subtree();
}

void View::refresh_move_tracking_subtree() {
    refresh_move_tracking();
    // Visits every subview even where a flag did not change, unlike refresh_move_tracking.
    for (View *c : subviews()) c->refresh_move_tracking_subtree();
}

void View::draw_rect(QPainter &, const Rect &) {}

Event View::mouse_event(EventType type, QMouseEvent *e, int click_count) {
    Event ev;
    ev.type = type;
    ev.modifier_flags = modifier_flags_from_qt(e->modifiers());
    ev.window = window();
    ev.location_in_window = convert_point_to_view(point_from_qt(e->position()), nullptr);
    ev.click_count = click_count;
    ev.timestamp = main_queue::now();
    // Recorded before the handler is called, so code that runs from it can look up the event.
    set_current_event(ev);
    return ev;
}

void View::mousePressEvent(QMouseEvent *e) {
    e->accept();
    pressed_button_ = e->button();
    // Kept for the drags and the release that follow, which report the count of their press.
    press_click_count_ = 1;
    if (e->button() == Qt::LeftButton) {
        Event ev = mouse_event(EventType::LeftMouseDown, e, 1);
        // Stored before mouse_down, so that the handler already finds it.
        set_left_mouse_down_location(ev.location_in_window);
        mouse_down(ev);
    } else if (e->button() == Qt::RightButton) {
        right_mouse_down(mouse_event(EventType::RightMouseDown, e, 1));
    }
}

void View::mouseDoubleClickEvent(QMouseEvent *e) {
    // Qt sends this in place of the second press.
    e->accept();
    pressed_button_ = e->button();
    // A double click arrives as press 1, release 1, this event with 2, and release 2.
    press_click_count_ = 2;
    if (e->button() == Qt::LeftButton) {
        Event ev = mouse_event(EventType::LeftMouseDown, e, 2);
        set_left_mouse_down_location(ev.location_in_window);
        mouse_down(ev);
    } else if (e->button() == Qt::RightButton) {
        right_mouse_down(mouse_event(EventType::RightMouseDown, e, 2));
    }
}

void View::mouseReleaseEvent(QMouseEvent *e) {
    e->accept();
    int clicks = press_click_count_;
    pressed_button_ = Qt::NoButton;
    if (e->button() == Qt::LeftButton) mouse_up(mouse_event(EventType::LeftMouseUp, e, clicks));
    else if (e->button() == Qt::RightButton) right_mouse_up(mouse_event(EventType::RightMouseUp, e, clicks));
}

void View::mouseMoveEvent(QMouseEvent *e) {
    e->accept();
    // With both buttons held, the move counts as a left drag.
    if (e->buttons() & Qt::LeftButton) mouse_dragged(mouse_event(EventType::LeftMouseDragged, e, press_click_count_));
    else if (e->buttons() & Qt::RightButton)
        right_mouse_dragged(mouse_event(EventType::RightMouseDragged, e, press_click_count_));
    else if (tracking_ && tracking_->mouse_moved) mouse_moved(mouse_event(EventType::MouseMoved, e, 0));
    else {
        // Tracked for a superview: the nearest one with a mouse-moved area gets it.
        Event ev = mouse_event(EventType::MouseMoved, e, 0);
        // Goes straight to that view, passing over the ones between, which did not ask for moves.
        for (View *s = superview(); s; s = s->superview())
            if (s->tracking_ && s->tracking_->mouse_moved) {
                s->mouse_moved(ev);
                break;
            }
    }
}

void View::wheelEvent(QWheelEvent *e) {
    e->accept();
    Event ev;
    ev.type = EventType::ScrollWheel;
    ev.modifier_flags = modifier_flags_from_qt(e->modifiers());
    ev.window = window();
    ev.location_in_window = convert_point_to_view(point_from_qt(e->position()), nullptr);
    ev.timestamp = main_queue::now();
    // Pixel deltas, where the device gives them, are used as they are; otherwise the wheel's angle
    // is turned into lines.
    if (!e->pixelDelta().isNull()) {
        ev.has_precise_scrolling_deltas = true;
        ev.scrolling_delta_x = e->pixelDelta().x();
        ev.scrolling_delta_y = e->pixelDelta().y();
    } else {
        // One notch (120) is one line.
        ev.scrolling_delta_x = e->angleDelta().x() / 120.0;
        // A turn of -240 gives -2 lines.
        ev.scrolling_delta_y = e->angleDelta().y() / 120.0;
    }
    switch (e->phase()) {
    case Qt::ScrollBegin: ev.phase = EventPhase::Began; break;
    case Qt::ScrollUpdate: ev.phase = EventPhase::Changed; break;
    case Qt::ScrollEnd: ev.phase = EventPhase::Ended; break;
    // Wheels that report no phase come here, as does the momentum after a gesture.
    default: ev.phase = EventPhase::None; break;
    }
    set_current_event(ev);
    scroll_wheel(ev);
}

void View::enterEvent(QEnterEvent *e) {
    if (!tracking_ || !tracking_->entered_and_exited) return;
    Event ev;
    ev.type = EventType::MouseEntered;
    ev.window = window();
    ev.modifier_flags = modifier_flags_from_qt(e->modifiers());
    ev.location_in_window = convert_point_to_view(point_from_qt(e->position()), nullptr);
    ev.timestamp = main_queue::now();
    mouse_entered(ev);
}

// Qt's leave event carries no position or modifiers, so those fields keep their defaults.
void View::leaveEvent(QEvent *) {
    if (!tracking_ || !tracking_->entered_and_exited) return;
    Event ev;
    ev.type = EventType::MouseExited;
    ev.window = window();
    ev.timestamp = main_queue::now();
    mouse_exited(ev);
}

void View::keyPressEvent(QKeyEvent *e) {
    // Accepted before anything else, so Qt does not offer the key to the parent widget as well;
    // key_down does the passing up.
    e->accept();
    Event ev = event_from_qt_key(*e, window());
    set_current_event(ev);
    key_down(ev);
}

void View::keyReleaseEvent(QKeyEvent *e) {
    e->accept();
    Event ev = event_from_qt_key(*e, window());
    set_current_event(ev);
    key_up(ev);
}

void View::focusInEvent(QFocusEvent *e) { QWidget::focusInEvent(e); }

void View::focusOutEvent(QFocusEvent *e) {
    QWidget::focusOutEvent(e);
    // Runs for every loss of focus, whatever its reason.
    resign_first_responder();
}

bool View::event(QEvent *e) { return QWidget::event(e); }

void View::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    Rect b = bounds();
    // The whole bounds are passed as dirty, whatever part Qt asked for, so draw_rect always draws
    // everything.
    Rect dirty = b;
    if (layer_) {
        // The layer does the painting and gets the view's own drawing as a callback.
        layer_->paint(p, b.height, b, is_flipped(), 1.0, [&](QPainter &q) { draw_rect(q, dirty); });
    } else {
        draw_rect(p, dirty);
    }
}

}  // namespace ui
