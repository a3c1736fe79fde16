// The main window opens the task-parameters dialog on the selected waiting tasks; what is
// saved there (settings, audio layout and mapping) is what the queue file holds and what
// Play renders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "model/queue/rq_task_state.h"
#include "ui/main/main_window.h"
#include "ui/toolkit/dialog_import_export_presets.h"
#include "ui/taskparams/dialog_save_preset_name.h"
#include "testutil/spawn.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/taskparams/task_params_sheet.h"
#include "uitest/drag.h"
#include "uitest/e2e.h"

namespace {

using testutil::shell_quote;

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using uitest::tool_output;

// A number the ffmpeg tool prints on its standard error for the audio of `path` under the
// filter `af`: the last match of `pattern`'s group.
double audio_measure(const std::string &path, const std::string &af, const std::string &pattern) {
    const testutil::CommandResult r =
        testutil::run_command(shell_quote(testutil::require_tool("ffmpeg")) + " -hide_banner -nostats -i " +
                              shell_quote(path) + " -map 0:a:0 -af " + af + " -f null - 2>&1");
    double v = NAN;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), re); it != std::sregex_iterator(); ++it)
        v = std::stod((*it)[1]);
    return v;
}

double integrated_loudness(const std::string &path) {
    return audio_measure(path, "ebur128", R"(I:\s+(-?[0-9.]+) LUFS)");
}

double mean_volume(const std::string &path) {
    return audio_measure(path, "volumedetect", R"(mean_volume:\s+(-?[0-9.]+) dB)");
}

// The peak level of each channel in dB ("-inf" for a silent one), from the astats filter.
std::vector<std::string> channel_peaks(const std::string &path) {
    const std::string out =
        tool_output("ffmpeg", "-hide_banner -nostats -i " + shell_quote(path) + " -map 0:a -af astats -f null - 2>&1");
    std::vector<std::string> peaks;
    std::istringstream in(out);
    std::string line;
    bool in_channel = false;
    while (std::getline(in, line)) {
        if (line.find("] Channel: ") != std::string::npos) in_channel = true;
        if (line.find("] Overall") != std::string::npos) in_channel = false;
        const size_t p = line.find("Peak level dB: ");
        if (in_channel && p != std::string::npos) peaks.push_back(line.substr(p + 15));
    }
    return peaks;
}

class EditDialogE2E : public uitest::E2ETest {
protected:
    void TearDown() override {
        set_task_dialog_sheet_maker({});
        mw.reset();
        uitest::E2ETest::TearDown();
    }
    // The dialog the edit button opened on the main window, or null.
    DialogTaskParams *open_dialog() {
        c->ViewEditTask_ClicEdit();
        drain();
        return dynamic_cast<DialogTaskParams *>(top_sheet(*c->main_window));
    }
    void choose(DialogTaskParams *d, ViewCombobox2 *combo, int64_t position) {
        uitest::choose_in_popup(d, combo, position);
    }
    // The main window with its queue holding one task per source, each with its default
    // preset changed by `change`.
    void queue_tasks(const std::vector<std::string> &sources, const std::function<void(Setting &)> &change) {
        install_task_params_dialog();
        mw = build_main_window();
        c = mw->controller.get();
        std::vector<RqTaskRef> tasks;
        for (const std::string &src : sources) {
            RqTaskRef t = RqTask::init_with_main_filepath_and_settings(src, c->glob_settings);
            ASSERT_FALSE(t->error) << t->error.value_or("");
            SettingRef s = c->glob_settings->get_default_preset_for_conditional_file_info(
                                t->get_conditional_preset_file_info())
                               ->mutableCopyWithZone();
            change(*s);
            t->set_new_setting(*s);
            tasks.push_back(t);
        }
        c->insert_tasks_at_index(tasks, UINT64_MAX);
        drain();
    }
    // Plays the queue to its end; every task succeeded.
    void play_all() {
        click(c->ui_global_rq_controls->ui_btn_play_pause);
        ASSERT_TRUE(settle([&] { return !c->rend_queue->have_task_not_ended(); }, 120));
        for (const RqTaskRef &t : c->rend_queue->arr_tasks)
            ASSERT_EQ(t->state, uint64_t(RqTaskState_Succes)) << t->get_basename_main_file_for_ui();
    }
    // One waiting 1 s 640 x 360 clip without sound, opened in the dialog.
    DialogTaskParams *open_on_clip(testutil::TempDir &dir) {
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -t 1 -c:v mpeg4 " +
                             shell_quote(dir.file("in.mov")));
        queue_tasks({dir.file("in.mov")}, [](Setting &s) { s.aud_enable_audio = false; });
        c->ui_rq->select_all_views();
        drain();
        return open_dialog();
    }
    // The queue file once the writes asked so far have ended (they are made on a worker).
    std::string written_queue_file() {
        c->wait_for_queue_file();
        return *GlobalSettings::get_renderqueue_path();
    }
    std::string queue_codecs() {
        return tool_output("xmllint", "--xpath \"//task//*[@k='vid_codec_hap']/@v\" " +
                                          shell_quote(written_queue_file()));
    }

    std::unique_ptr<MainWindow> mw;
    MainController *c = nullptr;
};

