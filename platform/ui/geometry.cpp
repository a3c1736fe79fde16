/*
 * Converts child frames from a parent's coordinates, y up or y down, to Qt's top-left rectangles.
 */
#include "platform/ui/geometry.h"

namespace ui {

namespace {
struct Edges {
    double left, top, right, bottom;
};
// Unflipped, a frame at y 10 with height 20 in bounds of height 100 gets top 100 - 30 = 70.
Edges qt_edges(const Rect &f, const Rect &pb, bool flipped) {
    double left = f.x - pb.x;
    double right = left + f.width;
    double top = flipped ? f.y - pb.y : (pb.y + pb.height) - (f.y + f.height);
    return {left, top, right, top + f.height};
}
}  // namespace

QRect frame_to_qt_rect(const Rect &frame, const Rect &parent_bounds, bool parent_flipped) {
    Edges e = qt_edges(frame, parent_bounds, parent_flipped);
    int l = int(std::lround(e.left)), t = int(std::lround(e.top));
    int r = int(std::lround(e.right)), b = int(std::lround(e.bottom));
    // Sizes come from the rounded edges: x 0.4 and width 1.2 give edges 0 and 2, so width 2.
    // Negative sizes become 0.
    return QRect(l, t, r > l ? r - l : 0, b > t ? b - t : 0);
}

QRectF frame_to_qt_rectf(const Rect &frame, const Rect &parent_bounds, bool parent_flipped) {
    Edges e = qt_edges(frame, parent_bounds, parent_flipped);
    return QRectF(e.left, e.top, e.right - e.left, e.bottom - e.top);
}

}  // namespace ui
