#include "ui/taskparams/view_task_param_video_hap.h"

#include <cinttypes>

#include "platform/core/log.h"
#include "ui/panels/hap_codec_choice.h"
#include "ui/taskparams/page_controls.h"

using namespace page_controls;

std::unique_ptr<ViewTaskParamVideoHap> ViewTaskParamVideoHap::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewTaskParamVideoHap> p(new ViewTaskParamVideoHap(frame));
    p->build();
    p->ui_parameters_mode = 1;
    p->create_ui();
    p->resize_view();
    return p;
}

void ViewTaskParamVideoHap::create_ui() {
    ui::View *c = ui_content_view;
    ui_cb_enable_video_hap = c->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, "Enable video", 5, 1));
    ui::Weak<ViewTaskParamVideoHap> self(this);
    ui_cb_enable_video_hap->set_selector_action_for_object(
        [self] {
            if (ViewTaskParamVideoHap *p = self.get()) p->act_ui();
        },
        std::make_shared<int>(0));
    ui_cb_enable_video_hap->set_macos_tooltip("Write hap video file if source file have video");

    const ui::Rect f{0, 0, 200, 25};
    ui_main_params = c->add_subview(ViewVideoMainParams::init_with_frame(f));
    ui_alpha_conv_params = c->add_subview(ViewVideoAlphaConversionParams::init_with_frame(f));
    ui_crop_params = c->add_subview(ViewVideoCropParams::init_with_frame(f));
    ui_transform_params = c->add_subview(ViewVideoTransformParams::init_with_frame(f));
    ui_scale_params = c->add_subview(ViewVideoScaleParams::init_with_frame(f));
    ui_metadata_params = c->add_subview(ViewVideoMetadataParams::init_with_frame(f));
    ui_name_params = c->add_subview(ViewVideoNamingParams::init_with_frame(f));
    struct Setup {
        ViewClosableParams *g;
        uint64_t tag;
        const char *identifier;
        const char *reset_tooltip;
        bool closed;
    };
    const Setup setups[] = {
        {ui_main_params, 1, "video_main_params", "Reset main video parameters", false},
        {ui_alpha_conv_params, 6, "video_alpha_conv_params", "Reset alpha conversion parameters", true},
        {ui_crop_params, 2, "video_crop_params", "Reset crop parameters", false},
        {ui_transform_params, 7, "video_transform_params", "Reset transform parameters", false},
        {ui_scale_params, 3, "video_scale_params", "Reset scale parameters", false},
        {ui_metadata_params, 4, "video_metadata_params", "Reset metadata parameters", false},
        {ui_name_params, 5, "video_naming_params", "Reset naming parameters", false},
    };
    for (const Setup &s : setups) {
        s.g->set_close_state(s.closed);
        s.g->min_width_label = 100;
        s.g->group_identifier = s.identifier;
        s.g->tag_view = s.tag;
        s.g->delegateGroupView = this;
        s.g->ui_btn_reset->set_macos_tooltip(s.reset_tooltip);
    }
    ui_cb_enable_video_hap->set_checked_state(true);
}

std::vector<ViewClosableParams *> ViewTaskParamVideoHap::groups() const {
    return {ui_main_params,  ui_alpha_conv_params, ui_crop_params, ui_transform_params,
            ui_scale_params, ui_metadata_params,   ui_name_params};
}

void ViewTaskParamVideoHap::resize_view() {
    const double W = bounds().width;
    ui_cb_enable_video_hap->set_frame({10, 5, W - 25, 25});
    ui_cb_enable_video_hap->resize_content();
    ui_main_params->set_frame({0, 40, W, ui_main_params->get_need_height_for_width(W)});
    ui_main_params->resize_view();
    double bottom = ui_main_params->frame().max_y();
    const std::vector<ViewClosableParams *> g = groups();
    for (size_t i = 1; i < g.size(); i++) {
        if (ui_parameters_mode < kMinLevel[i - 1]) {
            g[i]->set_hidden(true);
            continue;
        }
        g[i]->set_hidden(false);
        g[i]->set_frame({0, bottom + 5, W, g[i]->get_need_height_for_width(W)});
        g[i]->resize_view();
        bottom = g[i]->frame().max_y();
    }
    const ui::Rect cf = ui_content_view->frame();
    ui_content_view->set_frame({cf.x, cf.y, W, bottom});
    ViewSimpleScroll::resize_view();
}

void ViewTaskParamVideoHap::set_ui_parameters_mode(uint32_t mode) {
    ui_main_params->set_is_closable(mode != 1);
    ui_parameters_mode = mode;
    ui_main_params->set_ui_parameters_mode(mode);
    refresh_content();
}

