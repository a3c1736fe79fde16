// The groups of the preferences sheet: what they show from the preferences, what "Save"
// writes back, their Reset values and enabling rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "prefs_fixture.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};
Rgb rgb(const ZelColorFloat &c) { return {int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255))}; }
Rgb rgb(const ui::Color &c) { return {c.r8(), c.g8(), c.b8()}; }

}  // namespace

TEST_F(PrefsTest, FreshPreferencesShowTheDefaultsAndSaveThemUnchanged) {
    open();
    ViewPrefsUserInterfaceGroup *u = dialog->ui_group_user_interface;
    EXPECT_EQ(rgb(u->ui_color_letterbox_pillarbox->get_value()), (Rgb{0, 0, 0}));
    EXPECT_EQ(rgb(u->ui_color_custom_bg->get_value()), (Rgb{27, 43, 54}));
    EXPECT_EQ(rgb(u->ui_color_custom_checkerboard_1->get_value()), (Rgb{255, 255, 255}));
    EXPECT_EQ(rgb(u->ui_color_custom_checkerboard_2->get_value()), (Rgb{228, 85, 87}));
    for (ViewCheckbox *cb : {u->ui_cb_remember_windows_view_settings, u->ui_cb_audio_notification,
                             u->ui_cb_show_splash_screen, u->ui_cb_enable_edit_task_img_preview,
                             u->ui_cb_allow_trackpad_pan, u->ui_cb_allow_trackpad_zoom})
        EXPECT_TRUE(cb->is_checked());
    EXPECT_FALSE(u->ui_cb_allow_remove_audio_track->is_checked());
    ViewPrefsDesktopNotifsGroup *n = dialog->ui_group_desktop_notifs;
    EXPECT_TRUE(n->ui_cb_notif_desktop_end_of_rq->is_checked());
    EXPECT_FALSE(n->ui_cb_notif_desktop_end_of_task_success->is_checked());
    EXPECT_FALSE(n->ui_cb_notif_desktop_end_of_task_warning->is_checked());
    EXPECT_TRUE(n->ui_cb_notif_desktop_process_error->is_checked());
    ViewPrefsImportGroup *i = dialog->ui_group_import;
    EXPECT_EQ(i->ui_combo_default_img_fps->get_str_value(), "25");
    EXPECT_EQ(i->ui_combo_default_alpha_interpretation->get_str_value(), "Premultiply");
    EXPECT_EQ(i->ui_combo_max_fps_vfr->get_str_value(), "50");
    ViewPrefsSnapshotGroup *s = dialog->ui_group_snapshot;
    EXPECT_EQ(s->ui_combo_snapshot_format->get_str_value(), "Jpeg");
    EXPECT_EQ(s->ui_combo_snapshot_save_folder->get_str_value(), "Desktop");
    EXPECT_EQ(s->ui_combo_snapshot_time_naming->get_str_value(), "Frames");
    EXPECT_EQ(s->ui_combo_snapshot_scaling_mode->get_str_value(), "Same as source");
    EXPECT_EQ(s->ui_spin_snapshot_width->get_value(), 1920);
    EXPECT_EQ(s->ui_spin_snapshot_height->get_value(), 1080);
    EXPECT_EQ(s->ui_spin_snapshot_jpg_quality->get_value(), 90);
    EXPECT_TRUE(s->ui_spin_snapshot_jpg_quality->isEnabled);
    EXPECT_FALSE(s->ui_choose_folder_snapshot->is_enabled);
    EXPECT_FALSE(s->ui_spin_snapshot_width->isEnabled);

    const std::string before = settings->get_xml_str_content();
    save();
    // The five open states and the trackpad switches are the only additions.
    GlobalSettingsRef fresh = GlobalSettings::init();
    fresh->load_xml_settings_from_text(before);
    for (const char *id : {"prefs_user_interface", "prefs_desktop_notifs", "prefs_import",
                           "prefs_import_default_preset", "prefs_snapshot"})
        fresh->set_ui_bool_state_for_key(true, id);
    fresh->set_enable_trackpad_pan(true);
    fresh->set_enable_trackpad_zoom(true);
    EXPECT_EQ(settings->get_xml_str_content(), fresh->get_xml_str_content());
}

