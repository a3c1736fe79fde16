#pragma once
// The "Alpha conversion" group of the video page: how the output stores its alpha.
#include <memory>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewVideoAlphaConversionParams : public ViewClosableParams {
public:
    static std::unique_ptr<ViewVideoAlphaConversionParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_enabled_state(bool on) override;
    void refresh_content();
    void resize_view() override;
    void reset_ui() override;
    void act_ui();
    void call_delegate_refresh_pvw();

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewLabel *ui_lab_combo_alpha_conv = nullptr;
    ViewCombobox2 *ui_combo_alpha_conv = nullptr;

protected:
    explicit ViewVideoAlphaConversionParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
