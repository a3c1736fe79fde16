/*
 * Holds a tree of layers whose setters store the new value at once and, where allowed, add an
 * animation that painting follows from the old look to the new. Painting reads presentation
 * values, which come from a running animation at the current main-queue time or else from the
 * stored value. The shared animator requests redraws about 60 times a second and ends what is due.
 * Open transactions form one stack that sets durations, can switch implicit animation off, and
 * counts the animations added under it so that completion blocks can wait for them.
 */
#include "platform/ui/layer.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/core/main_queue.h"
#include "platform/ui/view.h"

namespace ui {

// ---------------------------------------------------------------- transactions

namespace {

// Shared by a transaction and the animations added under it. The block runs once the transaction
// is committed and pending has fallen to 0, whichever happens last.
struct CompletionGroup {
    int pending = 0;
    bool committed = false;
    std::function<void()> fn;
};

// An unset optional means the enclosing transaction decides.
struct TxFrame {
    std::optional<bool> disable_actions;
    std::optional<double> duration;
    std::shared_ptr<CompletionGroup> group;
};

std::vector<TxFrame> &tx_stack() {
    static std::vector<TxFrame> s;
    return s;
}

void group_done(const std::shared_ptr<CompletionGroup> &g) {
    if (!g || g->pending > 0 || !g->committed || !g->fn) return;
    // The block is moved out and cleared before the call, so if it leads back here for the same
    // group it does not run twice.
    auto fn = std::move(g->fn);
    g->fn = nullptr;
    fn();
}

// Groups of the open transactions that have a completion block.
std::vector<std::shared_ptr<CompletionGroup>> open_groups() {
    // An animation counts for each enclosing transaction that has a block, not just the innermost,
    // so an outer block also waits for animations added in nested transactions.
    std::vector<std::shared_ptr<CompletionGroup>> out;
    for (auto &f : tx_stack())
        if (f.group) out.push_back(f.group);
    return out;
}

double lerp(double a, double b, double p) { return a + (b - a) * p; }

AnimationValue interpolate(const AnimationValue &from, const AnimationValue &to, double p) {
    // Values of different types cannot be blended, so the result switches from one to the other
    // halfway.
    if (from.index() != to.index()) return p < 0.5 ? from : to;
    if (auto *a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), p);
    if (auto *a = std::get_if<Point>(&from)) {
        auto &b = std::get<Point>(to);
        return Point{lerp(a->x, b.x, p), lerp(a->y, b.y, p)};
    }
    if (auto *a = std::get_if<Rect>(&from)) {
        auto &b = std::get<Rect>(to);
        return Rect{lerp(a->x, b.x, p), lerp(a->y, b.y, p), lerp(a->width, b.width, p), lerp(a->height, b.height, p)};
    }
    if (auto *a = std::get_if<Color>(&from)) {
        auto &b = std::get<Color>(to);
        return Color{lerp(a->r, b.r, p), lerp(a->g, b.g, p), lerp(a->b, b.b, p), lerp(a->a, b.a, p)};
    }
    if (auto *a = std::get_if<Transform>(&from)) {
        auto &b = std::get<Transform>(to);
        return Transform{lerp(a->a, b.a, p), lerp(a->b, b.b, p),   lerp(a->c, b.c, p),
                         lerp(a->d, b.d, p), lerp(a->tx, b.tx, p), lerp(a->ty, b.ty, p)};
    }
    return p < 1 ? from : to;  // pictures: the painter cross-fades
}

}  // namespace

void Transaction::begin() { tx_stack().push_back({}); }

void Transaction::commit() {
    auto &s = tx_stack();
    if (s.empty()) return;
    TxFrame f = std::move(s.back());
    s.pop_back();
    if (f.group) {
        f.group->committed = true;
        // With nothing left to wait for, the block still runs on a later pass and not inside
        // commit, so callers can finish their own work first. The lambda's shared pointer keeps
        // the group alive after its frame is popped.
        if (f.group->pending == 0) {
            auto g = f.group;
            perform_next_pass([g] { group_done(g); });
        }
    }
}

void Transaction::set_disable_actions(bool off) {
    if (!tx_stack().empty()) tx_stack().back().disable_actions = off;
}

// The innermost transaction with a setting wins: inside an outer true, an unset inner one answers
// true, and an inner false answers false.
bool Transaction::disable_actions() {
    auto &s = tx_stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (it->disable_actions) return *it->disable_actions;
    return false;
}

