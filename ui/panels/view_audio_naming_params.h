#pragma once
// The "Naming" group of the audio page: the names of the WAV outputs. By default they
// follow the HAP output's name ("Use video hap name"); unchecked, the WAV outputs get
// their own folder, mask, text replacement and mono-file suffix. Tasks with custom WAV
// output names show only "Reset custom name" and the results.
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/panels/view_naming_group_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewAudioNamingParamsDelegate : public virtual ui::WeakTarget {
public:
    // Drop the custom path of every WAV output of every edited task.
    virtual void ViewAudioNamingParams_reset_custom_name() = 0;
};

class ViewAudioNamingParams : public ViewNamingGroupParams {
public:
    static std::unique_ptr<ViewAudioNamingParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_ui_parameters_mode(uint32_t mode) { ui_parameters_mode = mode; }
    void set_same_as_video_hap_and_mv(bool v, bool mv);
    bool get_nam_use_video_hap_for_wav(bool *mv) const;
    // Stored only: the next layout shows it.
    void set_have_custom_name(bool on) { is_custom_name = on; }
    void set_is_multi_mono_wav_files(bool on) { is_multi_mono_wav_files = on; }
    void set_enabled_state(bool on) override;
    void refresh_content();
    void resize_view() override;
    double get_content_height_for_width(double width) override;
    void reset_ui() override;
    void act_ui();

    ui::Weak<ViewAudioNamingParamsDelegate> delegateView;
    uint32_t ui_parameters_mode = 2;
    bool is_multi_mono_wav_files = false;
    ViewCheckbox *ui_cb_same_as_video_hap = nullptr;
    ViewLabel *ui_lab_channel_name_mode = nullptr;
    ViewCombobox2 *ui_combo_channel_name_mode = nullptr;

protected:
    explicit ViewAudioNamingParams(const ui::Rect &frame) : ViewNamingGroupParams(frame) {}
    void request_reset_custom_name() override;
};
