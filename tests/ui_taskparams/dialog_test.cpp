// The task-parameters dialog on copies of real tasks: levels and layout, the refresh cycle,
// the choice lists and their popups, and what Save and Cancel store.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "model/queue/rq_task_list.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/taskparams/task_params_sheet.h"
#include "ui/taskparams/task_params_tables.h"
#include "ui_taskparams/dialog_fixture.h"

namespace {

std::vector<std::string> shown_groups(ViewTaskParamVideoHap *page) {
    std::vector<std::string> titles;
    for (ViewClosableParams *g : page->groups())
        if (!g->is_hidden()) titles.push_back(g->ui_title->string_value());
    return titles;
}

}  // namespace

class TaskDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        settings_->settings_list = queue_fixture::two_presets();
    }
    ViewTaskParamVideoHap *page() { return dialog->video_page(); }
    ViewVideoMainParams *main_group() { return page()->ui_main_params; }
};

// Which groups show at each level and where the information tabs go.
TEST_F(TaskDialog, LevelsShowTheirGroupsAndMoveTheInfoTabs) {
    open({[](Setting &) {}});
    struct Case {
        int64_t position;
        std::vector<std::string> groups;
        bool info_in_main_split;
    };
    const Case cases[] = {
        {0, {"Main params"}, true},
        {1, {"Main params", "Crop", "Scale"}, false},
        {2, {"Main params", "Alpha conversion", "Crop", "Transform", "Scale", "Metadata", "Naming"}, false},
        {0, {"Main params"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        choose(dialog->ui_advanced_mode->ui_combo_ui_mode, c.position);
        EXPECT_EQ(shown_groups(page()), c.groups);
        EXPECT_EQ(dialog->ui_info_pvw_src->superview() == dialog->ui_main_split->ui_view_left(), c.info_in_main_split);
        EXPECT_EQ(dialog->ui_horiz_split_left->is_hidden(), c.info_in_main_split);
        EXPECT_FALSE(page()->ui_cb_enable_video_hap->is_hidden());
        EXPECT_EQ(main_group()->is_closable, c.position != 0);
        // Shown groups stack 5 points apart under the main group.
        double bottom = 0;
        for (ViewClosableParams *g : page()->groups()) {
            if (g->is_hidden()) continue;
            if (bottom > 0) {
                EXPECT_EQ(g->frame().y, bottom + 5) << g->ui_title->string_value();
            }
            bottom = g->frame().max_y();
        }
        EXPECT_EQ(page()->ui_content_view->bounds().height, bottom);
    }
    // At Expert the information tabs sit above the mapping tabs in the left split.
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 2);
    EXPECT_EQ(dialog->ui_info_pvw_src->superview(), dialog->ui_horiz_split_left->ui_view_top());
    EXPECT_EQ(dialog->ui_mapping_file_interpret->superview(), dialog->ui_horiz_split_left->ui_view_bottom());
    EXPECT_EQ(main_group()->frame().y, 40);
}

// Tasks that differ in codec: the list shows no value; untouched they keep their own; an
// alpha choice keeps them; a codec choice gives both the same and ends the preset name.
TEST_F(TaskDialog, DifferingCodecs) {
    auto tasks = open({[](Setting &s) { s.vid_alpha_mode = 2, s.vid_codec_hap = 2, s.name = "Preset A"; },
                       [](Setting &s) { s.vid_alpha_mode = 2, s.vid_codec_hap = 6, s.name = "Preset A"; }});
    EXPECT_EQ(main_group()->ui_combo_codec_name->get_value(), -1);
    EXPECT_EQ(main_group()->ui_combo_codec_name->ui_lab->string_value(), "");
    EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), "Preset A");
    EXPECT_TRUE(dialog->isPresetNameActiv);

    // An interpretation list keeps the preset name.
    choose(dialog->file_interpret()->ui_combo_src_video_range, 1);
    EXPECT_TRUE(dialog->isPresetNameActiv);

    choose(main_group()->ui_combo_alpha_preserve, 1);
    EXPECT_EQ(main_group()->ui_combo_codec_name->get_value(), -1);
    EXPECT_EQ(main_group()->ui_combo_codec_name->datasource->get_count(), 4u);
    EXPECT_EQ(tasks[0]->setting->vid_codec_hap, 2u);
    EXPECT_EQ(tasks[1]->setting->vid_codec_hap, 6u);
    EXPECT_EQ(tasks[1]->setting->vid_alpha_mode, 1u);
    EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), "Custom");

    choose(main_group()->ui_combo_alpha_preserve, 2);
    choose(main_group()->ui_combo_codec_name, 3);
    save();
    EXPECT_EQ(codes, std::vector<int>{1});
    for (const RqTaskRef &t : tasks) {
        EXPECT_EQ(t->setting->vid_codec_hap, 3u);
        EXPECT_NE(t->setting->name, std::optional<std::string>("Preset A"));
    }
}

TEST_F(TaskDialog, DifferingCodecsUntouchedKeepTheirOwn) {
    auto tasks = open({[](Setting &s) { s.vid_alpha_mode = 2, s.vid_codec_hap = 2; },
                       [](Setting &s) { s.vid_alpha_mode = 2, s.vid_codec_hap = 6; }});
    EXPECT_EQ(main_group()->ui_combo_codec_name->datasource->get_count(), 7u);
    save();
    EXPECT_EQ(tasks[0]->setting->vid_codec_hap, 2u);
    EXPECT_EQ(tasks[1]->setting->vid_codec_hap, 6u);
}

