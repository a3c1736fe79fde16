#pragma once
// Layers: a model of what a view shows (background, picture, text, opacity, transform,
// sublayers, mask), painted by the view that owns the layer tree.
//
// Model values change at once and are what tests read. A change of an animatable
// property of a sublayer (never of a view's root layer) adds an implicit animation of
// 0.25 s from the value on screen, unless the current transaction disables actions.
// Animations are timed by the main-queue clock; they only change what is painted.
//
// Geometry follows Core Animation: a layer has bounds (its own coordinates) and a
// position in its superlayer where its anchor point lies; the frame is derived. The
// y direction of every layer of a tree is that of the owning view (down when the view
// is flipped). A view's root layer has the anchor point (0, 0).
#include <QFont>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

class QPainter;

namespace ui {

class View;
class Layer;

using AnimationValue = std::variant<double, Point, Rect, Color, Transform, QImage>;

enum class FillMode { Removed, Forwards };

// An explicit or implicit animation of one property ("position", "bounds", "opacity",
// "transform", "backgroundColor", "contents").
struct Animation {
    std::string key_path;
    std::vector<AnimationValue> values;  // from, to (basic) or key frames
    std::vector<double> key_times;       // empty: evenly spaced
    double duration = 0.25;
    double begin_time = -1;  // main-queue clock; set when added if negative
    bool removed_on_completion = true;
    FillMode fill_mode = FillMode::Removed;
    std::function<void(bool finished)> completion;
    bool ended = false;  // set by the animator when its time has passed

    static Animation basic(std::string key_path, AnimationValue from, AnimationValue to, double duration);
    static Animation keyframes(std::string key_path, std::vector<AnimationValue> values, std::vector<double> key_times,
                               double duration);
    // The value at `t` seconds after the start; nullopt before the start or when values are missing.
    std::optional<AnimationValue> value_at(double t) const;
};

enum class ContentsGravity { Resize, ResizeAspect, ResizeAspectFill, Center };
enum class TextAlignment { Left, Center, Right, Natural, Justified };

class Layer {
public:
    Layer();
    ~Layer();
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;

    // Tree
    Layer *superlayer() const { return superlayer_; }
    const std::vector<std::unique_ptr<Layer>> &sublayers() const { return sublayers_; }
    Layer *add_sublayer(std::unique_ptr<Layer> layer);
    std::unique_ptr<Layer> remove_from_superlayer();
    // The view painting this layer tree (set on root layers; found through the superlayers).
    View *owner_view() const;

    // Geometry
    Rect frame() const;
    void set_frame(const Rect &frame);
    Rect bounds() const { return bounds_; }
    void set_bounds(const Rect &bounds);
    Point position() const { return position_; }
    void set_position(Point p);
    Point anchor_point() const { return anchor_point_; }
    void set_anchor_point(Point p) { anchor_point_ = p; changed(); }
    Transform transform() const { return transform_; }
    void set_transform(const Transform &t);
    bool masks_to_bounds() const { return masks_to_bounds_; }
    void set_masks_to_bounds(bool on) { masks_to_bounds_ = on; changed(); }

    // Look
    std::optional<Color> background_color() const { return background_color_; }
    void set_background_color(std::optional<Color> c);
    double opacity() const { return opacity_; }
    void set_opacity(double o);
    bool is_hidden() const { return hidden_; }
    void set_hidden(bool h) { hidden_ = h; changed(); }
    double corner_radius() const { return corner_radius_; }
    void set_corner_radius(double r) { corner_radius_ = r; changed(); }
    std::optional<Color> border_color() const { return border_color_; }
    double border_width() const { return border_width_; }
    void set_border(std::optional<Color> color, double width) { border_color_ = color, border_width_ = width, changed(); }

    // Picture contents, stretched by default. `contents_name` is the resource name it
    // came from, when set through set_contents_named (for tests and logs).
    const QImage &contents() const { return contents_; }
    const std::string &contents_name() const { return contents_name_; }
    void set_contents(const QImage &image, const std::string &name = "");
    ContentsGravity contents_gravity() const { return contents_gravity_; }
    void set_contents_gravity(ContentsGravity g) { contents_gravity_ = g; changed(); }
    double contents_scale() const { return contents_scale_; }
    void set_contents_scale(double s) { contents_scale_ = s; }

