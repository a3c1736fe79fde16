// The naming settings through the task-parameters dialog on copies of real tasks: the rows
// both ways, the results, several tasks, the naming lists and the custom-name resets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/queue/rq_task_list.h"
#include "model/settings/txt_replace_list.h"
#include "platform/ui/scroll_view.h"
#include "testutil/testutil.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"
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
    template <class T>
    T *top_as() {
        return dynamic_cast<T *>(top_sheet(*dialog));
    }
    // A rule file of these rules, written as the export writes it.
    std::string rule_file(const std::string &name, const std::vector<TxtReplaceRef> &rules) {
        SettingNamingSrcNameTxtReplaceList list;
        list.set_with_arr_obj(rules);
        EXPECT_TRUE(list.write_to_file(dir.file(name)));
        return dir.file(name);
    }
    static std::vector<std::string> finds(const std::vector<TxtReplaceRef> &rules) {
        std::vector<std::string> f;
        for (const TxtReplaceRef &r : rules) f.push_back(r->txt_find);
        return f;
    }
    testutil::TempDir dir;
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

// From Output name being edited, a click on Start TC enters it and "6" is typed there;
// the name keeps what was typed, and later clicks still enter the timecode (it was left
// editable without the focus, and ignored every click until Tab reached it). The same
// whether Output name was typed into or only entered.
TEST_F(NamingDialog, ClickFromOutputNameIntoStartTimecode) {
    for (const char *typed : {"_v2", ""}) {
        SCOPED_TRACE(typed);
        auto tasks = open({[](Setting &s) {
            s.nam_video_hap->naming_mask = "[src_name]";
            s.metadata_tc_mode = 3;
        }});
        choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 2);
        ViewTaskParamVideoHap *page = dialog->video_page();
        page->ViewClosableParams_OpenCloseAllGroup_with_new_state(0, false);
        page->ui_metadata_params->set_close_state(false);
        page->ui_name_params->set_close_state(false);
        page->resize_view();
        // The metadata group at the top of the page, the naming group under it.
        const ui::Rect r = page->ui_metadata_params->convert_rect_to_view(page->ui_metadata_params->bounds(),
                                                                          page->ui_content_view);
        ui::ClipView *clip = page->ui_scroll_view->content_view();
        clip->scroll_to_point(clip->constrain_scroll_point({0, r.y}));
        page->ui_scroll_view->reflect_scrolled_clip_view(clip);
        drain();
        ViewTextEntry *mask = video()->ui_naming_mask->ui_entry_mask;
        ViewEntryTimecode *tc = page->ui_metadata_params->ui_entry_start_tc;
        ASSERT_TRUE(tc->isEnabled);
        click(mask);
        ASSERT_TRUE(mask->is_editing());
        type_text(dialog.get(), typed);
        click(tc);
        EXPECT_TRUE(tc->is_editing());
        type_text(dialog.get(), "6");
        key_click(dialog.get(), Qt::Key_Return);
        drain();
        EXPECT_EQ(tc->get_value(), "00:00:00:06");
        EXPECT_EQ(tasks[0]->setting->metadata_start_tc_force, "00:00:00:06");
        EXPECT_EQ(tasks[0]->setting->nam_video_hap->naming_mask,
                  std::optional<std::string>(std::string("[src_name]") + typed));
        EXPECT_FALSE(mask->is_editable());
        for (int again = 0; again < 2; again++) {
            click(tc);
            EXPECT_TRUE(tc->is_editing());
            key_click(dialog.get(), Qt::Key_Return);
            EXPECT_FALSE(tc->is_editable());
        }
        parent->end_sheet(dialog.get(), 0);
        dialog.reset();
    }
}