// The alpha choice keeps the codec family.
TEST_F(TaskDialog, AlphaChoiceKeepsTheCodecFamily) {
    struct Case {
        uint32_t alpha, codec;
        int64_t new_alpha;
        std::string shown;
        uint32_t saved;
    };
    const Case cases[] = {
        {0, 0, 0, "HAP(A)", 1},          // Preserve with HAP shows HAP(A)
        {0, 3, 1, "HAPQ", 2},            // HAPQ(A) under "No alpha"
        {2, 1, 1, "HAP", 0},             // HAPA under "No alpha"
        {2, 0, 0, "HAP(A)", 1},          // HAP under "Preserve"
        {1, 6, 2, "HAPR", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        auto tasks = open({[&](Setting &s) { s.vid_alpha_mode = c.alpha, s.vid_codec_hap = c.codec; }});
        if (int64_t(c.alpha) != c.new_alpha) choose(main_group()->ui_combo_alpha_preserve, c.new_alpha);
        EXPECT_EQ(main_group()->ui_combo_codec_name->get_str_value(), c.shown);
        save();
        EXPECT_EQ(tasks[0]->setting->vid_codec_hap, c.saved);
        dialog.reset();
    }
}

// The choice dispatch: a pending control value reaches the tasks when the cycle runs, and
// the preset name stays or goes.
TEST_F(TaskDialog, ChoiceDispatchByTag) {
    struct Case {
        uint64_t tag;
        bool cycle;
        bool keeps_preset;
    };
    const Case cases[] = {
        {1, true, false},   {2, true, false},    {3, true, false},    {4, true, false},
        {5, true, false},   {8, true, false},    {12, true, false},   {13, true, false},
        {100, true, false}, {101, true, false},  {106, true, false},
        {201, false, true}, {400, true, true},   {401, true, true},   {402, true, true},
        {999, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        auto tasks = open({[](Setting &s) { s.name = "Preset B"; }});
        ASSERT_TRUE(dialog->isPresetNameActiv);
        // A value no cycle has taken yet.
        main_group()->ui_cb_enable_smart_render->set_checked_state(false);
        log().clear();
        dialog->ViewCombobox2_ValueChanged(c.tag);
        EXPECT_EQ(!tasks[0]->setting->vid_enable_smart_render, c.cycle);
        EXPECT_EQ(dialog->isPresetNameActiv, c.keeps_preset);
        EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), c.keeps_preset ? "Preset B" : "Custom");
        EXPECT_EQ(log().contains("Unknown Combobox sender : " + std::to_string(c.tag)), c.tag == 999);
        parent->end_sheet(dialog.get(), 0);
        dialog.reset();
    }
}

TEST_F(TaskDialog, PopupOfAnUnknownTagLogsBothLines) {
    auto tasks = open({[](Setting &) {}});
    ViewCombobox2 *combo = main_group()->ui_combo_enc_quality;
    dialog->ViewCombobox2_Clic_with_data_source(77, combo->datasource);
    dialog->viewItemsSubMenuClose_with_index_for_data_src_tag(dialog->ui_tmp_view_items_submenu, 0, 3);
    EXPECT_TRUE(log().contains("Unknown combobox sender tag : 77"));
    EXPECT_TRUE(log().contains("Unknown Combobox sender : 77"));
    advance(0.11);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
    dialog->ViewCombobox2_Clic_with_data_source(3, nullptr);
    EXPECT_TRUE(log().contains("invalid obj submenu"));
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
}

// The popup fades in and out in 0.1 s on the main-queue clock; dismissing it changes nothing.
TEST_F(TaskDialog, DismissedPopupChangesNothing) {
    auto tasks = open({[](Setting &s) { s.name = "Preset A"; }});
    ViewCombobox2 *combo = main_group()->ui_combo_enc_quality;
    const int64_t before = combo->get_value();
    click(combo);
    drain();
    ViewItemsSubMenu *menu = dialog->ui_tmp_view_items_submenu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->superview(), dialog->content_view());
    EXPECT_EQ(menu->tag_view, 3u);
    advance(0.1);
    EXPECT_EQ(menu->alpha_value(), 1);
    dialog->viewItemsSubMenuCancel(menu);
    advance(0.05);
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, menu);  // still fading
    advance(0.06);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
    EXPECT_EQ(combo->get_value(), before);
    EXPECT_TRUE(dialog->isPresetNameActiv);
}

// Command-click steps to the next entry without a popup and runs the dispatch.
TEST_F(TaskDialog, CommandClickStepsWithoutPopup) {
    auto tasks = open({[](Setting &s) { s.vid_hap_quality = 1, s.vid_codec_hap = 3, s.vid_alpha_mode = 0; }});
    ViewCombobox2 *combo = main_group()->ui_combo_enc_quality;
    ASSERT_TRUE(combo->is_enabled());
    click(combo, uitest::kCommand);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
    EXPECT_EQ(combo->get_value(), 2);
    EXPECT_EQ(tasks[0]->setting->vid_hap_quality, 2u);
    EXPECT_FALSE(dialog->isPresetNameActiv);
}

