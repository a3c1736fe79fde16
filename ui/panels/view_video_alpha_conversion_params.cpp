#include "ui/panels/view_video_alpha_conversion_params.h"

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewVideoAlphaConversionParams> ViewVideoAlphaConversionParams::init_with_frame(
    const ui::Rect &frame) {
    std::unique_ptr<ViewVideoAlphaConversionParams> p(new ViewVideoAlphaConversionParams(frame));
    p->build("Alpha conversion");
    p->content_need_height = 40;
    p->create_ui();
    return p;
}

void ViewVideoAlphaConversionParams::create_ui() {
    ui_lab_combo_alpha_conv = add_label(ui_content_view, "Target alpha");
    ui_combo_alpha_conv = add_combo(ui_content_view, {"Same as source", "Premultiply", "Straight"}, 0);
}

void ViewVideoAlphaConversionParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewVideoAlphaConversionParams::refresh_content() {
    ui_lab_combo_alpha_conv->set_enabled_state(is_enabled);
    ui_combo_alpha_conv->set_enabled_state(is_enabled);
}

void ViewVideoAlphaConversionParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    ui_lab_combo_alpha_conv->set_frame({10, 5, 110, 25});
    ui_combo_alpha_conv->set_frame(row(125, 5, W, 15));
    ui_combo_alpha_conv->resize_content();
}

void ViewVideoAlphaConversionParams::reset_ui() {
    ui_combo_alpha_conv->set_to_default_value();
    act_ui();
}

void ViewVideoAlphaConversionParams::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewVideoAlphaConversionParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}
