// Zoom, pan and the crop handles of the preview renderer.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/settings/crop_item.h"
#include "platform/core/log.h"
#include "ui/preview/gpu_pvw_task_renderer.h"

namespace {

// Shared "no handle" and "no zone" result; being above 8, it also fails the range test in
// act_mouse_press.
constexpr uint32_t kNone = 0xFFFFFFFF;
// Indexed by context menu item. Entry 0 is a filler, because item 0 means fit and has no fixed
// factor.
const double kZoomSteps[7] = {0, 0.125, 0.25, 0.5, 1, 2, 4};

double clamp_zoom(double f) { return std::clamp(f, kGpuPvwZoomMin, kGpuPvwZoomMax); }

// Multiple of 4: down for a remainder of 1 or 2, up for 3.
int64_t round_4(int64_t v) {
    // 6 becomes 4 and 7 becomes 8. zone_axis passes values of 0 or more, so the remainder is never
    // negative.
    const int64_t r = v % 4;
    return r == 3 ? v + 1 : v - r;
}

// One axis of a zone: edges from the near edge and the far margin.
void zone_axis(int64_t near, int64_t far_margin, int64_t size, bool multiple_4, int64_t *lo, int64_t *hi) {
    // An empty axis yields 0 for both edges, which also keeps the clamps below from getting a
    // negative upper bound.
    if (size <= 0) {
        *lo = *hi = 0;
        return;
    }
    // Both edges are inclusive pixel positions: size 1920 with a far margin of 100 gives b = 1819.
    const int64_t last = size - 1;
    int64_t b = std::min(std::max(last - far_margin, int64_t(0)), last);
    int64_t a = std::clamp(near, int64_t(0), last);
    // A handle dragged past the opposite edge leaves the edges crossed; swapping them flips the
    // zone.
    if (b < a) std::swap(a, b);
    // b is inclusive, so the boundary after it, b + 1, is what gets rounded. With size 1080, b =
    // 1078 gives 1079, then 1080, and b ends at 1079.
    if (multiple_4) {
        a = std::min(round_4(a), last);
        const int64_t boundary = round_4(b + 1);
        b = std::min(boundary > 0 ? boundary - 1 : 0, last);
    }
    // Spans of four pixels or fewer are rebuilt. An axis under 5 pixels is taken whole; near the
    // far end the last five pixels are used, so 97 to 98 of 100 becomes 95 to 99; elsewhere 10 to
    // 11 becomes 10 to 13.
    if (b - a <= 3) {
        if (size < 5) {
            a = 0;
            b = last;
        } else if (a >= size - 5) {
            a = size - 5;
            b = last;
        } else {
            b = a + 3;
        }
    }
    *lo = a;
    *hi = b;
}

// Codes 3 to 10 run row by row from the top-left handle to the bottom-right one. A corner passes
// two of these four tests, as 3 is both left and top, so it moves two edges.
bool is_left_handle(uint32_t a) { return a == 3 || a == 6 || a == 8; }
bool is_right_handle(uint32_t a) { return a == 5 || a == 7 || a == 10; }
bool is_top_handle(uint32_t a) { return a == 3 || a == 4 || a == 5; }
bool is_bottom_handle(uint32_t a) { return a == 8 || a == 9 || a == 10; }

// Keeps the candidate correction c when it is within m and strictly nearer than the best.
void consider(double c, double m, bool *have, double *best) {
    // A margin of 0 rejects every candidate, which turns snapping off. On a tie the earlier
    // candidate stays, so frame edges, offered first, win over other zones.
    if (std::fabs(c) >= m) return;
    if (!*have || std::fabs(c) < std::fabs(*best)) {
        *best = c;
        *have = true;
    }
}

}  // namespace

