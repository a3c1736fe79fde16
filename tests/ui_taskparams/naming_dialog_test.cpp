// The naming settings through the task-parameters dialog on copies of real tasks: the rows
// both ways, the results, several tasks, the naming lists and the custom-name resets.
#include <gtest/gtest.h>

#include "model/queue/rq_task_list.h"
#include "ui_taskparams/dialog_fixture.h"

namespace {

TxtReplaceRef rule(const std::string &find, const std::string &replace) {
    TxtReplaceRef r = SettingNamingSrcNameTxtReplace::init();
    r->txt_find = find;
    r->txt_replace = replace;
    return r;
}

std::vector<std::string> visible_names(ViewNamingResults *r) {
    std::vector<std::string> names;
    for (ViewLabel *l : r->arr_ui_res_name)
        if (!l->is_hidden()) names.push_back(l->string_value());
    return names;
}

}  // namespace

class NamingDialog : public DialogTest {
protected:
    ViewVideoNamingParams *video() { return dialog->video_page()->ui_name_params; }
    ViewAudioNamingParams *audio() { return dialog->audio_page()->ui_name_params; }
    ViewNamingTargetFolder *folder() { return video()->ui_target_folder; }
    ViewSrcTextReplacement *rules() { return video()->ui_src_txt_replacement; }
};

// Every video naming setting shows in its control, and a change goes back into the copy,
// which names its output after it.
TEST_F(NamingDialog, VideoRowsBothWays) {
    auto tasks = open({[](Setting &s) {
        SettingNaming &n = *s.nam_video_hap;
        n.naming_mask = "[src_name]_x";
        n.folder_mode = 1;
        n.custom_folder = "/tmp/zelqa-out";
        n.keep_folder_hierarchy_mode = 2;
        n.nb_src_folders_to_keep_ignore = 3;
        n.is_enabled_txt_replace = true;
        n.force_upper_case = true;
        n.space_char_process = 2;
        n.keep_versioning_at_end = true;
        n.set_arr_src_txt_replace({rule("clip", "take")});
    }});
    bool mv = false;
    EXPECT_EQ(video()->get_output_mask(&mv), std::optional<std::string>("[src_name]_x"));
    EXPECT_EQ(folder()->get_target_folder_mode(&mv), 1u);
    EXPECT_EQ(folder()->get_custom_folder(&mv), std::optional<std::string>("/tmp/zelqa-out"));
    EXPECT_EQ(folder()->get_keep_folder_mode(&mv), 2u);
    EXPECT_EQ(folder()->get_nb_folders_to_keep_ignore(&mv), 3u);
    EXPECT_TRUE(rules()->get_enabled_txt_replace(&mv));
    EXPECT_TRUE(rules()->get_force_upper_case(&mv));
    EXPECT_EQ(rules()->get_space_char_process(&mv), 2u);
    EXPECT_TRUE(video()->get_keep_versioning_at_end(&mv));
    EXPECT_FALSE(mv);
    ASSERT_EQ(rules()->arr_items.size(), 1u);
    EXPECT_EQ(rules()->arr_items[0]->get_name_for_ui(), "'clip' -> 'take'");
    // The results: the copy's folder and name.
    ViewNamingResults *res = video()->ui_naming_results;
    EXPECT_EQ(res->ui_res_target_folder_path->string_value(), tasks[0]->get_first_folder_hap_out_pvw_ui());
    EXPECT_EQ(visible_names(res), (std::vector<std::string>{"TAKE_x.mov"}));
    EXPECT_FALSE(res->isMultipleFiles);

    // A token and a rule typed into the panel go into the copy.
    video()->ui_naming_mask->ViewBtnText_Clic_with_modifiers(2, 0);
    EXPECT_EQ(tasks[0]->setting->nam_video_hap->naming_mask, std::optional<std::string>("[src_name]_x_[codec]"));
    const std::vector<std::string> names = tasks[0]->get_arr_hap_out_pvw_name_ui();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 7), "TAKE_x_");
    EXPECT_EQ(visible_names(res), names);
    rules()->select_item_at_index(0);
    rules()->refresh_content();
    rules()->ui_entry_replace->set_string_value("shot");
    rules()->ViewTextEntry_EndEdit(8);
    EXPECT_EQ(tasks[0]->setting->nam_video_hap->arr_txt_replace[0]->txt_replace, "shot");
    EXPECT_EQ(res->arr_ui_res_name[0]->string_value().substr(0, 5), "SHOT_");
    // The selection survives the cycle through the copies.
    EXPECT_EQ(rules()->get_index_first_selected_item(), 0);
}