void ViewTaskParamVideoHap::refresh_content() {
    const bool on = ui_cb_enable_video_hap->is_checked();
    for (ViewClosableParams *g : groups()) g->set_enabled_state(on);
    ui_main_params->refresh_content();
    ui_alpha_conv_params->refresh_content();
    ui_crop_params->refresh_content();
    ui_transform_params->refresh_content();
    ui_scale_params->refresh_content();
    ui_metadata_params->refresh_content();
    ui_name_params->refresh_content();
}

void ViewTaskParamVideoHap::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewTaskParamVideoHap::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewTaskParamVideoHap::ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t, bool) { resize_view(); }

void ViewTaskParamVideoHap::ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t, bool closed) {
    for (ViewClosableParams *g : groups()) g->set_close_state(closed);
    resize_view();
}

void ViewTaskParamVideoHap::ViewClosableParams_ClicReset(uint64_t tag) {
    if (tag >= 1 && tag <= 7) return;
    zlog("Unknown sender tag video : %" PRId64, int64_t(tag));
}

// ---- Codec list ----

uint32_t ViewTaskParamVideoHap::get_hap_codec_from_combo() {
    const std::optional<uint32_t> c = hap_codec_choice::codec_at(ui_main_params->ui_combo_alpha_preserve->get_value(),
                                                                 ui_main_params->ui_combo_codec_name->get_value());
    if (!c) {
        zlog("Err : invalid codec choice");
        return 0;
    }
    return *c;
}

void ViewTaskParamVideoHap::set_hap_choice_from_hap_codec(uint32_t codec) {
    const std::optional<int64_t> p =
        hap_codec_choice::position_of(ui_main_params->ui_combo_alpha_preserve->get_value(), codec);
    if (!p) zlog("Err : invalid codec choice");
    ui_main_params->ui_combo_codec_name->set_value(p.value_or(0));
}

void ViewTaskParamVideoHap::set_new_alpha_mode_from_index(int64_t position) {
    ViewVideoMainParams *m = ui_main_params;
    // Tasks that differ in codec keep their own codecs: the list stays without value.
    if (m->ui_combo_codec_name->get_value() < 0) {
        m->ui_combo_alpha_preserve->set_value(position);
        m->refresh_codec_choice_list();
        m->ui_combo_codec_name->set_no_value();
        return;
    }
    const uint32_t codec = get_hap_codec_from_combo();
    m->ui_combo_alpha_preserve->set_value(position);
    m->refresh_codec_choice_list();
    set_hap_choice_from_hap_codec(codec);
}

void ViewTaskParamVideoHap::set_enable_hap_quality(bool on) {
    const bool state = ui_cb_enable_video_hap->is_checked() && on;
    ui_main_params->ui_lab_enc_quality->set_enabled_state(state);
    ui_main_params->ui_combo_enc_quality->set_enabled_state(state);
}

void ViewTaskParamVideoHap::set_str_smart_pvw(const std::string &text) {
    if (text.empty()) ui_main_params->ui_lab_smart->clear();
    else ui_main_params->ui_lab_smart->set_info_msg(text);
}

// ---- Setters and getters ----

void ViewTaskParamVideoHap::set_enable_video_and_mv(bool v, bool mv) { set_checkbox(ui_cb_enable_video_hap, v, mv); }
bool ViewTaskParamVideoHap::get_vid_enable_video(bool *mv) const { return get_checkbox(ui_cb_enable_video_hap, mv); }

void ViewTaskParamVideoHap::set_enable_smart_render_and_mv(bool v, bool mv) {
    set_checkbox(ui_main_params->ui_cb_enable_smart_render, v, mv);
}
bool ViewTaskParamVideoHap::get_vid_enable_smart_render(bool *mv) const {
    return get_checkbox(ui_main_params->ui_cb_enable_smart_render, mv);
}

void ViewTaskParamVideoHap::set_alpha_mode_and_mv(uint32_t v, bool mv) {
    set_position(ui_main_params->ui_combo_alpha_preserve, v, mv, 2, "Unknown alpha mode : %lu", 2);
    ui_main_params->refresh_codec_choice_list();
}
uint32_t ViewTaskParamVideoHap::get_vid_alpha_mode(bool *mv) const {
    return get_position(ui_main_params->ui_combo_alpha_preserve, 2, 2, mv);
}