// Normalises a zone given as four margins: each axis is converted to inclusive edges, clamped,
// ordered and given its minimum size, then turned back into margins. Inputs may be negative or
// cross each other. Only the four margins of the result are filled; the remaining fields are zero.
HAPStandalone_CropParamsItem gpu_pvw_zone_values(int64_t left, int64_t top, int64_t right_margin, int64_t bottom_margin,
                                                 int64_t w, int64_t h, bool multiple_4) {
    int64_t l, r, t, b;
    zone_axis(left, right_margin, w, multiple_4, &l, &r);
    zone_axis(top, bottom_margin, h, multiple_4, &t, &b);
    HAPStandalone_CropParamsItem v{};
    v.crop_l = uint32_t(l);
    v.crop_t = uint32_t(t);
    // With w = 1920 and r = 1819 the margin is 100. The lower bound of 0 matters for an empty
    // axis, where -1 would wrap to a huge unsigned value.
    v.crop_r = uint32_t(std::max<int64_t>(w - 1 - r, 0));
    v.crop_b = uint32_t(std::max<int64_t>(h - 1 - b, 0));
    return v;
}

// View units per source pixel. In fit mode the tighter side decides: an 800x600 view of a
// 1920x1080 video gives min(0.417, 0.556) = 0.417. An empty video returns 1 to avoid dividing by
// zero.
double GpuPvwTaskRenderer::current_scale() const {
    const HapStandGpuPvwContent &c = content;
    if (!c.is_zoom_fit) return c.zoom_factor;
    if (c.video_size.w <= 0 || c.video_size.h <= 0) return 1.0;
    return std::min(c.rect_view_size.w / c.video_size.w, c.rect_view_size.h / c.video_size.h);
}

GpuPoint2D GpuPvwTaskRenderer::source_pixel_at(GpuPoint2D p) {
    HapStandGpuPvwContent &c = content;
    // The quad and the fit scale both depend on the view size, so it is refreshed from the layer
    // first.
    if (layer) c.rect_view_size = GpuSize{layer->bounds_width(), layer->bounds_height()};
    const GpuQuadCoord2DFloat q = gpu_pvw_content_get_video_quad(&c);
    const float vw = float(c.rect_view_size.w), vh = float(c.rect_view_size.h);
    const float s = float(current_scale());
    // Written as a negated comparison so that a NaN scale is refused as well.
    if (vw <= 0 || vh <= 0 || !(s > 0)) return GpuPoint2D{0, 0};
    // The quad's left edge goes from -1..1 to a fraction of the view. With a view 800 wide, left =
    // -0.5 and scale 0.5, x = 300 gives (0.375 - 0.25) * 800 / 0.5 = 200. The result is not
    // clamped, so points outside the picture give coordinates outside the frame.
    const float x = (float(p.x) / vw - (q.left + 1.0f) / 2.0f) * vw / s;
    // The quad's y axis points up while view and source y run down, hence 1 - top.
    const float y = (float(p.y) / vh - (1.0f - q.top) / 2.0f) * vh / s;
    return GpuPoint2D{x, y};
}

void GpuPvwTaskRenderer::set_zoom_fit() {
    // While fit is on, current_scale ignores zoom_factor and the pan handlers leave offset_pan
    // alone.
    content.is_zoom_fit = true;
    content.offset_pan = GpuPoint2D{0, 0};
    content.zoom_factor = 1.0;
    refresh_vertex_and_draw();
}

void GpuPvwTaskRenderer::center_video() {
    content.offset_pan = GpuPoint2D{0, 0};
    refresh_vertex_and_draw();
}

void GpuPvwTaskRenderer::set_zoom_from_context_menu(int64_t index) {
    if (index == 0) {
        set_zoom_fit();
        return;
    }
    // An index outside 0 to 6 is logged and shown at factor 1, and fit mode is still left.
    double f = 1.0;
    if (index >= 1 && index <= 6)
        f = kZoomSteps[index];
    else
        zlog("Unknown combo val : %ld", long(index));
    content.zoom_factor = f;
    content.is_zoom_fit = false;
    refresh_vertex_and_draw();
}

int64_t GpuPvwTaskRenderer::get_current_zoom_index_menu() const {
    if (content.is_zoom_fit) return 0;
    // Exact comparison works because menu choices store these same table values. A factor in
    // between, such as 0.3 after scrolling, gives -1.
    for (int64_t i = 1; i <= 6; ++i)
        if (content.zoom_factor == kZoomSteps[i]) return i;
    return -1;
}

