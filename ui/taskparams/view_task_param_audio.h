#pragma once
// The page of the "Audio" tab: "Enable Audio" and three parameter groups (main, gain,
// naming), shown by UI level. The settings rows join when the groups get their controls.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/weak.h"
#include "ui/panels/view_audio_gain_params.h"
#include "ui/panels/view_audio_main_params.h"
#include "ui/panels/view_audio_naming_params.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewTaskParamAudio : public ViewSimpleScroll, public ViewClosableParamsDelegate {
public:
    static std::unique_ptr<ViewTaskParamAudio> init_with_frame(const ui::Rect &frame);
    void resize_view() override;
    void set_ui_parameters_mode(uint32_t mode);
    void refresh_content();
    void act_ui();
    std::vector<ViewClosableParams *> groups() const { return {ui_main_params, ui_gain_params, ui_name_params}; }

    void ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t tag, bool closed) override;
    void ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t tag, bool closed) override;
    void ViewClosableParams_ClicReset(uint64_t tag) override;

    uint32_t ui_parameters_mode = 1;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewCheckbox *ui_cb_enable_audio = nullptr;
    ViewAudioMainParams *ui_main_params = nullptr;
    ViewAudioGainParams *ui_gain_params = nullptr;
    ViewAudioNamingParams *ui_name_params = nullptr;

protected:
    explicit ViewTaskParamAudio(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
};
