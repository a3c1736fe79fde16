/*
 * Drives a real ViewItemRq row inside a test window and checks its layout, colours, pictures,
 * texts and mouse reports. The common path is to change the task, call refresh_params or
 * refresh_progress, then read the row's public fields, since the tests do not expect a row to
 * follow its task without a refresh. What the row reports goes through delegateView to a recorder,
 * which keeps it as strings such as "clic 3 0". Input events are followed by drain() before those
 * strings are read. Expected frames are written as literal numbers, so a change to one margin
 * shows up in several tests.
 */
#include <gtest/gtest.h>

#include "queue_fixture.h"
#include "recorder.h"
#include "ui/main/view_item_rq.h"

using ui::Rect;

class QueueRow : public QueueUiTest {
protected:
    // Builds a row and puts it in the window, returning a plain pointer because add_subview takes
    // over ownership. The tag is the row's position in the list: it decides the odd or even
    // background and comes back in the reports.
    ViewItemRq *row(const RqTaskRef &task, double width = 600, uint64_t tag = 0,
                    SettingsListRef presets = queue_fixture::two_presets()) {
        // The window is created on the first call only, so a further call in the same test would
        // add its row to the same window.
        if (!win_) win_ = make_window({100, 100, 800, 400}, true);
        auto r = ViewItemRq::init_with_frame_and_tag_and_task_and_settings_list({0, 0, width, 25}, tag, task, presets);
        r->delegateView = &rec_;
        ViewItemRq *raw = win_->content_view()->add_subview(std::move(r));
        // The row is created at 0,0 and moved afterwards, so the frame checked later starts at
        // 2,10 while its subviews keep row-relative coordinates.
        raw->set_frame_origin({2, 10});
        return raw;
    }
    ui::Window *win_ = nullptr;
    MainRecorder rec_;
};

TEST_F(QueueRow, StartsMinimisedWithItsHeaderLine) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t, 600);
    EXPECT_TRUE(r->is_minimize);
    EXPECT_FALSE(r->is_selected);
    EXPECT_EQ(r->uuid_ref_task, t->uuid);
    // The height passed at creation was 25, yet the row comes out at 40, its minimised height.
    EXPECT_EQ(r->frame(), (Rect{2, 10, 600, 40}));
    EXPECT_EQ(r->ui_name_main_file->string_value(), "clip.mov");
    EXPECT_EQ(r->ui_name_main_file->truncation(), LabelTruncation::Middle);
    EXPECT_EQ(r->ui_btn_minimize->frame(), (Rect{0, 12, 21, 21}));
    EXPECT_EQ(r->ui_btn_minimize->get_state_num(), 0u);
    // At width 600 the right column starts at 600 - 293 = 307. The name begins at 26 and stops 5
    // short of it: 307 - 5 - 26 = 276.
    EXPECT_EQ(r->ui_name_main_file->frame(), (Rect{26, 9, 276, 25}));
    EXPECT_EQ(r->ui_picto_smart_render->frame(), (Rect{307, 9, 18, 18}));
    EXPECT_EQ(r->ui_picto_task_video->frame(), (Rect{330, 9, 18, 18}));
    EXPECT_EQ(r->ui_picto_task_sound->frame(), (Rect{353, 9, 18, 18}));
    // Pictures are 18 wide with gaps of 5, so the last ends at 353 + 18 = 371 and the bar starts
    // 10 further on. The bar ends at 567, the state picture starts at 577 and ends at 595, 5 from
    // the row's edge.
    EXPECT_EQ(r->ui_progress_bar->frame(), (Rect{381, 8, 186, 30}));
    EXPECT_EQ(r->ui_picto_state->frame(), (Rect{577, 8, 18, 18}));
    for (ui::View *v : std::vector<ui::View *>{r->ui_lab_preset, r->ui_combo_preset_name, r->ui_lab_out_file,
                                               r->ui_lab_step, r->ui_val_process_fps, r->arr_ui_out_file_link[0]})
        EXPECT_TRUE(v->is_hidden());
    // A waiting clip: video and audio outputs, no smart rendering, no state picture.
    EXPECT_TRUE(r->ui_picto_smart_render->is_hidden());
    EXPECT_EQ(r->ui_picto_task_video->layerImage->contents_name(), "VIDEO.png");
    EXPECT_EQ(r->ui_picto_task_video->tooltip, "Video output");
    EXPECT_EQ(r->ui_picto_task_sound->layerImage->contents_name(), "WAV.png");
    EXPECT_EQ(r->ui_picto_task_sound->tooltip, "Audio output");
    EXPECT_EQ(r->ui_picto_state->layerImage->contents_name(), "");
    EXPECT_EQ(r->ui_lab_process_fps->tooltip(), "Number of video frames process by second");
    EXPECT_EQ(r->ui_val_step->string_value(), "-");
    EXPECT_EQ(r->ui_progress_bar->ui_lab_percent->string_value(), "0 %");
}