// Changes the zoom while keeping the source pixel under p in place. That pixel must be read before
// the factor changes, because source_pixel_at uses the current scale and pan.
void GpuPvwTaskRenderer::zoom_about_point(GpuPoint2D p, double new_factor) {
    HapStandGpuPvwContent &c = content;
    GpuPoint2D px = source_pixel_at(p);
    // For a point beside the picture, the nearest picture edge is held in place instead.
    px.x = std::clamp(px.x, 0.0, c.video_size.w);
    px.y = std::clamp(px.y, 0.0, c.video_size.h);
    c.zoom_factor = clamp_zoom(new_factor);
    c.is_zoom_fit = false;
    // The quad is computed with no pan, so left and top below are the origin from which the new
    // pan is measured.
    c.offset_pan = GpuPoint2D{0, 0};
    const GpuQuadCoord2DFloat q = gpu_pvw_content_get_video_quad(&c);
    const double vw = c.rect_view_size.w, vh = c.rect_view_size.h;
    const double left = (double(q.left) + 1.0) / 2.0 * vw;
    const double top = (1.0 - double(q.top)) / 2.0 * vh;
    // With p.x = 400, left = 100, factor 2 and source x = 120, the pan is 400 - 100 - 240 = 60.
    // The y line has opposite signs because a positive offset_pan.y moves the picture up.
    c.offset_pan.x = p.x - left - c.zoom_factor * px.x;
    c.offset_pan.y = c.zoom_factor * px.y + top - p.y;
    refresh_vertex_and_draw();
}

void GpuPvwTaskRenderer::set_zoom_plus() {
    set_zoom_plus_at_point(GpuPoint2D{content.rect_view_size.w / 2, content.rect_view_size.h / 2});
}
void GpuPvwTaskRenderer::set_zoom_moins() {
    set_zoom_moins_at_point(GpuPoint2D{content.rect_view_size.w / 2, content.rect_view_size.h / 2});
}
// Doubling starts from the scale on screen, so a fit view at 0.4 goes to 0.8, subject to the zoom
// limits.
void GpuPvwTaskRenderer::set_zoom_plus_at_point(GpuPoint2D p) { zoom_about_point(p, current_scale() * 2); }
void GpuPvwTaskRenderer::set_zoom_moins_at_point(GpuPoint2D p) { zoom_about_point(p, current_scale() * 0.5); }

void GpuPvwTaskRenderer::set_zoom_mouse_scroll_to_view_point(double step, GpuPoint2D p) {
    const double s = current_scale(), f = s + step;
    // A step that would bring the scale to 0 or below keeps the present scale; the call still
    // leaves fit mode.
    zoom_about_point(p, f > 0 ? f : s);
}

void GpuPvwTaskRenderer::set_zoom_mouse_scroll_center(double step) {
    set_zoom_mouse_scroll_to_view_point(step, GpuPoint2D{content.rect_view_size.w / 2, content.rect_view_size.h / 2});
}

uint32_t GpuPvwTaskRenderer::get_gizmo_type_from_mouse_view_pix_coord(GpuPoint2D p) {
    HapStandGpuPvwContent &c = content;
    // An active index at or past the count means that no zone is selected; this also covers an
    // empty array.
    if (c.index_activ_crop >= c.arr_crop_infos_count) return kNone;
    if (c.arr_crop_infos[c.index_activ_crop].is_editable != 1) return kNone;
    const double vw = c.rect_view_size.w, vh = c.rect_view_size.h;
    if (!(p.x >= 0 && p.x < vw && p.y >= 0 && p.y < vh)) return kNone;
    // Converts to the quads' device coordinates with y flipped: (200, 150) in an 800x600 view
    // becomes (-0.5, 0.5).
    const float nx = float(p.x * 2 / vw - 1), ny = float(1 - p.y * 2 / vh);
    // Handles are numbered row by row with 4 in the centre. Corners are tried first, then sides,
    // then the centre, so where quads overlap the corner wins and the move handle comes last.
    static const uint32_t order[9] = {0, 2, 6, 8, 1, 3, 5, 7, 4};
    for (uint32_t k : order) {
        const GpuQuadCoord2DFloat &g = c.arr_gizmo_quad_gpu_space[k];
        if (nx >= std::min(g.left, g.right) && nx <= std::max(g.left, g.right) && ny >= std::min(g.top, g.bottom) &&
            ny <= std::max(g.top, g.bottom))
            return k;
    }
    return kNone;
}

