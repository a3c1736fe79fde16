#include "ui/panels/view_video_main_params.h"

#include "ui/panels/hap_codec_choice.h"
#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewVideoMainParams> ViewVideoMainParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewVideoMainParams> p(new ViewVideoMainParams(frame));
    p->build("Main params");
    p->is_enabled = true;
    p->ui_parameters_mode = 2;
    p->create_ui();
    return p;
}

void ViewVideoMainParams::create_ui() {
    ui::View *c = ui_content_view;
    ui::Weak<ViewVideoMainParams> self(this);
    auto act = [self] {
        if (ViewVideoMainParams *p = self.get()) p->act_ui();
    };
    ui_cb_enable_smart_render =
        add_checkbox(c, "Enable smart rendering", "Avoid HAP recompression if possible", act);
    ui_lab_alpha_preserve = add_label(c, "Alpha");
    ui_combo_alpha_preserve = add_combo(c, {"Preserve", "No alpha", "Custom"}, 0);
    ui_lab_codec_name = add_label(c, "HAP codec");
    ui_combo_codec_name = add_combo(c, hap_codec_choice::names_for_alpha(0), 0);
    ui_lab_smart = c->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
    ui_lab_enc_quality = add_label(c, "Speed/Quality");
    ui_combo_enc_quality = add_combo(c, {"Fast", "Normal", "Slow (Higher quality)"}, 1);
    ui_cb_enable_snappy = add_checkbox(c, "Enable snappy compression", "Use lossless Snappy compression", act);
    ui_lab_chunks = add_label(c, "Max Chunks");
    ui_spin_chunks = c->add_subview(
        ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
            {0, 0, 100, 25}, 8, 1, 64));
    ui_spin_chunks->delegateView = this;
    ui_lab_target_fps_mode = add_label(c, "Fps mode");
    ui_combo_target_fps_mode = add_combo(c, {"Same as source", "Interpret as"}, 0);
    ui_lab_custom_fps = add_label(c, "Custom fps");
    ui_combo_custom_fps = add_combo(c, {"23.98", "24", "25", "29.97", "30", "48", "50", "59.94", "60"}, 2);
    ui_cb_enable_smart_render->set_checked_state(true);
    ui_cb_enable_snappy->set_checked_state(true);
}

void ViewVideoMainParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewVideoMainParams::set_ui_parameters_mode(uint32_t mode) {
    ui_parameters_mode = mode;
    refresh_content();
}

bool ViewVideoMainParams::is_same_as_src_fps() const { return ui_combo_target_fps_mode->get_value() == 0; }

void ViewVideoMainParams::refresh_codec_choice_list() {
    ui_combo_codec_name->datasource->set_array_str(
        hap_codec_choice::names_for_alpha(ui_combo_alpha_preserve->get_value()));
    ui_combo_codec_name->refresh();
}

void ViewVideoMainParams::refresh_content() {
    const bool E = is_enabled;
    ui_cb_enable_smart_render->set_enabled_state(E);
    ui_lab_alpha_preserve->set_enabled_state(E);
    ui_combo_alpha_preserve->set_enabled_state(E);
    ui_lab_codec_name->set_enabled_state(E);
    ui_combo_codec_name->set_enabled_state(E);
    refresh_codec_choice_list();
    if (!E) {
        ui_lab_enc_quality->disable();
        ui_combo_enc_quality->disable();
    }
    ui_cb_enable_snappy->set_enabled_state(E);
    ui_lab_target_fps_mode->set_enabled_state(E);
    ui_combo_target_fps_mode->set_enabled_state(E);
    if (E) {
        // A snappy box standing for several values counts as checked.
        const bool chunks = ui_cb_enable_snappy->is_checked();
        ui_lab_chunks->set_enabled_state(chunks);
        ui_spin_chunks->set_enabled_state(chunks);
        ui_lab_custom_fps->enable();
        ui_combo_custom_fps->enable();
        const bool hide = is_same_as_src_fps();
        ui_lab_custom_fps->set_hidden(hide);
        ui_combo_custom_fps->set_hidden(hide);
    } else {
        ui_lab_smart->clear();
        ui_lab_chunks->disable();
        ui_spin_chunks->disable();
        ui_lab_custom_fps->disable();
        ui_combo_custom_fps->disable();
    }
}

void ViewVideoMainParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    const bool basic = ui_parameters_mode == 1;
    ui_cb_enable_smart_render->set_hidden(basic);
    ui_lab_smart->set_hidden(basic);
    ui_lab_target_fps_mode->set_hidden(basic);
    ui_combo_target_fps_mode->set_hidden(basic);
    ui_lab_custom_fps->set_hidden(basic);
    ui_combo_custom_fps->set_hidden(basic);
    if (is_same_as_src_fps()) {
        ui_lab_custom_fps->set_hidden(true);
        ui_combo_custom_fps->set_hidden(true);
    }
    auto label = [](ViewLabel *l, double y) { l->set_frame({10, y, 100, 25}); };
    auto control = [W](ui::View *v, double y) {
        v->set_frame(row(115, y, W, 15));
        if (auto *r = dynamic_cast<toolkit::Resizable *>(v)) r->resize_view();
    };
    auto line = [W](ui::View *v, double y) {
        v->set_frame(row(10, y, W, 15));
        if (auto *r = dynamic_cast<toolkit::Resizable *>(v)) r->resize_view();
    };
    line(ui_cb_enable_smart_render, 5);
    const double y_alpha = basic ? 10 : 40;
    label(ui_lab_alpha_preserve, y_alpha);
    control(ui_combo_alpha_preserve, y_alpha);
    label(ui_lab_codec_name, y_alpha + 30);
    control(ui_combo_codec_name, y_alpha + 30);
    line(ui_lab_smart, y_alpha + 60);
    const double y_quality = y_alpha + (basic ? 60 : 90);
    label(ui_lab_enc_quality, y_quality);
    control(ui_combo_enc_quality, y_quality);
    const double y_snappy = y_quality + 35;
    line(ui_cb_enable_snappy, y_snappy);
    label(ui_lab_chunks, y_snappy + 30);
    control(ui_spin_chunks, y_snappy + 30);
    const double y_fps = y_snappy + 65;
    label(ui_lab_target_fps_mode, y_fps);
    control(ui_combo_target_fps_mode, y_fps);
    const double y_custom = basic ? y_fps : y_fps + 30;
    label(ui_lab_custom_fps, y_custom);
    control(ui_combo_custom_fps, y_custom);
}

double ViewVideoMainParams::get_content_height_for_width(double width) {
    (void)width;
    if (ui_parameters_mode == 1) return 170;
    return is_same_as_src_fps() ? 270 : 300;
}

void ViewVideoMainParams::reset_ui() {
    // set_checked_state also ends a box's several-values state: the reset value applies.
    ui_cb_enable_smart_render->set_checked_state(true);
    ui_combo_alpha_preserve->set_to_default_value();
    refresh_codec_choice_list();
    ui_combo_codec_name->set_to_default_value();
    ui_combo_enc_quality->set_to_default_value();
    ui_cb_enable_snappy->set_checked_state(true);
    ui_spin_chunks->set_value(8);
    // The expression goes too, or the tasks would keep one that no longer gives the value.
    ui_spin_chunks->set_eval_str("");
    ui_spin_chunks->isMultipleValEval = false;
    ui_combo_target_fps_mode->set_value(0);
    ui_combo_custom_fps->set_to_default_value();
    act_ui();
}

void ViewVideoMainParams::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewVideoMainParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoMainParams::ViewSpinboxIntEval_Changed_withVal(uint64_t, int32_t) { act_ui(); }