// The WAV naming's own settings show in the audio group's controls, and changes there go
// into the copy's WAV naming, not the video one.
TEST_F(NamingDialog, AudioRowsBothWays) {
    auto tasks = open({[](Setting &s) {
        s.aud_write_wav_file = true;
        s.nam_use_video_hap_for_wav = false;
        SettingNaming &n = *s.nam_audio_wav;
        n.naming_mask = "[src_name]_wav";
        n.folder_mode = 1;
        n.custom_folder = "/tmp/zelqa-wav";
        n.keep_folder_hierarchy_mode = 2;
        n.nb_src_folders_to_keep_ignore = 4;
        n.is_enabled_txt_replace = true;
        n.force_upper_case = true;
        n.space_char_process = 1;
        n.keep_versioning_at_end = true;
        n.set_arr_src_txt_replace({rule("a", "b"), rule("c", "")});
    }});
    ViewNamingTargetFolder *f = audio()->ui_target_folder;
    ViewSrcTextReplacement *r = audio()->ui_src_txt_replacement;
    bool mv = false;
    EXPECT_FALSE(audio()->get_nam_use_video_hap_for_wav(&mv));
    EXPECT_EQ(audio()->get_output_mask(&mv), std::optional<std::string>("[src_name]_wav"));
    EXPECT_EQ(f->get_target_folder_mode(&mv), 1u);
    EXPECT_EQ(f->get_custom_folder(&mv), std::optional<std::string>("/tmp/zelqa-wav"));
    EXPECT_EQ(f->get_keep_folder_mode(&mv), 2u);
    EXPECT_EQ(f->get_nb_folders_to_keep_ignore(&mv), 4u);
    EXPECT_TRUE(r->get_enabled_txt_replace(&mv));
    EXPECT_TRUE(r->get_force_upper_case(&mv));
    EXPECT_EQ(r->get_space_char_process(&mv), 1u);
    EXPECT_TRUE(audio()->get_keep_versioning_at_end(&mv));
    EXPECT_FALSE(mv);
    EXPECT_EQ(finds(r->arr_items), (std::vector<std::string>{"a", "c"}));
    // The video group still shows the video naming.
    EXPECT_NE(video()->get_output_mask(&mv), std::optional<std::string>("[src_name]_wav"));

    audio()->ui_naming_mask->ViewBtnText_Clic_with_modifiers(2, 0);
    audio()->ui_cb_keep_versioning_at_end->act_clic();
    drain();
    const SettingRef &s = tasks[0]->setting;
    EXPECT_EQ(s->nam_audio_wav->naming_mask, audio()->get_output_mask(&mv));
    EXPECT_EQ(s->nam_audio_wav->naming_mask->rfind("[src_name]_wav_[", 0), 0u);
    EXPECT_FALSE(s->nam_audio_wav->keep_versioning_at_end);
    EXPECT_NE(s->nam_video_hap->naming_mask, s->nam_audio_wav->naming_mask);
    // Back to the video name: the WAV outputs follow the HAP output again.
    audio()->ui_cb_same_as_video_hap->act_clic();
    drain();
    EXPECT_TRUE(s->nam_use_video_hap_for_wav);
    EXPECT_EQ(s->nam_audio_wav->folder_mode, 1u);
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
        {102, audio()->ui_target_folder->ui_combo_mode, 1, [&s] { return s->nam_audio_wav->folder_mode; }},
        {103, audio()->ui_target_folder->ui_combo_keep_folder_hierarchy, 1,
         [&s] { return s->nam_audio_wav->keep_folder_hierarchy_mode; }},
        {104, audio()->ui_src_txt_replacement->ui_combo_space_char, 2,
         [&s] { return s->nam_audio_wav->space_char_process; }},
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

// ---------------------------------------------------------------- rule exchange

// An import of the video rules: a free panel for one JSON (or CSV) file, a question, then
// the rules in every copy; the bar keeps its preset.
TEST_F(NamingDialog, RuleImportReplacesTheRulesOfItsKind) {
    auto tasks = open({[](Setting &s) {
                           s.name = "Preset A";
                           s.nam_video_hap->set_arr_src_txt_replace({rule("old", "")});
                           s.nam_audio_wav->set_arr_src_txt_replace({rule("wav", "")});
                       },
                       [](Setting &s) { s.name = "Preset A"; }});
    const std::string path = rule_file("rules.json", {rule("clip", "take"), rule(" ", "_")});
    // Declined: nothing changes.
    panels().script_open(1, {path});
    rules()->ViewBtnText_Clic_with_modifiers(5, 0);
    drain();
    ASSERT_EQ(panels().open_requests.size(), 1u);
    const ui::OpenPanelOptions &o = panels().open_requests[0];
    EXPECT_EQ(o.allowed_extensions, (std::vector<std::string>{"json", "csv"}));
    EXPECT_FALSE(o.allows_multiple_selection);
    EXPECT_FALSE(o.can_choose_directories);
    EXPECT_TRUE(o.above_all_windows);
    EXPECT_EQ(panels().sheet_parents[0], nullptr);
    auto *ask = top_as<DialogAsk>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->ui_text_question->string_value(),
              "New items will overwrite existing one. Do you really want to continue (it can't be cancel) ?");
    press(ask, "Cancel");
    drain();
    EXPECT_EQ(finds(tasks[0]->setting->nam_video_hap->arr_txt_replace), (std::vector<std::string>{"old"}));
    // Accepted: both copies get the two rules, the WAV rules stay.
    panels().script_open(1, {path});
    dialog->ViewSrcTextReplacement_ClicImport(true);
    drain();
    press(top_sheet(*dialog), "Ok");
    drain();
    for (const RqTaskRef &t : tasks) {
        EXPECT_EQ(finds(t->setting->nam_video_hap->arr_txt_replace), (std::vector<std::string>{"clip", " "}));
        EXPECT_EQ(t->setting->nam_video_hap->arr_txt_replace[0]->txt_replace, "take");
    }
    EXPECT_EQ(finds(tasks[0]->setting->nam_audio_wav->arr_txt_replace), (std::vector<std::string>{"wav"}));
    EXPECT_FALSE(rules()->is_mv_items());
    EXPECT_TRUE(dialog->isPresetNameActiv);
    EXPECT_EQ(tasks[0]->setting->name, std::optional<std::string>("Preset A"));
}