uint32_t GpuPvwTaskRenderer::get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content(GpuPoint2D p) {
    const HapStandGpuPvwContent &c = content;
    const GpuPoint2D px = source_pixel_at(p);
    uint32_t found = kNone;
    // The loop runs to the end, so where zones overlap the last one in the array is returned. The
    // active zone is skipped, since it is already selected.
    for (uint32_t i = 0; i < c.arr_crop_infos_count; ++i) {
        const HapStandCropInfos &z = c.arr_crop_infos[i];
        if (i == c.index_activ_crop || z.is_active == 1) continue;
        const double l = z.crop_values.crop_l, t = z.crop_values.crop_t;
        if (px.x >= l && px.x < l + z.crop_values.dst_width && px.y >= t && px.y < t + z.crop_values.dst_height)
            found = i;
    }
    return found;
}

void GpuPvwTaskRenderer::act_mouse_press(GpuPoint2D p) {
    HapStandGpuPvwContent &c = content;
    c.prev_mouse_point_pix_space = source_pixel_at(p);
    c.prev_mouse_point_view_pix_space = p;
    c.start_action_mouse_view_pix_space = p;
    // Space takes precedence over the handles: the press starts a pan and records no crop state.
    if (c.is_space_key_press) {
        c.start_action_offset_pan = c.offset_pan;
        c.current_action = HapStandGpuPvwAction_Pan;
        return;
    }
    // Maps the handle number to its action: centre 4 becomes 2, the move, and the others become 3
    // to 10 in order. kNone fails the test below and gives no action.
    static const uint32_t actions[9] = {3, 4, 5, 6, 2, 7, 8, 9, 10};
    const uint32_t g = get_gizmo_type_from_mouse_view_pix_coord(p);
    c.current_action = g < 9 ? actions[g] : HapStandGpuPvwAction_None;
    if (c.index_activ_crop < c.arr_crop_infos_count && c.arr_crop_infos[c.index_activ_crop].is_editable == 1) {
        const HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
        c.start_action_crop_ratio = z.crop_ratio;
        // apply_zone_edit computes from this snapshot, so a drag's result depends on the current
        // point and rounding does not build up between events.
        c.crop_values_start_action = z.crop_values;
        c.start_action_mouse_pix_space = c.prev_mouse_point_pix_space;
    }
}

void GpuPvwTaskRenderer::snap_move_offset(double *dx, double *dy) {
    const HapStandGpuPvwContent &c = content;
    if (c.index_activ_crop >= c.arr_crop_infos_count || c.arr_crop_infos[c.index_activ_crop].is_editable != 1) {
        zlog("DEV ?? : No active crop snapping move");
        return;
    }
    const HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
    const double W = z.video_size.w, H = z.video_size.h;
    // Ten view units expressed in source pixels, without regard to zoom: a 1920 wide video in a
    // 960 wide view gives 20. Both axes use this margin, and an empty view gives 0.
    const double m = c.rect_view_size.w > 0 ? c.video_size.w / c.rect_view_size.w * 10 : 0;
    const HAPStandalone_CropParamsItem &s = c.crop_values_start_action;
    // Edges after the proposed move, the right one as the boundary past the last pixel: W = 1920
    // with crop_r = 100 gives 1820 plus dx.
    const double ml = double(s.crop_l) + *dx, mr = W - double(s.crop_r) + *dx;
    const double mt = double(s.crop_t) + *dy, mb = H - double(s.crop_b) + *dy;
    bool hx = false, hy = false;
    double bx = 0, by = 0;
    // With ml = 12 and a margin of 20, the correction is -12 and the left edge lands on 0.
    consider(0 - ml, m, &hx, &bx);
    consider(W - mr, m, &hx, &bx);
    consider(0 - mt, m, &hy, &by);
    consider(H - mb, m, &hy, &by);
    for (uint32_t i = 0; i < c.arr_crop_infos_count; ++i) {
        if (i == c.index_activ_crop) continue;
        const HAPStandalone_CropParamsItem &o = c.arr_crop_infos[i].crop_values;
        const double ol = std::min(double(o.crop_l), W - 1);
        // The other zone's right boundary in the same form: crop_r = 100 gives pixel 1819, plus 1
        // makes 1820.
        const double orb = std::min(W - 1, std::max(W - 1 - double(o.crop_r), 0.0)) + 1;
        // Each moving edge is compared with both edges of the other zone, so zones can line up on
        // the same side or sit against each other.
        consider(ol - ml, m, &hx, &bx);
        consider(orb - ml, m, &hx, &bx);
        consider(ol - mr, m, &hx, &bx);
        consider(orb - mr, m, &hx, &bx);
        const double ot = std::min(double(o.crop_t), H - 1);
        const double obb = std::min(H - 1, std::max(H - 1 - double(o.crop_b), 0.0)) + 1;
        consider(ot - mt, m, &hy, &by);
        consider(obb - mt, m, &hy, &by);
        consider(ot - mb, m, &hy, &by);
        consider(obb - mb, m, &hy, &by);
    }
    // One correction per axis shifts the whole zone, which keeps its size.
    if (hx) *dx += bx;
    if (hy) *dy += by;
}