// A check box of the main group, a Reset and a typed start timecode each reach the tasks
// in their own cycle, without waiting for another control.
TEST_F(TaskDialog, OwnCycleForChecksResetAndStartTimecode) {
    auto tasks = open({[](Setting &s) { s.vid_enable_snappy = true, s.vid_chunks = 4; },
                       [](Setting &s) { s.vid_enable_snappy = false, s.vid_chunks = 4; }});
    dialog->ui_advanced_mode->set_ui_parameters_mode(3);
    dialog->set_ui_parameters_mode_sub_view();
    dialog->resize_dialog();
    EXPECT_TRUE(main_group()->ui_cb_enable_snappy->is_multiple_val());

    click(main_group()->ui_cb_enable_smart_render);
    drain();
    for (const RqTaskRef &t : tasks) EXPECT_FALSE(t->setting->vid_enable_smart_render);

    main_group()->act_btn_reset();
    drain();
    for (const RqTaskRef &t : tasks) {
        EXPECT_TRUE(t->setting->vid_enable_smart_render);
        EXPECT_TRUE(t->setting->vid_enable_snappy);
        EXPECT_EQ(t->setting->vid_chunks, 8u);
    }

    choose(page()->ui_metadata_params->ui_combo_met_tc_mode, 3);
    // Only the metadata group open, so that its entry is in sight.
    page()->ViewClosableParams_OpenCloseAllGroup_with_new_state(0, true);
    page()->ui_metadata_params->set_close_state(false);
    page()->resize_view();
    ViewEntryTimecode *entry = page()->ui_metadata_params->ui_entry_start_tc;
    ASSERT_TRUE(entry->isEnabled);
    click(entry);
    entry->line_edit()->selectAll();
    type_text(dialog.get(), "1:2:3:4");
    key_click(dialog.get(), Qt::Key_Return);
    drain();
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->metadata_start_tc_force, "01:02:03:04");
    EXPECT_FALSE(dialog->isPresetNameActiv);
}

// Escape with the codec list open closes the list only: the dialog stays, with the change
// made before (it closed the dialog as Cancel, and the change was dropped). In the open
// list Down and Return choose the next codec, and Return does not save the dialog.
TEST_F(TaskDialog, EscapeClosesAnOpenListOnly) {
    auto tasks = open({[](Setting &s) { s.vid_enable_snappy = true, s.vid_codec_hap = 2; }});
    click(main_group()->ui_cb_enable_snappy);
    drain();
    ASSERT_FALSE(tasks[0]->setting->vid_enable_snappy);
    ViewCombobox2 *codec = main_group()->ui_combo_codec_name;
    const int64_t before = codec->get_value();
    ASSERT_GE(before, 0);
    ASSERT_GT(codec->datasource->get_count(), uint64_t(before + 1));
    click(codec);
    ASSERT_NE(dialog->ui_tmp_view_items_submenu, nullptr);
    key_click(dialog.get(), Qt::Key_Escape);
    advance(0.11);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(dialog->sheet_parent());
    EXPECT_EQ(codec->get_value(), before);

    click(codec);
    key_click(dialog.get(), Qt::Key_Down);
    key_click(dialog.get(), Qt::Key_Return);
    advance(0.11);
    drain();
    EXPECT_EQ(codec->get_value(), before + 1);
    EXPECT_TRUE(codes.empty());
    // Without a list Escape cancels the dialog as before.
    key_click(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(codes, std::vector<int>{0});
}

// Stored values a control refuses stand for several values: each task keeps its own.
TEST_F(TaskDialog, RefusedStoredValuesAreKept) {
    auto tasks = open({[](Setting &s) { s.vid_enable_snappy = true, s.vid_chunks = 100; },
                       [](Setting &s) { s.vid_enable_snappy = true, s.vid_chunks = 100; }});
    EXPECT_TRUE(main_group()->ui_spin_chunks->is_multiple_val());
    choose(main_group()->ui_combo_enc_quality, 0);
    save();
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->vid_chunks, 100u);
}