TEST_F(QueueRow, HapSourceShowsSmartRenderingAndNoAudioOutput) {
    ViewItemRq *r = row(make_task("hap.mov"));
    EXPECT_FALSE(r->ui_picto_smart_render->is_hidden());
    EXPECT_EQ(r->ui_picto_smart_render->tooltip, "Smart rendering");
    // A missing audio output swaps the picture and keeps the view in place, unlike smart
    // rendering, whose picture is hidden when it does not apply.
    EXPECT_EQ(r->ui_picto_task_sound->layerImage->contents_name(), "WAV_OFF.png");
    EXPECT_EQ(r->ui_picto_task_sound->tooltip, "No audio output");
}

TEST_F(QueueRow, BackgroundByShownStateSelectionAndParity) {
    struct Case {
        uint64_t state;
        ui::Color selected, odd, even;
    };
    // Nine states share three palettes: 4, 7 and 8 use one, 6 has its own, and the others use the
    // third. Tag 0 counts as even.
    const Case cases[] = {
        {4, ui::Color::rgb255(216, 132, 69), ui::Color::rgb255(184, 97, 27), ui::Color::rgb255(169, 84, 19)},
        {7, ui::Color::rgb255(216, 132, 69), ui::Color::rgb255(184, 97, 27), ui::Color::rgb255(169, 84, 19)},
        {8, ui::Color::rgb255(216, 132, 69), ui::Color::rgb255(184, 97, 27), ui::Color::rgb255(169, 84, 19)},
        {6, ui::Color::rgb255(96, 132, 78), ui::Color::rgb255(47, 82, 38), ui::Color::rgb255(39, 72, 22)},
        {0, ui::Color::rgb255(50, 64, 77), ui::Color::rgb255(18, 33, 42), ui::Color::rgb255(15, 28, 36)},
        {1, ui::Color::rgb255(50, 64, 77), ui::Color::rgb255(18, 33, 42), ui::Color::rgb255(15, 28, 36)},
        {2, ui::Color::rgb255(50, 64, 77), ui::Color::rgb255(18, 33, 42), ui::Color::rgb255(15, 28, 36)},
        {3, ui::Color::rgb255(50, 64, 77), ui::Color::rgb255(18, 33, 42), ui::Color::rgb255(15, 28, 36)},
        {5, ui::Color::rgb255(50, 64, 77), ui::Color::rgb255(18, 33, 42), ui::Color::rgb255(15, 28, 36)},
    };
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t, 600, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        t->set_state(c.state);
        r->refresh_params(t);
        EXPECT_EQ(r->state_task, c.state);
        // The previous pass leaves the row selected with tag 4, so both are reset before the
        // unselected colours are read.
        r->set_tag_view(0);
        r->set_is_selected(false);
        EXPECT_EQ(r->layer()->background_color(), c.even);
        r->set_tag_view(1);
        EXPECT_EQ(r->layer()->background_color(), c.odd);
        r->set_tag_view(3);  // same parity: no change
        EXPECT_EQ(r->layer()->background_color(), c.odd);
        r->set_is_selected(true);
        EXPECT_EQ(r->layer()->background_color(), c.selected);
        // The tag goes from 3 to 4 while the row is selected: the change of parity must not
        // replace the selection colour.
        r->set_tag_view(4);
        EXPECT_EQ(r->layer()->background_color(), c.selected);
    }
}

