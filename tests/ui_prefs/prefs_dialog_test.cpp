// The preferences sheet: open states of the groups, the list's layout, Save and Cancel,
// the combo popups.
#include <gtest/gtest.h>

#include "prefs_fixture.h"

namespace {
const char *const kIds[] = {"prefs_user_interface", "prefs_desktop_notifs", "prefs_import",
                            "prefs_import_default_preset", "prefs_snapshot"};
double list_height(DialogPrefs *d) { return d->ui_view_settings->ui_content_view->frame().height; }
}  // namespace

TEST_F(PrefsTest, FirstOpeningLogsEachGroupOnceOpensAllAndSaveStoresThemOpen) {
    open();
    for (const char *id : kIds) EXPECT_EQ(log().count(std::string("No state for ui bool : ") + id), 1u) << id;
    for (ViewPrefsGroup *g : dialog->arr_all_groups) EXPECT_FALSE(g->close_state);
    // Open heights 315, 165, 205, 460 and 275, each with its 32 header and 5 gap.
    EXPECT_EQ(list_height(dialog.get()), 1605);
    double y = 5;
    for (ViewPrefsGroup *g : dialog->arr_all_groups) {
        EXPECT_EQ(g->frame().y, y);
        EXPECT_EQ(g->frame().width, 780);
        y += g->frame().height + 5;
    }
    EXPECT_EQ(dialog->ui_view_settings->frame(), (ui::Rect{10, 45, 780, 665}));
    for (const char *id : kIds) EXPECT_FALSE(settings->have_ui_bool_state(id)) << "nothing stored before Save";

    save();
    EXPECT_EQ(codes, std::vector<int>{1});
    for (const char *id : kIds) {
        EXPECT_TRUE(settings->have_ui_bool_state(id));
        EXPECT_TRUE(settings->get_ui_bool_state_default_val(id, false)) << id;
    }
}

TEST_F(PrefsTest, ClosedGroupIsRememberedOnlyThroughSave) {
    open();
    tap(dialog->ui_group_snapshot->ui_btn_close);
    drain();
    EXPECT_TRUE(dialog->ui_group_snapshot->close_state);
    EXPECT_EQ(dialog->ui_group_snapshot->frame().height, 32);
    save();
    EXPECT_FALSE(settings->get_ui_bool_state_default_val("prefs_snapshot", true));

    open();
    EXPECT_TRUE(dialog->ui_group_snapshot->close_state);
    EXPECT_EQ(dialog->ui_group_snapshot->frame().height, 32);
    tap(dialog->ui_group_snapshot->ui_btn_close);  // open it, then cancel
    drain();
    cancel();
    EXPECT_EQ(codes, (std::vector<int>{1, 0}));
    EXPECT_FALSE(settings->get_ui_bool_state_default_val("prefs_snapshot", true));
}

TEST_F(PrefsTest, CommandClickOnATriangleClosesAndOpensEveryGroup) {
    open();
    tap(dialog->ui_group_import->ui_btn_close, uitest::kCommand);
    drain();
    for (ViewPrefsGroup *g : dialog->arr_all_groups) EXPECT_TRUE(g->close_state);
    EXPECT_EQ(list_height(dialog.get()), 185);
    tap(dialog->ui_group_user_interface->ui_btn_close, uitest::kCommand);
    drain();
    for (ViewPrefsGroup *g : dialog->arr_all_groups) EXPECT_FALSE(g->close_state);
    EXPECT_EQ(list_height(dialog.get()), 1605);
}

