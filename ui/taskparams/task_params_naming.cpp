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

// What tells the two naming groups apart: where the group is and which settings it shows.
struct VideoNaming {
    static ViewVideoNamingParams *group(D &d) { return video(d); }
    static bool is_custom(D &d) { return d.task_list->get_is_custom_video_hap_target_name(); }
    static constexpr auto get_folder_mode = &RqTaskList::get_vid_target_folder_mode;
    static constexpr auto set_folder_mode = &RqTaskList::set_vid_target_folder_mode_and_mv;
    static constexpr auto get_nb_folders = &RqTaskList::get_vid_naming_nb_folders_to_keep_ignore;
    static constexpr auto set_nb_folders = &RqTaskList::set_vid_naming_nb_folders_to_keep_ignore_and_mv;
    static constexpr auto get_keep_folder = &RqTaskList::get_vid_naming_keep_folder_mode;
    static constexpr auto set_keep_folder = &RqTaskList::set_vid_naming_keep_folder_mode_and_mv;
    static constexpr auto get_custom_folder = &RqTaskList::get_vid_custom_folder;
    static constexpr auto set_custom_folder = &RqTaskList::set_vid_custom_folder_and_mv;
    static constexpr auto get_mask = &RqTaskList::get_vid_output_mask;
    static constexpr auto set_mask = &RqTaskList::set_vid_output_mask_and_mv;
    static constexpr auto get_txt_enabled = &RqTaskList::get_vid_enabled_txt_replace;
    static constexpr auto set_txt_enabled = &RqTaskList::set_vid_enabled_txt_replace_and_mv;
    static constexpr auto get_upper_case = &RqTaskList::get_vid_naming_force_upper_case;
    static constexpr auto set_upper_case = &RqTaskList::set_vid_naming_force_upper_case_and_mv;
    static constexpr auto get_space_char = &RqTaskList::get_vid_naming_space_char_process;
    static constexpr auto set_space_char = &RqTaskList::set_vid_naming_space_char_process_and_mv;
    static constexpr auto get_rules = &RqTaskList::get_vid_naming_txt_replace_items;
    static constexpr auto set_rules = &RqTaskList::set_vid_naming_txt_replace_items_and_mv;
    static constexpr auto get_versioning = &RqTaskList::get_vid_naming_keep_versioning_end;
    static constexpr auto set_versioning = &RqTaskList::set_vid_naming_keep_versioning_end_and_mv;
};

struct AudioNaming {
    static ViewAudioNamingParams *group(D &d) { return audio(d); }
    static bool is_custom(D &d) { return d.task_list->get_is_custom_audio_target_name(); }
    static constexpr auto get_folder_mode = &RqTaskList::get_aud_target_folder_mode;
    static constexpr auto set_folder_mode = &RqTaskList::set_aud_target_folder_mode_and_mv;
    static constexpr auto get_nb_folders = &RqTaskList::get_aud_naming_nb_folders_to_keep_ignore;
    static constexpr auto set_nb_folders = &RqTaskList::set_aud_naming_nb_folders_to_keep_ignore_and_mv;
    static constexpr auto get_keep_folder = &RqTaskList::get_aud_naming_keep_folder_mode;
    static constexpr auto set_keep_folder = &RqTaskList::set_aud_naming_keep_folder_mode_and_mv;
    static constexpr auto get_custom_folder = &RqTaskList::get_aud_custom_folder;
    static constexpr auto set_custom_folder = &RqTaskList::set_aud_custom_folder_and_mv;
    static constexpr auto get_mask = &RqTaskList::get_aud_output_mask;
    static constexpr auto set_mask = &RqTaskList::set_aud_output_mask_and_mv;
    static constexpr auto get_txt_enabled = &RqTaskList::get_aud_enabled_txt_replace;
    static constexpr auto set_txt_enabled = &RqTaskList::set_aud_enabled_txt_replace_and_mv;
    static constexpr auto get_upper_case = &RqTaskList::get_aud_naming_force_upper_case;
    static constexpr auto set_upper_case = &RqTaskList::set_aud_naming_force_upper_case_and_mv;
    static constexpr auto get_space_char = &RqTaskList::get_aud_naming_space_char_process;
    static constexpr auto set_space_char = &RqTaskList::set_aud_naming_space_char_process_and_mv;
    static constexpr auto get_rules = &RqTaskList::get_aud_naming_txt_replace_items;
    static constexpr auto set_rules = &RqTaskList::set_aud_naming_txt_replace_items_and_mv;
    static constexpr auto get_versioning = &RqTaskList::get_aud_naming_keep_versioning_end;
    static constexpr auto set_versioning = &RqTaskList::set_aud_naming_keep_versioning_end_and_mv;
};

