#pragma once
// The "Main params" group of the audio page: sample rate and size of the output audio,
// and where it goes (into the HAP file, a WAV file, one mono WAV file per channel, or
// nowhere when every source track is silent). The page writes and reads the controls;
// the dialog handles the two lists (tags 100 and 101).
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewAudioMainParams : public ViewClosableParams {
public:
    static std::unique_ptr<ViewAudioMainParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_enabled_state(bool on) override;
    // The rows follow the new level at the next resize_view.
    void set_ui_parameters_mode(uint32_t mode);
    void refresh_content();
    void resize_view() override;
    // 130 at the Basic level (two check boxes hidden), otherwise 190.
    double get_content_height_for_width(double width) override;
    void reset_ui() override;
    void act_ui();
    void call_delegate_refresh_pvw();

    uint32_t ui_parameters_mode = 2;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewLabel *ui_lab_freq = nullptr;
    ViewCombobox2 *ui_combo_freq = nullptr;
    ViewLabel *ui_lab_quantif = nullptr;
    ViewCombobox2 *ui_combo_quantif = nullptr;
    ViewCheckbox *ui_cb_embed_in_hap_video = nullptr;
    ViewCheckbox *ui_cb_export_extern_wav = nullptr;
    ViewCheckbox *ui_cb_export_multi_mono_wav = nullptr;
    ViewCheckbox *ui_cb_ignore_silent_tracks = nullptr;

protected:
    explicit ViewAudioMainParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};