void Transaction::set_animation_duration(double seconds) {
    if (!tx_stack().empty()) tx_stack().back().duration = seconds;
}

double Transaction::animation_duration() {
    auto &s = tx_stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (it->duration) return *it->duration;
    return 0.25;
}

// Set the block before adding animations: the group is created here, and animations added earlier
// are not counted in it. A second call replaces the block but keeps the group and its count.
void Transaction::set_completion_block(std::function<void()> fn) {
    if (tx_stack().empty()) return;
    auto &f = tx_stack().back();
    if (!f.group) f.group = std::make_shared<CompletionGroup>();
    f.group->fn = std::move(fn);
}

// ---------------------------------------------------------------- animations

Animation Animation::basic(std::string key_path, AnimationValue from, AnimationValue to, double duration) {
    Animation a;
    a.key_path = std::move(key_path);
    a.values = {std::move(from), std::move(to)};
    a.duration = duration;
    return a;
}

Animation Animation::keyframes(std::string key_path, std::vector<AnimationValue> values, std::vector<double> key_times,
                               double duration) {
    Animation a;
    a.key_path = std::move(key_path);
    a.values = std::move(values);
    a.key_times = std::move(key_times);
    a.duration = duration;
    return a;
}

// Gives nothing before the start or without values; a duration of 0 gives the final value at once.
// With three evenly spaced values and a duration of 2, t = 0.5 is p = 0.25, which lies halfway
// between the first two values.
std::optional<AnimationValue> Animation::value_at(double t) const {
    if (values.empty() || t < 0) return std::nullopt;
    double p = duration > 0 ? std::clamp(t / duration, 0.0, 1.0) : 1.0;
    size_t n = values.size();
    if (n == 1) return values[0];
    std::vector<double> times = key_times;
    // Key times that do not match the values in number are replaced by even spacing. The division
    // by n - 1 is fine here because a single value has already returned.
    if (times.size() != n) {
        times.resize(n);
        for (size_t i = 0; i < n; i++) times[i] = double(i) / double(n - 1);
    }
    if (p <= times[0]) return values[0];
    for (size_t i = 1; i < n; i++) {
        if (p <= times[i]) {
            double span = times[i] - times[i - 1];
            double q = span > 0 ? (p - times[i - 1]) / span : 1.0;
            return interpolate(values[i - 1], values[i], q);
        }
    }
    // Reached when the last key time is below 1, say 0.8: the last value then holds to the end.
    return values.back();
}

// ---------------------------------------------------------------- layer

namespace {
struct AnimationExtra {
    std::vector<std::shared_ptr<CompletionGroup>> groups;
};
// Keyed by the address of the animation inside its layer's list, so that address must not change
// while an entry exists. Remove the entry before erasing the animation, or a later one at the same
// address would inherit its groups.
std::map<const Animation *, AnimationExtra> &extras() {
    static std::map<const Animation *, AnimationExtra> m;
    return m;
}
}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
    // The animator keeps raw pointers, and its tick tells from their list whether a layer still
    // exists, so the layer has to leave that list here.
    Animator::shared().layer_destroyed(this);
    for (auto &kv : animations_) extras().erase(&kv.second);
}

// The superlayer takes ownership; the returned pointer is borrowed and lasts as long as the layer
// does. A null layer, or one that already has a superlayer, yields null.
Layer *Layer::add_sublayer(std::unique_ptr<Layer> layer) {
    if (!layer) return nullptr;
    if (layer->superlayer_) return nullptr;
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
    set_needs_display();
    return sublayers_.back().get();
}

// Ownership passes to the caller, so dropping the result destroys the layer and its sublayers. A
// layer without a superlayer yields null.
std::unique_ptr<Layer> Layer::remove_from_superlayer() {
    if (!superlayer_) return nullptr;
    auto &v = superlayer_->sublayers_;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->get() == this) {
            std::unique_ptr<Layer> out = std::move(*it);
            v.erase(it);
            superlayer_->set_needs_display();
            superlayer_ = nullptr;
            return out;
        }
    }
    return nullptr;
}

View *Layer::owner_view() const {
    const Layer *l = this;
    while (l->superlayer_) l = l->superlayer_;
    return l->root_view_;
}

Rect Layer::frame() const {
    // The frame of an untransformed layer; a transform does not change the model frame here.
    return {position_.x - anchor_point_.x * bounds_.width, position_.y - anchor_point_.y * bounds_.height,
            bounds_.width, bounds_.height};
}