    // Text (a text layer when `string` is set): drawn from the top of the bounds.
    const std::optional<std::string> &string() const { return string_; }
    void set_string(std::optional<std::string> s) { string_ = std::move(s); changed(); }
    const QFont &font() const { return font_; }
    void set_font(const QFont &f) { font_ = f; changed(); }
    Color foreground_color() const { return foreground_color_; }
    void set_foreground_color(Color c) { foreground_color_ = c; changed(); }
    TextAlignment alignment_mode() const { return alignment_; }
    void set_alignment_mode(TextAlignment a) { alignment_ = a; changed(); }
    bool is_wrapped() const { return wrapped_; }
    void set_wrapped(bool w) { wrapped_ = w; changed(); }

    // A mask whose contents' alpha shapes this layer (DestinationIn).
    Layer *mask() const { return mask_.get(); }
    void set_mask(std::unique_ptr<Layer> mask);

    // Animations
    void add_animation(Animation anim, const std::string &key);
    void remove_animation(const std::string &key);
    void remove_all_animations();
    const Animation *animation_for_key(const std::string &key) const;
    std::vector<std::string> animation_keys() const;

    // Values on screen at the current main-queue time (the model when nothing animates).
    Rect presentation_bounds() const;
    Point presentation_position() const;
    double presentation_opacity() const;
    Transform presentation_transform() const;
    std::optional<Color> presentation_background_color() const;

    // True for a view's root layer: its changes never animate implicitly.
    bool is_root_of_view() const { return root_view_ != nullptr; }
    void set_root_of_view(View *v) { root_view_ = v; }

    void set_needs_display();
    // Paints this layer and its sublayers; the painter's origin is the top-left of the
    // superlayer's bounds in Qt coordinates, with `super_height` its height.
    // `between`, for a view's root layer: the view's own drawing, painted over the
    // background and under the contents and sublayers.
    void paint(QPainter &p, double super_height, const Rect &super_bounds, bool flipped, double opacity,
               const std::function<void(QPainter &)> &between = {}) const;

private:
    friend class Animator;
    void changed() { set_needs_display(); }
    // Adds the implicit animation of `key` unless actions are off.
    void implicit(const std::string &key, AnimationValue from, AnimationValue to);
    std::optional<AnimationValue> presented(const std::string &key) const;
    void paint_self(QPainter &p, const QRectF &r, const Rect &bounds, bool flipped,
                    const std::function<void(QPainter &)> &between) const;

    Layer *superlayer_ = nullptr;
    View *root_view_ = nullptr;
    std::vector<std::unique_ptr<Layer>> sublayers_;
    Rect bounds_;
    Point position_;
    Point anchor_point_{0.5, 0.5};
    Transform transform_;
    bool masks_to_bounds_ = false;
    std::optional<Color> background_color_;
    double opacity_ = 1;
    bool hidden_ = false;
    double corner_radius_ = 0;
    std::optional<Color> border_color_;
    double border_width_ = 0;
    QImage contents_;
    std::string contents_name_;
    ContentsGravity contents_gravity_ = ContentsGravity::Resize;
    double contents_scale_ = 1;
    std::optional<std::string> string_;
    QFont font_;
    Color foreground_color_ = Color::white();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool wrapped_ = false;
    mutable bool presented_once_ = false;  // painted at least once: changes may animate
    std::unique_ptr<Layer> mask_;
    std::vector<std::pair<std::string, Animation>> animations_;  // in the order added
};

// Transactions group changes: nested begin/commit pairs; the innermost settings win.
// Outside any explicit transaction actions are on, with 0.25 s.
class Transaction {
public:
    static void begin();
    static void commit();
    static void set_disable_actions(bool off);
    static bool disable_actions();
    static void set_animation_duration(double seconds);
    static double animation_duration();
    // Runs once every animation added inside this transaction has ended (on the next
    // pass of the main queue when none was added).
    static void set_completion_block(std::function<void()> fn);
};

// begin() now, commit() at the end of the scope.
class TransactionScope {
public:
    explicit TransactionScope(bool disable_actions = false) {
        Transaction::begin();
        if (disable_actions) Transaction::set_disable_actions(true);
    }
    ~TransactionScope() { Transaction::commit(); }
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;
};

// Drives running animations on the main-queue clock: repaints their views about 60
// times a second, removes finished ones and runs their completions.
class Animator {
public:
    static Animator &shared();
    void layer_added_animation(Layer *layer);
    void layer_destroyed(Layer *layer);
    // Ends every running animation now (as if its time had passed).
    void finish_all();
    bool has_running_animations() const;
    // One step: repaints and ends what is due; called by the frame timer.
    void tick();

private:
    void schedule();
    std::vector<Layer *> layers_;
    uint64_t timer_ = 0;
};

}  // namespace ui