// A rule import in the audio naming group replaces the audio group's rules only.
TEST_F(NamingDialog, AudioRuleImportLeavesTheVideoRules) {
    auto tasks = open({[](Setting &s) {
        s.nam_video_hap->set_arr_src_txt_replace({rule("vid", "")});
        s.nam_use_video_hap_for_wav = false;
    }});
    panels().script_open(1, {rule_file("audio.json", {rule("a", "b")})});
    audio()->ui_src_txt_replacement->ViewBtnText_Clic_with_modifiers(5, 0);
    drain();
    press(top_sheet(*dialog), "Ok");
    drain();
    EXPECT_EQ(finds(audio()->ui_src_txt_replacement->arr_items), (std::vector<std::string>{"a"}));
    EXPECT_EQ(finds(rules()->arr_items), (std::vector<std::string>{"vid"}));
    EXPECT_EQ(finds(tasks[0]->setting->nam_video_hap->arr_txt_replace), (std::vector<std::string>{"vid"}));
}

// Files that are refused end in "Import error(s)" with their reason; the rules stay.
TEST_F(NamingDialog, RefusedRuleFilesShowTheirErrors) {
    auto tasks = open({[](Setting &s) { s.nam_video_hap->set_arr_src_txt_replace({rule("keep", "")}); }});
    {
        std::ofstream(dir.file("rules.csv")) << "clip,take\n";
        std::ofstream(dir.file("cut.json")) << "{\"items\": [{\"find\": \"a\"";
    }
    struct Case {
        std::string path;
        std::string line;
    };
    const Case cases[] = {{dir.file("rules.csv"), "Unsupported file extension : csv"},
                          {dir.file("cut.json"), ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        panels().script_open(1, {c.path});
        dialog->ViewSrcTextReplacement_ClicImport(true);
        drain();
        auto *logs = top_as<DialogLogs>();
        ASSERT_NE(logs, nullptr);
        EXPECT_EQ(logs->ui_text_title->string_value(), "Import error(s)");
        const std::string text = logs->ui_text_scroll->get_string_value();
        EXPECT_FALSE(text.empty());
        if (!c.line.empty()) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        press(logs, "Close");
        drain();
        EXPECT_EQ(finds(tasks[0]->setting->nam_video_hap->arr_txt_replace), (std::vector<std::string>{"keep"}));
    }
    // Cancelled panel: nothing.
    panels().script_open(0, {});
    dialog->ViewSrcTextReplacement_ClicImport(true);
    drain();
    EXPECT_EQ(top_sheet(*dialog), nullptr);
}

// Export: a save sheet proposing the default name, the copies' rules written as JSON and
// revealed; copies that differ or hold no rule give a message and no file.
TEST_F(NamingDialog, RuleExport) {
    auto tasks = open({[](Setting &s) { s.nam_video_hap->set_arr_src_txt_replace({rule("clip", "take")}); }});
    const std::string path = dir.file("out.json");
    panels().script_save(1, path);
    rules()->ViewBtnText_Clic_with_modifiers(6, 0);
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    EXPECT_EQ(panels().save_requests[0].name_field, "ZelqaHAPEncoder_SrcTextReplacement.json");
    EXPECT_EQ(panels().save_requests[0].allowed_extensions, (std::vector<std::string>{"json"}));
    EXPECT_EQ(panels().sheet_parents[0], dialog.get());
    SettingNamingSrcNameTxtReplaceList back;
    ASSERT_TRUE(back.load_from_file(path));
    EXPECT_EQ(finds(back.arr_objs), (std::vector<std::string>{"clip"}));
    ASSERT_EQ(workspace().revealed.size(), 1u);
    EXPECT_EQ(workspace().revealed[0], (std::vector<std::string>{path}));

    struct Case {
        std::vector<std::function<void(Setting &)>> tasks;
        const char *message;
    };
    const Case cases[] = {
        {{[](Setting &s) { s.nam_video_hap->set_arr_src_txt_replace({rule("a", "")}); },
          [](Setting &s) { s.nam_video_hap->set_arr_src_txt_replace({rule("b", "")}); }},
         "Error : can't export items as file for multiple files"},
        {{[](Setting &) {}}, "Error : can't export no items"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        parent->end_sheet(dialog.get(), 0);
        open(c.tasks);
        const std::string none = dir.file("none.json");
        panels().script_save(1, none);
        dialog->ViewSrcTextReplacement_ClicExport(true);
        drain();
        auto *msg = top_as<DialogSimpleMsg>();
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->ui_text_question->string_value(), c.message);
        press(msg, "Ok");
        drain();
        EXPECT_FALSE(std::filesystem::exists(none));
    }
}

// ---------------------------------------------------------------- folder and custom names

// A folder chosen in the chooser goes into every copy and the bar shows no preset.
TEST_F(NamingDialog, ChosenFolderReachesTheCopies) {
    auto tasks = open({[](Setting &s) { s.name = "Preset A"; }, [](Setting &s) { s.name = "Preset A"; }});
    choose(folder()->ui_combo_mode, 1);
    dialog->isPresetNameActiv = true;
    panels().script_open(1, {dir.path()});
    folder()->ui_choose_folder->act_btn_choose();
    drain();
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->nam_video_hap->custom_folder, std::optional<std::string>(dir.path()));
    EXPECT_FALSE(dialog->isPresetNameActiv);
}