// Snaps the dragged point instead of a whole zone. Both coordinates may change even for a side
// handle, but apply_zone_edit then reads just the one that handle moves.
void GpuPvwTaskRenderer::snap_resize_point(double *x, double *y) {
    const HapStandGpuPvwContent &c = content;
    if (c.index_activ_crop >= c.arr_crop_infos_count) return;
    const HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
    const double W = z.video_size.w, H = z.video_size.h;
    const double m = c.rect_view_size.w > 0 ? c.video_size.w / c.rect_view_size.w * 10 : 0;
    bool hx = false, hy = false;
    double bx = 0, by = 0;
    consider(0 - *x, m, &hx, &bx);
    consider(W - *x, m, &hx, &bx);
    consider(0 - *y, m, &hy, &by);
    consider(H - *y, m, &hy, &by);
    for (uint32_t i = 0; i < c.arr_crop_infos_count; ++i) {
        if (i == c.index_activ_crop) continue;
        const HAPStandalone_CropParamsItem &o = c.arr_crop_infos[i].crop_values;
        consider(std::min(double(o.crop_l), W - 1) - *x, m, &hx, &bx);
        consider(std::min(W - 1, std::max(W - 1 - double(o.crop_r), 0.0)) + 1 - *x, m, &hx, &bx);
        consider(std::min(double(o.crop_t), H - 1) - *y, m, &hy, &by);
        consider(std::min(H - 1, std::max(H - 1 - double(o.crop_b), 0.0)) + 1 - *y, m, &hy, &by);
    }
    if (hx) *x += bx;
    if (hy) *y += by;
}

