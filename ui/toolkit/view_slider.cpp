/*
 * Keeps a whole number within its limits and mirrors it in three layers. A mouse position becomes
 * a fraction of the track, then a number that set_current_val clamps and stores, and
 * refresh_slider turns it back into the fill's width and the knob's position. The setters redraw
 * without telling anyone; the mouse handlers then call perform_selector_action to report the
 * result. The layer pointers are set by the factory and belong to the layer tree, so nothing may
 * redraw before the factory has built them.
 */
#include "ui/toolkit/view_slider.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/ui/resources.h"
#include "ui/toolkit/palette.h"

namespace {
// The knob's centre travels from 5.5 (half of its 11 points) to 79.5, which is 5.5 plus the track
// width of 74. A change of knob or track size must be carried into both limits.
constexpr double kTrackX = 6, kTrackY = 3, kTrackW = 74, kTrackH = 6, kKnob = 11;
constexpr double kKnobMin = 5.5, kKnobMax = 79.5;
}  // namespace

std::unique_ptr<ViewSlider> ViewSlider::init_with_frame_min_val_and_max_val_and_default_val(const ui::Rect &frame,
                                                                                           int64_t min, int64_t max,
                                                                                           int64_t def) {
    // The limits are stored before set_default_val runs, because it clamps against them. With min
    // 10, max 5 and default 7, the maximum becomes 10 and so does the default.
    std::unique_ptr<ViewSlider> s(new ViewSlider(frame));
    s->minVal = min;
    if (max < min) {
        zlog("Invalid max val : %ld (min : %ld)", long(max), long(min));
        max = min;
    }
    s->maxVal = max;
    s->set_default_val(def);
    s->currentVal = s->defaultVal;
    s->set_wants_layer(true);
    s->layer()->set_masks_to_bounds(true);

    QImage mask_img = ui::resources::image("SLIDER_MASK_ALPHA.png");
    if (mask_img.isNull()) {
        zlog("Can't find image slider : %s", "SLIDER_MASK_ALPHA.png");
        return nullptr;
    }
    auto mask = std::make_unique<ui::Layer>();
    mask->set_frame({0, 0, kTrackW, kTrackH});
    mask->set_contents(mask_img, "SLIDER_MASK_ALPHA.png");
    auto track = std::make_unique<ui::Layer>();
    track->set_frame({kTrackX, kTrackY, kTrackW, kTrackH});
    track->set_background_color(palette::slider_track());
    track->set_mask(std::move(mask));
    s->layerBgBar = s->layer()->add_sublayer(std::move(track));
    auto fill = std::make_unique<ui::Layer>();
    fill->set_anchor_point({0, 0});
    fill->set_frame({0, 0, 0, kTrackH});
    fill->set_background_color(palette::slider_fill());
    // The fill is a child of the track, so its x = 0 is the track's left end, and its width starts
    // at 0 until refresh_slider sets it.
    s->layerFgBar = s->layerBgBar->add_sublayer(std::move(fill));
    QImage circle = ui::resources::image("SLIDER_CIRCLE.png");
    if (circle.isNull()) {
        zlog("Can't find image circle slider");
        return nullptr;
    }
    auto knob = std::make_unique<ui::Layer>();
    knob->set_frame({0, 0, kKnob, kKnob});
    knob->set_contents(circle, "SLIDER_CIRCLE.png");
    s->layerCircle = s->layer()->add_sublayer(std::move(knob));
    s->refresh_slider();
    return s;
}

void ViewSlider::set_default_val(int64_t value) {
    if (value < minVal) {
        zlog("Warn default val (%ld) < Min val : (%ld)", long(value), long(minVal));
        value = minVal;
    } else if (value > maxVal) {
        zlog("Warn default val (%ld) > Max val : (%ld)", long(value), long(maxVal));
        value = maxVal;
    }
    defaultVal = value;
}