// Two waiting tasks edited at once: "No alpha" and "HAPQ" are saved into both, the queue
// file and the history follow, and Play writes HAP Q; Cancel changes nothing.
TEST_F(EditDialogE2E, SavedChoicesAreRendered) {
    testutil::TempDir dir;
    for (const char *n : {"one.mov", "two.mov"}) uitest::make_e2e_clip(dir.file(n), 0.2, false);
    queue_tasks({dir.file("one.mov"), dir.file("two.mov")}, [](Setting &s) {
        s.vid_alpha_mode = 0;
        s.vid_codec_hap = 1;
        s.aud_enable_audio = false;
    });
    c->ui_rq->select_all_views();
    drain();

    // Cancel: nothing changes.
    const std::string before = read_text(written_queue_file());
    DialogTaskParams *d = open_dialog();
    ASSERT_NE(d, nullptr);
    choose(d, d->video_page()->ui_main_params->ui_combo_alpha_preserve, 1);
    press(d, "Cancel");
    drain();
    EXPECT_EQ(top_sheet(*c->main_window), nullptr);
    for (const RqTaskRef &t : c->rend_queue->arr_tasks) EXPECT_EQ(t->setting->vid_codec_hap, 1u);
    EXPECT_EQ(read_text(written_queue_file()), before);

    // Save.
    d = open_dialog();
    ASSERT_NE(d, nullptr);
    ViewVideoMainParams *m = d->video_page()->ui_main_params;
    choose(d, m->ui_combo_alpha_preserve, 1);
    ASSERT_EQ(m->ui_combo_codec_name->get_str_value(), "HAP");
    choose(d, m->ui_combo_codec_name, 1);
    ASSERT_EQ(m->ui_combo_codec_name->get_str_value(), "HAPQ");
    press(d, "Save");
    drain();
    EXPECT_EQ(top_sheet(*c->main_window), nullptr);
    EXPECT_EQ(queue_codecs(), " v=\"2\"\n v=\"2\"\n");
    ASSERT_GE(c->history.currentHistoryLevelIndex, 0);
    EXPECT_EQ(c->history.arr_name[size_t(c->history.currentHistoryLevelIndex)], "Edit params");

    play_all();
    for (const RqTaskRef &t : c->rend_queue->arr_tasks) {
        const std::string out = t->arr_out_path_hap.at(0)->get_target_name_for_ui();
        EXPECT_EQ(uitest::probe_stream(out, "v:0", "codec_tag_string"), "HapY\n");
    }
}