// Save stores the level, the ten group states and the split shares; Cancel none of them.
TEST_F(TaskDialog, SaveStoresTheLayoutAndCancelDoesNot) {
    open({[](Setting &) {}});
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 2);
    dialog->ui_main_split->set_percent_split(0.3);
    parent->end_sheet(dialog.get(), 0);  // Cancel
    EXPECT_EQ(settings_->glob_settings_edit_task->ui_mode, 1u);
    EXPECT_FALSE(settings_->have_ui_bool_state("video_main_params"));
    EXPECT_FALSE(settings_->ui_double_state->have_val_for_key("edit_task_main_vert_split"));

    open({[](Setting &) {}});
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 2);
    dialog->ui_main_split->set_percent_split(0.3);
    save();
    EXPECT_EQ(settings_->glob_settings_edit_task->ui_mode, 3u);
    for (const char *key : {"video_main_params", "video_alpha_conv_params", "video_crop_params",
                            "video_transform_params", "video_scale_params", "video_metadata_params",
                            "video_naming_params", "audio_main_params", "audio_gain_params", "audio_naming_params"})
        EXPECT_TRUE(settings_->have_ui_bool_state(key)) << key;
    EXPECT_FALSE(settings_->get_ui_bool_state_default_val("video_alpha_conv_params", true));
    EXPECT_TRUE(settings_->get_ui_bool_state_default_val("video_main_params", false));
    EXPECT_NEAR(settings_->ui_double_state->get_val_for_key_and_default_val("edit_task_main_vert_split", 0), 0.3,
                0.01);

    ASSERT_TRUE(settings_->save_xml_settings());
    const std::string xmllint = testutil::require_tool("xmllint");
    ASSERT_FALSE(xmllint.empty());
    const std::string file = testutil::shell_quote(*GlobalSettings::get_prefs_path());
    auto query = [&](const std::string &xpath) {
        std::string out = testutil::run_command(xmllint + " --xpath " + testutil::shell_quote(xpath) + " " + file).output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    };
    EXPECT_EQ(query("string(//dialog_params[@d='edit_task'][@k='ui_mode']/@v)"), "2");
    EXPECT_EQ(query("string(//ui_bool_setting[@k='video_alpha_conv_params']/@v)"), "NO");

    // The next dialog opens at Expert, with the stored split share and group states.
    open({[](Setting &) {}});
    EXPECT_EQ(dialog->ui_advanced_mode->get_ui_parameters_mode(), 3u);
    EXPECT_NEAR(dialog->ui_main_split->get_percent_split(), 0.3, 0.01);
    EXPECT_TRUE(page()->ui_alpha_conv_params->close_state);
}

// Without remembering the window settings no split share is stored.
TEST_F(TaskDialog, SplitSharesOnlyWhenRemembered) {
    settings_->setUi_remember_windows_view_settings(false);
    open({[](Setting &) {}});
    save();
    EXPECT_FALSE(settings_->ui_double_state->have_val_for_key("edit_task_main_vert_split"));
    EXPECT_TRUE(settings_->have_ui_bool_state("video_main_params"));
}

// Every row of the mapping that is read back is also shown, and the read order holds each
// row once.
TEST(TaskParamsTables, RowsAndOrders) {
    const std::vector<int> &order = task_params::read_order();
    std::set<int> seen(order.begin(), order.end());
    EXPECT_EQ(seen.size(), order.size());
    for (const task_params::SettingRow &r : task_params::setting_rows()) {
        EXPECT_TRUE(r.show) << r.number;
        if (r.read) {
            EXPECT_TRUE(seen.count(r.number)) << r.number;
        }
    }
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{1, 2, 4, 3}));
}

// The preset bar as the dialog opens: one shared preset, different presets, none.
TEST_F(TaskDialog, PresetBarAtOpening) {
    struct Case {
        const char *first;
        const char *second;
        std::string shown;
        int64_t position;  // -1: several values
        bool active;
    };
    const Case cases[] = {
        {"Preset A", "Preset A", "Preset A", 0, true},
        {"Preset A", "Preset B", "", -1, true},
        {"", "", "Custom", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        open({[&](Setting &s) { s.name = c.first; }, [&](Setting &s) { s.name = c.second; }});
        EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), c.shown);
        EXPECT_EQ(dialog->ui_preset->ui_combo_list_preset->get_value() < 0, c.position < 0);
        EXPECT_EQ(dialog->isPresetNameActiv, c.active);
        parent->end_sheet(dialog.get(), 0);
        dialog.reset();
    }
}

// The right column from the top: chooser, preset bar, parameter tabs down to 5 points
// above the bottom; the left column 5 points in.
TEST_F(TaskDialog, ColumnsLayout) {
    open({[](Setting &) {}});
    dialog->ui_advanced_mode->set_ui_parameters_mode(2);
    dialog->set_ui_parameters_mode_sub_view();
    dialog->resize_dialog();
    EXPECT_EQ(dialog->ui_main_split->frame(), (ui::Rect{0, 35, 1200, 765}));
    ui::View *right = dialog->ui_main_split->ui_view_right();
    auto from_top = [&](ui::View *v) {
        ui::Rect f = v->frame();
        return right->is_flipped() ? f.y : right->bounds().height - f.max_y();
    };
    const double rw = right->bounds().width, rh = right->bounds().height;
    EXPECT_EQ(from_top(dialog->ui_advanced_mode), 5);
    EXPECT_EQ(dialog->ui_advanced_mode->frame().height, 50);
    EXPECT_EQ(from_top(dialog->ui_preset), 60);
    EXPECT_EQ(dialog->ui_preset->frame().height, 90);
    EXPECT_EQ(from_top(dialog->ui_task_params), 155);
    EXPECT_EQ(dialog->ui_task_params->frame().height, rh - 160);
    for (ui::View *v : {(ui::View *)dialog->ui_advanced_mode, (ui::View *)dialog->ui_preset,
                        (ui::View *)dialog->ui_task_params}) {
        EXPECT_EQ(v->frame().x, 3);
        EXPECT_EQ(v->frame().width, rw - 8);
    }
    ui::View *left = dialog->ui_main_split->ui_view_left();
    EXPECT_EQ(dialog->ui_horiz_split_left->frame(),
              (ui::Rect{5, 5, left->bounds().width - 5, left->bounds().height - 10}));
}