TEST_F(QueueRow, StatePictureFollowsTheTasksOwnState) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t);
    const std::pair<uint64_t, const char *> cases[] = {
        {0, ""},
        {1, ""},
        {2, "PLAY.png"},
        {3, "PAUSE.png"},
        {4, "STATE_ENDED_CANCEL.png"},
        {5, "STATE_ENDED_CANCEL.png"},
        {6, "STATE_ENDED_SUCCES.png"},
        {7, "STATE_ENDED_WARNING.png"},
        {8, "STATE_ENDED_ERROR.png"},
    };
    for (auto [state, picture] : cases) {
        t->set_state(state);
        r->refresh_params(t);
        EXPECT_EQ(r->ui_picto_state->layerImage->contents_name(), picture) << state;
    }
    // State 9 is just past the known range. It is logged, and the picture left by state 8 must be
    // cleared and not kept.
    t->set_state(9);
    r->refresh_params(t);
    EXPECT_TRUE(log().contains("Unknown state : 9"));
    EXPECT_EQ(r->ui_picto_state->layerImage->contents_name(), "");
}

// An error text on the task makes the row show state 8 and its colours, although the task itself
// is still waiting. The picture stays empty because it follows the task's own state, so the two
// must not be derived from the same value.
TEST_F(QueueRow, InvalidParametersShowTheErrorColoursUntilFixed) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t, 600, 1);
    t->error_target_render = "Invalid crop";
    r->refresh_params(t);
    EXPECT_EQ(r->state_task, 8u);
    EXPECT_EQ(r->layer()->background_color(), ui::Color::rgb255(184, 97, 27));
    EXPECT_EQ(r->ui_picto_state->layerImage->contents_name(), "");
    t->error_target_render.reset();
    r->refresh_params(t);
    EXPECT_EQ(r->state_task, 0u);
    EXPECT_EQ(r->layer()->background_color(), ui::Color::rgb255(18, 33, 42));
}

