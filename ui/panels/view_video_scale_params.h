#pragma once
// The "Scale" group of the video page: the scale mode, a custom size that may keep the
// ratio of the cropped source, a screen size for the fit modes, the filter, stretching
// to a multiple of 4, and the result lines the dialog computes. The page writes and
// reads the controls; the dialog handles the two lists (tags 6 and 7).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewVideoScaleParams : public ViewClosableParams, public ViewSpinboxIntEvalDelegate {
public:
    static std::unique_ptr<ViewVideoScaleParams> init_with_frame(const ui::Rect &frame);

    void create_ui();
    void set_ui_parameters_mode(uint32_t mode) { ui_parameters_mode = mode; }
    void set_enabled_state(bool on) override;
    void refresh_content();
    void resize_view() override;
    // 70 while the crop choice forbids scaling, otherwise 260.
    double get_content_height_for_width(double width) override;
    void set_need_disable_scale(bool on);
    // The size after crop and rotation; 0 when unknown. A new size recomputes a linked height.
    void set_after_crop_width_and_height(uint32_t width, uint32_t height);
    void set_target_width_and_height(uint32_t width, uint32_t height);
    void set_str_lab_pvw_and_smart_pvw_is_error(const std::string &result, const std::string &smart, bool is_error);
    bool is_link_ratio_calc_need() const;
    void update_from_width_if_need(uint32_t width);
    void update_from_height_if_need(uint32_t height);
    void act_btn_link_ratio();
    void act_btn_conform_to_4();
    void call_delegate_refresh_pvw();
    void reset_ui() override;

    void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t value) override;

    uint32_t ui_parameters_mode = 2;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    uint32_t src_file_width_after_crop = 0;
    uint32_t src_file_height_after_crop = 0;
    bool need_disable_scale = false;
    ViewLabel *ui_lab_mode = nullptr;
    ViewCombobox2 *ui_combo_mode = nullptr;
    ViewLabel *ui_lab_width = nullptr;
    ViewSpinBoxIntEval *ui_spin_width = nullptr;
    ViewSpinBoxIntEval *ui_spin_screen_width = nullptr;
    ViewLabel *ui_lab_height = nullptr;
    ViewSpinBoxIntEval *ui_spin_height = nullptr;
    ViewSpinBoxIntEval *ui_spin_screen_height = nullptr;
    ViewBtnImage *ui_btn_link_ratio = nullptr;
    ViewLabel *ui_lab_scale_quality = nullptr;
    ViewCombobox2 *ui_combo_scale_quality = nullptr;
    ViewCheckbox *ui_cb_conform_to_multiple_4 = nullptr;
    ViewLineInfoWarnError *ui_lab_res_scale = nullptr;
    ViewLineInfoWarnError *ui_lab_warn_res = nullptr;
    ViewLineInfoWarnError *ui_lab_smart_render = nullptr;

protected:
    explicit ViewVideoScaleParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