// "Enable video" off disables every group and the quality row, and reaches the tasks.
TEST_F(TaskDialog, VideoOffDisablesTheGroups) {
    auto tasks = open({[](Setting &s) { s.vid_codec_hap = 3, s.vid_alpha_mode = 0; }});
    EXPECT_TRUE(main_group()->ui_combo_enc_quality->is_enabled());
    click(page()->ui_cb_enable_video_hap);
    drain();
    EXPECT_FALSE(tasks[0]->setting->vid_enable_video);
    for (ViewClosableParams *g : page()->groups()) EXPECT_FALSE(g->is_enabled) << g->ui_title->string_value();
    EXPECT_FALSE(main_group()->ui_combo_enc_quality->is_enabled());
    EXPECT_FALSE(page()->ui_metadata_params->ui_combo_met_tc_mode->is_enabled());
}

// Command-click on a group's triangle folds or opens all seven; a plain click one.
TEST_F(TaskDialog, GroupTriangles) {
    open({[](Setting &) {}});
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 2);
    ViewVideoTransformParams *t = page()->ui_transform_params;
    click(t->ui_btn_close, uitest::kCommand);
    drain();
    for (ViewClosableParams *g : page()->groups()) EXPECT_TRUE(g->close_state) << g->ui_title->string_value();
    EXPECT_EQ(t->frame().height, 32);
    click(page()->ui_main_params->ui_btn_close);
    drain();
    EXPECT_FALSE(page()->ui_main_params->close_state);
    EXPECT_TRUE(t->close_state);
    EXPECT_EQ(page()->ui_alpha_conv_params->frame().y, page()->ui_main_params->frame().max_y() + 5);
}

// The level chooser: levels to positions and back, and its narrow layout.
TEST_F(TaskDialog, LevelChooser) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *c = w->content_view()->add_subview(ViewParamsAdvancedMode::init_with_frame({0, 0, 300, 50}));
    const std::pair<uint32_t, int64_t> levels[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {7, 0}};
    for (auto [level, position] : levels) {
        c->set_ui_parameters_mode(level);
        EXPECT_EQ(c->ui_combo_ui_mode->get_value(), position) << level;
    }
    c->ui_combo_ui_mode->set_no_value();
    EXPECT_EQ(c->get_ui_parameters_mode(), 1u);
    c->ui_combo_ui_mode->set_value(1);
    EXPECT_EQ(c->get_ui_parameters_mode(), 2u);
    c->ui_lab_ui_mode->set_frame({0, 0, 60, 25});
    c->set_frame({0, 0, 120, 50});
    c->resize_view();
    EXPECT_TRUE(c->ui_lab_ui_mode->is_hidden());
    EXPECT_EQ(c->ui_combo_ui_mode->frame(), (ui::Rect{5, 13, 110, 25}));
}

// The preview is redrawn only while its tab shows, and at once when the tab is chosen.
TEST_F(TaskDialog, PreviewRedrawsOnlyOnItsTab) {
    auto tasks = open({[](Setting &) {}, [](Setting &) {}});
    ViewTaskPvw *pvw = dialog->ui_info_pvw_src->ui_pvw;
    choose(main_group()->ui_combo_enc_quality, 0);
    EXPECT_FALSE(pvw->src_task);
    dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
    EXPECT_TRUE(pvw->is_active);
    EXPECT_EQ(pvw->src_task, tasks[0]);
    pvw->src_task = nullptr;
    choose(main_group()->ui_combo_enc_quality, 2);
    EXPECT_EQ(pvw->src_task, tasks[0]);
    dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(0);
    EXPECT_FALSE(pvw->is_active);
    pvw->ui_bottom_controls->ui_time_spend_total->set_time_mode(3);
    save();
    EXPECT_EQ(settings_->glob_settings_edit_task->pvw_timemode, 3u);
    dialog->free_memory();
    EXPECT_FALSE(pvw->gpu_renderer);
}

// A crop moved in the preview while the tasks differ in crop mode is ignored.
TEST_F(TaskDialog, ActiveCropWithDifferingModes) {
    auto tasks = open({[](Setting &s) { s.set_global_crop_mode(1); }, [](Setting &s) { s.set_global_crop_mode(2); },
                       [](Setting &s) { s.name = "Preset A"; }});
    dialog->isPresetNameActiv = true;
    dialog->DialogParamsRefreshActiveCrop();
    EXPECT_TRUE(log().contains("DEV ?? : Refresh activ crop multitask"));
    EXPECT_TRUE(dialog->isPresetNameActiv);
}

// Installed, the dialog is what the main window's sheet interface gives; its Save ends
// the sheet with 1 and the flag of updated presets is read through it.
TEST_F(TaskDialog, BehindTheSheetInterface) {
    install_task_params_dialog();
    std::unique_ptr<TaskDialogSheet> sheet =
        init_task_dialog_sheet_with_width_and_height_and_global_settings(1000, 700, settings_);
    set_task_dialog_sheet_maker({});
    auto *real = dynamic_cast<DialogTaskParamsSheet *>(sheet.get());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(sheet->sheet_window()->content_view()->bounds().size(), (ui::Size{1000, 700}));
    RqTaskRef task = make_task();
    parent->begin_sheet(sheet->sheet_window(), [this](int code) { codes.push_back(code); });
    sheet->set_with_tasks({task});
    choose_in(real->dialog.get(), real->dialog->video_page()->ui_main_params->ui_combo_alpha_preserve, 1);
    choose_in(real->dialog.get(), real->dialog->video_page()->ui_main_params->ui_combo_codec_name, 1);
    press(sheet->sheet_window(), "Save");
    drain();
    EXPECT_EQ(codes, std::vector<int>{1});
    EXPECT_EQ(task->setting->vid_codec_hap, 2u);
    EXPECT_FALSE(sheet->presetsHaveBeenUpdated());
    sheet->free_memory({});
}

