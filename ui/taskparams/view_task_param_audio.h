#pragma once
// The page of the "Audio" tab: "Enable Audio" and three parameter groups (main, gain,
// naming), shown by UI level, with one setter and one getter per audio setting for the
// dialog. A setter's `mv` puts the control into its several-values state; a getter sets
// *mv while the control still shows several values and then returns the fallback value.
// The setters neither refresh nor lay out the page.
#include <cstdint>
#include <memory>
#include <string>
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

    void set_enable_audio_and_mv(bool v, bool mv);
    bool get_aud_enable_audio(bool *mv) const;
    // Values outside the lists are logged and shown as 48000 Hz, 16 and "None".
    void set_audio_freq_and_mv(uint32_t v, bool mv);
    uint32_t get_aud_frequency(bool *mv) const;
    void set_audio_quantif_and_mv(uint32_t v, bool mv);
    uint32_t get_aud_quantif(bool *mv) const;
    void set_embed_audio_hap_and_mv(bool v, bool mv);
    bool get_aud_embed_in_hap(bool *mv) const;
    void set_write_wav_and_mv(bool v, bool mv);
    bool get_aud_write_wav_file(bool *mv) const;
    void set_write_multi_mono_wav_and_mv(bool v, bool mv);
    bool get_aud_write_multi_mono_file(bool *mv) const;
    void set_aud_ignore_silent_tracks_and_mv(bool v, bool mv);
    bool get_aud_ignore_silent_tracks(bool *mv) const;
    void set_audio_gain_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_aud_gain_mode(bool *mv) const;
    void set_aud_set_gain_and_mv(float v, bool mv);
    float get_aud_set_gain(bool *mv) const;
    void set_aud_set_gain_eval_str_and_mv(const std::string &v, bool mv);
    std::string get_aud_set_gain_eval_str(bool *mv) const;
    void set_aud_true_peak_and_mv(float v, bool mv);
    float get_aud_true_peak(bool *mv) const;
    void set_aud_true_peak_eval_str_and_mv(const std::string &v, bool mv);
    std::string get_aud_true_peak_eval_str(bool *mv) const;
    void set_aud_target_loudness_and_mv(float v, bool mv);
    float get_aud_target_loudness(bool *mv) const;
    void set_aud_target_loudness_eval_str_and_mv(const std::string &v, bool mv);
    std::string get_aud_target_loudness_eval_str(bool *mv) const;
    // The mono WAV files' suffix of the naming group: "Channel name" (0) or "Channel num" (1).
    void set_audio_wav_mono_suffix_and_mv(uint32_t v, bool mv);
    uint32_t get_aud_multi_mono_suffix(bool *mv) const;

    uint32_t ui_parameters_mode = 1;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewCheckbox *ui_cb_enable_audio = nullptr;
    ViewAudioMainParams *ui_main_params = nullptr;
    ViewAudioGainParams *ui_gain_params = nullptr;
    ViewAudioNamingParams *ui_name_params = nullptr;

protected:
    explicit ViewTaskParamAudio(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
};
