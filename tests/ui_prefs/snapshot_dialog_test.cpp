// The snapshot parameters dialog: its combo tags, Reset, and Save into memory only.
#include <gtest/gtest.h>

#include <filesystem>

#include "prefs_fixture.h"
#include "ui/prefs/dialog_snapshot_params.h"

// Opens the snapshot parameters dialog as a sheet on the parent window for each test, built on the
// settings object of the base fixture. The tests drive its combos and buttons, then compare the
// widgets of the group, the settings object, the log and the sheet's result codes. A choice lives
// in the widgets until Save copies it into the settings.
class SnapshotDialog : public PrefsTest {
protected:
    std::unique_ptr<DialogSnapshotParams> snap;
    void SetUp() override {
        PrefsTest::SetUp();
        snap = DialogSnapshotParams::init_dialog_with_settings(settings);
        parent->begin_sheet(snap.get(), [this](int code) { codes.push_back(code); });
        drain();
    }
    void TearDown() override {
        // Save and Cancel end the sheet themselves, so only a dialog that is still attached is
        // ended here.
        if (snap->sheet_parent()) parent->end_sheet(snap.get(), 0);
        snap.reset();
        PrefsTest::TearDown();
    }
    ViewPrefsSnapshotGroup *group() { return snap->ui_view_snapshot; }
};

TEST_F(SnapshotDialog, TagsFourToSevenReachTheirCombosAndRefreshTheRules) {
    struct Case {
        uint64_t tag;
        ViewCombobox2 *combo;
    };
    ViewPrefsSnapshotGroup *g = group();
    for (const Case &c : {Case{4, g->ui_combo_snapshot_format}, Case{5, g->ui_combo_snapshot_save_folder},
                          Case{6, g->ui_combo_snapshot_scaling_mode}, Case{7, g->ui_combo_snapshot_time_naming}}) {
        // The tag is checked in both directions, on the widget and through the lookup, because the
        // dialog's callbacks are handed a tag as well as a data source.
        EXPECT_EQ(c.combo->tag_view, c.tag);
        EXPECT_EQ(snap->combo_for_tag(c.tag), c.combo);
    }
    choose_in(snap.get(), g->ui_combo_snapshot_save_folder, 2);
    EXPECT_TRUE(g->ui_choose_folder_snapshot->is_enabled);
    choose_in(snap.get(), g->ui_combo_snapshot_scaling_mode, 1);
    EXPECT_TRUE(g->ui_spin_snapshot_width->isEnabled);
    // Tag 9 is none of the four above while the data source is a real one, so the tag alone is at
    // fault. The close that follows with index 1 must not reach the format combo, which stays at
    // 0.
    snap->ViewCombobox2_Clic_with_data_source(9, g->ui_combo_snapshot_format->datasource);
    snap->viewItemsSubMenuClose_with_index_for_data_src_tag(snap->ui_tmp_view_items_submenu, 1, 0);
    EXPECT_TRUE(log().contains("Unknown sender combo : 9"));
    EXPECT_EQ(g->ui_combo_snapshot_format->get_value(), 0);
    advance(0.11);
    drain();
}

TEST_F(SnapshotDialog, ResetShowsTheDefaultsAndSaveWritesIntoMemoryOnly) {
    ViewPrefsSnapshotGroup *g = group();
    EXPECT_FALSE(g->is_closable);
    EXPECT_TRUE(g->ui_btn_reset->is_hidden());
    choose_in(snap.get(), g->ui_combo_snapshot_format, 1);
    choose_in(snap.get(), g->ui_combo_snapshot_save_folder, 2);
    choose_in(snap.get(), g->ui_combo_snapshot_scaling_mode, 1);
    press(snap.get(), "Reset");
    EXPECT_EQ(g->ui_combo_snapshot_format->get_value(), 0);
    EXPECT_TRUE(g->ui_spin_snapshot_jpg_quality->isEnabled);
    EXPECT_FALSE(g->ui_choose_folder_snapshot->is_enabled);
    EXPECT_FALSE(g->ui_spin_snapshot_width->isEnabled);
    // The choice of 1 made before Reset left no trace in the settings.
    EXPECT_EQ(settings->snapshot_format, 0u);
    snap->act_btn_bottom_left_btn(3);
    EXPECT_TRUE(log().contains("Unknown bottom left btn : 3"));

    choose_in(snap.get(), g->ui_combo_snapshot_format, 1);
    choose_in(snap.get(), g->ui_combo_snapshot_scaling_mode, 1);
    g->ui_spin_snapshot_width->set_value(1024);
    g->ui_spin_snapshot_height->set_value(1024);
    press(snap.get(), "Save");
    // A single code means that Reset and the unknown button 3 did not end the sheet; Save gives 1,
    // where Cancel gives 0.
    EXPECT_EQ(codes, std::vector<int>{1});
    EXPECT_EQ(settings->snapshot_format, 1u);
    EXPECT_EQ(settings->snapshot_scaling_mode, 1u);
    EXPECT_EQ(settings->snapshot_width, 1024u);
    EXPECT_FALSE(std::filesystem::exists(GlobalSettings::get_prefs_path().value_or("")))
        << "the preferences file is not written";
}

TEST_F(SnapshotDialog, CancelChangesNothing) {
    choose_in(snap.get(), group()->ui_combo_snapshot_format, 1);
    press(snap.get(), "Cancel");
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_EQ(settings->snapshot_format, 0u);
}

// The group stays above the button row, so "Save", "Cancel" and "Reset" take clicks.
TEST_F(SnapshotDialog, GroupLeavesTheButtonBandFree) {
    const ui::Rect content = snap->content_view()->bounds();
    const ui::Rect f = group()->frame();
    // Margins of 10 at the left, top and right; the bottom edge is at 10 + height - 55, which
    // leaves a band of 45 for the buttons.
    EXPECT_EQ(f, (ui::Rect{10, 10, content.width - 20, content.height - 55}));
    for (const char *title : {"Save", "Cancel", "Reset"}) {
        ui::View *b = find_view(snap->content_view(), title);
        ASSERT_NE(b, nullptr) << title;
        // Both rectangles must be in the content view's coordinates before their y values can be
        // compared.
        const ui::Rect bf = b->convert_rect_to_view(b->bounds(), snap->content_view());
        EXPECT_GE(bf.y, f.y + f.height) << title;
    }
}