// With the anchor at (0.5, 0.5), frame (10, 20, 100, 40) gives bounds of 100 by 40 and position
// (60, 40). The bounds origin is kept. A part that stays the same skips its setter, so it starts
// no animation.
void Layer::set_frame(const Rect &f) {
    Rect nb{bounds_.x, bounds_.y, f.width, f.height};
    Point np{f.x + anchor_point_.x * f.width, f.y + anchor_point_.y * f.height};
    if (!(nb == bounds_)) set_bounds(nb);
    if (!(np == position_)) set_position(np);
}

void Layer::set_bounds(const Rect &b) {
    // The animation must be set up before the value is stored, because the presentation value
    // falls back to the stored one and would otherwise already be the new one. Starting from the
    // presentation value lets a change made in mid-animation go on from what is on screen. The
    // other setters keep the same order.
    implicit("bounds", presentation_bounds(), b);
    bounds_ = b;
    changed();
}

void Layer::set_position(Point p) {
    implicit("position", presentation_position(), p);
    position_ = p;
    changed();
}

void Layer::set_transform(const Transform &t) {
    implicit("transform", presentation_transform(), t);
    transform_ = t;
    changed();
}

void Layer::set_background_color(std::optional<Color> c) {
    // Colours are blended as plain values, so "no colour" takes part as clear, while the stored
    // value stays unset.
    implicit("backgroundColor", presentation_background_color().value_or(Color::clear()), c.value_or(Color::clear()));
    background_color_ = c;
    changed();
}

void Layer::set_opacity(double o) {
    implicit("opacity", presentation_opacity(), o);
    opacity_ = o;
    changed();
}

void Layer::set_contents(const QImage &image, const std::string &name) {
    // Images have no presentation value here, so the fade starts from the stored image even when
    // an earlier fade is still running.
    implicit("contents", contents_, image);
    contents_ = image;
    contents_name_ = name;
    changed();
}

void Layer::set_mask(std::unique_ptr<Layer> mask) {
    mask_ = std::move(mask);
    // A mask is not a sublayer: it has no superlayer link, and paint draws it separately in this
    // layer's coordinates.
    if (mask_) mask_->superlayer_ = nullptr;
    changed();
}

void Layer::implicit(const std::string &key, AnimationValue from, AnimationValue to) {
    // No animation for a view's root layer, for a layer that has not been through a paint yet and
    // so has no old look to start from, or while actions are disabled.
    if (root_view_ || !presented_once_ || Transaction::disable_actions()) return;
    double d = Transaction::animation_duration();
    if (d <= 0) return;
    // The property name is also the animation's key, so a new change replaces the animation of the
    // previous one.
    add_animation(Animation::basic(key, std::move(from), std::move(to), d), key);
}

void Layer::add_animation(Animation anim, const std::string &key) {
    // Replacing an animation ends the old one as unfinished: its completion hears false, and its
    // groups stop waiting for it.
    remove_animation(key);
    if (anim.begin_time < 0) anim.begin_time = main_queue::now();
    animations_.emplace_back(key, std::move(anim));
    auto groups = open_groups();
    for (auto &g : groups) g->pending++;
    // The address is taken after the animation is in the list, since it serves as the key in
    // extras().
    if (!groups.empty()) extras()[&animations_.back().second].groups = groups;
    Animator::shared().layer_added_animation(this);
    set_needs_display();
}

void Layer::remove_animation(const std::string &key) {
    for (auto it = animations_.begin(); it != animations_.end(); ++it) {
        if (it->first != key) continue;
        // Everything needed later is moved out before the erase, because a completion may change
        // the list. The key may itself be a reference into the erased entry, as in
        // remove_all_animations, so it is not read after that.
        Animation a = std::move(it->second);
        auto ex = extras().find(&it->second);
        std::vector<std::shared_ptr<CompletionGroup>> groups;
        if (ex != extras().end()) {
            groups = std::move(ex->second.groups);
            extras().erase(ex);
        }
        animations_.erase(it);
        if (a.completion) a.completion(false);
        for (auto &g : groups) {
            g->pending--;
            group_done(g);
        }
        set_needs_display();
        return;
    }
}

// Takes the first entry again each time instead of iterating, because completions may add or
// remove animations. Those added meanwhile are removed too.
void Layer::remove_all_animations() {
    while (!animations_.empty()) remove_animation(animations_.front().first);
}

