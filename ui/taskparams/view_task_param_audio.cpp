#include "ui/taskparams/view_task_param_audio.h"

#include <cinttypes>

#include "platform/core/log.h"
#include "ui/taskparams/page_controls.h"

using namespace page_controls;

std::unique_ptr<ViewTaskParamAudio> ViewTaskParamAudio::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewTaskParamAudio> p(new ViewTaskParamAudio(frame));
    p->build();
    ui::View *c = p->ui_content_view;
    p->ui_cb_enable_audio = c->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, "Enable Audio", 5, 1));
    p->ui_cb_enable_audio->set_macos_tooltip("Write audio if source file have it");
    ui::Weak<ViewTaskParamAudio> self(p.get());
    p->ui_cb_enable_audio->set_selector_action_for_object(
        [self] {
            if (ViewTaskParamAudio *a = self.get()) a->act_ui();
        },
        std::make_shared<int>(0));
    const ui::Rect f{0, 0, 200, 25};
    p->ui_main_params = c->add_subview(ViewAudioMainParams::init_with_frame(f));
    p->ui_gain_params = c->add_subview(ViewAudioGainParams::init_with_frame(f));
    p->ui_name_params = c->add_subview(ViewAudioNamingParams::init_with_frame(f));
    struct Setup {
        ViewClosableParams *g;
        uint64_t tag;
        const char *identifier;
        const char *reset_tooltip;
    };
    const Setup setups[] = {
        {p->ui_main_params, 1, "audio_main_params", "Reset main audio parameters"},
        {p->ui_gain_params, 3, "audio_gain_params", "Reset audio gain parameters"},
        {p->ui_name_params, 2, "audio_naming_params", "Reset naming audio parameters"},
    };
    for (const Setup &s : setups) {
        s.g->min_width_label = 100;
        s.g->group_identifier = s.identifier;
        s.g->tag_view = s.tag;
        s.g->delegateGroupView = p.get();
        s.g->ui_btn_reset->set_macos_tooltip(s.reset_tooltip);
    }
    p->ui_main_params->set_close_state(false);
    p->resize_view();
    return p;
}

void ViewTaskParamAudio::resize_view() {
    const double W = bounds().width;
    ui_cb_enable_audio->set_frame({5, 5, W - 10, 25});
    ui_cb_enable_audio->resize_content();
    double y = ui_cb_enable_audio->frame().max_y() + 5;
    double bottom = y;
    for (ViewClosableParams *g : groups()) {
        const bool shown = g == ui_main_params || ui_parameters_mode >= 3;
        g->set_hidden(!shown);
        if (!shown) continue;
        g->set_frame({0, y, W, g->get_need_height_for_width(W)});
        g->resize_view();
        bottom = g->frame().max_y();
        y = bottom + 5;
    }
    const ui::Rect cf = ui_content_view->frame();
    ui_content_view->set_frame({cf.x, cf.y, W, bottom});
    ViewSimpleScroll::resize_view();
}

void ViewTaskParamAudio::set_ui_parameters_mode(uint32_t mode) {
    ui_main_params->set_is_closable(mode == 3);
    ui_parameters_mode = mode;
    ui_main_params->set_ui_parameters_mode(mode);
    refresh_content();
}

void ViewTaskParamAudio::refresh_content() {
    // Boxes standing for several values count as checked.
    const bool on = ui_cb_enable_audio->is_checked();
    ui_main_params->set_enabled_state(on);
    ui_gain_params->set_enabled_state(on);
    ui_name_params->set_enabled_state(on && ui_main_params->ui_cb_export_extern_wav->is_checked());
    ui_gain_params->refresh_content();
    ui_name_params->set_is_multi_mono_wav_files(ui_main_params->ui_cb_export_multi_mono_wav->is_checked());
    ui_name_params->refresh_content();
}

void ViewTaskParamAudio::act_ui() {
    refresh_content();
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewTaskParamAudio::ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t, bool) { resize_view(); }

void ViewTaskParamAudio::ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t, bool closed) {
    for (ViewClosableParams *g : groups()) g->set_close_state(closed);
    resize_view();
}

void ViewTaskParamAudio::ViewClosableParams_ClicReset(uint64_t tag) {
    if (tag >= 1 && tag <= 3) return;
    zlog("Unknown sender tag audio : %" PRId64, int64_t(tag));
}

// ---- Setters and getters ----

void ViewTaskParamAudio::set_enable_audio_and_mv(bool v, bool mv) { set_checkbox(ui_cb_enable_audio, v, mv); }
bool ViewTaskParamAudio::get_aud_enable_audio(bool *mv) const { return get_checkbox(ui_cb_enable_audio, mv); }

void ViewTaskParamAudio::set_audio_freq_and_mv(uint32_t v, bool mv) {
    set_position(ui_main_params->ui_combo_freq, v, mv, 1, "Unknown audio freq : %lu", 1);
}
uint32_t ViewTaskParamAudio::get_aud_frequency(bool *mv) const {
    return get_position(ui_main_params->ui_combo_freq, 1, 1, mv);
}

