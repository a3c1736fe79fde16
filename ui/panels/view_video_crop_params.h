#pragma once
// The "Crop" group of the video page: the crop mode list, and below it, by mode, the
// crop values editor with "Crop to multiple 4" (and "Scale to screen resolution" for the
// screen ratio), the automatic-crop sides, or the multicrop editor. The page writes and
// reads the controls; the dialog handles the mode list (tag 20).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/weak.h"
#include "ui/panels/view_autocrop_selection.h"
#include "ui/panels/view_crop_values.h"
#include "ui/panels/view_multi_crop_params.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"

class ViewVideoCropParams : public ViewClosableParams, public ViewCropValues_Delegate, public ViewCheckboxDelegate {
public:
    static std::unique_ptr<ViewVideoCropParams> init_with_frame(const ui::Rect &frame);

    // The mode list's positions stand for these crop modes: 6, 2, 1, 3, 4, 5.
    static uint32_t crop_mode_for_position(int64_t position);
    // A mode outside 1 to 5 is the first position (no crop).
    static int64_t position_for_crop_mode(uint32_t mode);

    void create_ui();
    void set_ui_parameters_mode(uint32_t mode) { ui_parameters_mode = mode; }
    void set_enabled_state(bool on) override;
    bool is_no_crop_mode() const;
    bool is_single_crop_mode() const;
    bool is_screen_ratio_mode() const;
    bool is_autocrop_mode() const;
    void refresh_content();
    void resize_view() override;
    // 50 with no crop, 500 for multicrop, otherwise (the tasks differing included) 220.
    double get_content_height_for_width(double width) override;
    void set_str_lab_pvw_is_error(const std::string &text, bool is_error);
    void reset_ui() override;
    void call_delegate_refresh_pvw();

    void ViewCropValues_SpinboxChange() override;
    void ViewCheckbox_Changed(uint64_t tag) override;

    uint32_t ui_parameters_mode = 2;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewLabel *ui_lab_crop_mode = nullptr;
    ViewCombobox2 *ui_combo_crop_mode = nullptr;
    ViewCropValues *ui_crop_values = nullptr;
    ViewCheckbox *ui_cb_crop_to_multiple_4 = nullptr;
    ViewCheckbox *ui_cb_scale_to_screen_resolution = nullptr;
    ViewLineInfoWarnError *ui_lab_res_crop = nullptr;
    ViewLineInfoWarnError *ui_info_autocrop = nullptr;
    ViewAutocropSelection *ui_autocrop_selection = nullptr;
    ViewMultiCropParams *ui_multicrop_params = nullptr;

protected:
    explicit ViewVideoCropParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