// Custom output names: the group shows only its reset button and the results; the reset
// drops the names of its own kind of output only.
TEST_F(NamingDialog, CustomNameResetsClearTheirKindOnly) {
    RqTaskRef t = make_task_with_wav_out(false);
    t->set_custom_out_path_at_index(std::string("/tmp/zelqa-mine.mov"), 0);
    const size_t wav = t->get_arr_out_hap().size();
    t->set_custom_out_path_at_index(std::string("/tmp/zelqa-mine.wav"), wav);
    t->refresh_cache_target_properties();
    SettingRef s = t->setting->mutableCopyWithZone();
    s->name = "Preset A";
    t->set_new_setting(*s);
    t->set_custom_out_path_at_index(std::string("/tmp/zelqa-mine.mov"), 0);
    t->set_custom_out_path_at_index(std::string("/tmp/zelqa-mine.wav"), wav);
    t->refresh_cache_target_properties();
    open_tasks({t});
    ASSERT_TRUE(video()->is_custom_name);
    EXPECT_FALSE(video()->ui_btn_reset_custom_name->is_hidden());
    EXPECT_TRUE(video()->ui_naming_mask->is_hidden());
    EXPECT_EQ(video()->ui_naming_results->arr_ui_res_name[0]->string_value(), "zelqa-mine.mov");
    dialog->isPresetNameActiv = true;
    video()->ViewBtnText_Clic_with_modifiers(1, 0);
    drain();
    EXPECT_FALSE(dialog->task_list->get_is_custom_video_hap_target_name());
    EXPECT_TRUE(dialog->task_list->get_is_custom_audio_target_name());
    EXPECT_FALSE(video()->is_custom_name);
    EXPECT_FALSE(video()->ui_naming_mask->is_hidden());
    EXPECT_NE(video()->ui_naming_results->arr_ui_res_name[0]->string_value(), "zelqa-mine.mov");
    EXPECT_TRUE(dialog->isPresetNameActiv);
    dialog->ViewAudioNamingParams_reset_custom_name();
    drain();
    EXPECT_FALSE(dialog->task_list->get_is_custom_audio_target_name());
    EXPECT_TRUE(dialog->isPresetNameActiv);
}

// The group's Reset on two copies that differ: both get the default mask, the source's
// folder and the text replacement off; rule lists that differed stay each copy's own.
TEST_F(NamingDialog, GroupResetReachesEveryCopy) {
    auto tasks = open({[](Setting &s) {
                           s.nam_video_hap->naming_mask = "a";
                           s.nam_video_hap->folder_mode = 1;
                           s.nam_video_hap->is_enabled_txt_replace = true;
                           s.nam_video_hap->set_arr_src_txt_replace({rule("x", "")});
                       },
                       [](Setting &s) { s.nam_video_hap->naming_mask = "b"; }});
    ASSERT_TRUE(video()->ui_naming_mask->is_multiple_val());
    video()->act_btn_reset();
    drain();
    EXPECT_FALSE(video()->ui_naming_mask->is_multiple_val());
    for (const RqTaskRef &t : tasks) {
        const SettingNaming &n = *t->setting->nam_video_hap;
        EXPECT_EQ(n.naming_mask, std::optional<std::string>("[src_name]_[codec]"));
        EXPECT_EQ(n.folder_mode, 0u);
        EXPECT_FALSE(n.is_enabled_txt_replace);
    }
    EXPECT_EQ(tasks[0]->setting->nam_video_hap->arr_txt_replace.size(), 1u);
    EXPECT_TRUE(tasks[1]->setting->nam_video_hap->arr_txt_replace.empty());
}