bool ViewSlider::set_default_value_and_min_value_and_max_value(int32_t def, int32_t min, int32_t max) {
    if (max < min) {
        zlog("ERREUR : ViewSlider : set all values : Min Value (%d) doit etre inferieure ou egale a maxvalue (%d)", min,
             max);
        return false;
    }
    // A default outside the new range refuses the whole change, so the value stays in range.
    if (def < min || def > max) return false;
    minVal = min;
    maxVal = max;
    defaultVal = def;
    // Even a value that still fits has to be redrawn, since its place depends on the limits: 5 is
    // halfway in 0 to 10 but a quarter of the way in 0 to 20.
    if (currentVal < minVal || currentVal > maxVal) reset_to_default();
    else refresh_slider();
    return true;
}

void ViewSlider::set_current_val(int64_t value) {
    if (value < minVal) {
        zlog("Warn val (%ld) < Min val : (%ld)", long(value), long(minVal));
        value = minVal;
    } else if (value > maxVal) {
        zlog("Warn val (%ld) > Max val : (%ld)", long(value), long(maxVal));
        value = maxVal;
    }
    currentVal = value;
    refresh_slider();
}

void ViewSlider::set_current_val_from_percent(double p) {
    int64_t v;
    // The ends return the exact limits without going through float arithmetic. In between the
    // result is rounded to the nearest whole number: 0.26 of 0 to 10 gives 2.6, so 3.
    if (p <= 0) v = minVal;
    else if (p >= 1) v = maxVal;
    else v = int64_t(std::round(float(maxVal - minVal) * float(p) + float(minVal)));
    set_current_val(v);
}

float ViewSlider::current_val_to_percent() const {
    // When minimum and maximum are equal this is 0 / 0, which gives NaN; the slider then stands at
    // the left end.
    float p = (float(currentVal) - float(minVal)) / (float(maxVal) - float(minVal));
    if (std::isnan(p)) {
        zlog("SLider current val to percent Nan : %f ; %f : %f", double(currentVal), double(minVal), double(maxVal));
        return 0;
    }
    return p;
}

void ViewSlider::set_value_from_event_pos(const ui::Event &e) {
    ui::Point p = convert_point_from_view(e.location_in_window, nullptr);
    float pct;
    // Positions beyond the knob's travel count as the nearest end, so a drag may leave the slider.
    // In between, x = 42.5 gives (42.5 - 5.5) / 74 = 0.5.
    if (p.x <= kKnobMin) pct = 0;
    else if (p.x >= kKnobMax) pct = 1;
    else pct = float((p.x - kKnobMin) / kTrackW);
    set_current_val_from_percent(pct);
}

void ViewSlider::refresh_slider() {
    // One width serves both layers: the fill ends at it and the knob's left edge starts at it. A
    // value of 50 in 0 to 200 gives 0.25 * 74 = 18.5 before rounding.
    double w = ui::round_point(current_val_to_percent() * kTrackW);
    layerFgBar->set_frame({0, 0, w, kTrackH});
    ui::Rect k = layerCircle->frame();
    layerCircle->set_frame({w, k.y, k.width, k.height});
}

void ViewSlider::perform_selector_action() {
    // The selector is called only if an object was set with it, and it is queued with copies, so
    // replacing either member later does not affect a call already waiting. The delegate is called
    // directly, within this method.
    if (selectorActionValueChange && callbackObject) {
        auto sel = selectorActionValueChange;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    }
    if (ViewSliderDelegate *d = delegateView.get()) d->ViewSlider_Changed_withVal(tag_view, currentVal);
}

void ViewSlider::set_enabled_state(bool on) {
    if (on == is_enabled) return;
    is_enabled = on;
    if (on) set_progress_color_enable();
    else set_progress_color_disable();
}

void ViewSlider::set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionValueChange = std::move(selector);
    callbackObject = std::move(object);
}

void ViewSlider::mouse_dragged(const ui::Event &e) {
    if (!is_enabled) return;
    set_value_from_event_pos(e);
    refresh_slider();
    perform_selector_action();
}

void ViewSlider::mouse_up(const ui::Event &e) {
    if (!is_enabled) return;
    // Option is looked at on release only: during the drag the value follows the pointer and is
    // reported, then the release puts the default back.
    if (e.modifier_flags & ui::modifier::option) set_current_val(defaultVal);
    else set_value_from_event_pos(e);
    refresh_slider();
    perform_selector_action();
}
