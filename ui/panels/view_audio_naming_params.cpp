#include "ui/panels/view_audio_naming_params.h"

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewAudioNamingParams> ViewAudioNamingParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewAudioNamingParams> g(new ViewAudioNamingParams(frame));
    g->build("Naming");
    g->content_need_height = 580;
    g->create_ui();
    return g;
}

void ViewAudioNamingParams::create_ui() {
    add_reset_custom_name_button();
    ui::Weak<ViewAudioNamingParams> self(this);
    ui_cb_same_as_video_hap = add_checkbox(ui_content_view, "Use video hap name", "", [self] {
        if (ViewAudioNamingParams *g = self.get()) g->act_ui();
    });
    ui_cb_same_as_video_hap->set_checked_state(true);
    add_target_folder();
    add_mask_editor(ViewNamingMaskParams::audio_tokens(), false);
    add_text_replacement(false);
    add_keep_versioning();
    ui_lab_channel_name_mode = add_label(ui_content_view, "Suffix wav");
    ui_combo_channel_name_mode = add_combo(ui_content_view, {"Channel name", "Channel num"}, 0);
    ui_combo_channel_name_mode->set_macos_tooltip("Set suffix add to each mono wav files");
    add_results();
    ui_naming_mask->set_naming_mask(std::string("[src_name]"));
}

void ViewAudioNamingParams::set_same_as_video_hap_and_mv(bool v, bool mv) {
    if (mv) ui_cb_same_as_video_hap->set_is_multiple_val();
    else ui_cb_same_as_video_hap->set_checked_state(v);
}

bool ViewAudioNamingParams::get_nam_use_video_hap_for_wav(bool *mv) const {
    if (ui_cb_same_as_video_hap->is_multiple_val()) *mv = true;
    return ui_cb_same_as_video_hap->is_checked();
}

void ViewAudioNamingParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewAudioNamingParams::refresh_content() {
    const bool E = is_enabled;
    const bool own = E && !ui_cb_same_as_video_hap->is_checked();
    ui_cb_same_as_video_hap->set_enabled_state(E);
    ui_target_folder->set_enabled_state(own);
    ui_naming_mask->set_enabled_state(own);
    ui_src_txt_replacement->set_enabled_state(own);
    ui_cb_keep_versioning_at_end->set_enabled_state(own);
    ui_lab_channel_name_mode->set_enabled_state(E && is_multi_mono_wav_files);
    ui_combo_channel_name_mode->set_enabled_state(E && is_multi_mono_wav_files);
    ui_btn_reset_custom_name->set_enabled_state(E);
    ui_naming_results->set_enabled_state(E);
}

void ViewAudioNamingParams::resize_view() {
    ViewClosableParams::resize_view();
    const double w = bounds().width - 25;
    const bool own = !is_custom_name && !ui_cb_same_as_video_hap->is_checked();
    for (ui::View *v : std::initializer_list<ui::View *>{ui_target_folder, ui_naming_mask, ui_lab_channel_name_mode,
                                                        ui_combo_channel_name_mode, ui_src_txt_replacement,
                                                        ui_cb_keep_versioning_at_end})
        v->set_hidden(!own);
    ui_cb_same_as_video_hap->set_hidden(is_custom_name);
    ui_btn_reset_custom_name->set_hidden(!is_custom_name);
    double y;
    if (is_custom_name) {
        ui_btn_reset_custom_name->set_frame({10, 10, ui_btn_reset_custom_name->frame().width, 25});
        ui_btn_reset_custom_name->resize_view();
        y = 40;
    } else {
        ui_cb_same_as_video_hap->set_frame({5, 5, w, 25});
        ui_cb_same_as_video_hap->resize_content();
        y = 35;
    }
    if (own) {
        ui_target_folder->set_frame({10, y, w, ui_target_folder->get_need_height()});
        ui_target_folder->resize_view();
        y += ui_target_folder->frame().height;
        ui_naming_mask->set_frame({10, y, w, ui_naming_mask->get_need_height_for_width(w)});
        ui_naming_mask->resize_view();
        y += ui_naming_mask->frame().height + 10;
        ui_lab_channel_name_mode->set_frame({10, y, 90, 25});
        ui_combo_channel_name_mode->set_frame({105, y, w - 95, 25});
        ui_combo_channel_name_mode->resize_content();
        y += 35;
        ui_src_txt_replacement->set_frame({10, y, w, ui_src_txt_replacement->get_need_height()});
        ui_src_txt_replacement->resize_view();
        y += ui_src_txt_replacement->frame().height + 10;
        ui_cb_keep_versioning_at_end->set_frame({10, y, w, 25});
        ui_cb_keep_versioning_at_end->resize_content();
        y += 35;
    }
    ui_naming_results->set_frame({10, y, w, ui_naming_results->get_need_height()});
    ui_naming_results->resize_view();
    refresh_content();
}

double ViewAudioNamingParams::get_content_height_for_width(double width) {
    const double results = ui_naming_results->get_need_height();
    if (is_custom_name || ui_cb_same_as_video_hap->is_checked()) return 40 + results + 10;
    return ui_target_folder->get_need_height() + ui_naming_mask->get_need_height_for_width(width - 25) +
           ui_src_txt_replacement->get_need_height() + 125 + results + 10;
}

void ViewAudioNamingParams::reset_ui() {
    ui_cb_same_as_video_hap->set_checked_state(true);
    ui_target_folder->reset_value();
    ui_naming_mask->set_naming_mask(std::string("[src_name]"));
    ui_combo_channel_name_mode->set_to_default_value();
    ui_src_txt_replacement->reset();
    ui_cb_keep_versioning_at_end->set_checked_state(false);
    act_ui();
}

void ViewAudioNamingParams::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewAudioNamingParams::request_reset_custom_name() {
    if (auto *d = delegateView.get()) d->ViewAudioNamingParams_reset_custom_name();
}
