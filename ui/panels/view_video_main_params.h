#pragma once
// The "Main params" group of the video page: smart rendering, alpha, HAP codec (its list
// follows the alpha choice), speed/quality, snappy with its chunk limit, frame-rate
// handling, and the smart-rendering note. The page writes and reads the controls; the
// dialog handles the five choice lists.
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewVideoMainParams : public ViewClosableParams, public ViewSpinboxIntEvalDelegate {
public:
    static std::unique_ptr<ViewVideoMainParams> init_with_frame(const ui::Rect &frame);

    void create_ui();
    void set_enabled_state(bool on) override;
    void set_ui_parameters_mode(uint32_t mode);
    void refresh_content();
    void refresh_codec_choice_list();
    void resize_view() override;
    // 170 at the Basic level, otherwise 270, or 300 with the "Custom fps" row.
    double get_content_height_for_width(double width) override;
    // A list without value answers false.
    bool is_same_as_src_fps() const;
    void reset_ui() override;
    void act_ui();
    void call_delegate_refresh_pvw();

    void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t value) override;

    uint32_t ui_parameters_mode = 2;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewCheckbox *ui_cb_enable_smart_render = nullptr;
    ViewLabel *ui_lab_alpha_preserve = nullptr;
    ViewCombobox2 *ui_combo_alpha_preserve = nullptr;
    ViewLabel *ui_lab_codec_name = nullptr;
    ViewCombobox2 *ui_combo_codec_name = nullptr;
    ViewLineInfoWarnError *ui_lab_smart = nullptr;
    ViewLabel *ui_lab_enc_quality = nullptr;
    ViewCombobox2 *ui_combo_enc_quality = nullptr;
    ViewCheckbox *ui_cb_enable_snappy = nullptr;
    ViewLabel *ui_lab_chunks = nullptr;
    ViewSpinBoxIntEval *ui_spin_chunks = nullptr;
    ViewLabel *ui_lab_target_fps_mode = nullptr;
    ViewCombobox2 *ui_combo_target_fps_mode = nullptr;
    ViewLabel *ui_lab_custom_fps = nullptr;
    ViewCombobox2 *ui_combo_custom_fps = nullptr;

protected:
    explicit ViewVideoMainParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
