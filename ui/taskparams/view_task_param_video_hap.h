#pragma once
// The page of the "Video" tab: "Enable video" and seven parameter groups, shown by UI
// level, with one setter and one getter per video setting for the dialog. A setter's
// `mv` puts the control into its several-values state; a getter sets *mv while the
// control still shows several values and then returns the fallback value.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/weak.h"
#include "ui/panels/view_video_alpha_conversion_params.h"
#include "ui/panels/view_video_crop_params.h"
#include "ui/panels/view_video_main_params.h"
#include "ui/panels/view_video_metadata_params.h"
#include "ui/panels/view_video_naming_params.h"
#include "ui/panels/view_video_scale_params.h"
#include "ui/panels/view_video_transform_params.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewTaskParamVideoHap : public ViewSimpleScroll, public ViewClosableParamsDelegate {
public:
    // Groups 2 to 7 (alpha conversion, crop, transform, scale, metadata, naming) show from
    // these levels on.
    static constexpr uint32_t kMinLevel[6] = {3, 2, 3, 2, 3, 3};

    static std::unique_ptr<ViewTaskParamVideoHap> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void resize_view() override;
    void set_ui_parameters_mode(uint32_t mode);
    void refresh_content();
    void act_ui();
    void call_delegate_refresh_pvw();
    // The seven groups in page order.
    std::vector<ViewClosableParams *> groups() const;

    void ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t tag, bool closed) override;
    void ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t tag, bool closed) override;
    void ViewClosableParams_ClicReset(uint64_t tag) override;

    // The codec list follows the alpha choice.
    uint32_t get_hap_codec_from_combo();
    void set_hap_choice_from_hap_codec(uint32_t codec);
    void set_new_alpha_mode_from_index(int64_t position);
    void set_enable_hap_quality(bool on);
    void set_str_smart_pvw(const std::string &text);

    void set_enable_video_and_mv(bool v, bool mv);
    bool get_vid_enable_video(bool *mv) const;
    void set_enable_smart_render_and_mv(bool v, bool mv);
    bool get_vid_enable_smart_render(bool *mv) const;
    void set_alpha_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_alpha_mode(bool *mv) const;
    void set_hap_codec_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_codec_hap(bool *mv);
    void set_hap_quality_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_hap_quality(bool *mv) const;
    void set_enable_snappy_and_mv(bool v, bool mv);
    bool get_vid_enable_snappy(bool *mv) const;
    void set_chunks_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_chunks(bool *mv) const;
    void set_chunks_eval_str_and_mv(const std::string &v, bool mv);
    std::string get_vid_chunks_eval_str(bool *mv) const;
    void set_fps_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_fps_mode(bool *mv) const;
    void set_custom_fps_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_fps_custom(bool *mv) const;
    void set_alpha_conv_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_alpha_conv(bool *mv) const;
    void set_enable_scale_link_ratio(bool on);
    void set_global_crop_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_global_crop_mode(bool *mv) const;
#define CROP_BOX(NAME)                                                 \
    void set_crop_##NAME##_and_mv(uint32_t v, bool mv);                \
    uint32_t get_vid_crop_##NAME(bool *mv) const;                      \
    void set_crop_##NAME##_eval_str_and_mv(const std::string &v, bool mv); \
    std::string get_vid_crop_##NAME##_eval_str(bool *mv) const;
    CROP_BOX(top)
    CROP_BOX(left)
    CROP_BOX(bottom)
    CROP_BOX(right)
    CROP_BOX(width)
    CROP_BOX(height)
    CROP_BOX(screen_width)
    CROP_BOX(screen_height)
#undef CROP_BOX
    void set_autocrop_left_and_mv(bool v, bool mv);
    bool get_vid_autocrop_left(bool *mv) const;
    void set_autocrop_top_and_mv(bool v, bool mv);
    bool get_vid_autocrop_top(bool *mv) const;
    void set_autocrop_right_and_mv(bool v, bool mv);
    bool get_vid_autocrop_right(bool *mv) const;
    void set_autocrop_bottom_and_mv(bool v, bool mv);
    bool get_vid_autocrop_bottom(bool *mv) const;
    // The multicrop editor's items: the tasks' shared list, or its several-files state.
    void set_multicrop_item(const std::vector<CropItemRef> &items);
    void set_mv_multicrop_item();
    // The editor's items valid for a multicrop; none with *mv set in the several-files state.
    std::vector<CropItemRef> get_array_multi_crop_items(bool *mv) const;
    void set_crop_mult_4_and_mv(bool v, bool mv);
    bool get_vid_crop_to_multiple_4(bool *mv) const;
    void set_crop_scale_to_screen_res_and_mv(bool v, bool mv);
    bool get_vid_crop_scale_to_screen_res(bool *mv) const;
    void set_scale_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_scale_mode(bool *mv) const;
    void set_state_scale_link_ratio_and_mv(bool v, bool mv);
    bool get_vid_enable_scale_link_ratio(bool *mv) const;
#define SCALE_BOX(NAME)                                                 \
    void set_scale_##NAME##_and_mv(uint32_t v, bool mv);                \
    uint32_t get_vid_scale_##NAME(bool *mv) const;                      \
    void set_scale_##NAME##_eval_str_and_mv(const std::string &v, bool mv); \
    std::string get_vid_scale_##NAME##_eval_str(bool *mv) const;
    SCALE_BOX(width)
    SCALE_BOX(height)
    SCALE_BOX(screen_width)
    SCALE_BOX(screen_height)
#undef SCALE_BOX
    void set_scale_quality_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_scale_quality(bool *mv) const;
    void set_scale_conform_mul4_and_mv(bool v, bool mv);
    bool get_vid_scale_conform_mult_4(bool *mv) const;
    void set_transform_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_vid_transform(bool *mv) const;
    void set_met_tc_mode_and_mv(uint32_t v, bool mv);
    uint32_t get_met_tc_mode(bool *mv) const;
    void set_met_tc_force_drop_frame_and_mv(bool v, bool mv);
    bool get_met_tc_force_drop_frame(bool *mv) const;
    void set_met_tc_start_force_and_mv(const std::optional<std::string> &v, bool mv);
    std::optional<std::string> get_met_tc_start_force(bool *mv) const;
    void set_met_write_crop_box_metadata_and_mv(bool v, bool mv);
    bool get_met_write_crop_box_metadata(bool *mv) const;

    uint32_t ui_parameters_mode = 1;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewCheckbox *ui_cb_enable_video_hap = nullptr;
    ViewVideoMainParams *ui_main_params = nullptr;
    ViewVideoAlphaConversionParams *ui_alpha_conv_params = nullptr;
    ViewVideoCropParams *ui_crop_params = nullptr;
    ViewVideoTransformParams *ui_transform_params = nullptr;
    ViewVideoScaleParams *ui_scale_params = nullptr;
    ViewVideoMetadataParams *ui_metadata_params = nullptr;
    ViewVideoNamingParams *ui_name_params = nullptr;

protected:
    explicit ViewTaskParamVideoHap(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
};