// The output name made in the naming group at the Expert level: the mask built from two
// token buttons and one find-and-replace rule are saved into the queue file (xmllint) and
// Play writes the MOV under that name.
TEST_F(EditDialogE2E, NamingMaskAndRuleNameTheOutput) {
    testutil::TempDir dir;
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v mpeg4 " +
                         shell_quote(dir.file("clip.mov")));
    queue_tasks({dir.file("clip.mov")}, [](Setting &s) { s.aud_enable_audio = false; });
    c->ui_rq->select_all_views();
    drain();
    DialogTaskParams *d = open_dialog();
    ASSERT_NE(d, nullptr);
    choose(d, d->ui_advanced_mode->ui_combo_ui_mode, 2);
    ViewVideoNamingParams *g = d->video_page()->ui_name_params;
    ASSERT_FALSE(g->is_hidden());
    // The mask emptied, then "Source name" and "Resolution".
    g->ui_naming_mask->set_naming_mask(std::nullopt);
    g->ui_naming_mask->ViewBtnText_Clic_with_modifiers(0, 0);
    g->ui_naming_mask->ViewBtnText_Clic_with_modifiers(1, 0);
    ASSERT_EQ(g->ui_naming_mask->get_naming_mask(), std::optional<std::string>("[src_name]_[width]x[height]"));
    // The text replacement on, one rule "clip" -> "take".
    ViewSrcTextReplacement *r = g->ui_src_txt_replacement;
    r->ui_cb_enabled_txt_replacement->act_clic();
    r->ViewBtnText_Clic_with_modifiers(3, 0);
    drain();
    r->ui_entry_find->set_string_value("clip");
    r->ViewTextEntry_EndEdit(7);
    r->ui_entry_replace->set_string_value("take");
    r->ViewTextEntry_EndEdit(8);
    drain();
    ASSERT_EQ(g->ui_naming_results->arr_ui_res_name.at(0)->string_value(), "take_320x180.mov");
    press(d, "Save");
    drain();
    EXPECT_EQ(top_sheet(*c->main_window), nullptr);

    const std::string queue = shell_quote(written_queue_file());
    EXPECT_EQ(tool_output("xmllint", "--xpath \"string(//task//naming_video_hap/@naming_mask)\" " + queue),
              "[src_name]_[width]x[height]\n");
    EXPECT_EQ(tool_output("xmllint", "--xpath \"string(//task//naming_video_hap/@enabled_txt_replace)\" " + queue),
              "YES\n");
    EXPECT_EQ(tool_output("xmllint", "--xpath \"string(//task//naming_video_hap/naming_txt_replace/@find)\" " + queue),
              "clip\n");
    EXPECT_EQ(
        tool_output("xmllint", "--xpath \"string(//task//naming_video_hap/naming_txt_replace/@replace)\" " + queue),
        "take\n");

    play_all();
    const std::string out = dir.file("take_320x180.mov");
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(uitest::probe_stream(out, "v:0", "width,height"), "320,180\n");
}

// Each task's gain, chosen in its own dialog at the Expert level with a typed value: the
// loudness of "Loudness Normalization" at -16 LUFS measures -16, and "Set Gain" at +6 dB
// raises the mean volume by 6 dB.
TEST_F(EditDialogE2E, AudioGainModesAreRendered) {
    testutil::TempDir dir;
    for (const char *n : {"loud.mov", "gain.mov"}) uitest::make_e2e_clip(dir.file(n), 1.0, true);
    queue_tasks({dir.file("loud.mov"), dir.file("gain.mov")}, [](Setting &s) { s.aud_enable_audio = true; });
    struct Edit {
        int64_t mode;
        const char *typed;
    };
    const Edit edits[] = {{3, "-32/2"}, {1, "6"}};
    for (uint64_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        c->ui_rq->select_only_selected_view_index(i);
        drain();
        DialogTaskParams *d = open_dialog();
        ASSERT_NE(d, nullptr);
        choose(d, d->ui_advanced_mode->ui_combo_ui_mode, 2);
        d->ui_task_params->set_index_selected_tab(1);
        ViewAudioGainParams *g = d->audio_page()->ui_gain_params;
        g->set_close_state(false);
        d->resize_dialog();
        choose(d, g->ui_combo_mode, edits[i].mode);
        ViewSpinBoxFloatEval *entry = edits[i].mode == 3 ? g->ui_spin_target_loudness : g->ui_spin_gain;
        ASSERT_FALSE(entry->is_hidden());
        click(entry->entryValue);
        entry->entryValue->line_edit()->selectAll();
        type_text(d, edits[i].typed);
        key_click(d, Qt::Key_Return);
        drain();
        press(d, "Save");
        drain();
    }
    EXPECT_EQ(tool_output("xmllint", "--xpath \"//task//*[@k='aud_gain_mode']/@v\" " +
                                         shell_quote(written_queue_file())),
              " v=\"3\"\n v=\"1\"\n");

    play_all();
    const std::string loud = c->rend_queue->arr_tasks.at(0)->arr_out_path_hap.at(0)->get_target_name_for_ui();
    const std::string gain = c->rend_queue->arr_tasks.at(1)->arr_out_path_hap.at(0)->get_target_name_for_ui();
    EXPECT_NEAR(integrated_loudness(loud), -16, 0.5);
    EXPECT_NEAR(mean_volume(gain) - mean_volume(dir.file("gain.mov")), 6, 0.2);
}

