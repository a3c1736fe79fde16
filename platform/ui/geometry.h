#pragma once
// Points, sizes, rectangles and 2-D transforms in points (1 point = 1 logical pixel),
// as doubles. A rectangle's meaning of y depends on the coordinate system it lives in:
// y up from the bottom edge, or y down from the top edge in a flipped view.
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <cmath>

namespace ui {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size &) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double min_x() const { return x; }
    double min_y() const { return y; }
    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    double mid_x() const { return x + width / 2; }
    double mid_y() const { return y + height / 2; }
    bool is_empty() const { return !(width > 0) || !(height > 0); }
    // Half-open, as NSPointInRect for an unflipped rectangle: min edges inside, max edges out.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Rect offset_by(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    Rect inset_by(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    bool operator==(const Rect &) const = default;
};

// Rounds to the nearest whole point, halves away from zero.
inline double round_point(double v) { return std::round(v); }

// The one conversion of a frame into Qt's integer rectangle of the child widget: `frame`
// is in the coordinates of a parent whose bounds are `parent_bounds` (origin: the scroll
// offset of a clip view, else 0) and which is flipped or not. Each edge is rounded on
// its own, so neighbouring frames share their edges without gaps or overlaps.
QRect frame_to_qt_rect(const Rect &frame, const Rect &parent_bounds, bool parent_flipped);
// The same conversion without rounding (for painting inside a view).
QRectF frame_to_qt_rectf(const Rect &frame, const Rect &parent_bounds, bool parent_flipped);

// An affine transform of the plane: x' = a x + c y + tx, y' = b x + d y + ty, in the
// coordinates of the layer it applies to (the layer's own y direction).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Scale by s about (cx, cy).
    static Transform scale_about(double cx, double cy, double sx, double sy) {
        return {sx, 0, 0, sy, cx - sx * cx, cy - sy * cy};
    }
    bool is_identity() const { return *this == Transform{}; }
    // This transform applied first, then `next`.
    Transform then(const Transform &next) const {
        return {a * next.a + b * next.c,       a * next.b + b * next.d,       c * next.a + d * next.c,
                c * next.b + d * next.d,       tx * next.a + ty * next.c + next.tx, tx * next.b + ty * next.d + next.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const Transform &) const = default;
};

}  // namespace ui