TEST_F(QueueRow, FullHeightFromOutputsAndExternalWavs) {
    RqTaskRef one = make_task();
    ViewItemRq *r = row(one);
    EXPECT_EQ(one->get_arr_out_file_for_rq_ui().size(), 1u);
    // One output without external wavs adds up to 40 + 30 + 25 + 35 = 130, and the row raises that
    // to 140.
    EXPECT_EQ(r->height_full, 140);  // the sum gives 130

    RqTaskRef many = make_task_with_wav_out(true);
    EXPECT_TRUE(many->try_import_ext_audio_file_at_index(
                        {queue_fixture::source("mono.wav"), queue_fixture::source("mono2.wav")}, 0)
                    .empty());
    // The outputs and wavs counted next are read after this refresh, which follows the import.
    many->refresh_cache_target_properties();
    ASSERT_EQ(many->get_arr_in_wavs().size(), 2u);
    ASSERT_EQ(many->get_arr_out_file_for_rq_ui().size(), 3u);
    r->refresh_params(many);
    // Each output takes 25, so three take 75. The two wavs also take 75: a heading of 25 and two
    // links of 25.
    EXPECT_EQ(r->height_full, 255);  // 40 + 30 + 75 + 75 + 35
    EXPECT_EQ(r->frame().height, 40);  // minimised: the new height waits
    // The return value tells whether the state changed, so the same call made again gives false.
    EXPECT_TRUE(r->set_is_minimize(false));
    EXPECT_FALSE(r->set_is_minimize(false));
    EXPECT_EQ(r->frame().height, 255);
    EXPECT_EQ(r->ui_btn_minimize->get_state_num(), 1u);
    ASSERT_EQ(r->arr_ui_src_wav_file_link.size(), 2u);
    EXPECT_EQ(r->arr_ui_src_wav_file_link[1]->filepath, queue_fixture::source("mono2.wav"));
    EXPECT_EQ(r->arr_ui_src_wav_file_link[0]->type, 0u);

    // Expanded layout at 600: Y0 = 215, b = 21, R = 307.
    EXPECT_EQ(r->ui_lab_preset->frame(), (Rect{26, 195, 50, 20}));
    // The combo starts at 81 and stops 5 before R: 307 - 5 - 81 = 221.
    EXPECT_EQ(r->ui_combo_preset_name->frame(), (Rect{81, 195, 221, 25}));
    EXPECT_EQ(r->ui_lab_in_wav->frame(), (Rect{26, 165, 120, 20}));
    EXPECT_FALSE(r->ui_lab_in_wav->is_hidden());
    EXPECT_EQ(r->arr_ui_src_wav_file_link[0]->frame(), (Rect{26, 140, 271, 20}));
    EXPECT_EQ(r->arr_ui_src_wav_file_link[1]->frame(), (Rect{26, 115, 271, 20}));
    EXPECT_EQ(r->ui_lab_out_file->frame(), (Rect{26, 80, 120, 20}));
    // Output links go down in steps of 25 below their heading at 80: 55, 30, then 5 for the third.
    EXPECT_EQ(r->arr_ui_out_file_link[2]->frame(), (Rect{26, 5, 266, 20}));
    EXPECT_EQ(r->ui_lab_step->frame(), (Rect{307, 195, 80, 20}));
    // Values start 5 after the 80-wide labels, 307 + 80 + 5 = 392, and run to 5 before the edge:
    // 595 - 392 = 203.
    EXPECT_EQ(r->ui_val_process_fps->frame(), (Rect{392, 120, 203, 20}));

    // Fewer outputs: the last links go, the others keep their tags.
    RqTaskRef fewer = make_task_with_wav_out(false);
    // The same row is refreshed with a different task, so links built for the earlier one must be
    // removed, the wav links included.
    r->refresh_params(fewer);
    ASSERT_EQ(r->arr_ui_out_file_link.size(), 2u);
    EXPECT_EQ(r->arr_ui_out_file_link[0]->tag_view, 0u);
    EXPECT_EQ(r->arr_ui_out_file_link[1]->tag_view, 1u);
    EXPECT_TRUE(r->arr_ui_src_wav_file_link.empty());
}

// Checks both sides of the threshold. At 469 the status column is hidden and its space goes to the
// left part; at 470 it appears and R drops from 469 to 177.
TEST_F(QueueRow, StatusColumnFromWidth470) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t, 469);
    r->set_is_minimize(false);
    EXPECT_TRUE(r->ui_lab_step->is_hidden());
    EXPECT_TRUE(r->ui_val_elapsed_time->is_hidden());
    // R = W: the combo and the links reach towards the right edge.
    EXPECT_EQ(r->ui_combo_preset_name->frame().width, 469 - 21 - 65);
    EXPECT_EQ(r->arr_ui_out_file_link[0]->frame().width, 469 - 21 - 20);
    // Resizing alone must redo the layout and the visibility, with no refresh of the task.
    r->resize_view(470);
    EXPECT_FALSE(r->ui_lab_step->is_hidden());
    EXPECT_FALSE(r->ui_val_process_fps->is_hidden());
    EXPECT_EQ(r->ui_combo_preset_name->frame().width, 177 - 21 - 65);  // round(470 - 293) = 177
    EXPECT_EQ(r->ui_lab_step->frame().x, 177);
}

