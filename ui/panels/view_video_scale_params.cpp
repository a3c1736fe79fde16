#include "ui/panels/view_video_scale_params.h"

#include <cmath>

#include "platform/core/log.h"
#include "ui/panels/panel_controls.h"

using namespace panel_controls;

namespace {
// Single precision, halves away from zero.
int32_t round_float(float v) { return int32_t(std::round(v)); }
}  // namespace

std::unique_ptr<ViewVideoScaleParams> ViewVideoScaleParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewVideoScaleParams> p(new ViewVideoScaleParams(frame));
    p->build("Scale");
    p->create_ui();
    return p;
}

void ViewVideoScaleParams::create_ui() {
    ui::View *c = ui_content_view;
    ui::Weak<ViewVideoScaleParams> self(this);
    ui_lab_mode = add_label(c, "Mode");
    ui_combo_mode = add_combo(c,
                              {"Match source", "Custom", "Fit to screen", "Fit to screen width", "Fit to screen height",
                               "Half resolution", "Third resolution", "Quarter resolution"},
                              0);
    auto box = [this, c](int32_t d, uint64_t tag) {
        ViewSpinBoxIntEval *s = c->add_subview(
            ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                {0, 0, 100, 25}, d, 4, 65535));
        s->delegateView = this;
        s->tag_view = tag;
        return s;
    };
    ui_lab_width = add_label(c, "Width");
    ui_spin_width = box(1920, 1);
    ui_spin_screen_width = box(1920, 1);
    ui_lab_height = add_label(c, "Height");
    ui_spin_height = box(1080, 2);
    ui_spin_screen_height = box(1080, 2);
    ui_btn_link_ratio =
        c->add_subview(ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
            {0, 0, 20, 50}, std::string("BTN_LINK_RATIO"), std::string("BTN_NO_LINK_RATIO"), true));
    ui_btn_link_ratio->set_tooltip("Maintain ratio (after crop)");
    ui_btn_link_ratio->set_selector_action_for_object(
        [self] {
            if (ViewVideoScaleParams *p = self.get()) p->act_btn_link_ratio();
        },
        std::make_shared<int>(0));
    ui_lab_scale_quality = add_label(c, "Quality");
    ui_combo_scale_quality = add_combo(c, {"Fast (bilinear)", "Normal (Bicubic)", "Slow (Lanczos)"}, 0);
    ui_cb_conform_to_multiple_4 = add_checkbox(c, "Stretch to multiple 4", "", [self] {
        if (ViewVideoScaleParams *p = self.get()) p->act_btn_conform_to_4();
    });
    ui_cb_conform_to_multiple_4->set_tooltip(
        "Stretch image to obtain multiple of 4 resolution. Do nothing if the target resolution is multiple of 4 (some "
        "media server requires resolution multiple of 4)");
    ui_lab_res_scale = c->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
    ui_lab_warn_res = c->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
    ui_lab_smart_render = c->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
}

void ViewVideoScaleParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewVideoScaleParams::refresh_content() {
    const bool E = is_enabled, D = need_disable_scale;
    ui_lab_scale_quality->set_enabled_state(E);
    ui_combo_scale_quality->set_enabled_state(E);
    for (ui::View *v : std::initializer_list<ui::View *>{ui_lab_mode, ui_combo_mode, ui_cb_conform_to_multiple_4,
                                                         ui_lab_width, ui_spin_width, ui_lab_height, ui_spin_height,
                                                         ui_spin_screen_width, ui_spin_screen_height, ui_btn_link_ratio,
                                                         ui_lab_warn_res, ui_lab_smart_render})
        v->set_hidden(D);
    if (D) return;
    ui_lab_mode->set_enabled_state(E);
    ui_combo_mode->set_enabled_state(E);
    ui_cb_conform_to_multiple_4->set_enabled_state(E);
    const int64_t mode = ui_combo_mode->get_value();
    const bool screen = mode >= 2 && mode <= 4;
    ui_lab_width->set_string_value(screen ? "Screen width" : "Width");
    ui_lab_height->set_string_value(screen ? "Screen height" : "Height");
    ui_spin_width->set_hidden(screen);
    ui_spin_height->set_hidden(screen);
    ui_spin_screen_width->set_hidden(!screen);
    ui_spin_screen_height->set_hidden(!screen);
    ui_btn_link_ratio->set_hidden(mode != 1);
    // Match source and the fixed fractions take no size.
    const bool fixed = mode == 0 || mode >= 5;
    ui_lab_width->set_enabled_state(E && !fixed);
    ui_lab_height->set_enabled_state(E && !fixed);
    ui_spin_width->set_enabled_state(E && !fixed);
    ui_spin_height->set_enabled_state(E && !fixed);
    ui_spin_screen_width->set_enabled_state(E && (mode == 2 || mode == 3));
    ui_spin_screen_height->set_enabled_state(E && (mode == 2 || mode == 4));
}

void ViewVideoScaleParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    auto label = [](ViewLabel *l, double y) { l->set_frame({10, y, 90, 25}); };
    auto box = [](ViewSpinBoxIntEval *s, double y) {
        s->set_frame({105, y, 100, 25});
        s->resize_view();
    };
    auto line = [W](ui::View *v, double y) {
        v->set_frame(row(10, y, W, 15));
        if (auto *r = dynamic_cast<toolkit::Resizable *>(v)) r->resize_view();
    };
    if (need_disable_scale) {
        label(ui_lab_scale_quality, 5);
        ui_combo_scale_quality->set_frame(row(105, 5, W, 15));
        ui_combo_scale_quality->resize_view();
        line(ui_lab_res_scale, 35);
        return;
    }
    label(ui_lab_mode, 5);
    ui_combo_mode->set_frame(row(105, 5, W, 15));
    ui_combo_mode->resize_view();
    label(ui_lab_width, 35);
    box(ui_spin_width, 35);
    box(ui_spin_screen_width, 35);
    label(ui_lab_height, 65);
    box(ui_spin_height, 65);
    box(ui_spin_screen_height, 65);
    ui_btn_link_ratio->set_frame({215, 37, 20, 50});
    label(ui_lab_scale_quality, 95);
    ui_combo_scale_quality->set_frame(row(105, 95, W, 15));
    ui_combo_scale_quality->resize_view();
    line(ui_cb_conform_to_multiple_4, 125);
    line(ui_lab_res_scale, 160);
    line(ui_lab_warn_res, 195);
    line(ui_lab_smart_render, 225);
}

double ViewVideoScaleParams::get_content_height_for_width(double) { return need_disable_scale ? 70 : 260; }

void ViewVideoScaleParams::set_need_disable_scale(bool on) {
    need_disable_scale = on;
    if (on) ui_lab_res_scale->set_info_msg("Crop choice disable custom scaling.");
    refresh_content();
}

void ViewVideoScaleParams::set_after_crop_width_and_height(uint32_t width, uint32_t height) {
    if (width == src_file_width_after_crop && height == src_file_height_after_crop) return;
    src_file_width_after_crop = width;
    src_file_height_after_crop = height;
    if (width != 0 && height != 0) {
        ui_btn_link_ratio->enable();
        update_from_width_if_need(uint32_t(ui_spin_width->get_value()));
    } else {
        ui_btn_link_ratio->disable();
    }
}

void ViewVideoScaleParams::set_target_width_and_height(uint32_t width, uint32_t height) {
    const bool w = width % 4 != 0, h = height % 4 != 0;
    if (w && h)
        ui_lab_warn_res->set_warning_msg("Target width and height are not multiple of 4");
    else if (w)
        ui_lab_warn_res->set_warning_msg("Target width is not multiple of 4");
    else if (h)
        ui_lab_warn_res->set_warning_msg("Target height is not multiple of 4");
    else
        ui_lab_warn_res->clear();
}

void ViewVideoScaleParams::set_str_lab_pvw_and_smart_pvw_is_error(const std::string &result, const std::string &smart,
                                                                  bool is_error) {
    if (!is_enabled) {
        ui_lab_res_scale->clear();
        ui_lab_smart_render->clear();
    } else if (is_error) {
        ui_lab_res_scale->set_error_msg(result);
        ui_lab_smart_render->clear();
    } else {
        ui_lab_res_scale->set_info_msg(result);
        ui_lab_smart_render->set_info_msg(smart);
    }
}

bool ViewVideoScaleParams::is_link_ratio_calc_need() const {
    return ui_btn_link_ratio->is_enabled() && !ui_btn_link_ratio->is_multiple_val() &&
           ui_btn_link_ratio->get_state_num() == 0 && ui_combo_mode->get_value() == 1 &&
           src_file_width_after_crop != 0 && src_file_height_after_crop != 0;
}

void ViewVideoScaleParams::update_from_width_if_need(uint32_t width) {
    if (!is_link_ratio_calc_need()) return;
    const float ratio = float(src_file_width_after_crop) / float(src_file_height_after_crop);
    ui_spin_height->set_value(round_float(float(width) / ratio));
}

void ViewVideoScaleParams::update_from_height_if_need(uint32_t height) {
    if (!is_link_ratio_calc_need()) return;
    const float ratio = float(src_file_width_after_crop) / float(src_file_height_after_crop);
    ui_spin_width->set_value(round_float(ratio * float(height)));
}

void ViewVideoScaleParams::act_btn_link_ratio() {
    update_from_width_if_need(uint32_t(ui_spin_width->get_value()));
    call_delegate_refresh_pvw();
}

void ViewVideoScaleParams::act_btn_conform_to_4() { call_delegate_refresh_pvw(); }

void ViewVideoScaleParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoScaleParams::reset_ui() {
    ui_combo_mode->set_to_default_value();
    // set_value ends a box's several-values state; the expressions go with the values.
    for (ViewSpinBoxIntEval *b : {ui_spin_width, ui_spin_screen_width, ui_spin_height, ui_spin_screen_height}) {
        b->set_to_default_value();
        b->set_eval_str("");
        b->isMultipleValEval = false;
    }
    ui_cb_conform_to_multiple_4->set_checked_state(false);
    ui_combo_scale_quality->set_to_default_value();
    ui_btn_link_ratio->set_state_num(0);
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewVideoScaleParams::ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t) {
    if (tag == 1)
        update_from_width_if_need(uint32_t(ui_spin_width->get_value()));
    else if (tag == 2)
        update_from_height_if_need(uint32_t(ui_spin_height->get_value()));
    else {
        zlog("Unknown tag spinbox int : %lu", (unsigned long)tag);
        return;
    }
    call_delegate_refresh_pvw();
}
