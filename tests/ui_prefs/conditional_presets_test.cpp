// The conditional presets panel inside the sheet: rows, selection, buttons, the enable
// boxes, and what "Save" and "Cancel" leave in the preferences.
#include <gtest/gtest.h>

#include "prefs_fixture.h"

namespace {

// Checks the conditional presets panel through what it shows: the names on its rows, the selected
// row and which of its five buttons are enabled. Tests fill the settings first, because opening
// the dialog gives the panel a working list taken from them. Taps change that list alone; Save
// writes it to the settings and Cancel drops it.
ConditionalPresetRef preset(const std::string &name, bool enabled = true) {
    ConditionalPresetRef p = ConditionalPreset::init();
    p->setName(name);
    p->setIs_enabled(enabled);
    p->add_default_condition();
    return p;
}

// One comparison covers all five buttons. buttons() fills the fields by position, so both orders
// must match; export is a C++ keyword and cannot name a field.
struct Buttons {
    bool add, remove, edit, import, exp;
    bool operator==(const Buttons &) const = default;
};
Buttons buttons(ViewConditionalPresets *p) {
    return {p->ui_btn_add->is_enabled(), p->ui_btn_remove->is_enabled(), p->ui_btn_edit->is_enabled(),
            p->ui_btn_import->is_enabled(), p->ui_btn_export->is_enabled()};
}
std::vector<std::string> names(ViewConditionalPresets *p) {
    std::vector<std::string> v;
    for (ViewItemReorganisable *r : p->ui_scroll_conditional_presets->array_view)
        v.push_back(static_cast<ViewItemConditionalPreset *>(r)->ui_name->string_value());
    return v;
}
// Looks the row up at each call, so no pointer is kept across a change to the list.
ViewItemConditionalPreset *row(ViewConditionalPresets *p, size_t i) {
    return static_cast<ViewItemConditionalPreset *>(p->ui_scroll_conditional_presets->array_view.at(i));
}

}  // namespace

class PresetsPanel : public PrefsTest {
protected:
    ViewConditionalPresets *panel() { return dialog->ui_group_import_default_preset->ui_conditional_presets; }
    // One enabled preset, one enabled without a name (shown as "No name") and one disabled, so
    // each row can be told apart. The argument is the panel's master switch, separate from the
    // presets' own flags.
    void three(bool on) {
        settings->setEnable_conditional_presets(on);
        settings->setArr_conditional_presets({preset("one"), preset(""), preset("three", false)});
        open();
    }
};

TEST_F(PresetsPanel, ButtonsFollowTheMasterSwitchTheListAndTheSelection) {
    settings->setEnable_conditional_presets(true);
    open();
    // On an empty list only Add and Import are enabled: Remove and Edit need a selected row,
    // Export at least one preset.
    EXPECT_EQ(buttons(panel()), (Buttons{true, false, false, true, false}));
    EXPECT_TRUE(names(panel()).empty());

    three(false);
    EXPECT_EQ(names(panel()), (std::vector<std::string>{"one", "No name", "three"}));
    EXPECT_EQ(buttons(panel()), (Buttons{false, false, false, false, false}));
    tap(row(panel(), 1));
    drain();
    EXPECT_EQ(panel()->condition_presets_list->get_index_first_selected_item(), kConditionalNotFound)
        << "greyed rows ignore clicks";
    // This box starts unticked, so a click that got through would turn the flag on.
    tap(row(panel(), 2)->ui_cb);
    drain();
    EXPECT_FALSE(panel()->condition_presets_list->arr_objs[2]->is_enabled);

    tap(panel()->ui_cb_enable_conditional_preset);
    drain();
    EXPECT_EQ(buttons(panel()), (Buttons{true, false, false, true, true}));
    tap(row(panel(), 1));
    drain();
    EXPECT_EQ(buttons(panel()), (Buttons{true, true, true, true, true}));
    EXPECT_TRUE(row(panel(), 1)->isSelected);
    EXPECT_EQ(row(panel(), 1)->layer()->background_color(), ui::Color::rgb255(69, 88, 106));

    // A click in the list below the rows clears the selection.
    ViewScrollConditionalPresets *list = panel()->ui_scroll_conditional_presets;
    reveal(list);
    click_at(list, {list->bounds().mid_x(), 10});
    drain();
    EXPECT_EQ(buttons(panel()), (Buttons{true, false, false, true, true}));
    EXPECT_FALSE(row(panel(), 1)->isSelected);
}