// Rebuilds the active zone's margins from the press snapshot. For a move, x and y are an offset;
// otherwise they are the dragged point in source pixels. The active index must be valid, which the
// drag handler checks first.
void GpuPvwTaskRenderer::apply_zone_edit(double x, double y, bool move) {
    HapStandGpuPvwContent &c = content;
    HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
    const int64_t W = z.video_size.w, H = z.video_size.h;
    const HAPStandalone_CropParamsItem &s = c.crop_values_start_action;
    // Signed copies let the margins go below 0 until they are corrected.
    const int64_t l = s.crop_l, t = s.crop_t, r = s.crop_r, b = s.crop_b;
    const uint32_t a = c.current_action;
    // A missing or zero ratio falls back to a square, which avoids dividing by zero.
    const double q = c.start_action_crop_ratio > 0 ? c.start_action_crop_ratio : 1.0;
    const bool corner = a == 3 || a == 5 || a == 8 || a == 10;
    if (!move && c.is_shift_key_press && corner) {
        x = std::clamp(x, 0.0, double(W));
        y = std::clamp(y, 0.0, double(H));
        const double dW = double(W), dH = double(H);
        // The opposite corner stays fixed. Comparing q with the shape of the space between that
        // corner and the frame corner decides which coordinate leads, so the derived one stays in
        // the frame. With W = 1920, H = 1080, no right or bottom margin and q = 2, 2 >= 1.78, so x
        // = 960 gives y = 1080 - 960 / 2 = 600.
        if (a == 3) {
            if (!c.is_ctrl_cmd_key_press)
                zdebug("HapStandGpuPvwAction_GizmoCrop_ResizeTopLeft SHIFT NO CMD : Ratio source : %f\n", q);
            if (q >= (dW - r) / (dH - b))
                y = dH - (dW - x - r) / q - b;
            else
                x = dW - (dH - y - b) * q - r;
        } else if (a == 5) {
            // Same rule with the bottom-left corner fixed, so the width is x - l.
            if (q >= (dW - l) / (dH - b))
                y = dH - (x - l) / q - b;
            else
                x = l + (dH - y - b) * q;
        } else if (a == 8) {
            // Here the top-right corner is fixed and y is measured down from t.
            if (q >= (dW - r) / (dH - t))
                y = t + (dW - x - r) / q;
            else
                x = dW - (y - t) * q - r;
        } else {
            // Top-left fixed: with l = t = 0 and q = 2, x = 1000 gives y = 500 when x leads.
            if (q >= (dW - l) / (dH - t))
                y = t + (x - l) / q;
            else
                x = l + (y - t) * q;
        }
    }
    // Rounding comes after the ratio step, so the derived coordinate uses the unrounded one.
    const int64_t xi = int64_t(std::round(x)), yi = int64_t(std::round(y));
    int64_t nl = l, nt = t, nr = r, nb = b;
    if (move) {
        if (xi != 0 || yi != 0) {
            // One margin gains what the other loses, which keeps the width.
            nl = l + xi;
            nr = r - xi;
            // At the frame edge the whole slack goes to the other side: l = 50, r = 100 and an
            // offset of -80 give margins 0 and 150, so the zone stops without shrinking.
            if (nl < 0) {
                nr = r + l;
                nl = 0;
            } else if (nr < 0) {
                nl = l + r;
                nr = 0;
            }
            nt = t + yi;
            nb = b - yi;
            if (nt < 0) {
                nb = b + t;
                nt = 0;
            } else if (nb < 0) {
                nt = t + b;
                nb = 0;
            }
        }
    } else {
        // W and H themselves are allowed, because these are boundaries between pixels, not pixel
        // indices.
        const int64_t cx = std::clamp<int64_t>(xi, 0, W), cy = std::clamp<int64_t>(yi, 0, H);
        const bool cmd = c.is_ctrl_cmd_key_press;
        if (is_left_handle(a)) {
            nl = cx;
            // With the modifier held, the opposite margin changes by the same amount, so the zone
            // resizes about its centre: l from 100 to 120 takes r from 50 to 70.
            if (cmd) nr = r + (cx - l);
        }
        if (is_right_handle(a)) {
            // The point is a position from the left, so it becomes a margin by subtracting it from
            // W.
            nr = W - cx;
            if (cmd) nl = l + (nr - r);
        }
        if (is_top_handle(a)) {
            nt = cy;
            if (cmd) nb = b + (cy - t);
        }
        if (is_bottom_handle(a)) {
            nb = H - cy;
            if (cmd) nt = t + (nb - b);
        }
    }
    // Crossed edges, margins below 0, the minimum size and the multiple of 4 are dealt with here,
    // after the edits above.
    const HAPStandalone_CropParamsItem v = gpu_pvw_zone_values(nl, nt, nr, nb, W, H, c.snap_to_multiple_4);
    // Fields are copied one by one because v holds zeros in dst_width, dst_height and
    // transform_mode, which a whole copy would write over the zone's own.
    z.crop_values.crop_l = v.crop_l;
    z.crop_values.crop_t = v.crop_t;
    z.crop_values.crop_r = v.crop_r;
    z.crop_values.crop_b = v.crop_b;
}

