#pragma once
// The "Source interpretation" panel: how the sources of the edited tasks are read (frame
// rate, alpha, video range). Each row is active only when the sources need it; the alpha
// and range rows show at the Expert level only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_scroll.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewTaskFileInterpret : public ViewSimpleScroll, public ViewSpinboxFloatEvalDelegate {
public:
    // Source alpha list position and the alpha mode it stands for.
    static uint32_t alpha_mode_for_position(int64_t position);  // positions 0 to 3
    static int64_t position_for_alpha_mode(uint32_t mode);      // unknown modes: 0

    static std::unique_ptr<ViewTaskFileInterpret> init_with_frame(const ui::Rect &frame);

    // Written by the dialog: the value, whether the sources need the row, whether the
    // tasks differ.
    void set_src_fps_mode_and_is_need_and_is_mv(uint32_t mode, bool need, bool mv);
    void set_src_fps_custom_val_and_is_mv(double value, bool mv);
    void set_src_fps_custom_val_eval_str_and_is_mv(const std::string &text, bool mv);
    void set_src_video_range_and_is_need_and_is_mv(uint32_t range, bool need, bool mv);
    void set_src_alpha_interpret_and_is_need_and_is_mv(uint32_t mode, bool need, bool mv);
    void set_ui_parameters_mode(uint32_t mode);

    // Read by the dialog: *mv is set while a control shows several values.
    uint32_t get_src_interpret_fps_mode(bool *mv) const;
    double get_src_interpret_fps_val(bool *mv) const;
    std::string get_src_interpret_fps_val_eval_str(bool *mv) const;
    uint32_t get_src_alpha_mode_val(bool *mv) const;
    uint32_t get_src_video_range_mode(bool *mv) const;

    void resize_view() override;
    void act_btn_reset();
    void call_delegate_refresh_pvw();

    void ViewSpinboxFloatEval_Changed_withVal(uint64_t tag, float value) override;
    void ViewSpinboxFloatEval_ValueResetToDefault(uint64_t tag) override;

    uint32_t ui_parameters_mode = 2;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewBtnText *ui_btn_reset = nullptr;
    ViewLabel *ui_lab_src_fps = nullptr;
    ViewCombobox2 *ui_combo_src_fps = nullptr;
    ViewSpinBoxFloatEval *ui_spinbox_src_custom_fps = nullptr;
    ViewLabel *ui_lab_src_alpha_interpret = nullptr;
    ViewCombobox2 *ui_combo_src_alpha_interpret = nullptr;
    ViewLabel *ui_lab_src_video_range = nullptr;
    ViewCombobox2 *ui_combo_src_video_range = nullptr;

protected:
    explicit ViewTaskFileInterpret(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
};
