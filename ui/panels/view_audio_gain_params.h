#pragma once
// The "Audio Gain" group of the audio page: how the output level is set (no change, a
// fixed gain, true-peak normalisation, loudness normalisation under a true-peak ceiling).
// Only the entries the mode uses are shown; the true-peak row is the target in mode 2
// and the ceiling in mode 3. The page writes and reads the controls; the dialog handles
// the Mode list (tag 106).
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewAudioGainParams : public ViewClosableParams, public ViewSpinboxFloatEvalDelegate {
public:
    static std::unique_ptr<ViewAudioGainParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    // Enables the controls; the page calls refresh_content afterwards.
    void set_enabled_state(bool on) override;
    // The rows, label and help text of the mode.
    void refresh_content();
    void resize_view() override;
    // By the mode: 35 without a value row (also while the tasks differ), 75 with one, 105 with two.
    double get_content_height_for_width(double width) override;
    void reset_ui() override;
    void act_ui();
    void call_delegate_refresh_pvw();

    void ViewSpinboxFloatEval_Changed_withVal(uint64_t tag, float value) override;
    void ViewSpinboxFloatEval_ValueResetToDefault(uint64_t tag) override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewLabel *ui_lab_mode = nullptr;
    ViewCombobox2 *ui_combo_mode = nullptr;
    ViewLabel *ui_lab_gain = nullptr;
    ViewSpinBoxFloatEval *ui_spin_gain = nullptr;
    ViewLabel *ui_lab_max_true_peak = nullptr;
    ViewSpinBoxFloatEval *ui_spin_max_true_peak = nullptr;
    ViewLabel *ui_lab_target_loudness = nullptr;
    ViewSpinBoxFloatEval *ui_spin_target_loudness = nullptr;

protected:
    explicit ViewAudioGainParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
