#include "ui/panels/view_task_file_interpret.h"

#include <array>

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

namespace {
// "Same as source", "Ignore Alpha", "Premultiply", "Straight".
constexpr std::array<uint32_t, 4> kAlphaModeAt = {0, 3, 1, 2};
}  // namespace

uint32_t ViewTaskFileInterpret::alpha_mode_for_position(int64_t position) {
    return kAlphaModeAt.at(size_t(position));
}

int64_t ViewTaskFileInterpret::position_for_alpha_mode(uint32_t mode) {
    for (size_t i = 0; i < kAlphaModeAt.size(); i++)
        if (kAlphaModeAt[i] == mode) return int64_t(i);
    return 0;
}

std::unique_ptr<ViewTaskFileInterpret> ViewTaskFileInterpret::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewTaskFileInterpret> p(new ViewTaskFileInterpret(frame));
    p->build();
    ui::View *c = p->ui_content_view;
    p->ui_btn_reset = c->add_subview(
        ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 220, 25}, "Reset source interpretation"));
    p->ui_btn_reset->set_as_rollover_btn();
    ui::Weak<ViewTaskFileInterpret> self(p.get());
    p->ui_btn_reset->set_selector_action_for_object(
        [self] {
            if (ViewTaskFileInterpret *v = self.get()) v->act_btn_reset();
        },
        std::make_shared<int>(0));
    p->ui_lab_src_fps = add_label(c, "Src fps");
    p->ui_combo_src_fps = add_combo(c,
                                    {"Same as source", "23.98", "24", "25", "29.97", "30", "48", "50", "59.94",
                                     "60", "Custom fps"},
                                    0);
    p->ui_spinbox_src_custom_fps = c->add_subview(
        ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
            {0, 0, 100, 25}, 25, 1, 999));
    p->ui_spinbox_src_custom_fps->delegateView = p.get();
    p->ui_lab_src_alpha_interpret = add_label(c, "Src alpha mode");
    p->ui_combo_src_alpha_interpret = add_combo(c, {"Same as source", "Ignore Alpha", "Premultiply", "Straight"}, 0);
    p->ui_lab_src_video_range = add_label(c, "Src video range");
    p->ui_combo_src_video_range = add_combo(c, {"Same as source", "Legal Range", "Full range"}, 0);
    p->resize_view();
    return p;
}

void ViewTaskFileInterpret::set_src_fps_mode_and_is_need_and_is_mv(uint32_t mode, bool need, bool mv) {
    if (!need) {
        ui_lab_src_fps->disable();
        ui_combo_src_fps->disable();
        ui_spinbox_src_custom_fps->set_hidden(true);
        return;
    }
    ui_lab_src_fps->enable();
    ui_combo_src_fps->enable();
    ui_spinbox_src_custom_fps->set_hidden(false);
    if (mv) {
        ui_combo_src_fps->set_no_value();
        ui_spinbox_src_custom_fps->enable();
        return;
    }
    ui_combo_src_fps->set_value(mode >= 1 && mode <= 10 ? int64_t(mode) : 0);
    ui_spinbox_src_custom_fps->set_enabled_state(mode == 10);
}

void ViewTaskFileInterpret::set_src_fps_custom_val_and_is_mv(double value, bool mv) {
    // A stored rate the box refuses (outside 1 to 999) shows as several values, so that
    // each task keeps its own instead of receiving what the box showed before.
    if (mv || !ui_spinbox_src_custom_fps->set_value(float(value))) ui_spinbox_src_custom_fps->set_is_multiple_val();
}

void ViewTaskFileInterpret::set_src_fps_custom_val_eval_str_and_is_mv(const std::string &text, bool mv) {
    if (mv) ui_spinbox_src_custom_fps->set_is_multiple_eval_str();
    else ui_spinbox_src_custom_fps->set_eval_str(text);
}

void ViewTaskFileInterpret::set_src_video_range_and_is_need_and_is_mv(uint32_t range, bool need, bool mv) {
    ui_lab_src_video_range->set_enabled_state(need);
    ui_combo_src_video_range->set_enabled_state(need);
    if (!need) return;
    if (mv) ui_combo_src_video_range->set_no_value();
    else ui_combo_src_video_range->set_value(range == 1 || range == 2 ? int64_t(range) : 0);
}