// Two copies: several values stay per copy, the results show only the note.
TEST_F(NamingDialog, SeveralTasksKeepTheirOwn) {
    auto tasks = open({[](Setting &s) {
                           s.nam_video_hap->naming_mask = "a_[codec]";
                           s.nam_video_hap->is_enabled_txt_replace = true;
                           s.nam_video_hap->set_arr_src_txt_replace({rule("x", "")});
                           s.nam_video_hap->nb_src_folders_to_keep_ignore = 1;
                       },
                       [](Setting &s) {
                           s.nam_video_hap->naming_mask = "b";
                           s.nam_video_hap->is_enabled_txt_replace = true;
                           s.nam_video_hap->set_arr_src_txt_replace({rule("x", "y"), rule("z", "")});
                           // A count the box cannot show (above 999).
                           s.nam_video_hap->nb_src_folders_to_keep_ignore = 1000;
                       }});
    EXPECT_TRUE(video()->ui_naming_mask->is_multiple_val());
    EXPECT_TRUE(rules()->is_mv_items());
    EXPECT_FALSE(rules()->ui_lab_multiples_files->is_hidden());
    EXPECT_TRUE(rules()->ui_scroll_txt_replace->is_hidden());
    EXPECT_TRUE(rules()->ui_btn_add->is_hidden());
    ViewNamingResults *res = video()->ui_naming_results;
    EXPECT_TRUE(res->isMultipleFiles);
    EXPECT_FALSE(res->ui_lab_multiples_files->is_hidden());
    EXPECT_EQ(res->ui_lab_multiples_files->string_value(), "Multiples tasks selected");
    EXPECT_EQ(res->get_need_height(), 30);
    EXPECT_TRUE(visible_names(res).empty());
    EXPECT_TRUE(audio()->ui_naming_results->isMultipleFiles);
    // Another change and Save leave every copy its own mask, rules and count.
    video()->ui_cb_keep_versioning_at_end->act_clic();
    drain();
    save();
    EXPECT_EQ(tasks[0]->setting->nam_video_hap->naming_mask, std::optional<std::string>("a_[codec]"));
    EXPECT_EQ(tasks[1]->setting->nam_video_hap->naming_mask, std::optional<std::string>("b"));
    EXPECT_EQ(tasks[0]->setting->nam_video_hap->arr_txt_replace.size(), 1u);
    EXPECT_EQ(tasks[1]->setting->nam_video_hap->arr_txt_replace.size(), 2u);
    EXPECT_EQ(tasks[0]->setting->nam_video_hap->nb_src_folders_to_keep_ignore, 1u);
    EXPECT_EQ(tasks[1]->setting->nam_video_hap->nb_src_folders_to_keep_ignore, 1000u);
    EXPECT_TRUE(tasks[0]->setting->nam_video_hap->keep_versioning_at_end);
    EXPECT_TRUE(tasks[1]->setting->nam_video_hap->keep_versioning_at_end);
}

// The naming lists: each choice goes to its control and into every copy, and the bar
// then shows no preset.
TEST_F(NamingDialog, NamingListsByTag) {
    auto tasks = open({[](Setting &s) {
        s.name = "Preset A";
        s.aud_write_wav_file = true;
        s.aud_write_multi_mono_file = true;
        s.nam_use_video_hap_for_wav = false;
    }});
    ASSERT_TRUE(dialog->isPresetNameActiv);
    struct Case {
        uint64_t tag;
        ViewCombobox2 *combo;
        int64_t position;
        std::function<uint32_t()> stored;
    };
    const SettingRef &s = tasks[0]->setting;
    const Case cases[] = {
        {9, folder()->ui_combo_mode, 1, [&s] { return s->nam_video_hap->folder_mode; }},
        {10, folder()->ui_combo_keep_folder_hierarchy, 2, [&s] { return s->nam_video_hap->keep_folder_hierarchy_mode; }},
        {11, rules()->ui_combo_space_char, 1, [&s] { return s->nam_video_hap->space_char_process; }},
        // The WAV naming's own rows read these lists back; here the lists only.
        {102, audio()->ui_target_folder->ui_combo_mode, 1, nullptr},
        {103, audio()->ui_target_folder->ui_combo_keep_folder_hierarchy, 1, nullptr},
        {104, audio()->ui_src_txt_replacement->ui_combo_space_char, 2, nullptr},
        {105, audio()->ui_combo_channel_name_mode, 1, [&s] { return s->aud_multi_mono_suffix; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(c.combo->tag_view, c.tag);
        choose(c.combo, c.position);
        EXPECT_EQ(c.combo->get_value(), c.position);
        if (c.stored) {
            EXPECT_EQ(c.stored(), uint32_t(c.position));
        }
    }
    EXPECT_FALSE(dialog->isPresetNameActiv);
    EXPECT_FALSE(tasks[0]->setting->name.has_value() && !tasks[0]->setting->name->empty());
    // "Custom" shows the hierarchy rows: the group grows.
    EXPECT_FALSE(folder()->ui_combo_keep_folder_hierarchy->is_hidden());
    EXPECT_EQ(folder()->frame().height, 150);
    // The suffix row is enabled for one WAV file per channel.
    EXPECT_TRUE(audio()->ui_combo_channel_name_mode->isEnabled);
}