void ViewTaskParamVideoHap::set_hap_codec_mode_and_mv(uint32_t v, bool mv) {
    if (mv || ui_main_params->ui_combo_alpha_preserve->get_value() < 0) ui_main_params->ui_combo_codec_name->set_no_value();
    else set_hap_choice_from_hap_codec(v);
}
uint32_t ViewTaskParamVideoHap::get_vid_codec_hap(bool *mv) {
    if (ui_main_params->ui_combo_codec_name->get_value() < 0) {
        *mv = true;
        return 0;
    }
    return get_hap_codec_from_combo();
}

void ViewTaskParamVideoHap::set_hap_quality_and_mv(uint32_t v, bool mv) {
    set_position(ui_main_params->ui_combo_enc_quality, v, mv, 2, "Unknown quality mode : %lu", 1);
}
uint32_t ViewTaskParamVideoHap::get_vid_hap_quality(bool *mv) const {
    return get_position(ui_main_params->ui_combo_enc_quality, 2, 1, mv);
}

void ViewTaskParamVideoHap::set_enable_snappy_and_mv(bool v, bool mv) {
    set_checkbox(ui_main_params->ui_cb_enable_snappy, v, mv);
}
bool ViewTaskParamVideoHap::get_vid_enable_snappy(bool *mv) const {
    return get_checkbox(ui_main_params->ui_cb_enable_snappy, mv);
}

void ViewTaskParamVideoHap::set_chunks_and_mv(uint32_t v, bool mv) { set_box(ui_main_params->ui_spin_chunks, v, mv); }
uint32_t ViewTaskParamVideoHap::get_vid_chunks(bool *mv) const { return get_box(ui_main_params->ui_spin_chunks, mv); }

void ViewTaskParamVideoHap::set_chunks_eval_str_and_mv(const std::string &v, bool mv) {
    set_box_eval(ui_main_params->ui_spin_chunks, v, mv);
}
std::string ViewTaskParamVideoHap::get_vid_chunks_eval_str(bool *mv) const {
    return get_box_eval(ui_main_params->ui_spin_chunks, mv);
}

void ViewTaskParamVideoHap::set_fps_mode_and_mv(uint32_t v, bool mv) {
    set_position(ui_main_params->ui_combo_target_fps_mode, v, mv, 1, "Unknown fps target mode : %lu", 0);
}
uint32_t ViewTaskParamVideoHap::get_vid_fps_mode(bool *mv) const {
    return get_position(ui_main_params->ui_combo_target_fps_mode, 1, 0, mv);
}

void ViewTaskParamVideoHap::set_custom_fps_and_mv(uint32_t v, bool mv) {
    set_position(ui_main_params->ui_combo_custom_fps, v, mv, 8, "Unknown fps target val : %lu", 0);
}
uint32_t ViewTaskParamVideoHap::get_vid_fps_custom(bool *mv) const {
    return get_position(ui_main_params->ui_combo_custom_fps, 8, 2, mv);
}

void ViewTaskParamVideoHap::set_alpha_conv_and_mv(uint32_t v, bool mv) {
    set_position(ui_alpha_conv_params->ui_combo_alpha_conv, v, mv, 2, nullptr, 0);
}
uint32_t ViewTaskParamVideoHap::get_vid_alpha_conv(bool *mv) const {
    return get_position(ui_alpha_conv_params->ui_combo_alpha_conv, 2, 0, mv);
}

void ViewTaskParamVideoHap::set_enable_scale_link_ratio(bool on) { ui_scale_params->ui_btn_link_ratio->set_enabled_state(on); }

void ViewTaskParamVideoHap::set_global_crop_mode_and_mv(uint32_t v, bool mv) {
    ViewCombobox2 *c = ui_crop_params->ui_combo_crop_mode;
    if (mv) c->set_no_value();
    else c->set_value(ViewVideoCropParams::position_for_crop_mode(v));
}
uint32_t ViewTaskParamVideoHap::get_global_crop_mode(bool *mv) const {
    const int64_t p = ui_crop_params->ui_combo_crop_mode->get_value();
    if (p < 0 || p > 5) {
        *mv = true;
        return HapStandCropMode_EdgesCrop;
    }
    return ViewVideoCropParams::crop_mode_for_position(p);
}