// Row numbers of a naming group's settings: the custom-name flag, the four folder rows
// from `folder`, the mask, the four text-replacement rows from `txt` (the rule list
// last) and the versioning box.
struct NamingRowNumbers {
    int custom, folder, mask, txt, versioning;
};

template <class G>
void add_naming_group_rows(std::vector<SettingRow> &rows, NamingRowNumbers n) {
    auto folder = [](D &d) { return G::group(d)->ui_target_folder; };
    auto txt = [](D &d) { return G::group(d)->ui_src_txt_replacement; };
    rows.push_back({n.custom, [](D &d) { G::group(d)->set_have_custom_name(G::is_custom(d)); }, nullptr});
    rows.push_back(panel_row(n.folder, folder, G::get_folder_mode, G::set_folder_mode,
                             &ViewNamingTargetFolder::set_folder_mode_and_mv,
                             &ViewNamingTargetFolder::get_target_folder_mode));
    rows.push_back(panel_row(n.folder + 1, folder, G::get_nb_folders, G::set_nb_folders,
                             &ViewNamingTargetFolder::set_nb_folder_to_keep_and_mv,
                             &ViewNamingTargetFolder::get_nb_folders_to_keep_ignore));
    rows.push_back(panel_row(n.folder + 2, folder, G::get_keep_folder, G::set_keep_folder,
                             &ViewNamingTargetFolder::set_keep_folder_mode_and_mv,
                             &ViewNamingTargetFolder::get_keep_folder_mode));
    rows.push_back(panel_row(n.folder + 3, folder, G::get_custom_folder, G::set_custom_folder,
                             &ViewNamingTargetFolder::set_custom_folder_and_mv,
                             &ViewNamingTargetFolder::get_custom_folder));
    rows.push_back(panel_row(n.mask, G::group, G::get_mask, G::set_mask, &ViewNamingGroupParams::set_naming_mask_and_mv,
                             &ViewNamingGroupParams::get_output_mask));
    rows.push_back(panel_row(n.txt, txt, G::get_txt_enabled, G::set_txt_enabled,
                             &ViewSrcTextReplacement::set_enabled_txt_replace_with_mv,
                             &ViewSrcTextReplacement::get_enabled_txt_replace));
    rows.push_back(panel_row(n.txt + 1, txt, G::get_upper_case, G::set_upper_case,
                             &ViewSrcTextReplacement::set_force_upper_case_with_mv,
                             &ViewSrcTextReplacement::get_force_upper_case));
    rows.push_back(panel_row(n.txt + 2, txt, G::get_space_char, G::set_space_char,
                             &ViewSrcTextReplacement::set_space_char_process_with_mv,
                             &ViewSrcTextReplacement::get_space_char_process));
    rows.push_back({n.txt + 3,
                    [](D &d) {
                        bool mv = false;
                        const std::vector<TxtReplaceRef> rules = ((*d.task_list).*G::get_rules)(&mv);
                        if (mv) G::group(d)->ui_src_txt_replacement->set_mv_arr_items();
                        else G::group(d)->ui_src_txt_replacement->set_arr_items(rules);
                    },
                    [](D &d) {
                        bool mv = false;
                        const std::vector<TxtReplaceRef> rules = G::group(d)->ui_src_txt_replacement->get_arr_items(&mv);
                        ((*d.task_list).*G::set_rules)(rules, mv);
                    }});
    rows.push_back(panel_row(n.versioning, G::group, G::get_versioning, G::set_versioning,
                             &ViewNamingGroupParams::set_keep_versioning_at_end_and_mv,
                             &ViewNamingGroupParams::get_keep_versioning_at_end));
}

std::vector<SettingRow> naming_rows() {
    std::vector<SettingRow> rows;
    add_naming_group_rows<VideoNaming>(rows, {44, 45, 49, 50, 54});
    rows.push_back(panel_row(65, [](D &d) { return d.audio_page(); }, &RqTaskList::get_aud_multi_mono_suffix,
                             &RqTaskList::set_aud_multi_mono_suffix_and_mv,
                             &ViewTaskParamAudio::set_audio_wav_mono_suffix_and_mv,
                             &ViewTaskParamAudio::get_aud_multi_mono_suffix));
    add_naming_group_rows<AudioNaming>(rows, {67, 68, 72, 74, 78});
    rows.push_back(panel_row(73, audio, &RqTaskList::get_nam_use_video_hap_for_wav,
                             &RqTaskList::set_nam_use_video_hap_for_wav_and_mv,
                             &ViewAudioNamingParams::set_same_as_video_hap_and_mv,
                             &ViewAudioNamingParams::get_nam_use_video_hap_for_wav));
    return rows;
}

const std::vector<SettingRow> kNamingRows = naming_rows();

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
