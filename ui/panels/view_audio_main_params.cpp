#include "ui/panels/view_audio_main_params.h"

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewAudioMainParams> ViewAudioMainParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewAudioMainParams> p(new ViewAudioMainParams(frame));
    p->build("Main params");
    p->content_need_height = 190;
    p->is_enabled = true;
    p->ui_parameters_mode = 2;
    p->create_ui();
    return p;
}

void ViewAudioMainParams::create_ui() {
    ui::View *c = ui_content_view;
    ui::Weak<ViewAudioMainParams> self(this);
    auto act = [self] {
        if (ViewAudioMainParams *p = self.get()) p->act_ui();
    };
    ui_lab_freq = add_label(c, "Frequency");
    ui_combo_freq = add_combo(c, {"44100 Hz", "48000 Hz"}, 1);
    ui_lab_quantif = add_label(c, "Quantification");
    ui_combo_quantif = add_combo(c, {"16", "24", "32"}, 0);
    ui_cb_embed_in_hap_video = add_checkbox(c, "Embed in hap file", "Audio will be write inside HAP video file", act);
    ui_cb_export_extern_wav = add_checkbox(c, "Write Wav file", "", act);
    ui_cb_export_extern_wav->set_tooltip("Audio will be write as separate wav file");
    ui_cb_export_multi_mono_wav = add_checkbox(c, "Write multi-mono wav files", "", act);
    ui_cb_export_multi_mono_wav->set_tooltip("Audio will be write as one wav file for each channel");
    // Reports like the others, so that its change reaches the tasks and ends the preset name.
    ui_cb_ignore_silent_tracks = add_checkbox(c, "Ignore silent audio", "", act);
    ui_cb_ignore_silent_tracks->set_tooltip("Don't export audio, if all audio tracks are silent");
    ui_cb_export_extern_wav->set_checked_state(false);
    ui_cb_export_multi_mono_wav->set_checked_state(false);
}

void ViewAudioMainParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewAudioMainParams::set_ui_parameters_mode(uint32_t mode) {
    ui_parameters_mode = mode;
    refresh_content();
}

void ViewAudioMainParams::refresh_content() {
    const bool E = is_enabled;
    ui_lab_freq->set_enabled_state(E);
    ui_combo_freq->set_enabled_state(E);
    ui_lab_quantif->set_enabled_state(E);
    ui_combo_quantif->set_enabled_state(E);
    ui_cb_embed_in_hap_video->set_enabled_state(E);
    ui_cb_export_extern_wav->set_enabled_state(E);
    ui_cb_ignore_silent_tracks->set_enabled_state(E);
    // A WAV box standing for several values counts as checked; the multi-mono box keeps
    // its own state while disabled.
    ui_cb_export_multi_mono_wav->set_enabled_state(E && ui_cb_export_extern_wav->is_checked());
}

void ViewAudioMainParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    ui_lab_freq->set_frame({10, 5, 100, 25});
    ui_combo_freq->set_frame(row(115, 5, W, 15));
    ui_combo_freq->resize_content();
    ui_lab_quantif->set_frame({10, 35, 100, 25});
    ui_combo_quantif->set_frame(row(115, 35, W, 15));
    ui_combo_quantif->resize_content();
    struct Box {
        ViewCheckbox *cb;
        uint32_t min_level;
    };
    double y = 70;
    for (const Box &b : {Box{ui_cb_embed_in_hap_video, 1}, Box{ui_cb_export_extern_wav, 1},
                         Box{ui_cb_export_multi_mono_wav, 2}, Box{ui_cb_ignore_silent_tracks, 2}}) {
        const bool shown = ui_parameters_mode >= b.min_level;
        b.cb->set_hidden(!shown);
        if (!shown) continue;
        b.cb->set_frame(row(10, y, W, 15));
        b.cb->resize_content();
        y += 30;
    }
}

double ViewAudioMainParams::get_content_height_for_width(double width) {
    (void)width;
    return ui_parameters_mode == 1 ? 130 : 190;
}

void ViewAudioMainParams::reset_ui() {
    // set_checked_state also ends a box's several-values state: the reset value applies.
    ui_combo_freq->set_to_default_value();
    ui_combo_quantif->set_to_default_value();
    ui_cb_embed_in_hap_video->set_checked_state(true);
    ui_cb_export_extern_wav->set_checked_state(false);
    ui_cb_export_multi_mono_wav->set_checked_state(false);
    ui_cb_ignore_silent_tracks->set_checked_state(false);
    act_ui();
}

void ViewAudioMainParams::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewAudioMainParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}