// A stereo source and two dropped WAV files routed to a 5.1 layout: the masks are saved
// into the queue file and Play renders one 6-channel track with the WAVs on the surrounds.
TEST_F(EditDialogE2E, AudioMappingIsSavedAndRendered) {
    testutil::TempDir dir;
    uitest::make_e2e_clip(dir.file("show.mov"), 1.0, true);
    for (const char *n : {"ambience_a.wav", "ambience_b.wav"})
        testutil::run_ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=48000 -t 1 -c:a pcm_s16le " +
                             shell_quote(dir.file(n)));
    queue_tasks({dir.file("show.mov")}, [](Setting &s) {
        s.vid_alpha_mode = 1;
        s.vid_codec_hap = 0;
        s.aud_enable_audio = true;
        s.aud_embed_in_hap = true;
    });
    c->glob_settings->glob_settings_edit_task->setUi_mode(3);
    c->ui_rq->select_all_views();
    drain();

    DialogTaskParams *d = open_dialog();
    ASSERT_NE(d, nullptr);
    ViewTaskMappingAudio *m = d->mapping_audio();
    ASSERT_FALSE(m->is_hidden());
    choose(d, m->ui_combo_layout, 3);
    ASSERT_EQ(m->ui_combo_layout->get_str_value(), "5.1");

    ViewScrollMappingAudio *list = m->ui_scroll_audio_tracks;
    auto wavs = uitest::mime_with_files({dir.file("ambience_a.wav"), dir.file("ambience_b.wav")});
    uitest::drag_over(list, {10, 3}, *wavs);
    uitest::drop(list, {10, 3}, *wavs);
    // The dropped files are read on a worker.
    ASSERT_TRUE(settle([&] { return list->arr_items.size() == 3u; }, 30));
    EXPECT_EQ(m->ui_combo_layout->get_str_value(), "5.1");
    // Plain clicks: each WAV file to its own surround channel only.
    click(list->arr_items[1]->arr_view_channels[0]->arr_btn_mapping[4]);
    click(list->arr_items[2]->arr_view_channels[0]->arr_btn_mapping[5]);
    drain();
    press(d, "Save");
    drain();
    EXPECT_EQ(top_sheet(*c->main_window), nullptr);

    // Read back from the queue file: the layout (5.1 is numbered 3 there) and every
    // channel's mask.
    const std::string queue = shell_quote(written_queue_file());
    EXPECT_EQ(tool_output("xmllint", "--xpath \"//task//*[@k='audio_layout']/@v\" " + queue), " v=\"3\"\n");
    EXPECT_EQ(tool_output("xmllint", "--xpath \"//task//audio_ch/@map\" " + queue),
              " map=\"1\"\n map=\"2\"\n map=\"16\"\n map=\"32\"\n");

    play_all();
    const std::string out = c->rend_queue->arr_tasks.at(0)->arr_out_path_hap.at(0)->get_target_name_for_ui();
    EXPECT_EQ(uitest::probe_stream(out, "a", "channels"), "6\n");
    const std::vector<std::string> peaks = channel_peaks(out);
    ASSERT_EQ(peaks.size(), 6u);
    for (int ch : {0, 1, 4, 5}) EXPECT_NE(peaks[size_t(ch)], "-inf") << "channel " << ch;
    for (int ch : {2, 3}) EXPECT_EQ(peaks[size_t(ch)], "-inf") << "channel " << ch;
}