#define CROP_BOX(NAME)                                                                                     \
    void ViewTaskParamVideoHap::set_crop_##NAME##_and_mv(uint32_t v, bool mv) {                            \
        set_box(ui_crop_params->ui_crop_values->ui_spin_crop_##NAME, v, mv);                               \
    }                                                                                                      \
    uint32_t ViewTaskParamVideoHap::get_vid_crop_##NAME(bool *mv) const {                                  \
        return get_box(ui_crop_params->ui_crop_values->ui_spin_crop_##NAME, mv);                           \
    }                                                                                                      \
    void ViewTaskParamVideoHap::set_crop_##NAME##_eval_str_and_mv(const std::string &v, bool mv) {         \
        set_box_eval(ui_crop_params->ui_crop_values->ui_spin_crop_##NAME, v, mv);                          \
    }                                                                                                      \
    std::string ViewTaskParamVideoHap::get_vid_crop_##NAME##_eval_str(bool *mv) const {                    \
        return get_box_eval(ui_crop_params->ui_crop_values->ui_spin_crop_##NAME, mv);                      \
    }
CROP_BOX(top)
CROP_BOX(left)
CROP_BOX(bottom)
CROP_BOX(right)
CROP_BOX(width)
CROP_BOX(height)
CROP_BOX(screen_width)
CROP_BOX(screen_height)
#undef CROP_BOX

#define AUTOCROP_SIDE(SIDE)                                                              \
    void ViewTaskParamVideoHap::set_autocrop_##SIDE##_and_mv(bool v, bool mv) {          \
        ui_crop_params->ui_autocrop_selection->set_autocrop_##SIDE##_and_mv(v, mv);      \
    }                                                                                    \
    bool ViewTaskParamVideoHap::get_vid_autocrop_##SIDE(bool *mv) const {                \
        return ui_crop_params->ui_autocrop_selection->get_autocrop_##SIDE(mv);           \
    }
AUTOCROP_SIDE(left)
AUTOCROP_SIDE(top)
AUTOCROP_SIDE(right)
AUTOCROP_SIDE(bottom)
#undef AUTOCROP_SIDE

void ViewTaskParamVideoHap::set_multicrop_item(const std::vector<CropItemRef> &items) {
    ViewMultiCropParams *m = ui_crop_params->ui_multicrop_params;
    m->setIsMultipleFiles(false);
    m->set_new_array_crop_items(items);
}

void ViewTaskParamVideoHap::set_mv_multicrop_item() { ui_crop_params->ui_multicrop_params->setIsMultipleFiles(true); }

std::vector<CropItemRef> ViewTaskParamVideoHap::get_array_multi_crop_items(bool *mv) const {
    const ViewMultiCropParams *m = ui_crop_params->ui_multicrop_params;
    *mv = m->isMultipleFiles;
    std::vector<CropItemRef> out;
    if (m->isMultipleFiles) return out;
    for (const CropItemRef &item : m->arr_crop_items) {
        if (item->is_valid_for_multi_crop()) out.push_back(item);
        else zlog("Warning : invalid crop item in multicrop ?");
    }
    return out;
}

void ViewTaskParamVideoHap::set_crop_mult_4_and_mv(bool v, bool mv) {
    set_checkbox(ui_crop_params->ui_cb_crop_to_multiple_4, v, mv);
}
bool ViewTaskParamVideoHap::get_vid_crop_to_multiple_4(bool *mv) const {
    return get_checkbox(ui_crop_params->ui_cb_crop_to_multiple_4, mv);
}
void ViewTaskParamVideoHap::set_crop_scale_to_screen_res_and_mv(bool v, bool mv) {
    set_checkbox(ui_crop_params->ui_cb_scale_to_screen_resolution, v, mv);
}
bool ViewTaskParamVideoHap::get_vid_crop_scale_to_screen_res(bool *mv) const {
    return get_checkbox(ui_crop_params->ui_cb_scale_to_screen_resolution, mv);
}

void ViewTaskParamVideoHap::set_scale_mode_and_mv(uint32_t v, bool mv) {
    set_position(ui_scale_params->ui_combo_mode, v, mv, 7, nullptr, 0);
}
uint32_t ViewTaskParamVideoHap::get_vid_scale_mode(bool *mv) const {
    return get_position(ui_scale_params->ui_combo_mode, 7, 0, mv);
}

void ViewTaskParamVideoHap::set_state_scale_link_ratio_and_mv(bool v, bool mv) {
    ViewBtnImage *b = ui_scale_params->ui_btn_link_ratio;
    if (mv) {
        b->set_state_num(1);
        b->set_is_multiple_val();
    } else {
        b->set_state_num(v ? 0 : 1);
    }
}
bool ViewTaskParamVideoHap::get_vid_enable_scale_link_ratio(bool *mv) const {
    const ViewBtnImage *b = ui_scale_params->ui_btn_link_ratio;
    if (b->is_multiple_val()) *mv = true;
    return b->get_state_num() == 0;
}