// Each control changed then saved reaches its own preference, and the group's Reset
// brings back the default that "Save" then stores.
TEST_F(PrefsTest, EachControlSavesItsPreferenceAndResetRestoresItsDefault) {
    struct Case {
        const char *name;
        std::function<ViewPrefsGroup *(DialogPrefs &)> group;
        std::function<void(DialogPrefs &)> change;
        std::function<bool(const GlobalSettings &)> changed;
        std::function<bool(const GlobalSettings &)> is_default;
    };
    auto UI = [](DialogPrefs &d) -> ViewPrefsGroup * { return d.ui_group_user_interface; };
    auto NOTIF = [](DialogPrefs &d) -> ViewPrefsGroup * { return d.ui_group_desktop_notifs; };
    auto IMP = [](DialogPrefs &d) -> ViewPrefsGroup * { return d.ui_group_import; };
    auto SNAP = [](DialogPrefs &d) -> ViewPrefsGroup * { return d.ui_group_snapshot; };
    const std::vector<Case> cases = {
        {"custom background", UI,
         [](DialogPrefs &d) { d.ui_group_user_interface->ui_color_custom_bg->set_value(ui::Color::rgb255(10, 20, 30)); },
         [](const GlobalSettings &s) { return rgb(s.ui_custom_bg_color) == Rgb{10, 20, 30}; },
         [](const GlobalSettings &s) { return rgb(s.ui_custom_bg_color) == Rgb{27, 43, 54}; }},
        {"checkerboard 2", UI,
         [](DialogPrefs &d) { d.ui_group_user_interface->ui_color_custom_checkerboard_2->set_value(ui::Color::black()); },
         [](const GlobalSettings &s) { return rgb(s.ui_custom_checkerboard_color_2) == Rgb{0, 0, 0}; },
         [](const GlobalSettings &s) { return rgb(s.ui_custom_checkerboard_color_2) == Rgb{228, 85, 87}; }},
        {"task-editor preview", UI,
         [](DialogPrefs &d) { d.ui_group_user_interface->ui_cb_enable_edit_task_img_preview->set_checked_state(false); },
         [](const GlobalSettings &s) { return !s.glob_settings_edit_task->enable_gpu_pvw; },
         [](const GlobalSettings &s) { return s.glob_settings_edit_task->enable_gpu_pvw; }},
        {"trackpad zoom", UI,
         [](DialogPrefs &d) { d.ui_group_user_interface->ui_cb_allow_trackpad_zoom->set_checked_state(false); },
         [](const GlobalSettings &s) { return !s.get_ui_bool_state_default_val("ui_trackpad_zoom_enable", true); },
         [](const GlobalSettings &s) { return s.is_trackpad_zoom_enable(); }},
        {"remove audio track", UI,
         [](DialogPrefs &d) { d.ui_group_user_interface->ui_cb_allow_remove_audio_track->set_checked_state(true); },
         [](const GlobalSettings &s) { return s.ui_allow_remove_main_audio_track; },
         [](const GlobalSettings &s) { return !s.ui_allow_remove_main_audio_track; }},
        {"end of task", NOTIF,
         [](DialogPrefs &d) { d.ui_group_desktop_notifs->ui_cb_notif_desktop_end_of_task_success->set_checked_state(true); },
         [](const GlobalSettings &s) { return s.ui_notif_desktop_end_of_task_success; },
         [](const GlobalSettings &s) { return !s.ui_notif_desktop_end_of_task_success; }},
        {"processing error", NOTIF,
         [](DialogPrefs &d) { d.ui_group_desktop_notifs->ui_cb_notif_desktop_process_error->set_checked_state(false); },
         [](const GlobalSettings &s) { return !s.ui_notif_desktop_process_error; },
         [](const GlobalSettings &s) { return s.ui_notif_desktop_process_error; }},
        {"wav files", IMP,
         [](DialogPrefs &d) { d.ui_group_import->ui_cb_import_auto_load_wave_files->set_checked_state(true); },
         [](const GlobalSettings &s) { return s.import_auto_load_wave_files; },
         [](const GlobalSettings &s) { return !s.import_auto_load_wave_files; }},
        {"straight alpha", IMP, [](DialogPrefs &d) { d.ui_group_import->ui_combo_default_alpha_interpretation->set_value(1); },
         [](const GlobalSettings &s) { return s.default_alpha_mode == 2; },
         [](const GlobalSettings &s) { return s.default_alpha_mode == 1; }},
        {"29.97", IMP, [](DialogPrefs &d) { d.ui_group_import->ui_combo_default_img_fps->set_value(3); },
         [](const GlobalSettings &s) { return s.default_img_fps.num == 30000 && s.default_img_fps.den == 1001; },
         [](const GlobalSettings &s) { return s.default_img_fps.num == 25 && s.default_img_fps.den == 1; }},
        {"limit off, 60", IMP,
         [](DialogPrefs &d) {
             d.ui_group_import->ui_cb_limit_fps_vfr->set_checked_state(false);
             d.ui_group_import->ui_combo_max_fps_vfr->set_value(8);
         },
         [](const GlobalSettings &s) { return !s.vfr_limit_max_fps && s.max_vfr_to_cfr_fps.num == 60; },
         [](const GlobalSettings &s) { return s.vfr_limit_max_fps && s.max_vfr_to_cfr_fps.num == 50; }},
        {"png, custom, fit and pad", SNAP,
         [](DialogPrefs &d) {
             ViewPrefsSnapshotGroup *g = d.ui_group_snapshot;
             g->ui_combo_snapshot_format->set_value(1);
             g->ui_combo_snapshot_save_folder->set_value(2);
             g->ui_combo_snapshot_time_naming->set_value(3);
             g->ui_combo_snapshot_scaling_mode->set_value(2);
             g->ui_spin_snapshot_width->set_value(1024);
             g->ui_spin_snapshot_height->set_value(1024);
             g->ui_spin_snapshot_jpg_quality->set_value(50);
         },
         [](const GlobalSettings &s) {
             return s.snapshot_format == 1 && s.snapshot_output_folder_mode == 2 && s.snapshot_time_naming == 3 &&
                    s.snapshot_scaling_mode == 2 && s.snapshot_width == 1024 && s.snapshot_height == 1024 &&
                    s.snapshot_jpeg_quality == 50;
         },
         [](const GlobalSettings &s) {
             return s.snapshot_format == 0 && s.snapshot_output_folder_mode == 0 && s.snapshot_time_naming == 0 &&
                    s.snapshot_scaling_mode == 0 && s.snapshot_width == 1920 && s.snapshot_height == 1080 &&
                    s.snapshot_jpeg_quality == 90;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings = GlobalSettings::init();
        open();
        c.change(*dialog);
        save();
        EXPECT_TRUE(c.changed(*settings));
        open();
        tap(c.group(*dialog)->ui_btn_reset);
        drain();
        save();
        EXPECT_TRUE(c.is_default(*settings));
    }
}

TEST_F(PrefsTest, UserInterfaceGroupLaysOutItsRowsAndTooltips) {
    open();
    ViewPrefsUserInterfaceGroup *u = dialog->ui_group_user_interface;
    EXPECT_EQ(u->ui_color_letterbox_pillarbox->frame(), (ui::Rect{155, 8, 30, 20}));
    EXPECT_EQ(u->ui_color_custom_checkerboard_1->frame(), (ui::Rect{155, 68, 30, 20}));
    EXPECT_EQ(u->ui_color_custom_checkerboard_2->frame(), (ui::Rect{195, 68, 30, 20}));
    EXPECT_EQ(u->ui_cb_allow_trackpad_zoom->frame(), (ui::Rect{10, 275, 780 - 25, 25}));
    EXPECT_EQ(u->ui_color_custom_checkerboard_2->tool_tip(), "Background color used when choosing 'Custom checkerboard'");
    EXPECT_FALSE(u->ui_color_custom_bg->allow_alpha);
    EXPECT_EQ(dialog->ui_group_desktop_notifs->ui_lab_note_desktop_notif->frame(), (ui::Rect{10, 125, 755, 25}));
}

// Rates are matched by value; a rate no item stands for is shown as itself (not as an
// empty box) and kept by "Save" until the user picks an item.
TEST_F(PrefsTest, FrameRatesMatchByValueAndAnUnlistedRateSurvivesSave) {
    struct Case {
        ZRational stored;
        const char *shown;  // "" for no value
        ZRational saved;
        bool warns;
        const char *text;  // what the box reads
    };
    const Case cases[] = {
        {{30000, 1001}, "29.97", {30000, 1001}, false, "29.97"},
        {{24, 1}, "24", {24, 1}, false, "24"},
        {{50, 2}, "25", {25, 1}, false, "25"},
        {{48000, 1001}, "", {48000, 1001}, true, "47.952"},
        {{25, 2}, "", {25, 2}, true, "12.5"},
        {{25, 0}, "", {25, 0}, true, "25/0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.num) + "/" + std::to_string(c.stored.den));
        log().clear();
        settings->setDefault_img_fps(c.stored);
        settings->setMax_vfr_to_cfr_fps(c.stored);
        open();
        ViewPrefsImportGroup *g = dialog->ui_group_import;
        EXPECT_EQ(g->ui_combo_default_img_fps->get_str_value().value_or(""), c.shown);
        EXPECT_EQ(g->ui_combo_max_fps_vfr->get_str_value().value_or(""), c.shown);
        EXPECT_EQ(g->ui_combo_default_img_fps->ui_lab->string_value(), c.text);
        EXPECT_EQ(g->ui_combo_max_fps_vfr->ui_lab->string_value(), c.text);
        EXPECT_EQ(log().contains("Warning unknown img sequence fps"), c.warns);
        EXPECT_EQ(log().contains("Warning unknown max fps vfr value"), c.warns);
        save();
        EXPECT_EQ(settings->default_img_fps.num, c.saved.num);
        EXPECT_EQ(settings->default_img_fps.den, c.saved.den);
        EXPECT_EQ(settings->max_vfr_to_cfr_fps.num, c.saved.num);
        EXPECT_EQ(settings->max_vfr_to_cfr_fps.den, c.saved.den);
        EXPECT_FALSE(log().contains("Warning : invalid fps index : -1"));
    }
    // An item picked over an unlisted rate is stored; so is the default after Reset.
    settings->setDefault_img_fps({48000, 1001});
    settings->setMax_vfr_to_cfr_fps({48000, 1001});
    open();
    choose(dialog->ui_group_import->ui_combo_default_img_fps, 5);
    tap(dialog->ui_group_import->ui_btn_reset);
    drain();
    choose(dialog->ui_group_import->ui_combo_default_img_fps, 7);
    save();
    EXPECT_EQ(settings->default_img_fps.num, 60000u);
    EXPECT_EQ(settings->max_vfr_to_cfr_fps.num, 50u);
}

// Imports read an unknown alpha mode as premultiplied, so the sheet shows and saves that.
TEST_F(PrefsTest, UnknownAlphaModeShowsPremultiply) {
    for (uint32_t stored : {0u, 3u, 77u}) {
        log().clear();
        settings->setDefault_alpha_mode(stored);
        open();
        EXPECT_EQ(dialog->ui_group_import->ui_combo_default_alpha_interpretation->get_str_value(), "Premultiply");
        EXPECT_TRUE(log().contains("Unknown default alpha mode : " + std::to_string(stored)));
        save();
        EXPECT_EQ(settings->default_alpha_mode, 1u);
    }
}

TEST_F(PrefsTest, LimitFpsEnablesTheMaximumAndResetTicksItAgain) {
    settings->setVfr_limit_max_fps(false);
    settings->setMax_vfr_to_cfr_fps({60, 1});
    open();
    ViewPrefsImportGroup *g = dialog->ui_group_import;
    EXPECT_FALSE(g->ui_combo_max_fps_vfr->is_enabled());
    tap(g->ui_cb_limit_fps_vfr);
    drain();
    EXPECT_TRUE(g->ui_combo_max_fps_vfr->is_enabled());
    tap(g->ui_cb_limit_fps_vfr);
    drain();
    EXPECT_FALSE(g->ui_combo_max_fps_vfr->is_enabled());
    save();
    EXPECT_FALSE(settings->vfr_limit_max_fps);
    EXPECT_EQ(settings->max_vfr_to_cfr_fps.num, 60u) << "kept while disabled";

    open();
    tap(dialog->ui_group_import->ui_btn_reset);
    drain();
    EXPECT_TRUE(dialog->ui_group_import->ui_cb_limit_fps_vfr->is_checked());
    EXPECT_TRUE(dialog->ui_group_import->ui_combo_max_fps_vfr->is_enabled());
    EXPECT_EQ(dialog->ui_group_import->ui_combo_max_fps_vfr->get_str_value(), "50");
}

// "Last preset" stands for the empty name only: a library preset of that name keeps it.
TEST_F(PrefsTest, DefaultPresetCombosListTheLibraryAndKeepNamedChoices) {
    settings->settings_list = library({"beta", "Last preset", "Alpha", "Custom"});
    settings->setDefault_preset_video_with_alpha("Last preset");
    settings->setDefault_preset_video_without_alpha("gone");
    settings->setDefault_preset_audio_only("beta");
    open();
    ViewPrefsImportsDefaultPresetsGroup *g = dialog->ui_group_import_default_preset;
    const std::vector<std::string> items = {"Last preset", "Alpha", "beta", "Last preset"};
    ASSERT_EQ(g->ui_combo_default_preset_sound_only->datasource->get_count(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(g->ui_combo_default_preset_sound_only->datasource->get_str_for_index(i), items[i]);
    EXPECT_EQ(g->ui_combo_default_preset_video_with_alpha->get_value(), 3);
    EXPECT_EQ(g->ui_combo_default_preset_video_without_alpha->get_value(), 0);
    EXPECT_EQ(g->ui_combo_default_preset_sound_only->get_value(), 2);
    save();
    EXPECT_EQ(settings->default_preset_video_with_alpha, "Last preset");
    EXPECT_EQ(settings->default_preset_video_without_alpha, "");
    EXPECT_EQ(settings->default_preset_audio_only, "beta");

    open();
    choose(dialog->ui_group_import_default_preset->ui_combo_default_preset_sound_only, 0);
    save();
    EXPECT_EQ(settings->default_preset_audio_only, "");
}

TEST_F(PrefsTest, SnapshotGroupLoadsOddValuesAndFollowsItsEnablingRules) {
    settings->setSnapshot_format(7);
    settings->setSnapshot_time_naming(9);
    settings->setSnapshot_output_folder_mode(2);
    settings->setSnapshot_custom_folder("/tmp/snaps");
    settings->setSnapshot_width(2);
    settings->setSnapshot_height(70000);
    open();
    ViewPrefsSnapshotGroup *g = dialog->ui_group_snapshot;
    EXPECT_EQ(g->ui_combo_snapshot_format->get_str_value(), "Png");
    EXPECT_EQ(g->ui_combo_snapshot_time_naming->get_str_value(), "Frames");
    EXPECT_FALSE(g->ui_spin_snapshot_jpg_quality->isEnabled);
    EXPECT_TRUE(g->ui_choose_folder_snapshot->is_enabled);
    EXPECT_EQ(g->ui_spin_snapshot_width->get_value(), 1920);
    EXPECT_EQ(g->ui_spin_snapshot_height->get_value(), 1080);
    EXPECT_TRUE(log().contains(
        "ERREUR : ViewSpinBoxIntEval : set_value : invalid value : 2 (Min Value : 4 ; Max Value : 65535"));

    choose(g->ui_combo_snapshot_scaling_mode, 2);
    EXPECT_TRUE(g->ui_spin_snapshot_width->isEnabled);
    EXPECT_TRUE(g->ui_lab_snapshot_height->is_enabled());
    choose(g->ui_combo_snapshot_save_folder, 0);
    EXPECT_FALSE(g->ui_choose_folder_snapshot->is_enabled);
    save();
    EXPECT_EQ(settings->snapshot_format, 1u);
    EXPECT_EQ(settings->snapshot_time_naming, 0u);
    EXPECT_EQ(settings->snapshot_output_folder_mode, 0u);
    EXPECT_EQ(settings->snapshot_custom_folder, "/tmp/snaps");
    EXPECT_EQ(settings->snapshot_width, 1920u);

    open();
    tap(dialog->ui_group_snapshot->ui_btn_reset);
    drain();
    g = dialog->ui_group_snapshot;
    EXPECT_EQ(g->ui_combo_snapshot_format->get_value(), 0);
    EXPECT_TRUE(g->ui_spin_snapshot_jpg_quality->isEnabled);
    EXPECT_FALSE(g->ui_spin_snapshot_width->isEnabled);
    EXPECT_EQ(g->ui_choose_folder_snapshot->get_folder_path(), "/tmp/snaps");
}