// HAP Q chosen in the dialog, saved as a preset and exported: the console job given the
// exported file with -preset writes HAP Q.
TEST_F(EditDialogE2E, ExportedPresetDrivesTheConsoleRender) {
    testutil::TempDir dir;
    uitest::make_e2e_clip(dir.file("clip.mov"));
    queue_tasks({dir.file("clip.mov")}, [](Setting &) {});
    ASSERT_TRUE(c->glob_settings->settings_list);
    c->ui_rq->select_all_views();
    drain();

    DialogTaskParams *d = open_dialog();
    ASSERT_NE(d, nullptr);
    ViewVideoMainParams *m = d->video_page()->ui_main_params;
    choose(d, m->ui_combo_alpha_preserve, 1);
    choose(d, m->ui_combo_codec_name, 1);
    ASSERT_EQ(m->ui_combo_codec_name->get_str_value(), "HAPQ");

    click(d->ui_preset->ui_btn_save);
    drain();
    auto *name = dynamic_cast<DialogSavePresetName *>(top_sheet(*c->main_window));
    ASSERT_NE(name, nullptr);
    retype(name, name->ui_text_entry, "Clip HAP Q");
    press(name, "Ok");
    drain();
    ASSERT_EQ(d->ui_preset->get_combo_preset_name(), "Clip HAP Q");

    const std::string exported = dir.file("presets.zqp");
    panels().script_save(1, exported);
    click(d->ui_preset->ui_btn_export);
    drain();
    auto *chooser = dynamic_cast<DialogImportExportPresets *>(top_sheet(*c->main_window));
    ASSERT_NE(chooser, nullptr);
    chooser->ui_list_presets->set_checked_state(false);
    for (ViewItemReorganisable *row : chooser->ui_list_presets->array_view) {
        auto *r = static_cast<ViewItemPresetImportExport *>(row);
        r->set_checked_state(r->setting_obj->name == std::optional<std::string>("Clip HAP Q"));
    }
    press(chooser, "Export");
    drain();
    ASSERT_EQ(workspace().revealed.size(), 1u);
    press(d, "Save");
    drain();

    const testutil::ProgramResult job = testutil::run_program(
        ZELQA_EXE, {"--cmd_line_render", "-i", dir.file("clip.mov"), "-o", dir.file("out.mov"), "-preset", exported});
    ASSERT_EQ(job.status, 0) << job.out << job.err;
    EXPECT_EQ(uitest::probe_stream(dir.file("out.mov"), "v:0", "codec_tag_string"), "HapY\n");
}