TEST_F(QueueRow, ProgressColoursStepAndTexts) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t);
    ProgressTaskInfo info;
    info.percent = 42;
    info.step = 3;
    // An empty time is shown as "-", so the value never looks blank.
    info.str_elapsed_time = "";
    info.str_remain_time = "1h 2min 3s";
    info.str_fps_render = "24.50 f/s";
    t->progress_info = info;
    t->set_state(2);
    // refresh_progress covers more than the bar: it also locks the combo while the task runs and
    // changes the type of the output links, 2 when running and 5 when waiting.
    r->refresh_progress(t);
    EXPECT_EQ(r->ui_progress_bar->layerFgBar->background_color(), ui::Color::rgb255(0, 159, 115));
    EXPECT_EQ(r->ui_progress_bar->ui_lab_percent->string_value(), "42 %");
    EXPECT_EQ(r->ui_val_step->string_value(), "Video processing");
    EXPECT_EQ(r->ui_val_elapsed_time->string_value(), "-");
    EXPECT_EQ(r->ui_val_est_remain_time->string_value(), "1h 2min 3s");
    EXPECT_EQ(r->ui_val_process_fps->string_value(), "24.50 f/s");
    EXPECT_FALSE(r->ui_combo_preset_name->is_enabled());
    EXPECT_EQ(r->arr_ui_out_file_link[0]->type, 2u);
    t->set_state(3);
    r->refresh_progress(t);
    EXPECT_EQ(r->ui_progress_bar->layerFgBar->background_color(), ui::Color::rgb255(254, 178, 7));
    t->set_state(0);
    r->refresh_progress(t);
    EXPECT_EQ(r->ui_progress_bar->layerFgBar->background_color(), ui::Color::rgb255(111, 111, 111));
    EXPECT_TRUE(r->ui_combo_preset_name->is_enabled());
    EXPECT_EQ(r->arr_ui_out_file_link[0]->type, 5u);

    const std::pair<uint32_t, const char *> steps[] = {
        {0, "-"}, {1, "Audio analyse"}, {2, "Video analyse"}, {3, "Video processing"}, {5, "Audio processing"}};
    for (auto [step, text] : steps) {
        // The task is in state 0 during this loop, so the step text depends on the step alone.
        t->progress_info.step = step;
        r->refresh_progress(t);
        EXPECT_EQ(r->ui_val_step->string_value(), text);
    }
    // Emptying the log first lets the check below require exactly one line. Step 5 was shown last,
    // so the "-" also proves that an unknown step replaces the old text.
    log().clear();
    t->progress_info.step = 4;
    r->refresh_progress(t);
    EXPECT_EQ(log().lines(), std::vector<std::string>{"Unknown current pass : 4"});
    EXPECT_EQ(r->ui_val_step->string_value(), "-");
}

TEST_F(QueueRow, PresetComboListsCustomOnlyWhenNeeded) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t);
    using Names = std::vector<std::string>;
    // Reads the list through the combo's current datasource at each call, so it sees the entries
    // left by the latest refresh.
    auto items = [&] {
        Names out;
        for (uint64_t i = 0; i < r->ui_combo_preset_name->datasource->get_count(); ++i)
            out.push_back(*r->ui_combo_preset_name->datasource->get_str_for_index(i));
        return out;
    };
    // Custom setting.
    EXPECT_EQ(items(), (Names{"Custom", "Preset A", "Preset B"}));
    EXPECT_EQ(r->get_preset_name_from_combo(), "Custom");
    // A preset of the library.
    SettingRef s = t->setting->mutableCopyWithZone();
    s->name = "Preset B";
    // The name is edited on a mutable copy and handed to the task, and the row shows it after
    // refresh_params. "Custom" leaves the list once the name matches a library preset.
    t->set_new_setting(*s);
    r->refresh_params(t);
    EXPECT_EQ(items(), (Names{"Preset A", "Preset B"}));
    EXPECT_EQ(r->get_preset_name_from_combo(), "Preset B");
    // A preset deleted from the library.
    s->name = "Gone";
    t->set_new_setting(*s);
    r->refresh_params(t);
    // The setting is still named "Gone", but a name absent from the library is presented as
    // "Custom", which therefore returns to the list.
    EXPECT_EQ(items(), (Names{"Custom", "Preset A", "Preset B"}));
    EXPECT_EQ(r->get_preset_name_from_combo(), "Custom");
}

