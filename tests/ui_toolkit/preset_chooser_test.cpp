/*
 * Checks the dialog that lets the user pick presets to export from a library or to import into it.
 * Which of the two it does depends on the init function: given the library alone it exports, given
 * an incoming list as well it imports and flags names the library already holds. Rows start
 * checked, a box above sets them all, and the result is a list of the checked presets.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/dialog_import_export_presets.h"
#include "ui/toolkit/palette.h"

using ui::Rect;

namespace {

SettingRef preset(const std::string &name) {
    SettingRef s = Setting::init();
    s->setName(name);
    return s;
}

SettingsListRef list_of(const std::vector<std::string> &names) {
    SettingsListRef l = SettingsList::init();
    for (const auto &n : names) l->arr_setting.push_back(preset(n));
    return l;
}

GlobalSettingsRef library_of(const std::vector<std::string> &names) {
    auto g = std::make_shared<GlobalSettings>();
    g->settings_list = list_of(names);
    return g;
}

// The cast is unchecked and relies on the dialog filling its list with this row type. at() throws
// on a bad index, so a missing row fails the test instead of reading past the end.
ViewItemPresetImportExport *row(DialogImportExportPresets *d, size_t i) {
    return static_cast<ViewItemPresetImportExport *>(d->ui_list_presets->array_view.at(i));
}

std::vector<std::string> names_of(const SettingsListRef &l) {
    std::vector<std::string> n;
    // A preset without a name shows up as "?", which keeps the number and position of the entries
    // intact in a comparison.
    for (const auto &s : l->arr_setting) n.push_back(s->name.value_or("?"));
    return n;
}

}  // namespace

class PresetChooser : public uitest::UiTest {};

TEST_F(PresetChooser, ExportListsTheLibraryAllChecked) {
    auto glob = library_of({"A", "B", "C"});
    auto *d = keep(DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett(600, 500, glob));
    EXPECT_EQ(d->arr_btn_dialog[0]->accessibility_label(), "Export");
    const ui::Rect b = d->content_view()->bounds();
    EXPECT_EQ(d->ui_cb_all->frame(), (Rect{10, b.height - 35, b.width - 20, 25}));
    // The list starts at 45 and ends at height - 45, which leaves 10 below the box placed at
    // height - 35.
    EXPECT_EQ(d->ui_list_presets->frame(), (Rect{10, 45, b.width - 20, b.height - 90}));
    ASSERT_EQ(d->ui_list_presets->get_items_view_count(), 3u);
    EXPECT_TRUE(d->ui_cb_all->is_checked());
    auto all = d->get_selected_setting();
    EXPECT_EQ(names_of(all), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(all->arr_setting[1], glob->settings_list->arr_setting[1]);  // the same objects
    EXPECT_TRUE(row(d, 0)->ui_alreadyExists->is_hidden());

    auto *empty = keep(DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett(
        600, 500, library_of({})));
    EXPECT_EQ(empty->ui_list_presets->get_items_view_count(), 0u);
    EXPECT_TRUE(empty->get_selected_setting()->is_empty());
}

TEST_F(PresetChooser, ImportFlagsExactNames) {
    auto glob = library_of({"Preset A", "Other"});
    // Names are compared exactly, with case: "preset a" is new to a library that has "Preset A".
    auto *d = keep(DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett_and_new_setting_list(
        600, 500, glob, list_of({"preset a", "Preset A", "New"})));
    EXPECT_EQ(d->arr_btn_dialog[0]->accessibility_label(), "Importer");
    auto *lower = row(d, 0), *same = row(d, 1);
    EXPECT_FALSE(lower->alreadyExists);
    EXPECT_TRUE(same->alreadyExists);
    const double W = same->frame().width;
    EXPECT_FALSE(same->ui_alreadyExists->is_hidden());
    EXPECT_EQ(same->ui_alreadyExists->string_value(), "Already Exists");
    EXPECT_EQ(same->ui_alreadyExists->frame(), (Rect{W - 100, 5, 90, 25}));
    EXPECT_EQ(same->ui_alreadyExists->background_color(), palette::warning());
    // In a row of width W the box shrinks from W - 20 to W - 130 and so ends at W - 120, 20 before
    // the warning label at W - 100.
    EXPECT_EQ(same->ui_cb->frame().width, lower->ui_cb->frame().width - 110);
    EXPECT_EQ(lower->ui_cb->frame(), (Rect{10, 5, W - 20, 25}));
    EXPECT_TRUE(lower->ui_alreadyExists->is_hidden());
}

TEST_F(PresetChooser, AllDrivesTheRowsAndOrderIsKept) {
    ui::Window *w = make_window({0, 0, 900, 700});
    auto *d = keep(DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett(
        600, 500, library_of({"A", "B", "C"})));
    SettingsListRef chosen;
    int code = -1;
    w->begin_sheet(d, [&](int c) {
        code = c;
        chosen = d->get_selected_setting();
    });
    // The box starts checked, so the first click clears every row.
    click(d->ui_cb_all);
    drain();
    EXPECT_FALSE(d->ui_cb_all->is_checked());
    EXPECT_TRUE(d->get_selected_setting()->is_empty());
    // The last row is clicked before the first, yet the result is A then C: it follows the list,
    // not the order of the clicks.
    click(row(d, 2)->ui_cb);
    drain();
    click(row(d, 0)->ui_cb);
    drain();
    EXPECT_FALSE(d->ui_cb_all->is_checked());
    press(top_sheet(*w), "Export");
    drain();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(names_of(chosen), (std::vector<std::string>{"A", "C"}));
}
