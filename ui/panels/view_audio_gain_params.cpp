#include "ui/panels/view_audio_gain_params.h"

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

namespace {

const char *const kLoudnessHelp = "Set audio gain to target integrated loudness without exceeding Max true peak";

}  // namespace

std::unique_ptr<ViewAudioGainParams> ViewAudioGainParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewAudioGainParams> p(new ViewAudioGainParams(frame));
    p->build("Audio Gain");
    p->content_need_height = 190;
    p->is_enabled = true;
    p->create_ui();
    return p;
}

void ViewAudioGainParams::create_ui() {
    ui::View *c = ui_content_view;
    auto spin = [this, c](float d, float lo, float hi) {
        ViewSpinBoxFloatEval *s = c->add_subview(
            ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
                {0, 0, 120, 25}, d, lo, hi));
        s->delegateView = this;
        return s;
    };
    ui_lab_mode = add_label(c, "Mode");
    ui_combo_mode = add_combo(c, {"None", "Set Gain", "True Peak Normalization", "Loudness Normalization"}, 0);
    ui_lab_gain = add_label(c, "Audio gain (dB)");
    ui_spin_gain = spin(0, -50, 50);
    ui_lab_max_true_peak = add_label(c, "Max True Peak (dBTP)");
    ui_spin_max_true_peak = spin(-2, -50, 0);
    ui_lab_target_loudness = add_label(c, "Target Loudness (LUFS)");
    ui_spin_target_loudness = spin(-23, -50, 0);
    set_tooltip_to_views("Set global audio gain (in dB)", {ui_lab_gain, ui_spin_gain});
    set_tooltip_to_views(kLoudnessHelp, {ui_lab_max_true_peak, ui_spin_max_true_peak});
    // The loudness row keeps this text; the true-peak row's follows the mode.
    set_tooltip_to_views(kLoudnessHelp, {ui_lab_target_loudness, ui_spin_target_loudness});
}

void ViewAudioGainParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    for (ViewLabel *l : {ui_lab_mode, ui_lab_gain, ui_lab_max_true_peak, ui_lab_target_loudness})
        l->set_enabled_state(on);
    ui_combo_mode->set_enabled_state(on);
    for (ViewSpinBoxFloatEval *s : {ui_spin_gain, ui_spin_max_true_peak, ui_spin_target_loudness})
        s->set_enabled_state(on);
}

void ViewAudioGainParams::refresh_content() {
    const int64_t M = ui_combo_mode->get_value();
    const bool gain = M == 1, peak = M == 2 || M == 3, loudness = M == 3;
    ui_lab_gain->set_hidden(!gain);
    ui_spin_gain->set_hidden(!gain);
    ui_lab_max_true_peak->set_hidden(!peak);
    ui_spin_max_true_peak->set_hidden(!peak);
    ui_lab_target_loudness->set_hidden(!loudness);
    ui_spin_target_loudness->set_hidden(!loudness);
    if (M == 2) {
        ui_lab_max_true_peak->set_string_value("Target True Peak (dBTP)");
        set_tooltip_to_views("Target True Peak value", {ui_lab_max_true_peak, ui_spin_max_true_peak});
    } else if (M == 3) {
        ui_lab_max_true_peak->set_string_value("Max True Peak (dBTP)");
        set_tooltip_to_views("Max True Peak value, when targeting loudness",
                             {ui_lab_max_true_peak, ui_spin_max_true_peak});
    }
}

void ViewAudioGainParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    ui_lab_mode->set_frame({10, 5, 150, 25});
    ui_combo_mode->set_frame(row(165, 5, W, 15));
    ui_combo_mode->resize_content();
    struct Row {
        ViewLabel *label;
        ViewSpinBoxFloatEval *entry;
    };
    double y = 40;
    for (const Row &r : {Row{ui_lab_gain, ui_spin_gain}, Row{ui_lab_max_true_peak, ui_spin_max_true_peak},
                         Row{ui_lab_target_loudness, ui_spin_target_loudness}}) {
        if (r.label->is_hidden()) continue;
        r.label->set_frame({10, y, 150, 25});
        r.entry->set_frame(row(165, y, W, 15));
        r.entry->resize_view();
        y += 30;
    }
}

double ViewAudioGainParams::get_content_height_for_width(double width) {
    (void)width;
    switch (ui_combo_mode->get_value()) {
    case 1:
    case 2: return 75;
    case 3: return 105;
    default: return 35;
    }
}

void ViewAudioGainParams::reset_ui() {
    ui_combo_mode->set_to_default_value();
    // The expressions go too (and with them their several-values marks), or the tasks
    // would keep ones that no longer give the values.
    for (ViewSpinBoxFloatEval *s : {ui_spin_gain, ui_spin_max_true_peak, ui_spin_target_loudness}) {
        s->set_to_default_value();
        s->set_eval_str("");
    }
    act_ui();
}

void ViewAudioGainParams::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewAudioGainParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewAudioGainParams::ViewSpinboxFloatEval_Changed_withVal(uint64_t, float) { act_ui(); }

void ViewAudioGainParams::ViewSpinboxFloatEval_ValueResetToDefault(uint64_t) { act_ui(); }