TEST_F(QueueRow, ClicksThatSelectAndClicksThatDoNot) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t, 600, 3);
    drain();
    // Minimised: a click on the name or the bar reaches the row; on the state picture it does not.
    click(r->ui_name_main_file, uitest::kShift);
    click(r->ui_progress_bar);
    click(r->ui_picto_state);
    click(r->ui_picto_task_video);
    drain();
    // Four clicks give two reports, each holding the row's tag and the modifier flags: 131072 for
    // Shift, 0 for none.
    EXPECT_EQ(rec_.heard, (std::vector<std::string>{"clic 3 131072", "clic 3 0"}));
    rec_.heard.clear();

    // The fold triangle asks the list; the row does not fold itself.
    click(r->ui_btn_minimize);
    drain();
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"maximize 3"});
    EXPECT_TRUE(r->is_minimize);
    // Stands in for the list, which would answer the "maximize" report by unfolding the row.
    r->set_is_minimize(false);
    rec_.heard.clear();

    // Expanded: the links and the combo keep the row unselected; an empty area selects.
    panels().script_save(0, "");
    click(r->arr_ui_out_file_link[0]->ui_lab);
    click_at(r, {r->ui_combo_preset_name->frame().mid_x(), r->ui_combo_preset_name->frame().mid_y()});
    drain();
    // This point falls between controls: the output link ends at 26 + 266 = 292 and the status
    // column starts at 307.
    click_at(r, {300, 60});
    drain();
    ASSERT_GE(rec_.heard.size(), 1u);
    EXPECT_EQ(rec_.heard.back(), "clic 3 0");
    // The combo and the link may add reports of their own, so only entries beginning with "clic"
    // are counted; rfind with position 0 tests the prefix.
    EXPECT_EQ(std::count_if(rec_.heard.begin(), rec_.heard.end(),
                            [](const std::string &s) { return s.rfind("clic", 0) == 0; }),
              1);
    right_click(r->ui_name_main_file);
    drain();
    EXPECT_EQ(rec_.heard.back(), "right 3");
}

TEST_F(QueueRow, ComboAndOutputLinkReports) {
    RqTaskRef t = make_task();
    ViewItemRq *r = row(t, 600, 2);
    r->set_is_minimize(false);
    drain();
    click(r->ui_combo_preset_name);
    drain();
    ASSERT_FALSE(rec_.heard.empty());
    EXPECT_EQ(rec_.heard.back(), "combo 2 3");
    // The rectangle is the combo's bounds converted out of the row, not its row-relative frame.
    EXPECT_EQ(rec_.last_rect, r->ui_combo_preset_name->convert_rect_to_view(r->ui_combo_preset_name->bounds(), nullptr));
    click(r->ui_combo_preset_name, uitest::kCommand);  // steps to the next preset
    drain();
    // The report carries only the row's tag; the chosen name is read back from the combo.
    EXPECT_EQ(rec_.heard.back(), "preset 2");
    EXPECT_EQ(r->get_preset_name_from_combo(), "Preset A");

    // Called directly with an identifier the row does not know, to reach the branch that logs it.
    r->ViewCombobox2_Clic_with_data_source(7, r->ui_combo_preset_name->datasource);
    EXPECT_TRUE(log().contains("Unknown combobox : 7"));

    panels().script_save(1, "/tmp/elsewhere/new_name.mov");
    click(r->arr_ui_out_file_link[0]->ui_lab);
    drain();
    // The report joins the row's tag with the path given by the scripted save panel.
    EXPECT_EQ(rec_.heard.back(), "out 2 /tmp/elsewhere/new_name.mov 0");
}
