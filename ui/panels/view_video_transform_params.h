#pragma once
// The "Transform" group of the video page: the rotation or flip of the output and a
// line describing the edited task's transform. The choice is hidden while a task uses
// the multicrop mode.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"

class ViewVideoTransformParams : public ViewClosableParams {
public:
    // The list positions and the transform values they stand for.
    static uint32_t transform_for_position(int64_t position);  // 0 outside the list
    static std::optional<int64_t> position_for_transform(uint32_t value);

    static std::unique_ptr<ViewVideoTransformParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_enabled_state(bool on) override;
    void set_need_show_transform(bool on);
    void set_info_transform_msg(const std::string &text);
    void refresh_content();
    void resize_view() override;
    void reset_ui() override;
    void call_delegate_refresh_pvw();

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    bool need_show_transform_combo = true;
    ViewLabel *ui_lab_mode = nullptr;
    ViewCombobox2 *ui_combo_mode = nullptr;
    ViewLineInfoWarnError *ui_lab_info_transform = nullptr;

protected:
    explicit ViewVideoTransformParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