void ViewTaskParamAudio::set_audio_quantif_and_mv(uint32_t v, bool mv) {
    set_position(ui_main_params->ui_combo_quantif, v, mv, 2, "Unknown audio quantif : %lu", 0);
}
uint32_t ViewTaskParamAudio::get_aud_quantif(bool *mv) const {
    return get_position(ui_main_params->ui_combo_quantif, 2, 0, mv);
}

void ViewTaskParamAudio::set_audio_wav_mono_suffix_and_mv(uint32_t v, bool mv) {
    set_position(ui_name_params->ui_combo_channel_name_mode, v, mv, 1, "Unknown audio wav mono suffix : %lu", 0);
}
uint32_t ViewTaskParamAudio::get_aud_multi_mono_suffix(bool *mv) const {
    return get_position(ui_name_params->ui_combo_channel_name_mode, 1, 0, mv);
}

void ViewTaskParamAudio::set_embed_audio_hap_and_mv(bool v, bool mv) {
    set_checkbox(ui_main_params->ui_cb_embed_in_hap_video, v, mv);
}
bool ViewTaskParamAudio::get_aud_embed_in_hap(bool *mv) const {
    return get_checkbox(ui_main_params->ui_cb_embed_in_hap_video, mv);
}

void ViewTaskParamAudio::set_write_wav_and_mv(bool v, bool mv) {
    set_checkbox(ui_main_params->ui_cb_export_extern_wav, v, mv);
}
bool ViewTaskParamAudio::get_aud_write_wav_file(bool *mv) const {
    return get_checkbox(ui_main_params->ui_cb_export_extern_wav, mv);
}

void ViewTaskParamAudio::set_write_multi_mono_wav_and_mv(bool v, bool mv) {
    set_checkbox(ui_main_params->ui_cb_export_multi_mono_wav, v, mv);
}
bool ViewTaskParamAudio::get_aud_write_multi_mono_file(bool *mv) const {
    return get_checkbox(ui_main_params->ui_cb_export_multi_mono_wav, mv);
}

void ViewTaskParamAudio::set_aud_ignore_silent_tracks_and_mv(bool v, bool mv) {
    set_checkbox(ui_main_params->ui_cb_ignore_silent_tracks, v, mv);
}
bool ViewTaskParamAudio::get_aud_ignore_silent_tracks(bool *mv) const {
    return get_checkbox(ui_main_params->ui_cb_ignore_silent_tracks, mv);
}

void ViewTaskParamAudio::set_audio_gain_mode_and_mv(uint32_t v, bool mv) {
    set_position(ui_gain_params->ui_combo_mode, v, mv, 3, "Unknown audio gain mode : %lu", 0);
}
uint32_t ViewTaskParamAudio::get_aud_gain_mode(bool *mv) const {
    return get_position(ui_gain_params->ui_combo_mode, 3, 0, mv);
}

void ViewTaskParamAudio::set_aud_set_gain_and_mv(float v, bool mv) { set_box(ui_gain_params->ui_spin_gain, v, mv); }
float ViewTaskParamAudio::get_aud_set_gain(bool *mv) const { return get_box(ui_gain_params->ui_spin_gain, mv); }
void ViewTaskParamAudio::set_aud_set_gain_eval_str_and_mv(const std::string &v, bool mv) {
    set_box_eval(ui_gain_params->ui_spin_gain, v, mv);
}
std::string ViewTaskParamAudio::get_aud_set_gain_eval_str(bool *mv) const {
    return get_box_eval(ui_gain_params->ui_spin_gain, mv);
}

void ViewTaskParamAudio::set_aud_true_peak_and_mv(float v, bool mv) {
    set_box(ui_gain_params->ui_spin_max_true_peak, v, mv);
}
float ViewTaskParamAudio::get_aud_true_peak(bool *mv) const {
    return get_box(ui_gain_params->ui_spin_max_true_peak, mv);
}
void ViewTaskParamAudio::set_aud_true_peak_eval_str_and_mv(const std::string &v, bool mv) {
    set_box_eval(ui_gain_params->ui_spin_max_true_peak, v, mv);
}
std::string ViewTaskParamAudio::get_aud_true_peak_eval_str(bool *mv) const {
    return get_box_eval(ui_gain_params->ui_spin_max_true_peak, mv);
}

void ViewTaskParamAudio::set_aud_target_loudness_and_mv(float v, bool mv) {
    set_box(ui_gain_params->ui_spin_target_loudness, v, mv);
}
float ViewTaskParamAudio::get_aud_target_loudness(bool *mv) const {
    return get_box(ui_gain_params->ui_spin_target_loudness, mv);
}
void ViewTaskParamAudio::set_aud_target_loudness_eval_str_and_mv(const std::string &v, bool mv) {
    set_box_eval(ui_gain_params->ui_spin_target_loudness, v, mv);
}
std::string ViewTaskParamAudio::get_aud_target_loudness_eval_str(bool *mv) const {
    return get_box_eval(ui_gain_params->ui_spin_target_loudness, mv);
}