// While the tasks differ in crop mode the preview takes no crop edit: the first task keeps its crop.
TEST_F(TaskDialog, PreviewCropEditsOffWhileCropModesDiffer) {
    auto tasks = open({[](Setting &s) { s.set_global_crop_mode(2); }, [](Setting &s) { s.set_global_crop_mode(1); }});
    ViewTaskPvw *pvw = dialog->ui_info_pvw_src->ui_pvw;
    dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
    ASSERT_EQ(pvw->src_task, tasks[0]);
    const uint32_t before = tasks[0]->setting->get_first_crop_left();
    CropItem moved;
    moved.mode = 2;
    moved.crop_left = before + 40;
    pvw->GpuPvwTaskRendererDelegate_UpdateSelectedCrop(moved);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_left(), before);
}

// Copies of different rates keep theirs until a rate is chosen; a stored rate outside the
// list shows as 48000 Hz with its log line.
TEST_F(TaskDialog, AudioFrequencies) {
    ViewAudioMainParams *m = nullptr;
    auto tasks = open({[](Setting &s) { s.aud_frequency = 0; }, [](Setting &s) { s.aud_frequency = 1; }});
    m = dialog->audio_page()->ui_main_params;
    EXPECT_EQ(m->ui_combo_freq->get_value(), -1);
    choose(m->ui_combo_quantif, 2);
    save();
    EXPECT_EQ(tasks[0]->setting->aud_frequency, 0u);
    EXPECT_EQ(tasks[1]->setting->aud_frequency, 1u);
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->aud_quantif, 2u);

    tasks = open({[](Setting &s) { s.aud_frequency = 0; }, [](Setting &s) { s.aud_frequency = 1; }});
    choose(dialog->audio_page()->ui_main_params->ui_combo_freq, 0);
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->aud_frequency, 0u);

    log().clear();
    tasks = open({[](Setting &s) { s.aud_frequency = 7; }});
    EXPECT_EQ(dialog->audio_page()->ui_main_params->ui_combo_freq->get_str_value(), "48000 Hz");
    EXPECT_TRUE(log().contains("Unknown audio freq : 7"));
    save();
    EXPECT_EQ(tasks[0]->setting->aud_frequency, 1u);
}

// "Ignore silent audio" reaches the tasks in its own cycle and ends the preset name.
TEST_F(TaskDialog, IgnoreSilentAudioReportsItsClick) {
    auto tasks = open({[](Setting &s) { s.name = "Preset A"; }, [](Setting &s) { s.name = "Preset A"; }});
    ASSERT_TRUE(dialog->isPresetNameActiv);
    dialog->ui_advanced_mode->set_ui_parameters_mode(2);
    dialog->set_ui_parameters_mode_sub_view();
    dialog->ui_task_params->set_index_selected_tab(1);
    dialog->resize_dialog();
    ViewCheckbox *cb = dialog->audio_page()->ui_main_params->ui_cb_ignore_silent_tracks;
    ASSERT_FALSE(cb->is_hidden());
    click(cb);
    drain();
    for (const RqTaskRef &t : tasks) {
        EXPECT_TRUE(t->setting->aud_ignore_silent_track);
        EXPECT_FALSE(t->setting->name);
    }
    EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), "Custom");
}

// The gain mode chosen in its list shows its rows at once and reaches the tasks; a value
// typed in an entry travels with its expression; "Enable Audio" off reaches the tasks too.
TEST_F(TaskDialog, GainModeAndValues) {
    auto tasks = open({[](Setting &s) { s.aud_gain_mode = 0; }, [](Setting &s) { s.aud_gain_mode = 2; }});
    ViewTaskParamAudio *a = dialog->audio_page();
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 2);
    ViewAudioGainParams *g = a->ui_gain_params;
    EXPECT_FALSE(g->is_hidden());
    EXPECT_EQ(g->ui_combo_mode->get_value(), -1);
    EXPECT_TRUE(g->ui_lab_max_true_peak->is_hidden());
    g->set_close_state(false);
    choose(g->ui_combo_mode, 3);
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->aud_gain_mode, 3u);
    EXPECT_FALSE(g->ui_lab_target_loudness->is_hidden());
    EXPECT_EQ(g->ui_lab_max_true_peak->string_value(), "Max True Peak (dBTP)");
    EXPECT_EQ(g->frame().height, 32 + 105);
    EXPECT_EQ(a->ui_name_params->frame().y, g->frame().max_y() + 5);

    g->ui_spin_target_loudness->set_value(-16);
    g->ui_spin_target_loudness->set_eval_str("-32/2");
    g->ViewSpinboxFloatEval_Changed_withVal(0, -16);
    for (const RqTaskRef &t : tasks) {
        EXPECT_EQ(t->setting->aud_target_loudness_val, -16.0f);
        EXPECT_EQ(t->setting->aud_target_loudness_eval_str, "-32/2");
    }
    dialog->ui_task_params->set_index_selected_tab(1);
    dialog->resize_dialog();
    click(a->ui_cb_enable_audio);
    drain();
    for (const RqTaskRef &t : tasks) EXPECT_FALSE(t->setting->aud_enable_audio);
    EXPECT_FALSE(g->ui_combo_mode->is_enabled());
}