TEST_F(PresetsPanel, RemovingSelectsTheLastRemainingPreset) {
    three(true);
    tap(row(panel(), 1));
    drain();
    // The selection moves to "three", now at index 1. The next two removals tap no row: they take
    // "three", then "one", relying on the selection having moved each time.
    tap(panel()->ui_btn_remove);
    drain();
    EXPECT_EQ(names(panel()), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(row(panel(), 1)->isSelected);
    EXPECT_EQ(buttons(panel()), (Buttons{true, true, true, true, true}));
    tap(panel()->ui_btn_remove);
    drain();
    tap(panel()->ui_btn_remove);
    drain();
    EXPECT_TRUE(names(panel()).empty());
    EXPECT_EQ(buttons(panel()), (Buttons{true, false, false, true, false}));
    cancel();
    EXPECT_EQ(settings->arr_conditional_presets.size(), 3u) << "Cancel drops the working list";
}

// Every preset is saved with its own enabled flag, the unticked one included.
TEST_F(PresetsPanel, SaveKeepsEveryPresetWithItsOwnEnabledFlag) {
    three(true);
    // Unticks "one", so the flags to be saved are false, true, false.
    tap(row(panel(), 0)->ui_cb);
    drain();
    tap(row(panel(), 2));
    drain();
    save();
    ASSERT_EQ(settings->arr_conditional_presets.size(), 3u);
    EXPECT_FALSE(settings->arr_conditional_presets[0]->is_enabled);
    EXPECT_TRUE(settings->arr_conditional_presets[1]->is_enabled);
    EXPECT_FALSE(settings->arr_conditional_presets[2]->is_enabled);
    EXPECT_TRUE(settings->enable_conditional_presets);
    open();
    EXPECT_TRUE(row(panel(), 2)->isSelected) << "the selection travels within a run";
    EXPECT_FALSE(row(panel(), 0)->ui_cb->is_checked());
}

TEST_F(PresetsPanel, ResetEmptiesAndSwitchesOffUntilSave) {
    three(true);
    settings->setDefault_preset_audio_only("beta");
    // Opened again so that the dialog reads the audio preset set just above; on entry 0 from the
    // start, the box could not show that Reset changed it.
    open();
    tap(dialog->ui_group_import_default_preset->ui_btn_reset);
    drain();
    EXPECT_TRUE(names(panel()).empty());
    EXPECT_FALSE(panel()->ui_cb_enable_conditional_preset->is_checked());
    EXPECT_EQ(dialog->ui_group_import_default_preset->ui_combo_default_preset_sound_only->get_value(), 0);
    cancel();
    EXPECT_EQ(settings->arr_conditional_presets.size(), 3u);
    EXPECT_EQ(settings->default_preset_audio_only, "beta");
}

TEST_F(PresetsPanel, LayoutCentresTheButtonsAndHidesWhatDoesNotFit) {
    three(true);
    ViewConditionalPresets *p = panel();
    EXPECT_EQ(p->frame(), (ui::Rect{10, 5, 755, 315}));
    EXPECT_EQ(p->ui_scroll_conditional_presets->frame(), (ui::Rect{0, 30, 755, 250}));
    // 755 - 420 = 335, centred: 167.5 rounded away from zero.
    EXPECT_EQ(p->ui_btn_add->frame(), (ui::Rect{168, 285, 80, 25}));
    EXPECT_EQ(row(p, 0)->ui_cb->frame(), (ui::Rect{5, 5, 30, 25}));

    // The buttons take 420, five of 80 with four gaps of 5, more than the 400 given. The row
    // starts at 0 instead of a negative offset; the fourth button ends at 335 and stays, while
    // Export would end at 420 and is hidden.
    p->set_frame({0, 0, 400, 315});
    p->resize_view();
    EXPECT_EQ(p->ui_btn_add->frame().x, 0);
    for (ViewBtnText *b : {p->ui_btn_add, p->ui_btn_remove, p->ui_btn_edit, p->ui_btn_import})
        EXPECT_FALSE(b->is_hidden());
    EXPECT_TRUE(p->ui_btn_export->is_hidden());
}

TEST_F(PresetsPanel, ButtonsWithoutDelegateDoNothing) {
    three(true);
    // The row is selected so that Remove is enabled; a greyed button would stay idle with or
    // without a delegate.
    tap(row(panel(), 0));
    drain();
    panel()->delegateView = nullptr;
    tap(panel()->ui_btn_remove);
    tap(panel()->ui_btn_add);
    drain();
    EXPECT_EQ(names(panel()).size(), 3u);
    // The preferences dialog is still topmost, so Add opened no sheet.
    EXPECT_EQ(top_sheet(*parent), dialog.get());
}
