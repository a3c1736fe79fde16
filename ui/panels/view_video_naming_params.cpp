#include "ui/panels/view_video_naming_params.h"

std::unique_ptr<ViewVideoNamingParams> ViewVideoNamingParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewVideoNamingParams> g(new ViewVideoNamingParams(frame));
    g->build("Naming");
    g->content_need_height = 320;
    g->create_ui();
    return g;
}

void ViewVideoNamingParams::create_ui() {
    add_target_folder();
    add_mask_editor(ViewNamingMaskParams::video_tokens(), true);
    add_text_replacement(true);
    add_keep_versioning();
    add_results();
    add_reset_custom_name_button();
}

void ViewVideoNamingParams::set_have_custom_name(bool on) {
    is_custom_name = on;
    resize_view();
}

void ViewVideoNamingParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewVideoNamingParams::refresh_content() {
    ui_target_folder->set_enabled_state(is_enabled);
    ui_naming_mask->set_enabled_state(is_enabled);
    ui_btn_reset_custom_name->set_enabled_state(is_enabled);
    ui_src_txt_replacement->set_enabled_state(is_enabled);
    ui_cb_keep_versioning_at_end->set_enabled_state(is_enabled);
}

void ViewVideoNamingParams::resize_view() {
    ViewClosableParams::resize_view();
    const double w = bounds().width - 25;
    for (ui::View *v : std::initializer_list<ui::View *>{ui_target_folder, ui_naming_mask, ui_src_txt_replacement,
                                                        ui_cb_keep_versioning_at_end})
        v->set_hidden(is_custom_name);
    ui_btn_reset_custom_name->set_hidden(!is_custom_name);
    double y = 5;
    if (is_custom_name) {
        ui_btn_reset_custom_name->set_frame({10, 5, ui_btn_reset_custom_name->frame().width, 25});
        ui_btn_reset_custom_name->resize_view();
        y = 35;
    } else {
        ui_target_folder->set_frame({10, y, w, ui_target_folder->get_need_height()});
        ui_target_folder->resize_view();
        y += ui_target_folder->frame().height + 5;
        ui_naming_mask->set_frame({10, y, w, ui_naming_mask->get_need_height_for_width(w)});
        ui_naming_mask->resize_view();
        y += ui_naming_mask->frame().height + 10;
        ui_src_txt_replacement->set_frame({10, y, w, ui_src_txt_replacement->get_need_height()});
        ui_src_txt_replacement->resize_view();
        y += ui_src_txt_replacement->frame().height + 10;
        ui_cb_keep_versioning_at_end->set_frame({10, y, w, 25});
        ui_cb_keep_versioning_at_end->resize_content();
        y += 25 + 10;
    }
    ui_naming_results->set_frame({10, y, w, ui_naming_results->get_need_height()});
    ui_naming_results->resize_view();
}

double ViewVideoNamingParams::get_content_height_for_width(double width) {
    const double results = ui_naming_results->get_need_height();
    if (is_custom_name) return 40 + results;
    return ui_target_folder->get_need_height() + ui_naming_mask->get_need_height_for_width(width - 25) +
           ui_src_txt_replacement->get_need_height() + results + 125;
}

void ViewVideoNamingParams::reset_ui() {
    ui_target_folder->reset_value();
    ui_naming_mask->set_naming_mask(std::string("[src_name]_[codec]"));
    ui_src_txt_replacement->reset();
    ui_cb_keep_versioning_at_end->set_checked_state(false);
    ui_naming_mask->call_delegate_refresh_pvw();
}

void ViewVideoNamingParams::request_reset_custom_name() {
    if (auto *d = delegateView.get()) d->ViewVideoNamingParams_reset_custom_name();
}