void GpuPvwTaskRenderer::act_mouse_dragged_withShiftState_andWidthCmdState(GpuPoint2D p, bool shift, bool cmd) {
    HapStandGpuPvwContent &c = content;
    // Modifiers are taken from every event, so pressing or releasing a key during a drag changes
    // the next result.
    c.is_shift_key_press = shift;
    c.is_ctrl_cmd_key_press = cmd;
    const uint32_t a = c.current_action;
    if (a == HapStandGpuPvwAction_None) return;
    GpuPoint2D px = source_pixel_at(p);
    bool changed = false;
    const bool editable =
        c.index_activ_crop < c.arr_crop_infos_count && c.arr_crop_infos[c.index_activ_crop].is_editable == 1;
    if (a == HapStandGpuPvwAction_Pan) {
        if (!c.is_zoom_fit) {
            // Pan adds the step since the previous event; y is subtracted because offset_pan.y
            // grows upwards.
            c.offset_pan.x += p.x - c.prev_mouse_point_view_pix_space.x;
            c.offset_pan.y -= p.y - c.prev_mouse_point_view_pix_space.y;
        }
    } else if (!editable) {
        zlog("DEV ?? : No active crop sur resize crop");
        c.prev_mouse_point_pix_space = px;
    } else if (a == HapStandGpuPvwAction_GizmoCrop_Move) {
        // The offset is measured from the press point, matching the snapshot that apply_zone_edit
        // starts from.
        double dx = px.x - c.start_action_mouse_pix_space.x, dy = px.y - c.start_action_mouse_pix_space.y;
        if (c.enable_snapping) snap_move_offset(&dx, &dy);
        apply_zone_edit(dx, dy, true);
        c.prev_mouse_point_pix_space = px;
        changed = true;
    } else {
        if (c.enable_snapping) snap_resize_point(&px.x, &px.y);
        apply_zone_edit(px.x, px.y, false);
        c.prev_mouse_point_pix_space = px;
        changed = true;
    }
    c.prev_mouse_point_view_pix_space = p;
    // A crop edit ends by reporting to the delegate and returns before the redraw below, which
    // serves the other actions.
    if (changed) {
        GpuPvwTaskRendererDelegate *d = delegateView.get();
        if (!d) return;
        if (c.index_activ_crop >= c.arr_crop_infos_count) {
            zlog("Invalid active crop on mouse Dragged update");
            return;
        }
        const HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
        CropItemRef item = CropItem::init();
        item->mode = 2;
        item->crop_left = z.crop_values.crop_l;
        // Despite their names, the right and bottom fields receive margins here, not a width and
        // height.
        item->crop_right_width = z.crop_values.crop_r;
        item->crop_top = z.crop_values.crop_t;
        item->crop_bottom_height = z.crop_values.crop_b;
        if (item->is_valid())
            d->GpuPvwTaskRendererDelegate_UpdateSelectedCrop(*item);
        else
            zlog("DEV ?? : Invalid crop updated : %s", item->description().c_str());
        return;
    }
    refresh_vertex_and_draw();
}

// With no action set, later drag events return early until the next press.
void GpuPvwTaskRenderer::act_mouse_release(GpuPoint2D) { content.current_action = HapStandGpuPvwAction_None; }

// Starts a pan directly, whatever handle lies under the pointer and whether or not space is held.
void GpuPvwTaskRenderer::set_middle_mouse_press_at_point(GpuPoint2D p) {
    content.prev_mouse_point_view_pix_space = p;
    content.start_action_mouse_view_pix_space = p;
    content.start_action_offset_pan = content.offset_pan;
    content.current_action = HapStandGpuPvwAction_Pan;
}

void GpuPvwTaskRenderer::set_middle_mouse_dragged_at_point(GpuPoint2D p) {
    HapStandGpuPvwContent &c = content;
    if (c.current_action == HapStandGpuPvwAction_Pan && !c.is_zoom_fit) {
        c.offset_pan.x += p.x - c.prev_mouse_point_view_pix_space.x;
        c.offset_pan.y -= p.y - c.prev_mouse_point_view_pix_space.y;
    }
    // Updated even when fit mode blocks the pan, so the next step is measured from the latest
    // point.
    c.prev_mouse_point_view_pix_space = p;
    refresh_vertex_and_draw();
}

void GpuPvwTaskRenderer::set_middle_mouse_release() { content.current_action = HapStandGpuPvwAction_None; }

void GpuPvwTaskRenderer::pan_video_with_trackpad(GpuPoint2D delta) {
    HapStandGpuPvwContent &c = content;
    c.current_action = HapStandGpuPvwAction_Pan;
    if (!c.is_zoom_fit) {
        // The delta is already a step, so no previous point is needed; y is inverted as in the
        // mouse pans.
        c.offset_pan.x += delta.x;
        c.offset_pan.y -= delta.y;
    }
    refresh_vertex_and_draw();
}

bool GpuPvwTaskRenderer::set_space_press_state(bool pressed) {
    // The result tells the caller whether the state changed, so a repeated key-down returns false.
    const bool changed = content.is_space_key_press != pressed;
    content.is_space_key_press = pressed;
    return changed;
}
