// The naming settings of both naming groups in the dialog's tables: their rows, their
// result texts and their choice lists.
#include "ui/taskparams/dialog_task_params.h"
#include "ui/taskparams/task_params_tables.h"

namespace task_params {

namespace {

using D = DialogTaskParams;

ViewVideoNamingParams *video(D &d) { return d.video_page()->ui_name_params; }
ViewAudioNamingParams *audio(D &d) { return d.audio_page()->ui_name_params; }

// A setting shown by a panel the dialog reaches with `panel`: list getter and setter,
// panel setter and getter.
template <class Panel, class ListGet, class ListSet, class PanelSet, class PanelGet>
SettingRow panel_row(int n, Panel panel, ListGet list_get, ListSet list_set, PanelSet panel_set, PanelGet panel_get) {
    return {n,
            [panel, list_get, panel_set](D &d) {
                bool mv = false;
                auto v = ((*d.task_list).*list_get)(&mv);
                (panel(d)->*panel_set)(v, mv);
            },
            [panel, list_set, panel_get](D &d) {
                bool mv = false;
                auto v = (panel(d)->*panel_get)(&mv);
                ((*d.task_list).*list_set)(v, mv);
            }};
}

const std::vector<SettingRow> kNamingRows = {
    {44, [](D &d) { video(d)->set_have_custom_name(d.task_list->get_is_custom_video_hap_target_name()); }, nullptr},
    panel_row(
        45, [](D &d) { return video(d)->ui_target_folder; }, &RqTaskList::get_vid_target_folder_mode,
        &RqTaskList::set_vid_target_folder_mode_and_mv, &ViewNamingTargetFolder::set_folder_mode_and_mv,
        &ViewNamingTargetFolder::get_target_folder_mode),
    panel_row(
        46, [](D &d) { return video(d)->ui_target_folder; }, &RqTaskList::get_vid_naming_nb_folders_to_keep_ignore,
        &RqTaskList::set_vid_naming_nb_folders_to_keep_ignore_and_mv,
        &ViewNamingTargetFolder::set_nb_folder_to_keep_and_mv, &ViewNamingTargetFolder::get_nb_folders_to_keep_ignore),
    panel_row(
        47, [](D &d) { return video(d)->ui_target_folder; }, &RqTaskList::get_vid_naming_keep_folder_mode,
        &RqTaskList::set_vid_naming_keep_folder_mode_and_mv, &ViewNamingTargetFolder::set_keep_folder_mode_and_mv,
        &ViewNamingTargetFolder::get_keep_folder_mode),
    panel_row(
        48, [](D &d) { return video(d)->ui_target_folder; }, &RqTaskList::get_vid_custom_folder,
        &RqTaskList::set_vid_custom_folder_and_mv, &ViewNamingTargetFolder::set_custom_folder_and_mv,
        &ViewNamingTargetFolder::get_custom_folder),
    panel_row(49, video, &RqTaskList::get_vid_output_mask, &RqTaskList::set_vid_output_mask_and_mv,
              &ViewVideoNamingParams::set_naming_mask_and_mv, &ViewVideoNamingParams::get_output_mask),
    panel_row(
        50, [](D &d) { return video(d)->ui_src_txt_replacement; }, &RqTaskList::get_vid_enabled_txt_replace,
        &RqTaskList::set_vid_enabled_txt_replace_and_mv, &ViewSrcTextReplacement::set_enabled_txt_replace_with_mv,
        &ViewSrcTextReplacement::get_enabled_txt_replace),
    panel_row(
        51, [](D &d) { return video(d)->ui_src_txt_replacement; }, &RqTaskList::get_vid_naming_force_upper_case,
        &RqTaskList::set_vid_naming_force_upper_case_and_mv, &ViewSrcTextReplacement::set_force_upper_case_with_mv,
        &ViewSrcTextReplacement::get_force_upper_case),
    panel_row(
        52, [](D &d) { return video(d)->ui_src_txt_replacement; }, &RqTaskList::get_vid_naming_space_char_process,
        &RqTaskList::set_vid_naming_space_char_process_and_mv,
        &ViewSrcTextReplacement::set_space_char_process_with_mv, &ViewSrcTextReplacement::get_space_char_process),
    {53,
     [](D &d) {
         bool mv = false;
         const std::vector<TxtReplaceRef> rules = d.task_list->get_vid_naming_txt_replace_items(&mv);
         if (mv) video(d)->ui_src_txt_replacement->set_mv_arr_items();
         else video(d)->ui_src_txt_replacement->set_arr_items(rules);
     },
     [](D &d) {
         bool mv = false;
         const std::vector<TxtReplaceRef> rules = video(d)->ui_src_txt_replacement->get_arr_items(&mv);
         d.task_list->set_vid_naming_txt_replace_items_and_mv(rules, mv);
     }},
    panel_row(54, video, &RqTaskList::get_vid_naming_keep_versioning_end,
              &RqTaskList::set_vid_naming_keep_versioning_end_and_mv,
              &ViewVideoNamingParams::set_keep_versioning_at_end_and_mv,
              &ViewVideoNamingParams::get_keep_versioning_at_end),
    panel_row(65, [](D &d) { return d.audio_page(); }, &RqTaskList::get_aud_multi_mono_suffix,
              &RqTaskList::set_aud_multi_mono_suffix_and_mv, &ViewTaskParamAudio::set_audio_wav_mono_suffix_and_mv,
              &ViewTaskParamAudio::get_aud_multi_mono_suffix),
};

// The flags and the folders go first, while the values are gathered.
const std::vector<ResultText> kNamingResultsFirst = {
    {"naming results: several tasks and folders",
     [](D &d, const ResultSource &r) {
         video(d)->ui_naming_results->set_is_multiples_input_tasks(!r.single);
         audio(d)->ui_naming_results->set_is_multiples_input_tasks(!r.single);
         if (!r.single) return;
         video(d)->set_str_target_folder_path(r.first->get_first_folder_hap_out_pvw_ui());
         audio(d)->set_str_target_folder_path(r.first->get_first_folder_wav_out_pvw_ui());
     }},
};

const std::vector<ResultText> kNamingResultsLast = {
    {"video names",
     [](D &d, const ResultSource &r) {
         video(d)->set_str_lab_pvw(r.single ? r.first->get_arr_hap_out_pvw_name_ui() : std::vector<std::string>());
     }},
    {"WAV names",
     [](D &d, const ResultSource &r) {
         audio(d)->set_str_lab_pvw(r.single ? r.first->get_arr_wav_audio_out_pvw_name_ui()
                                            : std::vector<std::string>());
     }},
};

const std::vector<ChoiceList> kNamingChoices = {
    {9, [](D &d) { return video(d)->ui_target_folder->ui_combo_mode; },
     [](D &d, int64_t p) { video(d)->ui_target_folder->set_combo_folder_mode(uint64_t(p)); }, nullptr,
     After::CycleNoPreset},
    {10, [](D &d) { return video(d)->ui_target_folder->ui_combo_keep_folder_hierarchy; }, nullptr, nullptr,
     After::CycleNoPreset},
    {11, [](D &d) { return video(d)->ui_src_txt_replacement->ui_combo_space_char; }, nullptr, nullptr,
     After::CycleNoPreset},
    {102, [](D &d) { return audio(d)->ui_target_folder->ui_combo_mode; },
     [](D &d, int64_t p) { audio(d)->ui_target_folder->set_combo_folder_mode(uint64_t(p)); }, nullptr,
     After::CycleNoPreset},
    {103, [](D &d) { return audio(d)->ui_target_folder->ui_combo_keep_folder_hierarchy; }, nullptr, nullptr,
     After::CycleNoPreset},
    {104, [](D &d) { return audio(d)->ui_src_txt_replacement->ui_combo_space_char; }, nullptr, nullptr,
     After::CycleNoPreset},
    {105, [](D &d) { return audio(d)->ui_combo_channel_name_mode; }, nullptr, nullptr, After::CycleNoPreset},
};

}  // namespace

const std::vector<SettingRow> &naming_setting_rows() { return kNamingRows; }
const std::vector<ResultText> &naming_result_texts_first() { return kNamingResultsFirst; }
const std::vector<ResultText> &naming_result_texts_last() { return kNamingResultsLast; }
const std::vector<ChoiceList> &naming_choice_lists() { return kNamingChoices; }

}  // namespace task_params