#define SCALE_BOX(NAME)                                                                                    \
    void ViewTaskParamVideoHap::set_scale_##NAME##_and_mv(uint32_t v, bool mv) {                           \
        set_box(ui_scale_params->ui_spin_##NAME, v, mv);                                                   \
    }                                                                                                      \
    uint32_t ViewTaskParamVideoHap::get_vid_scale_##NAME(bool *mv) const {                                 \
        return get_box(ui_scale_params->ui_spin_##NAME, mv);                                               \
    }                                                                                                      \
    void ViewTaskParamVideoHap::set_scale_##NAME##_eval_str_and_mv(const std::string &v, bool mv) {        \
        set_box_eval(ui_scale_params->ui_spin_##NAME, v, mv);                                              \
    }                                                                                                      \
    std::string ViewTaskParamVideoHap::get_vid_scale_##NAME##_eval_str(bool *mv) const {                   \
        return get_box_eval(ui_scale_params->ui_spin_##NAME, mv);                                          \
    }
SCALE_BOX(width)
SCALE_BOX(height)
SCALE_BOX(screen_width)
SCALE_BOX(screen_height)
#undef SCALE_BOX

void ViewTaskParamVideoHap::set_scale_quality_and_mv(uint32_t v, bool mv) {
    set_position(ui_scale_params->ui_combo_scale_quality, v, mv, 2, "Unknown scale qualitye : %lu", 0);
}
uint32_t ViewTaskParamVideoHap::get_vid_scale_quality(bool *mv) const {
    return get_position(ui_scale_params->ui_combo_scale_quality, 2, 0, mv);
}

void ViewTaskParamVideoHap::set_scale_conform_mul4_and_mv(bool v, bool mv) {
    set_checkbox(ui_scale_params->ui_cb_conform_to_multiple_4, v, mv);
}
bool ViewTaskParamVideoHap::get_vid_scale_conform_mult_4(bool *mv) const {
    return get_checkbox(ui_scale_params->ui_cb_conform_to_multiple_4, mv);
}

void ViewTaskParamVideoHap::set_transform_mode_and_mv(uint32_t v, bool mv) {
    ViewCombobox2 *c = ui_transform_params->ui_combo_mode;
    if (mv) {
        c->set_no_value();
        return;
    }
    const std::optional<int64_t> p = ViewVideoTransformParams::position_for_transform(v);
    if (!p) zlog("Unknown transform mode : %lu", (unsigned long)v);
    c->set_value(p.value_or(0));
}
uint32_t ViewTaskParamVideoHap::get_vid_transform(bool *mv) const {
    const int64_t p = ui_transform_params->ui_combo_mode->get_value();
    if (p < 0 || p > 5) {
        *mv = true;
        return 0;
    }
    return ViewVideoTransformParams::transform_for_position(p);
}

void ViewTaskParamVideoHap::set_met_tc_mode_and_mv(uint32_t v, bool mv) {
    set_position(ui_metadata_params->ui_combo_met_tc_mode, v, mv, 3, "Unknown tc mode : %lu", 0);
}
uint32_t ViewTaskParamVideoHap::get_met_tc_mode(bool *mv) const {
    return get_position(ui_metadata_params->ui_combo_met_tc_mode, 3, 0, mv);
}

void ViewTaskParamVideoHap::set_met_tc_force_drop_frame_and_mv(bool v, bool mv) {
    set_checkbox(ui_metadata_params->ui_cb_met_tc_force_drop_frame, v, mv);
}
bool ViewTaskParamVideoHap::get_met_tc_force_drop_frame(bool *mv) const {
    return get_checkbox(ui_metadata_params->ui_cb_met_tc_force_drop_frame, mv);
}

void ViewTaskParamVideoHap::set_met_tc_start_force_and_mv(const std::optional<std::string> &v, bool mv) {
    ui_metadata_params->ui_entry_start_tc->set_string_value(mv ? std::string() : v.value_or(""));
}
std::optional<std::string> ViewTaskParamVideoHap::get_met_tc_start_force(bool *mv) const {
    const std::string s = ui_metadata_params->ui_entry_start_tc->string_value();
    if (s.empty()) *mv = true;
    return s;
}

void ViewTaskParamVideoHap::set_met_write_crop_box_metadata_and_mv(bool v, bool mv) {
    set_checkbox(ui_metadata_params->ui_cb_met_write_crop_box_metadata, v, mv);
}
bool ViewTaskParamVideoHap::get_met_write_crop_box_metadata(bool *mv) const {
    return get_checkbox(ui_metadata_params->ui_cb_met_write_crop_box_metadata, mv);
}