TEST_F(PrefsTest, GroupsCarryTheirTagsIdentifiersAndResetTooltips) {
    open();
    const char *const tips[] = {"Reset User interface preferences parameters",
                                "Reset Desktop notification preferences parameters",
                                "Reset Import preferences parameters", "Reset Import default presets parameters",
                                "Reset default snapshot parameters"};
    for (size_t i = 0; i < 5; ++i) {
        ViewPrefsGroup *g = dialog->arr_all_groups[i];
        EXPECT_EQ(g->tag_view, i + 1);
        EXPECT_EQ(g->group_identifier, kIds[i]);
        EXPECT_EQ(g->ui_btn_reset->tool_tip(), tips[i]);
        EXPECT_EQ(g->min_width_label, 100);
    }
    // Ten combo boxes, tags 4 to 14 without 8, each reaching the dialog.
    for (uint64_t tag : {4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
        ViewCombobox2 *c = dialog->combo_for_tag(tag);
        ASSERT_NE(c, nullptr) << tag;
        EXPECT_EQ(c->tag_view, tag);
        EXPECT_EQ(c->delegateView.get(), static_cast<ViewCombobox2Delegate *>(dialog.get()));
    }
    EXPECT_EQ(dialog->combo_for_tag(8), nullptr);
}

TEST_F(PrefsTest, WithoutSettingsTheDialogLogsAndKeepsItsDefaults) {
    dialog = DialogPrefs::init_dialog();
    dialog->refresh_with_settings(nullptr);
    EXPECT_TRUE(log().contains("Error : no settings at refresh"));
    EXPECT_EQ(dialog->settings, nullptr);
}

TEST_F(PrefsTest, CancelLeavesEveryPreferenceAsItWas) {
    open();
    const std::string before = settings->get_xml_str_content();
    ViewPrefsUserInterfaceGroup *ui_g = dialog->ui_group_user_interface;
    ui_g->ui_cb_allow_remove_audio_track->set_checked_state(true);
    ui_g->ui_color_custom_bg->set_value(ui::Color::rgb255(1, 2, 3));
    dialog->ui_group_desktop_notifs->ui_cb_notif_desktop_end_of_rq->set_checked_state(false);
    choose(dialog->ui_group_import->ui_combo_default_img_fps, 0);
    choose(dialog->ui_group_snapshot->ui_combo_snapshot_format, 1);
    tap(dialog->ui_group_import_default_preset->ui_btn_reset);
    drain();
    cancel();
    EXPECT_EQ(settings->get_xml_str_content(), before);
}

TEST_F(PrefsTest, PopupChoicesReachTheirComboAndOnlySomeRefreshTheSnapshotGroup) {
    open();
    ViewPrefsSnapshotGroup *snap = dialog->ui_group_snapshot;
    choose(snap->ui_combo_snapshot_format, 1);
    EXPECT_EQ(snap->ui_combo_snapshot_format->get_str_value(), "Png");
    EXPECT_FALSE(snap->ui_spin_snapshot_jpg_quality->isEnabled);
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);

    // A cancelled popup changes nothing and is gone once faded.
    ViewCombobox2 *naming = snap->ui_combo_snapshot_time_naming;
    dialog->ViewCombobox2_Clic_with_data_source(naming->tag_view, naming->datasource);
    ViewItemsSubMenu *p = dialog->ui_tmp_view_items_submenu;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->alpha_value(), 1);
    dialog->viewItemsSubMenuCancel(p);
    EXPECT_EQ(naming->get_value(), 0);
    advance(0.11);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);

    dialog->ViewCombobox2_Clic_with_data_source(3, nullptr);
    EXPECT_TRUE(log().contains("invalid obj submenu"));
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
}

// Escape with a list open closes the list only; the preferences stay open with the change
// made before, which Save then stores.
TEST_F(PrefsTest, EscapeWithAListOpenClosesTheListOnly) {
    open();
    ViewPrefsUserInterfaceGroup *ui_g = dialog->ui_group_user_interface;
    const bool splash = settings->ui_show_splash_screen;
    tap(ui_g->ui_cb_show_splash_screen);
    ViewCombobox2 *fps = dialog->ui_group_import->ui_combo_default_img_fps;
    tap(fps);
    ASSERT_NE(dialog->ui_tmp_view_items_submenu, nullptr);
    key_click(dialog.get(), Qt::Key_Escape);
    advance(0.11);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
    EXPECT_TRUE(codes.empty());
    ASSERT_TRUE(dialog->sheet_parent());
    save();
    EXPECT_EQ(codes, std::vector<int>{1});
    EXPECT_NE(settings->ui_show_splash_screen, splash);
}

// A popup opened while the previous one still fades out keeps its place: the old
// fade's end does not forget it, and its choice lands in its own combo box.
TEST_F(PrefsTest, FadingPopupDoesNotForgetTheNextOne) {
    open();
    ViewPrefsImportGroup *imp = dialog->ui_group_import;
    ViewCombobox2 *fps = imp->ui_combo_default_img_fps, *alpha = imp->ui_combo_default_alpha_interpretation;
    dialog->ViewCombobox2_Clic_with_data_source(fps->tag_view, fps->datasource);
    dialog->viewItemsSubMenuCancel(dialog->ui_tmp_view_items_submenu);
    advance(0.05);
    dialog->ViewCombobox2_Clic_with_data_source(alpha->tag_view, alpha->datasource);
    ViewItemsSubMenu *second = dialog->ui_tmp_view_items_submenu;
    advance(0.2);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, second);
    dialog->viewItemsSubMenuClose_with_index_for_data_src_tag(second, 1, 0);
    EXPECT_EQ(alpha->get_value(), 1);
    EXPECT_EQ(fps->get_value(), 2);
    EXPECT_FALSE(log().contains("Unknown combobox sender tag : 5"));
    advance(0.11);
    drain();
}

TEST_F(PrefsTest, PopupOfAnUnknownTagSetsNothingAndStillCloses) {
    open();
    ViewCombobox2 *fps = dialog->ui_group_import->ui_combo_default_img_fps;
    dialog->ViewCombobox2_Clic_with_data_source(8, fps->datasource);
    dialog->viewItemsSubMenuClose_with_index_for_data_src_tag(dialog->ui_tmp_view_items_submenu, 0, 0);
    EXPECT_TRUE(log().contains("Unknown combobox sender tag : 8"));
    EXPECT_EQ(fps->get_value(), 2);
    advance(0.11);
    drain();
    EXPECT_EQ(dialog->ui_tmp_view_items_submenu, nullptr);
}