const Animation *Layer::animation_for_key(const std::string &key) const {
    for (auto &kv : animations_)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

std::vector<std::string> Layer::animation_keys() const {
    std::vector<std::string> out;
    for (auto &kv : animations_) out.push_back(kv.first);
    return out;
}

// Matches the animated property, not the key the animation was added under. If several animate the
// same property, the one added last wins.
std::optional<AnimationValue> Layer::presented(const std::string &key) const {
    std::optional<AnimationValue> v;
    double now = main_queue::now();
    for (auto &kv : animations_) {
        const Animation &a = kv.second;
        if (a.key_path != key) continue;
        double t = now - a.begin_time;
        // A finished animation still counts if it stays on the layer and fills forwards; otherwise
        // the stored value shows again.
        if (t >= a.duration && (a.removed_on_completion || a.fill_mode != FillMode::Forwards)) continue;
        // An animation that has not begun gives no value and leaves the earlier result in place.
        if (auto x = a.value_at(t)) v = x;
    }
    return v;
}

Rect Layer::presentation_bounds() const {
    auto v = presented("bounds");
    // An animation holding another type of value is ignored in favour of the stored value.
    return v && std::holds_alternative<Rect>(*v) ? std::get<Rect>(*v) : bounds_;
}
Point Layer::presentation_position() const {
    auto v = presented("position");
    return v && std::holds_alternative<Point>(*v) ? std::get<Point>(*v) : position_;
}
double Layer::presentation_opacity() const {
    auto v = presented("opacity");
    return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : opacity_;
}
Transform Layer::presentation_transform() const {
    auto v = presented("transform");
    return v && std::holds_alternative<Transform>(*v) ? std::get<Transform>(*v) : transform_;
}
std::optional<Color> Layer::presentation_background_color() const {
    auto v = presented("backgroundColor");
    if (v && std::holds_alternative<Color>(*v)) return std::get<Color>(*v);
    return background_color_;
}

void Layer::set_needs_display() {
    if (View *v = owner_view()) v->set_needs_display();
}

// ---------------------------------------------------------------- painting

namespace {

Qt::Alignment qt_alignment(TextAlignment a) {
    switch (a) {
    case TextAlignment::Center: return Qt::AlignHCenter;
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Justified: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

QRectF gravity_rect(const QRectF &r, const QImage &img, ContentsGravity g) {
    if (g == ContentsGravity::Resize || img.isNull()) return r;
    // Pixels become points: 200 by 100 pixels at ratio 2 is 100 by 50. In a 50 by 50 rectangle,
    // ResizeAspect scales by 0.5 to 50 by 25, while the remaining mode scales by 1 and reaches
    // past the sides.
    double iw = img.width() / img.devicePixelRatio(), ih = img.height() / img.devicePixelRatio();
    if (iw <= 0 || ih <= 0) return r;
    if (g == ContentsGravity::Center) return QRectF(r.center().x() - iw / 2, r.center().y() - ih / 2, iw, ih);
    double s = g == ContentsGravity::ResizeAspect ? std::min(r.width() / iw, r.height() / ih)
                                                  : std::max(r.width() / iw, r.height() / ih);
    return QRectF(r.center().x() - iw * s / 2, r.center().y() - ih * s / 2, iw * s, ih * s);
}

}  // namespace

void Layer::paint_self(QPainter &p, const QRectF &r, const Rect &, bool,
                       const std::function<void(QPainter &)> &between) const {
    auto bg = presentation_background_color();
    QPainterPath clip;
    if (corner_radius_ > 0) clip.addRoundedRect(r, corner_radius_, corner_radius_);
    if (bg && bg->a > 0) {
        if (corner_radius_ > 0) p.fillPath(clip, bg->to_qcolor());
        else p.fillRect(r, bg->to_qcolor());
    }
    // The callback draws above the background but below contents, text and border. Save and
    // restore keep its painter changes from reaching them.
    if (between) {
        p.save();
        between(p);
        p.restore();
    }
    // Contents, cross-faded while a "contents" animation runs.
    const Animation *fade = nullptr;
    double now = main_queue::now();
    // No break here: the last running contents animation is the one shown.
    for (auto &kv : animations_)
        if (kv.second.key_path == "contents" && now - kv.second.begin_time < kv.second.duration) fade = &kv.second;
    if (fade && fade->values.size() == 2 && std::holds_alternative<QImage>(fade->values[0])) {
        double prog = fade->duration > 0 ? std::clamp((now - fade->begin_time) / fade->duration, 0.0, 1.0) : 1.0;
        const QImage &from = std::get<QImage>(fade->values[0]);
        const QImage &to = std::get<QImage>(fade->values[1]);
        // The fade multiplies the opacity already set: at 0.8 and a quarter of the way, the old
        // image gets 0.6 and the new one 0.2.
        double o = p.opacity();
        if (!from.isNull()) {
            p.setOpacity(o * (1 - prog));
            p.drawImage(gravity_rect(r, from, contents_gravity_), from);
        }
        if (!to.isNull()) {
            p.setOpacity(o * prog);
            p.drawImage(gravity_rect(r, to, contents_gravity_), to);
        }
        p.setOpacity(o);
    } else if (!contents_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(gravity_rect(r, contents_, contents_gravity_), contents_);
    }
    if (string_ && !string_->empty()) {
        p.setPen(foreground_color_.to_qcolor());
        p.setFont(font_);
        int flags = int(qt_alignment(alignment_)) | Qt::AlignTop | (wrapped_ ? Qt::TextWordWrap : 0);
        p.drawText(r, flags, QString::fromStdString(*string_));
    }
    if (border_color_ && border_width_ > 0) {
        QPen pen(border_color_->to_qcolor());
        pen.setWidthF(border_width_);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so insetting by half the width keeps the whole border
        // inside the layer: a width of 2 insets by 1.
        double h = border_width_ / 2;
        QRectF br = r.adjusted(h, h, -h, -h);
        if (corner_radius_ > 0) p.drawRoundedRect(br, corner_radius_, corner_radius_);
        else p.drawRect(br);
    }
}

void Layer::paint(QPainter &p, double super_height, const Rect &super_bounds, bool flipped, double opacity,
                  const std::function<void(QPainter &)> &between) const {
    // Set before the hidden test, so a hidden layer counts as presented once its parent has
    // painted it. Its sublayers are not reached and do not.
    presented_once_ = true;
    if (hidden_) return;
    double op = opacity * presentation_opacity();
    if (op <= 0) return;
    Rect b = presentation_bounds();
    Point pos = presentation_position();
    Transform t = presentation_transform();
    // The anchor point in Qt coordinates of the superlayer, then the transform about it.
    double ax = pos.x - super_bounds.x;
    // Unflipped, with a parent 100 high and its bounds at 0, a position of y 30 lies 70 below the
    // top.
    double ay = flipped ? pos.y - super_bounds.y : super_height - (pos.y - super_bounds.y);
    double off_x = anchor_point_.x * b.width;
    double off_y = flipped ? anchor_point_.y * b.height : (1 - anchor_point_.y) * b.height;

    p.save();
    // In Qt the left factor of a product applies first, so a point is moved by the anchor offset,
    // then transformed, then moved to the anchor's place in the superlayer. Swapping the factors
    // would transform about the wrong point. Unflipped, a ty of 10 means up and becomes -10.
    QTransform qt;
    qt.translate(ax, ay);
    if (!t.is_identity()) {
        // Conjugate by the y flip for an unflipped tree: Qt's y points down.
        if (flipped) qt = QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty) * qt;
        else qt = QTransform(t.a, -t.b, -t.c, t.d, t.tx, -t.ty) * qt;
    }
    qt = QTransform::fromTranslate(-off_x, -off_y) * qt;
    p.setTransform(qt, true);
    QRectF r(0, 0, b.width, b.height);

    auto draw_all = [&](QPainter &q) {
        paint_self(q, r, b, flipped, between);
        // The clip comes after the layer's own drawing, so it limits the sublayers and not the
        // contents, text or border. It is the plain rectangle, even with rounded corners.
        if (masks_to_bounds_) q.setClipRect(r, Qt::IntersectClip);
        for (auto &s : sublayers_) s->paint(q, b.height, b, flipped, 1.0);
    };

    if (mask_ && b.width > 0 && b.height > 0) {
        // Paint into an image, keep it where the mask is opaque.
        double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels and rounded up, so a fractional size loses no edge: 33.5 points
        // at ratio 1.5 is 50.25 and gets 51 pixels.
        QImage img(QSize(int(std::ceil(b.width * dpr)), int(std::ceil(b.height * dpr))),
                   QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is drawn below.
            QPainter q(&img);
            q.setRenderHint(QPainter::SmoothPixmapTransform, true);
            draw_all(q);
            q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            mask_->paint(q, b.height, b, flipped, 1.0);
        }
        // Opacity is applied once to the finished image. Without a mask it applies to each drawing
        // step, so overlapping parts show through one another. Sublayers are handed 1.0 because
        // the painter already carries this layer's opacity.
        p.setOpacity(p.opacity() * op);
        p.drawImage(r, img);
    } else {
        p.setOpacity(p.opacity() * op);
        draw_all(p);
    }
    p.restore();
}

// ---------------------------------------------------------------- animator

Animator &Animator::shared() {
    static Animator a;
    return a;
}

void Animator::layer_added_animation(Layer *layer) {
    if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end()) layers_.push_back(layer);
    // A waiting tick may be later than the new animation's end, so it is dropped and the delay
    // worked out anew.
    if (timer_) main_queue::cancel(timer_);
    timer_ = 0;
    schedule();
}

void Animator::layer_destroyed(Layer *layer) { std::erase(layers_, layer); }

void Animator::schedule() {
    if (timer_ || layers_.empty()) return;
    // About 60 frames a second, and a tick exactly when the first animation ends.
    double now = main_queue::now();
    double delay = 1.0 / 60;
    // With 5 ms left on some animation, the delay is 0.005 s instead of about 0.0167; an overdue
    // one gives 0.
    for (Layer *l : layers_)
        for (auto &kv : l->animations_)
            if (!kv.second.ended) delay = std::min(delay, std::max(0.0, kv.second.begin_time + kv.second.duration - now));
    timer_ = main_queue::post_delayed(delay, [this] {
        // Cleared first, since schedule at the end of tick does nothing while a timer is set.
        timer_ = 0;
        tick();
    });
}

void Animator::tick() {
    double now = main_queue::now();
    // Loops over a copy because completions may add or destroy layers. A pointer from the copy is
    // looked up in the live list before it is used.
    std::vector<Layer *> layers = layers_;
    auto alive = [&](Layer *l) { return std::find(layers_.begin(), layers_.end(), l) != layers_.end(); };
    for (Layer *l : layers) {
        if (!alive(l)) continue;  // destroyed meanwhile
        l->set_needs_display();
        // End what is due, in the order added; a completion may add or remove animations.
        for (;;) {
            // The search starts over after each ended animation, since a completion may have
            // invalidated the iterator.
            auto it = std::find_if(l->animations_.begin(), l->animations_.end(), [&](auto &kv) {
                // A tick set for an animation's end may come a rounding error early.
                return !kv.second.ended && now - kv.second.begin_time >= kv.second.duration - 1e-9;
            });
            if (it == l->animations_.end()) break;
            Animation &a = it->second;
            // Marked before the completion runs, so an animation that stays on its layer is not
            // ended twice.
            a.ended = true;
            auto completion = std::move(a.completion);
            a.completion = nullptr;
            std::vector<std::shared_ptr<CompletionGroup>> groups;
            auto ex = extras().find(&a);
            if (ex != extras().end()) {
                groups = std::move(ex->second.groups);
                extras().erase(ex);
            }
            // After this erase the reference a is dead, which is why the completion and groups
            // were moved out above.
            if (a.removed_on_completion) l->animations_.erase(it);
            if (completion) completion(true);
            for (auto &g : groups) {
                g->pending--;
                group_done(g);
            }
            // The callbacks may have destroyed the layer, so check before searching its list
            // again.
            if (!alive(l)) break;
        }
    }
    // Layers whose animations have all ended need no more ticks. A kept, forward-filled animation
    // still shows its last value.
    std::erase_if(layers_, [&](Layer *l) {
        for (auto &kv : l->animations_)
            if (!kv.second.ended) return false;
        return true;
    });
    schedule();
}

bool Animator::has_running_animations() const {
    for (Layer *l : layers_)
        for (auto &kv : l->animations_)
            if (!kv.second.ended) return true;
    return false;
}

void Animator::finish_all() {
    // Moves each start back past its end: a duration of 0.25 s now began 1.25 s ago, so the tick
    // below ends it and reports it as finished.
    for (Layer *l : layers_)
        for (auto &kv : l->animations_)
            if (!kv.second.ended) kv.second.begin_time = main_queue::now() - kv.second.duration - 1;
    tick();
}

}  // namespace ui