// The audio mapping panel: its layout list has tag 300; a layout choice, a routing change
// or a dropped WAV runs the cycle and keeps the preset name; two tasks show only the note.
TEST_F(TaskDialog, MappingPanelReportsKeepThePreset) {
    settings_->glob_settings_edit_task->setUi_mode(3);
    RqTaskRef t = open({[](Setting &s) { s.name = "Preset A"; }}).front();
    ViewTaskMappingAudio *m = dialog->mapping_audio();
    EXPECT_EQ(m->ui_combo_layout->tag_view, 300u);
    EXPECT_EQ(m->task, t);
    EXPECT_EQ(t->target_audio_channels, 2u);

    choose(m->ui_combo_layout, 3);
    EXPECT_EQ(t->audio_layout, 2u);
    EXPECT_EQ(t->target_audio_channels, 6u);  // recomputed by the cycle
    EXPECT_EQ(m->ui_header_track_name->arr_lab_name.size(), 6u);
    EXPECT_TRUE(dialog->isPresetNameActiv);
    EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), "Preset A");

    // Routing: the right channel to Rs.
    click(m->ui_scroll_audio_tracks->arr_items[0]->arr_view_channels[1]->arr_btn_mapping[5]);
    drain();
    EXPECT_EQ(t->in_main_file->info->audio_tracks[0].channel_mapping[1], 0x20u);
    EXPECT_TRUE(dialog->isPresetNameActiv);

    testutil::TempDir dir;
    std::filesystem::copy_file(queue_fixture::source("mono.wav"), dir.file("x_ls.wav"));
    m->ViewScrollMappingAudio_DropFilesAtIndex_at_index({dir.file("x_ls.wav")}, ~uint64_t(0));
    drain();
    ASSERT_EQ(t->arr_in_wav.size(), 1u);
    EXPECT_EQ(t->arr_in_wav[0]->info->audio_tracks[0].channel_mapping[0], 0x10u);
    EXPECT_EQ(m->ui_scroll_audio_tracks->arr_items.size(), 2u);
    EXPECT_EQ(dialog->ui_preset->get_combo_preset_name(), "Preset A");
    save();
    EXPECT_EQ(t->audio_layout, 2u);
    EXPECT_EQ(t->setting->name, "Preset A");

    auto two = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1200, 800, settings_);
    two->set_with_tasks({make_task(), make_task()});
    EXPECT_FALSE(two->mapping_audio()->ui_lab_msg_mapping->is_hidden());
    EXPECT_TRUE(two->mapping_audio()->ui_scroll_audio_tracks->is_hidden());
}

// A WAV dropped on the audio mapping panel is read on a worker: while its read is held the
// drop has returned, the main queue serves and the panel answers (a layout choice); the file
// joins the task when the read ends, an unreadable one said with the text a read on the
// spot gives. Closing the dialog meanwhile stops the read and its end touches nothing.
TEST_F(TaskDialog, ADroppedWavIsReadOnAWorkerAndTheCloseStopsIt) {
    settings_->glob_settings_edit_task->setUi_mode(3);
    testutil::TempDir dir;
    const std::string wav = dir.file("x_ls.wav"), bad = dir.file("y_rs.wav");
    std::filesystem::copy_file(queue_fixture::source("mono.wav"), wav);
    std::ofstream(bad) << "RIFF but no sound";
    const std::vector<std::string> bad_said = make_task()->try_import_ext_audio_file_at_index({bad}, 0);
    ASSERT_EQ(bad_said.size(), 1u);
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "dialog closed during the read" : "read ends");
        RqTaskRef t = open({[](Setting &) {}}).front();
        ViewTaskMappingAudio *m = dialog->mapping_audio();
        std::atomic<bool> entered{false}, released{false}, returned{false}, stop_seen{false};
        m->read_wav = [&](const std::string &p, const GlobalSettings &s, const FfStop &stop) -> MediaInfoObjRef {
            if (p == wav) {
                entered = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!released && !stop.stopped() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (stop.stopped()) stop_seen = true;
                returned = true;
            }
            return MediaInfoObj::init_from_filepath_and_settings(p, s);
        };
        std::vector<std::thread> workers;
        set_off_main_runner([&](std::function<void()> w) { workers.emplace_back(std::move(w)); });
        m->ViewScrollMappingAudio_DropFilesAtIndex_at_index({wav, bad}, ~uint64_t(0));
        set_off_main_runner([](std::function<void()> w) { w(); });
        EXPECT_FALSE(returned) << "the drop waited for the read";
        for (int i = 0; i < 10000 && !entered; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(entered);
        bool served = false;
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served);
        EXPECT_EQ(m->wav_reads_pending(), 1u);
        EXPECT_TRUE(t->arr_in_wav.empty());
        choose(m->ui_combo_layout, 3);
        EXPECT_EQ(t->audio_layout, 2u);
        if (close) {
            dialog->close_dialog_cancel();
            drain();
            dialog.reset();
            for (std::thread &w : workers) w.join();
            drain();
            EXPECT_TRUE(stop_seen);
            EXPECT_TRUE(t->arr_in_wav.empty());
            continue;
        }
        released = true;
        for (std::thread &w : workers) w.join();
        drain();
        EXPECT_EQ(m->wav_reads_pending(), 0u);
        ASSERT_EQ(t->arr_in_wav.size(), 1u);
        EXPECT_EQ(t->arr_in_wav[0]->filepath, wav);
        EXPECT_EQ(m->ui_scroll_audio_tracks->arr_items.size(), 2u);
        auto *logs = dynamic_cast<DialogLogs *>(top_sheet(*dialog));
        ASSERT_NE(logs, nullptr);
        EXPECT_NE(logs->ui_text_scroll->get_string_value().find(bad_said[0]), std::string::npos);
        press(logs, "Close");
        drain();
        dialog->close_dialog_cancel();
        drain();
        dialog.reset();
    }
}

