#include "ui/taskparams/task_params_tables.h"

#include "ui/taskparams/dialog_task_params.h"

namespace task_params {

namespace {

using D = DialogTaskParams;

// A setting of the video page: list getter and setter, page setter and getter.
#define VIDEO_ROW(n, LIST_GET, LIST_SET, PAGE_SET, PAGE_GET)      \
    SettingRow {                                                   \
        n,                                                         \
            [](D &d) {                                             \
                bool mv = false;                                   \
                auto v = d.task_list->LIST_GET(&mv);               \
                d.video_page()->PAGE_SET(v, mv);                   \
            },                                                     \
            [](D &d) {                                             \
                bool mv = false;                                   \
                auto v = d.video_page()->PAGE_GET(&mv);            \
                d.task_list->LIST_SET(v, mv);                      \
            }                                                      \
    }

// A setting of the source interpretation that applies only to some sources.
#define SOURCE_ROW(n, LIST_GET, LIST_SET, PANEL_SET, PANEL_GET) \
    SettingRow {                                                 \
        n,                                                       \
            [](D &d) {                                           \
                bool mv = false, need = false;                   \
                auto v = d.task_list->LIST_GET(&mv, &need);      \
                d.file_interpret()->PANEL_SET(v, need, mv);      \
            },                                                   \
            [](D &d) {                                           \
                bool mv = false;                                 \
                auto v = d.file_interpret()->PANEL_GET(&mv);     \
                d.task_list->LIST_SET(v, mv);                    \
            }                                                    \
    }

const std::vector<SettingRow> kRows = {
    SOURCE_ROW(1, get_src_interpret_fps_mode_and_is_need, set_src_interpret_fps_mode_and_mv,
               set_src_fps_mode_and_is_need_and_is_mv, get_src_interpret_fps_mode),
    {2,
     [](D &d) {
         bool mv = false;
         const double v = d.task_list->get_src_interpret_fps_val(&mv);
         d.file_interpret()->set_src_fps_custom_val_and_is_mv(v, mv);
         mv = false;
         const std::string s = d.task_list->get_src_interpret_fps_val_eval_str(&mv);
         d.file_interpret()->set_src_fps_custom_val_eval_str_and_is_mv(s, mv);
     },
     [](D &d) {
         bool mv = false;
         const double v = d.file_interpret()->get_src_interpret_fps_val(&mv);
         d.task_list->set_src_interpret_fps_val_and_mv(v, mv);
         mv = false;
         const std::string s = d.file_interpret()->get_src_interpret_fps_val_eval_str(&mv);
         d.task_list->set_src_interpret_fps_val_eval_str_and_mv(s, mv);
     }},
    SOURCE_ROW(3, get_src_video_range_mode_and_is_need, set_src_video_range_mode_and_mv,
               set_src_video_range_and_is_need_and_is_mv, get_src_video_range_mode),
    SOURCE_ROW(4, get_src_alpha_mode_and_is_need, set_src_alpha_mode_val_and_mv,
               set_src_alpha_interpret_and_is_need_and_is_mv, get_src_alpha_mode_val),
    VIDEO_ROW(5, get_vid_enable_video, set_vid_enable_video_and_mv, set_enable_video_and_mv, get_vid_enable_video),
    VIDEO_ROW(6, get_vid_enable_smart_render, set_vid_enable_smart_render_and_mv, set_enable_smart_render_and_mv,
              get_vid_enable_smart_render),
    VIDEO_ROW(7, get_vid_alpha_mode, set_vid_alpha_mode_and_mv, set_alpha_mode_and_mv, get_vid_alpha_mode),
    VIDEO_ROW(8, get_vid_codec_hap, set_vid_codec_hap_and_mv, set_hap_codec_mode_and_mv, get_vid_codec_hap),
    VIDEO_ROW(9, get_vid_hap_quality, set_vid_hap_quality_and_mv, set_hap_quality_and_mv, get_vid_hap_quality),
    VIDEO_ROW(10, get_vid_enable_snappy, set_vid_enable_snappy_and_mv, set_enable_snappy_and_mv,
              get_vid_enable_snappy),
    {11,
     [](D &d) {
         bool mv = false;
         const uint32_t v = d.task_list->get_vid_chunks(&mv);
         d.video_page()->set_chunks_and_mv(v, mv);
         mv = false;
         const std::string s = d.task_list->get_vid_chunks_eval_str(&mv);
         d.video_page()->set_chunks_eval_str_and_mv(s, mv);
     },
     [](D &d) {
         bool mv = false;
         const uint32_t v = d.video_page()->get_vid_chunks(&mv);
         d.task_list->set_vid_chunks_and_mv(v, mv);
         mv = false;
         const std::string s = d.video_page()->get_vid_chunks_eval_str(&mv);
         d.task_list->set_vid_chunks_eval_str_and_mv(s, mv);
     }},
    VIDEO_ROW(12, get_vid_fps_mode, set_vid_fps_mode_and_mv, set_fps_mode_and_mv, get_vid_fps_mode),
    VIDEO_ROW(13, get_vid_fps_custom, set_vid_fps_custom_and_mv, set_custom_fps_and_mv, get_vid_fps_custom),
    VIDEO_ROW(14, get_vid_alpha_conv, set_vid_alpha_interpretation_and_mv, set_alpha_conv_and_mv,
              get_vid_alpha_conv),
    VIDEO_ROW(28, get_vid_transform_mode, set_vid_transform_mode_and_mv, set_transform_mode_and_mv,
              get_vid_transform),
    {29, [](D &d) { d.video_page()->ui_transform_params->set_need_show_transform(d.task_list->need_combo_transform_mode()); },
     nullptr},
    VIDEO_ROW(40, get_met_tc_mode, set_met_tc_mode_and_mv, set_met_tc_mode_and_mv, get_met_tc_mode),
    VIDEO_ROW(41, get_met_tc_force_drop_frame, set_met_tc_force_drop_frame_and_mv,
              set_met_tc_force_drop_frame_and_mv, get_met_tc_force_drop_frame),
    VIDEO_ROW(42, get_met_tc_start_tc_force, set_met_tc_start_tc_force_and_mv, set_met_tc_start_force_and_mv,
              get_met_tc_start_force),
    VIDEO_ROW(43, get_met_write_crop_box_metadata, set_met_write_crop_box_metadata_and_mv,
              set_met_write_crop_box_metadata_and_mv, get_met_write_crop_box_metadata),
};

#undef VIDEO_ROW
#undef SOURCE_ROW

std::vector<int> make_read_order() {
    std::vector<int> o = {1, 2, 4, 3};
    for (int n = 5; n <= 27; n++) o.push_back(n);
    for (int n : {28, 31, 32}) o.push_back(n);
    for (int n = 34; n <= 43; n++) o.push_back(n);
    for (int n = 45; n <= 66; n++) o.push_back(n);
    for (int n = 68; n <= 72; n++) o.push_back(n);
    for (int n = 74; n <= 77; n++) o.push_back(n);
    o.push_back(73);
    o.push_back(78);
    return o;
}

const std::string kMultiple = "multiple input tasks";

const std::vector<ResultText> kResults = {
    {"smart-rendering note",
     [](D &d, const ResultSource &r) {
         d.video_page()->set_str_smart_pvw(r.single ? r.first->str_smart_rendering_pvw : kMultiple);
     }},
    {"transform note",
     [](D &d, const ResultSource &r) {
         d.video_page()->ui_transform_params->set_info_transform_msg(r.single ? r.first->str_transform_info
                                                                              : kMultiple);
     }},
};

ViewTaskParamVideoHap *page(D &d) { return d.video_page(); }
void refresh_video_page(D &d) { d.video_page()->refresh_content(); }

const std::vector<ChoiceList> kChoices = {
    {1, [](D &d) { return page(d)->ui_main_params->ui_combo_alpha_preserve; },
     [](D &d, int64_t p) { page(d)->set_new_alpha_mode_from_index(p); }, refresh_video_page, After::CycleNoPreset},
    {2, [](D &d) { return page(d)->ui_main_params->ui_combo_codec_name; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {3, [](D &d) { return page(d)->ui_main_params->ui_combo_enc_quality; }, nullptr, nullptr, After::CycleNoPreset},
    {4, [](D &d) { return page(d)->ui_main_params->ui_combo_target_fps_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {5, [](D &d) { return page(d)->ui_main_params->ui_combo_custom_fps; }, nullptr, nullptr, After::CycleNoPreset},
    {8, [](D &d) { return page(d)->ui_metadata_params->ui_combo_met_tc_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {12, [](D &d) { return page(d)->ui_alpha_conv_params->ui_combo_alpha_conv; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {13, [](D &d) { return page(d)->ui_transform_params->ui_combo_mode; }, nullptr, refresh_video_page,
     After::CycleNoPreset},
    {201, [](D &d) { return d.ui_advanced_mode->ui_combo_ui_mode; }, nullptr,
     [](D &d) {
         d.set_ui_parameters_mode_sub_view();
         d.resize_dialog();
     },
     After::Nothing},
    {400, [](D &d) { return d.file_interpret()->ui_combo_src_fps; }, nullptr, [](D &d) { d.refresh_src_infos(); },
     After::Cycle},
    {401, [](D &d) { return d.file_interpret()->ui_combo_src_alpha_interpret; }, nullptr, nullptr, After::Cycle},
    {402, [](D &d) { return d.file_interpret()->ui_combo_src_video_range; }, nullptr, nullptr, After::Cycle},
};

}  // namespace

const std::vector<SettingRow> &setting_rows() { return kRows; }

const std::vector<int> &read_order() {
    static const std::vector<int> order = make_read_order();
    return order;
}

const SettingRow *setting_row(int number) {
    for (const SettingRow &r : kRows)
        if (r.number == number) return &r;
    return nullptr;
}

const std::vector<ResultText> &result_texts() { return kResults; }

const std::vector<ChoiceList> &choice_lists() { return kChoices; }

const ChoiceList *choice_list(uint64_t tag) {
    for (const ChoiceList &c : kChoices)
        if (c.tag == tag) return &c;
    return nullptr;
}

}  // namespace task_params