// Edges 0/20/0/20 and a Custom width of 320 with the ratio linked: the queue file holds
// them and Play writes 320 x 160.
TEST_F(EditDialogE2E, CropAndLinkedScaleAreRendered) {
    testutil::TempDir dir;
    DialogTaskParams *d = open_on_clip(dir);
    ASSERT_NE(d, nullptr);
    ViewVideoCropParams *crop = d->video_page()->ui_crop_params;
    choose(d, crop->ui_combo_crop_mode, 1);
    ASSERT_EQ(crop->ui_combo_crop_mode->get_str_value(), "Edges Crop");
    crop->ui_crop_values->ui_spin_crop_top->set_value(20);
    crop->ui_crop_values->ui_spin_crop_bottom->set_value(20);
    crop->ViewCropValues_SpinboxChange();
    drain();
    ViewVideoScaleParams *scale = d->video_page()->ui_scale_params;
    choose(d, scale->ui_combo_mode, 1);
    ASSERT_EQ(scale->ui_combo_mode->get_str_value(), "Custom");
    // The first state of the link button is "linked".
    if (scale->ui_btn_link_ratio->get_state_num() != 0) {
        scale->ui_btn_link_ratio->set_state_num(0);
        scale->act_btn_link_ratio();
        drain();
    }
    ASSERT_EQ(scale->ui_btn_link_ratio->get_state_num(), 0u);
    scale->ui_spin_width->set_value(320);
    scale->ViewSpinboxIntEval_Changed_withVal(1, 320);
    drain();
    EXPECT_EQ(scale->ui_spin_height->get_value(), 160);
    press(d, "Save");
    drain();
    ASSERT_EQ(top_sheet(*c->main_window), nullptr);

    const std::string queue = shell_quote(written_queue_file());
    auto value = [&queue](const std::string &xpath) {
        std::string v = tool_output("xmllint", "--xpath \"string(" + xpath + ")\" " + queue);
        if (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    };
    EXPECT_EQ(value("//task//CropItem/@crop_2"), "20");
    EXPECT_EQ(value("//task//CropItem/@crop_4"), "20");
    EXPECT_EQ(value("//task//*[@k='vid_scale_mode']/@v"), "1");
    EXPECT_EQ(value("//task//*[@k='vid_scale_width']/@v"), "320");
    EXPECT_EQ(value("//task//*[@k='vid_scale_height']/@v"), "160");
    EXPECT_EQ(value("//task//*[@k='vid_enable_scale_link_ratio']/@v"), "YES");

    play_all();
    const std::string out = c->rend_queue->arr_tasks.at(0)->arr_out_path_hap.at(0)->get_target_name_for_ui();
    EXPECT_EQ(uitest::probe_stream(out, "v:0", "width,height"), "320,160\n");
}

// Three multicrop items made in the editor give three MOVs at their crop sizes.
TEST_F(EditDialogE2E, ThreeMulticropItemsGiveThreeMovs) {
    testutil::TempDir dir;
    DialogTaskParams *d = open_on_clip(dir);
    ASSERT_NE(d, nullptr);
    ViewVideoCropParams *crop = d->video_page()->ui_crop_params;
    choose(d, crop->ui_combo_crop_mode, 4);
    ViewMultiCropParams *m = crop->ui_multicrop_params;
    ASSERT_FALSE(m->is_hidden());
    ASSERT_EQ(m->arr_crop_items.size(), 1u);
    // The first item: the left half; a copy of it made into the right half; a third as
    // a 320 x 180 rectangle from the origin.
    m->select_crop_at_index(0);
    m->refresh_content();
    m->ui_crop_values->ui_spin_crop_right->set_value(320);
    m->ViewCropValues_SpinboxChange();
    drain();
    m->ViewBtnText_Clic_with_modifiers(1, 0);  // "+"
    drain();
    ASSERT_EQ(m->arr_crop_items.size(), 2u);
    m->ui_crop_values->ui_spin_crop_left->set_value(320);
    m->ui_crop_values->ui_spin_crop_right->set_value(0);
    m->ViewCropValues_SpinboxChange();
    drain();
    m->ViewBtnText_Clic_with_modifiers(1, 0);  // "+"
    drain();
    ASSERT_EQ(m->arr_crop_items.size(), 3u);
    choose(d, m->ui_combo_crop_mode, 1);
    m->ui_crop_values->ui_spin_crop_left->set_value(0);
    m->ui_crop_values->ui_spin_crop_width->set_value(320);
    m->ui_crop_values->ui_spin_crop_height->set_value(180);
    m->ViewCropValues_SpinboxChange();
    drain();
    press(d, "Save");
    drain();
    ASSERT_EQ(top_sheet(*c->main_window), nullptr);
    EXPECT_EQ(tool_output("xmllint", "--xpath \"count(//task//CropItem)\" " +
                                         shell_quote(written_queue_file())),
              "3\n");

    play_all();
    const RqTaskRef &t = c->rend_queue->arr_tasks.at(0);
    ASSERT_EQ(t->arr_out_path_hap.size(), 3u);
    const char *sizes[] = {"320,360\n", "320,360\n", "320,180\n"};
    for (size_t i = 0; i < 3; i++) {
        const std::string out = t->arr_out_path_hap[i]->get_target_name_for_ui();
        EXPECT_TRUE(std::filesystem::exists(out)) << out;
        EXPECT_EQ(uitest::probe_stream(out, "v:0", "width,height"), sizes[i]) << out;
    }
}

}  // namespace