// Save clicked while a dropped WAV is read: the dialog stays open, its Save off and saying
// so, the main queue serving and a second Save doing nothing; it saves once the read has
// ended, the WAV in the copy. A read that brings errors shows them and leaves the Save to
// the user; Cancel meanwhile stops the read and drops the file.
TEST_F(TaskDialog, ASaveDuringADroppedWavsReadWaitsForIt) {
    settings_->glob_settings_edit_task->setUi_mode(3);
    testutil::TempDir dir;
    const std::string wav = dir.file("x_ls.wav"), bad = dir.file("y_rs.wav");
    std::filesystem::copy_file(queue_fixture::source("mono.wav"), wav);
    std::ofstream(bad) << "RIFF but no sound";
    const struct {
        const char *what;
        std::vector<std::string> dropped;
        bool cancel;
    } cases[] = {
        {"the read ends", {wav}, false},
        {"the read ends, a file unreadable", {wav, bad}, false},
        {"Cancel during the read", {wav}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        codes.clear();
        RqTaskRef t = open({[](Setting &) {}}).front();
        ViewTaskMappingAudio *m = dialog->mapping_audio();
        std::atomic<bool> entered{false}, released{false}, stop_seen{false};
        m->read_wav = [&](const std::string &p, const GlobalSettings &s, const FfStop &stop) -> MediaInfoObjRef {
            if (p == wav) {
                entered = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!released && !stop.stopped() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (stop.stopped()) stop_seen = true;
            }
            return MediaInfoObj::init_from_filepath_and_settings(p, s);
        };
        std::vector<std::thread> workers;
        set_off_main_runner([&](std::function<void()> w) { workers.emplace_back(std::move(w)); });
        m->ViewScrollMappingAudio_DropFilesAtIndex_at_index(c.dropped, ~uint64_t(0));
        set_off_main_runner([](std::function<void()> w) { w(); });
        struct Join {  // a failed assertion leaves no thread running
            std::atomic<bool> &released;
            std::vector<std::thread> &workers;
            ~Join() {
                released = true;
                for (std::thread &w : workers)
                    if (w.joinable()) w.join();
            }
        } join{released, workers};
        for (int i = 0; i < 10000 && !entered; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(entered);
        ViewBtnText *save_btn = dialog->arr_btn_dialog.at(0);
        press(dialog.get(), "Save");
        EXPECT_TRUE(codes.empty()) << "the dialog stays open";
        EXPECT_FALSE(save_btn->is_enabled());
        EXPECT_EQ(save_btn->layerName->string().value_or(""), "Reading...");
        bool served = false;
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served);
        dialog->close_dialog_ok();  // Return, or a second click
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(m->wav_reads_pending(), 1u);
        if (c.cancel) {
            dialog->close_dialog_cancel();
            drain();
            dialog.reset();
            for (std::thread &w : workers) w.join();
            drain();
            EXPECT_EQ(codes, std::vector<int>{0});
            EXPECT_TRUE(stop_seen);
            EXPECT_TRUE(t->arr_in_wav.empty());
            continue;
        }
        released = true;
        for (std::thread &w : workers) w.join();
        drain();
        EXPECT_FALSE(stop_seen);
        ASSERT_EQ(t->arr_in_wav.size(), 1u);
        EXPECT_EQ(t->arr_in_wav[0]->filepath, wav);
        EXPECT_TRUE(save_btn->is_enabled());
        EXPECT_EQ(save_btn->layerName->string().value_or(""), "Save");
        if (c.dropped.size() > 1) {
            EXPECT_TRUE(codes.empty()) << "the errors are shown first";
            auto *logs = dynamic_cast<DialogLogs *>(top_sheet(*dialog));
            ASSERT_NE(logs, nullptr);
            press(logs, "Close");
            drain();
            EXPECT_TRUE(codes.empty());
            press(dialog.get(), "Save");
        }
        EXPECT_EQ(codes, std::vector<int>{1});
        EXPECT_EQ(t->arr_in_wav.size(), 1u) << "kept by the save";
        dialog.reset();
    }
}
