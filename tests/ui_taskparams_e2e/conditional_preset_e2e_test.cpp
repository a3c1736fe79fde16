// A conditional preset made in the preferences opened from the main window, then used by
// a fresh start of the window: the imported clip gets the preset it names, and Play
// renders with it.
#include <gtest/gtest.h>

#include "model/queue/rq_task_state.h"
#include "ui/main/main_window.h"
#include "ui/prefs/dialog_add_edit_conditional_preset.h"
#include "ui/taskparams/prefs_sheet.h"
#include "ui_prefs/prefs_fixture.h"
#include "uitest/e2e.h"

namespace {

constexpr const char *kPreset = "Clip HAP Q";

class ConditionalPresetE2E : public uitest::E2ETest {
protected:
    void TearDown() override {
        set_prefs_sheet_factory({});
        mw.reset();
        uitest::E2ETest::TearDown();
    }
    // A click on a view of the preferences, its list scrolled so that the view shows.
    void tap_in_prefs(DialogPrefs *d, ui::View *v) {
        scroll_prefs_to(*d, v);
        drain();
        click(v);
        drain();
    }
    // The choice of the item named `name` in a combo of the Add/Edit sheet, made in its popup.
    void choose(DialogAddEditConditionalPreset *d, ViewCombobox2 *combo, const std::string &name) {
        uitest::choose_in_popup(d, combo, name);
    }

    std::unique_ptr<MainWindow> mw;
};

// "Extension contains mov" naming a HAP Q preset of the preset folder, saved through the
// preferences; the next start loads it, the clip chosen in the Import panel gets that
// preset, and Play writes HAP Q (HapY).
TEST_F(ConditionalPresetE2E, SavedRuleChoosesThePresetOfTheImportedClip) {
    testutil::TempDir dir;
    const std::string clip = dir.file("clip.mov");
    uitest::make_e2e_clip(clip, 0.2, false);
    {
        GlobalSettingsRef g = GlobalSettings::init();
        ASSERT_NE(g->settings_list, nullptr);
        Setting s;
        s.set_default_preset_hapqa_normal();
        s.name = kPreset;
        ASSERT_TRUE(g->settings_list->save_new_preset_overwrite(s, false));
    }

    install_prefs_dialog();
    mw = build_main_window();
    ASSERT_TRUE(uitest::trigger_menu_bar(mw->window.get(), "Preferences..."));
    drain();
    auto *prefs = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(prefs, nullptr);
    ViewConditionalPresets *panel = prefs->ui_group_import_default_preset->ui_conditional_presets;
    tap_in_prefs(prefs, panel->ui_cb_enable_conditional_preset);
    ASSERT_TRUE(panel->ui_btn_add->is_enabled());
    tap_in_prefs(prefs, panel->ui_btn_add);
    auto *add = dynamic_cast<DialogAddEditConditionalPreset *>(top_sheet(*mw->window));
    ASSERT_NE(add, nullptr);
    add->ui_entry_name->set_string_value("mov to HAP Q");
    ViewPresetConditionParams *ed = add->ui_preset_condition_params;
    choose(add, ed->ui_combo_mode, "Extension");
    ASSERT_TRUE(add->make_first_responder(ed->ui_text_multiline_contains->ui_text_view));
    type_text(add, "mov");
    choose(add, add->ui_combo_default_preset_video_without_alpha, kPreset);
    press(add, "Add");
    drain();
    press(prefs, "Save");
    drain();
    EXPECT_EQ(top_sheet(*mw->window), nullptr);
    mw.reset();

    // A fresh start reads the rule back from the preferences file.
    mw = build_main_window();
    MainController &c = *mw->controller;
    ASSERT_TRUE(c.glob_settings->enable_conditional_presets);
    ASSERT_EQ(c.glob_settings->arr_conditional_presets.size(), 1u);
    const ConditionalPreset &rule = *c.glob_settings->arr_conditional_presets[0];
    EXPECT_EQ(rule.name, "mov to HAP Q");
    EXPECT_EQ(rule.preset_no_alpha, kPreset);
    ASSERT_EQ(rule.arr_conditions.size(), 1u);
    EXPECT_EQ(rule.arr_conditions[0]->mode, uint32_t(HapStandConditionalPreset_Type_Extension));
    EXPECT_EQ(rule.arr_conditions[0]->arr_text_contains, std::vector<std::string>{"mov"});

    panels().script_open(1, {clip});
    ASSERT_TRUE(uitest::trigger_menu_bar(mw->window.get(), "Import..."));
    ASSERT_TRUE(settle([&] { return c.rend_queue->arr_tasks.size() == 1 && !c.is_importing(); }, 30));
    const RqTaskRef t = c.rend_queue->arr_tasks[0];
    EXPECT_EQ(t->setting->name.value_or(""), kPreset);

    click(c.ui_global_rq_controls->ui_btn_play_pause);
    ASSERT_TRUE(settle([&] { return !c.rend_queue->have_task_not_ended(); }, 120));
    ASSERT_EQ(t->state, uint64_t(RqTaskState_Succes));
    ASSERT_FALSE(t->arr_out_path_hap.empty());
    EXPECT_EQ(uitest::probe_stream(t->arr_out_path_hap[0]->get_target_name_for_ui(), "v:0", "codec_tag_string"),
              "HapY\n");
}

}  // namespace
