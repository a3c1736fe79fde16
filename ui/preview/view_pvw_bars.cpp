#include "ui/preview/view_pvw_bars.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/core/log.h"

namespace {

const ui::Color kBackground = ui::Color::rgb255(6, 11, 14);
const ui::Color kTrack = ui::Color::rgb255(23, 29, 35);
const ui::Color kProgress = ui::Color::rgb255(45, 78, 84);
const ui::Color kRange = ui::Color::rgb255(137, 94, 29);
const ui::Color kPassed = ui::Color::rgb255(218, 150, 52);

}  // namespace

uint32_t pvw_bar_frame_at(double x, double w, uint32_t d) {
    const float u = float(w - 24);
    if (d == 0 || !(u > 0)) return 0;
    const float p = (float(x) - 12.0f) / u;
    if (p <= 0) return 0;
    const float f = std::round(p * float(d - 1));
    return f >= float(d - 1) ? d - 1 : uint32_t(f);
}

// --- Navigation bar -------------------------------------------------------------------

std::unique_ptr<ViewPvwTaskNavigationBar> ViewPvwTaskNavigationBar::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewPvwTaskNavigationBar> v(new ViewPvwTaskNavigationBar(frame));
    v->set_wants_layer(true);
    v->layer()->set_masks_to_bounds(true);
    return v;
}

void ViewPvwTaskNavigationBar::set_duration_f(uint32_t d) {
    if (d == duration_f) return;
    duration_f = d;
    if (d > 0 && current_f >= d) set_progress_with_frame(d - 1);
    if (d == 0) current_f = 0;
    set_needs_display();
}

void ViewPvwTaskNavigationBar::set_progress_with_frame(uint32_t f) {
    if (duration_f > 0) {
        current_f = std::min(f, duration_f - 1);
        set_needs_display();
    } else {
        current_f = 0;
        zlog("Duration 0 progress");
    }
}

void ViewPvwTaskNavigationBar::set_in_point_and_out_point(int32_t in, int32_t out) {
    in_point = in;
    out_point = out;
    set_needs_display();
}

std::vector<ViewPvwTaskNavigationBar::Fill> ViewPvwTaskNavigationBar::fills() const {
    const double W = bounds().width, U = W - 24;
    std::vector<Fill> out;
    out.push_back({bounds(), kBackground});
    out.push_back({{12, 5, U, 8}, kTrack});
    const uint32_t D = duration_f;
    if (D > 0 && current_f > 0) out.push_back({{12, 5, double(current_f) / D * U, 8}, kProgress});
    if (have_in_or_out_point() && D > 0) {
        const float fd = float(D);
        const double s = in_point >= 0 ? in_point : 0;
        const double e = out_point >= 0 ? double(out_point) + 1 : double(D);
        const double a = float(s) / fd, b = float(e) / fd, c = float(current_f) / fd;
        const Fill range{{12 + a * U, 5, (b - a) * U, 8}, kRange};
        const Fill passed{{12 + a * U, 5, (std::min(b, c) - a) * U, 8}, kPassed};
        if (current_f < s) {
            out.push_back(range);
        } else if (current_f <= e) {
            out.push_back(range);
            out.push_back(passed);
        } else {
            out.push_back(passed);
        }
    }
    return out;
}

void ViewPvwTaskNavigationBar::draw_rect(QPainter &p, const ui::Rect &) {
    for (const Fill &f : fills()) p.fillRect(qt_rect(f.rect), f.color.to_qcolor());
}

void ViewPvwTaskNavigationBar::perform_act(const ui::Event &e) {
    if (duration_f == 0) return;
    const ui::Point at = convert_point_from_view(e.location_in_window, nullptr);
    const uint32_t f = pvw_bar_frame_at(at.x, bounds().width, duration_f);
    if (f == current_f) return;
    if (auto *d = delegateView.get()) d->ViewPvwTaskNavigationBar_ClicAtFrame(f);
}

// --- In/out bar ------------------------------------------------------------------------

std::unique_ptr<ViewPvwInOutPoint> ViewPvwInOutPoint::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewPvwInOutPoint> v(new ViewPvwInOutPoint(frame));
    const double h = frame.height;
    v->ui_in_point =
        v->add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 0, h, h}, "SET_IN_COLOR.png"));
    v->ui_out_point =
        v->add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 0, h, h}, "SET_OUT_COLOR.png"));
    v->refresh_content();
    return v;
}

void ViewPvwInOutPoint::set_duration_f(uint32_t d) {
    duration_f = d;
    resize_view();
}

void ViewPvwInOutPoint::set_in_point_and_out_point(int32_t in, int32_t out) {
    in_point = in;
    out_point = out;
    refresh_content();
    resize_view();
}

void ViewPvwInOutPoint::refresh_content() {
    const bool hide = duration_f == 0 || (in_point < 0 && out_point < 0);
    ui_in_point->set_hidden(hide);
    ui_out_point->set_hidden(hide);
}

void ViewPvwInOutPoint::resize_view() {
    if (!ui_in_point) return;
    refresh_content();
    const uint32_t D = duration_f;
    if (D == 0) return;
    const double U = bounds().width - 24, h = bounds().height;
    const double s = in_point >= 0 ? in_point : 0;
    const double e = out_point >= 0 ? double(out_point) : double(D) - 1;
    ui_in_point->set_frame({s / D * U - h + 12, 0, h, h});
    ui_out_point->set_frame({(e + 1) / D * U + 12, 0, h, h});
}

void ViewPvwInOutPoint::mouse_down(const ui::Event &e) {
    mouse_drag_mode = 0;
    if (duration_f == 0) return;
    const ui::Point at = convert_point_from_view(e.location_in_window, nullptr);
    auto inside = [at](const ui::Rect &r) {
        return at.x >= r.x && at.x < r.x + r.width && at.y >= r.y && at.y < r.y + r.height;
    };
    if (inside(ui_in_point->frame()))
        mouse_drag_mode = 1;
    else if (inside(ui_out_point->frame()))
        mouse_drag_mode = 2;
}

void ViewPvwInOutPoint::mouse_dragged(const ui::Event &e) {
    if (mouse_drag_mode == 0) return;
    const ui::Point at = convert_point_from_view(e.location_in_window, nullptr);
    const int32_t f = int32_t(std::min<uint32_t>(pvw_bar_frame_at(at.x, bounds().width, duration_f), 0x7FFFFFFF));
    ViewPvwInOutPointDelegate *d = delegateView.get();
    if (!d) return;
    if (mouse_drag_mode == 1 && f != in_point)
        d->ViewPvwInOutPointDelegate_SetIn(f);
    else if (mouse_drag_mode == 2 && f != out_point)
        d->ViewPvwInOutPointDelegate_SetOut(f);
}

void ViewPvwInOutPoint::mouse_up(const ui::Event &) { mouse_drag_mode = 0; }