void ViewTaskFileInterpret::set_src_alpha_interpret_and_is_need_and_is_mv(uint32_t mode, bool need, bool mv) {
    ui_lab_src_alpha_interpret->set_enabled_state(need);
    ui_combo_src_alpha_interpret->set_enabled_state(need);
    if (!need) return;
    if (mv) ui_combo_src_alpha_interpret->set_no_value();
    else ui_combo_src_alpha_interpret->set_value(position_for_alpha_mode(mode));
}

void ViewTaskFileInterpret::set_ui_parameters_mode(uint32_t mode) {
    ui_parameters_mode = mode;
    resize_view();
}

uint32_t ViewTaskFileInterpret::get_src_interpret_fps_mode(bool *mv) const {
    const int64_t p = ui_combo_src_fps->get_value();
    if (p >= 0 && p <= 10) return uint32_t(p);
    *mv = true;
    return 0;
}

double ViewTaskFileInterpret::get_src_interpret_fps_val(bool *mv) const {
    if (ui_spinbox_src_custom_fps->is_multiple_val()) {
        *mv = true;
        return 25;
    }
    return ui_spinbox_src_custom_fps->get_value();
}

std::string ViewTaskFileInterpret::get_src_interpret_fps_val_eval_str(bool *mv) const {
    if (ui_spinbox_src_custom_fps->is_multiple_val_eval()) {
        *mv = true;
        return "";
    }
    return ui_spinbox_src_custom_fps->get_eval_str();
}

uint32_t ViewTaskFileInterpret::get_src_alpha_mode_val(bool *mv) const {
    const int64_t p = ui_combo_src_alpha_interpret->get_value();
    if (p >= 0 && p <= 3) return alpha_mode_for_position(p);
    *mv = true;
    return 1;
}

uint32_t ViewTaskFileInterpret::get_src_video_range_mode(bool *mv) const {
    const int64_t p = ui_combo_src_video_range->get_value();
    if (p >= 0 && p <= 2) return uint32_t(p);
    *mv = true;
    return 1;
}

void ViewTaskFileInterpret::resize_view() {
    ViewSimpleScroll::resize_view();
    set_height_content_view(180);
    const double W = ui_content_view->bounds().width;
    ui_btn_reset->set_frame({5, 15, 220, 25});
    ui_btn_reset->resize_view();
    const ui::Rect list = row(110, 45, W, 5);
    ui_lab_src_fps->set_frame({5, 45, 100, 25});
    ui_combo_src_fps->set_frame(list);
    ui_combo_src_fps->resize_content();
    ui_spinbox_src_custom_fps->set_frame({110, 75, 100, 25});
    ui_spinbox_src_custom_fps->resize_view();
    ui_lab_src_alpha_interpret->set_frame({5, 115, 100, 25});
    ui_combo_src_alpha_interpret->set_frame({110, 115, list.width, 25});
    ui_combo_src_alpha_interpret->resize_content();
    ui_lab_src_video_range->set_frame({5, 145, 100, 25});
    ui_combo_src_video_range->set_frame({110, 145, list.width, 25});
    ui_combo_src_video_range->resize_content();
    const bool expert = ui_parameters_mode == 3;
    for (ui::View *v : std::initializer_list<ui::View *>{ui_lab_src_alpha_interpret, ui_combo_src_alpha_interpret,
                                                         ui_lab_src_video_range, ui_combo_src_video_range})
        v->set_hidden(!expert);
}

void ViewTaskFileInterpret::act_btn_reset() {
    ui_combo_src_fps->set_to_default_value();
    ui_combo_src_alpha_interpret->set_to_default_value();
    ui_combo_src_video_range->set_to_default_value();
    for (ViewCombobox2 *c : {ui_combo_src_fps, ui_combo_src_alpha_interpret, ui_combo_src_video_range})
        c->resize_content();
    ui_spinbox_src_custom_fps->set_to_default_value();
    call_delegate_refresh_pvw();
}

void ViewTaskFileInterpret::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewTaskFileInterpret::ViewSpinboxFloatEval_Changed_withVal(uint64_t, float) { call_delegate_refresh_pvw(); }

void ViewTaskFileInterpret::ViewSpinboxFloatEval_ValueResetToDefault(uint64_t) { call_delegate_refresh_pvw(); }
