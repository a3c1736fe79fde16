#include "ui/toolkit/view_btn_image.h"

#include "platform/core/log.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

std::unique_ptr<ViewBtnImage> ViewBtnImage::init_one_state_btn_with_frame_and_image_name(
    const ui::Rect &frame, const std::optional<std::string> &name) {
    std::unique_ptr<ViewBtnImage> b(new ViewBtnImage(frame));
    b->set_initial_val();
    if (name) b->arrNameImage = {name};
    b->nb_state = 1;
    b->refresh_content_image();
    return b;
}

std::unique_ptr<ViewBtnImage> ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
    const ui::Rect &frame, const std::optional<std::string> &first, const std::optional<std::string> &second,
    bool animation) {
    std::unique_ptr<ViewBtnImage> b(new ViewBtnImage(frame));
    b->set_initial_val();
    b->arrNameImage = {first, second};
    b->nb_state = 2;
    b->have_animation = animation;
    b->refresh_content_image();
    return b;
}

std::unique_ptr<ViewBtnImage> ViewBtnImage::init_btn_with_frame_and_image_arr_name(const ui::Rect &frame,
                                                                                   const std::optional<NameList> &names) {
    if (!names) {
        zlog("Nil array multistate");
        return nullptr;
    }
    std::unique_ptr<ViewBtnImage> b(new ViewBtnImage(frame));
    b->set_initial_val();
    b->arrNameImage = *names;
    b->nb_state = names->size();
    b->refresh_content_image();
    return b;
}

ViewBtnImage::~ViewBtnImage() { invalidation_timer_auto_repeat(); }

void ViewBtnImage::set_initial_val() {
    mode = 0;
    isEnabled_ = true;
    have_animation = true;
    state_num = 0;
    nb_state = 1;
    timer_time_interval = 0.1;
    isMultipleVal = false;
    set_wants_layer(true);
    layer()->set_masks_to_bounds(true);
    auto img = std::make_unique<ui::Layer>();
    img->set_frame(bounds());
    layerImage = layer()->add_sublayer(std::move(img));
}

std::optional<std::string> ViewBtnImage::get_image_for_state(uint64_t n) const {
    if (n >= nb_state || n >= arrNameImage.size()) return std::nullopt;
    return arrNameImage[n];
}

void ViewBtnImage::refresh_content_image() {
    auto name = get_image_for_state(state_num);
    if (!name) return;
    QImage img = ui::resources::image(*name);
    if (img.isNull()) {
        zlog("Can't load image : %s", name->c_str());
        return;
    }
    if (have_animation) {
        layerImage->set_contents(img, *name);
    } else {
        ui::TransactionScope tx(true);
        layerImage->set_contents(img, *name);
    }
    set_accessibility_label(*name);
}

void ViewBtnImage::set_state_num(uint64_t n) {
    if (n >= nb_state) return;
    isMultipleVal = false;
    state_num = n;
    refresh_content_image();
}

void ViewBtnImage::increment_state_num() { set_state_num(state_num + 1 >= nb_state ? 0 : state_num + 1); }

void ViewBtnImage::set_enabled_state(bool on) {
    if (on == isEnabled_) return;
    isEnabled_ = on;
    layer()->set_opacity(on ? 1.0 : 0.5);
}

void ViewBtnImage::set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionClick = std::move(selector);
    callbackObject = std::move(object);
}

void ViewBtnImage::set_tooltip(const std::string &text) {
    tooltip = text;
    update_tracking_areas();
}

void ViewBtnImage::update_tracking_areas() {
    if (tooltip) add_tracking_area();
    else remove_tracking_area();
}

void ViewBtnImage::mouse_entered(const ui::Event &) {
    if (tooltip) toolkit::post_tooltip_notification("setTooltipNotif", tooltip);
}

void ViewBtnImage::mouse_exited(const ui::Event &) {
    if (tooltip) toolkit::post_tooltip_notification("setTooltipNotif", std::nullopt);
}

void ViewBtnImage::perform_selector_action(const ui::Event *e) {
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
    if (ViewBtnImageDelegate *d = delegateView.get()) {
        uint64_t flags = e ? e->modifier_flags : ui::current_event().modifier_flags;
        d->ViewBtnImage_Clic_with_modifiers(tag_view, toolkit::report_modifiers(flags));
        return;
    }
    if (selectorActionClick && callbackObject) {
        auto sel = selectorActionClick;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    }
}

void ViewBtnImage::mouse_down(const ui::Event &e) {
    if (!isEnabled_) return;
    if (mode == 1) {
        // Shrunk while held.
        ui::Animation hold = ui::Animation::basic("transform", ui::Transform{}, get_press_transform(), 0.075);
        hold.removed_on_completion = false;
        hold.fill_mode = ui::FillMode::Forwards;
        layer()->add_animation(hold, "transform");
    } else {
        toolkit::add_press_animation(layer(), bounds());
    }
    if (mode == 0 && nb_state >= 2) increment_state_num();
    perform_selector_action(&e);
    if (mode == 1) start_timer_auto_repeat();
}

void ViewBtnImage::mouse_up(const ui::Event &) {
    invalidation_timer_auto_repeat();
    if (isEnabled_ && mode == 1)
        layer()->add_animation(ui::Animation::basic("transform", get_press_transform(), ui::Transform{}, 0.075),
                               "transform");
}

void ViewBtnImage::right_mouse_up(const ui::Event &e) {
    zlog("rightMouseUp btn image");
    if (!isEnabled_) return;
    if (ViewBtnImageDelegate *d = delegateView.get()) d->ViewBtnImage_RightClic_with_event(tag_view, e);
}

void ViewBtnImage::start_timer_auto_repeat() {
    invalidation_timer_auto_repeat();
    if (mode != 1) return;
    timer_repeat = ui::Timer::scheduled(0.3, false, [this] { act_first_fire_timer(); });
}

void ViewBtnImage::act_first_fire_timer() {
    perform_selector_action(nullptr);
    timer_repeat = ui::Timer::scheduled(timer_time_interval, true, [this] { act_timer_auto_repeat(); });
}

void ViewBtnImage::act_timer_auto_repeat() { perform_selector_action(nullptr); }

void ViewBtnImage::invalidation_timer_auto_repeat() {
    if (timer_repeat) {
        timer_repeat->invalidate();
        timer_repeat.reset();
    }
}

void ViewBtnImage::view_did_change_backing_properties() {
    if (window()) layer()->set_contents_scale(window()->backing_scale_factor());
}
