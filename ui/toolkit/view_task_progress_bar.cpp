/*
 * Draws a percentage as text and as a bar. The fill is as wide as the track and is never resized:
 * set_progress_val slides it along x, and the track's mask cuts off what lies outside. Colour is
 * independent of the value, so the owner sets it separately when the state changes.
 */
#include "ui/toolkit/view_task_progress_bar.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/ui/resources.h"

namespace {
constexpr double kBarHeight = 7;
constexpr const char *kMask = "PROGRESS_BAR_MASK_ALPHA.png";
}  // namespace

std::unique_ptr<ViewTaskProgressBar> ViewTaskProgressBar::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewTaskProgressBar> v(new ViewTaskProgressBar(frame));
    const double w = frame.width, h = frame.height;
    v->set_wants_layer(true);
    v->layer()->set_masks_to_bounds(true);
    auto lab = ViewLabel::init_with_frame_and_text_and_type({0, h - 21, w, 20}, "", 4);
    lab->set_alignment_to_center();
    v->ui_lab_percent = v->add_subview(std::move(lab));

    // The mask is required: without its picture the half-built view is dropped and the caller gets
    // null, so the result must be checked before use.
    QImage mask_img = ui::resources::image(kMask);
    if (mask_img.isNull()) {
        zlog("Can't find image progress %s", kMask);
        return nullptr;
    }
    auto mask = std::make_unique<ui::Layer>();
    mask->set_frame({0, 0, w, kBarHeight});
    mask->set_contents(mask_img, kMask);
    auto track = std::make_unique<ui::Layer>();
    track->set_frame({0, 0, w, kBarHeight});
    track->set_background_color(ui::Color::rgb255(11, 13, 16));
    track->set_mask(std::move(mask));
    v->layerBgBar = v->layer()->add_sublayer(std::move(track));
    auto fill = std::make_unique<ui::Layer>();
    fill->set_frame({0, 0, w, kBarHeight});
    // Puts the layer's position on its right edge, which lets set_progress_val place the end of
    // the fill by x alone.
    fill->set_anchor_point({1.0, 0.5});
    fill->set_background_color(ui::Color::system_blue());
    v->layerFgBar = v->layerBgBar->add_sublayer(std::move(fill));
    v->reset_progress();
    return v;
}

void ViewTaskProgressBar::set_progress_val(uint64_t value) {
    const uint64_t shown = std::min<uint64_t>(value, 100);
    ui_lab_percent->set_string_value(std::to_string(shown) + " %");
    const float fraction = float(shown) / 100.0f;
    const ui::Point p = layerFgBar->position();
    // With a width of 200 and a value of 25, x becomes 50 and the fill spans -150 to 50, showing a
    // quarter of the track. At 0 it lies wholly to the left, at 100 it covers the track.
    layerFgBar->set_position({double(fraction) * layerFgBar->bounds().width, p.y});
}

void ViewTaskProgressBar::reset_progress() {
    ui::TransactionScope tx(true);
    set_progress_val(0);
}

void ViewTaskProgressBar::set_progress_color_progress() { layerFgBar->set_background_color(color_progress()); }
void ViewTaskProgressBar::set_progress_color_pause() { layerFgBar->set_background_color(color_pause()); }
void ViewTaskProgressBar::set_progress_color_error() { layerFgBar->set_background_color(color_error()); }
void ViewTaskProgressBar::set_progress_color_default() { layerFgBar->set_background_color(color_default()); }
