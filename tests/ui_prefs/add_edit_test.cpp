// The Add and Edit sheet of a conditional preset and its condition editor, run from the
// panel's buttons as the user does.
#include <gtest/gtest.h>

#include "prefs_fixture.h"
#include "ui/prefs/dialog_add_edit_conditional_preset.h"

namespace {

// Drives the sheet that adds or edits a conditional preset by taps, keys and menu choices, then
// compares its condition rows with what reaches the panel's list. Presets go from the settings
// into the panel's working list when the dialog opens; the sheet's Add or Edit button hands its
// result to that list, and the settings stay unchanged until Save. A drain() after a tap lets the
// views catch up before they are read.
PresetConditionRef text_condition(uint32_t mode, std::vector<std::string> contains,
                                  std::vector<std::string> not_contains) {
    PresetConditionRef c = PresetConditionObj::init_for_mode(mode);
    c->arr_text_contains = std::move(contains);
    c->arr_text_not_contains = std::move(not_contains);
    return c;
}
// Mode 2 is a width and mode 3 a height: (2, 5, 1920) is described as "Width >= 1920".
PresetConditionRef number_condition(uint32_t mode, uint32_t compare, uint32_t value) {
    PresetConditionRef c = PresetConditionObj::init_for_mode(mode);
    c->compare_mode = compare;
    c->ref_uint32_value = value;
    return c;
}
// Reads the labels on screen, not the conditions, so it also shows whether the list was refreshed.
// The cast is unchecked and needs label rows.
std::vector<std::string> rows(DialogAddEditConditionalPreset *d) {
    std::vector<std::string> v;
    for (ViewItemReorganisable *r : d->ui_scroll_condition->array_view)
        v.push_back(static_cast<ViewItemLabelReorganisable *>(r)->ui_lab_name->string_value());
    return v;
}

}  // namespace

class AddEdit : public PrefsTest {
protected:
    ViewConditionalPresets *panel() { return dialog->ui_group_import_default_preset->ui_conditional_presets; }
    // Null when another dialog is topmost, so callers assert on it before use.
    DialogAddEditConditionalPreset *sheet() {
        return dynamic_cast<DialogAddEditConditionalPreset *>(top_sheet(*parent));
    }
    // The settings are filled before open(), when the panel takes its list from them. With the
    // switch off, the panel's buttons would be disabled.
    void open_with(std::vector<ConditionalPresetRef> presets) {
        settings->setEnable_conditional_presets(true);
        settings->setArr_conditional_presets(std::move(presets));
        open();
    }
    // Edit is enabled only while a row is selected, so the row is tapped and drained first. An
    // index past the end throws from at().
    DialogAddEditConditionalPreset *edit_row(size_t i) {
        tap(panel()->ui_scroll_conditional_presets->array_view.at(i));
        drain();
        tap(panel()->ui_btn_edit);
        drain();
        return sheet();
    }
};

// A new preset's sheet already holds one Filename condition with its editor shown, so Add pressed
// at once gives a preset with that condition and no texts.
TEST_F(AddEdit, AddThenOkGivesAnUnnamedPresetWithOneFilenameCondition) {
    open_with({});
    tap(panel()->ui_btn_add);
    drain();
    DialogAddEditConditionalPreset *d = sheet();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isModeAdd);
    EXPECT_EQ(rows(d), std::vector<std::string>{"Filename"});
    EXPECT_FALSE(d->ui_preset_condition_params->is_hidden());
    EXPECT_TRUE(log().contains("Origin Y Dialog AddEdit : 755.000000"));
    press(d, "Add");
    EXPECT_TRUE(log().contains("Clic ok"));
    ConditionalPresetList &l = *panel()->condition_presets_list;
    ASSERT_EQ(l.arr_objs.size(), 1u);
    EXPECT_EQ(l.arr_objs[0]->get_name_for_ui(), "No name");
    EXPECT_EQ(l.arr_objs[0]->preset_alpha, "");
    ASSERT_EQ(l.arr_objs[0]->arr_conditions.size(), 1u);
    EXPECT_EQ(l.arr_objs[0]->arr_conditions[0]->mode, 0u);
    EXPECT_TRUE(l.arr_objs[0]->arr_conditions[0]->arr_text_contains.empty());
    EXPECT_TRUE(l.arr_objs[0]->is_selected);
    EXPECT_TRUE(settings->arr_conditional_presets.empty()) << "nothing stored before Save";
}

// An empty line is stored but not described: mov, Return, Return, mp4 is kept as "mov", "", "mp4",
// while the row names only 'mov' and 'mp4'.
TEST_F(AddEdit, TypedTextsAreStoredLineByLineAndDescribedAsTyped) {
    open_with({});
    tap(panel()->ui_btn_add);
    drain();
    DialogAddEditConditionalPreset *d = sheet();
    ASSERT_NE(d, nullptr);
    ViewPresetConditionParams *ed = d->ui_preset_condition_params;
    ASSERT_TRUE(d->make_first_responder(ed->ui_text_multiline_contains->ui_text_view));
    type_text(d, "mov");
    EXPECT_EQ(rows(d), std::vector<std::string>{"Filename ; Contains : 'mov'"}) << "every keystroke";
    key_click(d, Qt::Key_Return);
    key_click(d, Qt::Key_Return);
    type_text(d, "mp4");
    // The row is rewritten at every key. A caret sent back to the start by that would have put mp4
    // before mov.
    EXPECT_EQ(ed->ui_text_multiline_contains->get_string_value(), "mov\n\nmp4") << "caret kept through reloads";
    EXPECT_EQ(rows(d), std::vector<std::string>{"Filename ; Contains : 'mov', 'mp4'"});
    press(d, "Add");
    const PresetConditionObj &c = *panel()->condition_presets_list->arr_objs.at(0)->arr_conditions.at(0);
    EXPECT_EQ(c.arr_text_contains, (std::vector<std::string>{"mov", "", "mp4"}));
}

TEST_F(AddEdit, EditShowsTheConditionsAndReplacesTheSelectedPreset) {
    ConditionalPresetRef p = ConditionalPreset::init();
    p->setName("intro rule");
    p->setPreset_no_alpha("HAP Q");
    // A name absent from the library: its box falls back to entry 0, and Edit then stores an empty
    // name.
    p->setPreset_alpha("deleted preset");
    // The empty text becomes a blank line in the editor and is left out of the row. Compare code 9
    // is described as ==.
    p->setArr_conditions({text_condition(0, {"intro", "", "logo"}, {"test"}), number_condition(2, 5, 1920),
                          number_condition(3, 9, 720)});
    ConditionalPresetRef other = ConditionalPreset::init();
    other->setName("other");
    open_with({other, p});
    DialogAddEditConditionalPreset *d = edit_row(1);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->isModeAdd);
    EXPECT_EQ(rows(d), (std::vector<std::string>{"Filename ; Contains : 'intro', 'logo' ; Not contains : 'test'",
                                                 "Width >= 1920", "Height == 720"}));
    EXPECT_EQ(d->ui_entry_name->string_value(), "intro rule");
    EXPECT_EQ(d->ui_combo_default_preset_video_without_alpha->get_str_value(), "HAP Q");
    EXPECT_EQ(d->ui_combo_default_preset_video_with_alpha->get_value(), 0);
    EXPECT_EQ(d->ui_preset_condition_params->ui_text_multiline_contains->get_string_value(), "intro\n\nlogo");

    // "+" on the second of three copies it right after, selected and shown.
    tap(d->ui_scroll_condition->array_view.at(1));
    drain();
    tap(d->ui_btn_add);
    drain();
    EXPECT_EQ(rows(d).size(), 4u);
    // Row 2 was "Height == 720" before the copy. Filename, Width, Height became Filename, Width,
    // Width, Height, so the copy was inserted after its source, not appended.
    EXPECT_EQ(rows(d)[2], "Width >= 1920");
    EXPECT_TRUE(d->ui_scroll_condition->array_view[2]->isSelected);
    EXPECT_EQ(d->ui_preset_condition_params->ui_lab_value_title->string_value(), "Width");
    EXPECT_TRUE(d->ui_preset_condition_params->ui_cb_match_case->is_hidden());
    EXPECT_EQ(d->ui_preset_condition_params->ui_spin_value->get_value(), 1920);

    // A click below the rows hides the editor.
    click_at(d->ui_scroll_condition, {d->ui_scroll_condition->bounds().mid_x(), 2});
    drain();
    EXPECT_TRUE(d->ui_preset_condition_params->is_hidden());
    press(d, "Edit");
    ConditionalPresetList &l = *panel()->condition_presets_list;
    ASSERT_EQ(l.arr_objs.size(), 2u);
    EXPECT_EQ(l.arr_objs[0]->name, "other");
    EXPECT_EQ(l.arr_objs[1]->arr_conditions.size(), 4u);
    EXPECT_EQ(l.arr_objs[1]->preset_alpha, "") << "a preset gone from the library";
    EXPECT_EQ(l.arr_objs[1]->preset_no_alpha, "HAP Q");
}

TEST_F(AddEdit, RemovingTheOnlyConditionHidesTheEditorAndCancelKeepsThePanel) {
    ConditionalPresetRef p = ConditionalPreset::init();
    p->add_default_condition();
    open_with({p});
    DialogAddEditConditionalPreset *d = edit_row(0);
    ASSERT_NE(d, nullptr);
    // No row is tapped first: the sheet opens with its first condition selected, so Remove has one
    // to act on.
    tap(d->ui_btn_remove);
    drain();
    EXPECT_TRUE(rows(d).empty());
    EXPECT_TRUE(d->ui_preset_condition_params->is_hidden());
    tap(d->ui_btn_remove);  // nothing selected: nothing to remove
    drain();
    press(d, "Cancel");
    EXPECT_TRUE(log().contains("Clic Cancel"));
    // The sheet was emptied, yet the panel's preset keeps its condition: edits reach the panel
    // only through the Edit button.
    EXPECT_EQ(panel()->condition_presets_list->arr_objs.at(0)->arr_conditions.size(), 1u);
}

// A change of type shows and writes the condition's own values of the new group; a
// value above what the box takes is clamped, with a log line.
TEST_F(AddEdit, TypeChangesKeepTheConditionsOwnValues) {
    // An Extension condition that also carries a number and a compare code, which its row shows
    // only once its type becomes Width.
    PresetConditionRef text = text_condition(1, {".mov"}, {});
    text->ref_uint32_value = 640;
    text->compare_mode = 3;
    ConditionalPresetRef p = ConditionalPreset::init();
    p->setArr_conditions({number_condition(2, 4, 3840), text, number_condition(3, 1, 70000)});
    open_with({p});
    DialogAddEditConditionalPreset *d = edit_row(0);
    ASSERT_NE(d, nullptr);
    ViewPresetConditionParams *ed = d->ui_preset_condition_params;

    tap(d->ui_scroll_condition->array_view.at(1));
    drain();
    choose_in(d, ed->ui_combo_mode, 2);  // Extension -> Width
    EXPECT_EQ(rows(d)[1], "Width <= 640");
    choose_in(d, ed->ui_combo_mode, 1);  // and back
    // The row drops the leading dot of an extension, while the editor and the stored text keep
    // ".mov".
    EXPECT_EQ(rows(d)[1], "Extension ; Contains : 'mov'");
    EXPECT_EQ(ed->ui_text_multiline_contains->get_string_value(), ".mov");

    tap(d->ui_scroll_condition->array_view.at(2));
    drain();
    // Selecting the row clamps only what the box shows; the condition still holds 70000, as its
    // row says.
    EXPECT_EQ(ed->ui_spin_value->get_value(), 65535);
    EXPECT_TRUE(log().contains("Condition value 70000 above 65535 : shown as 65535"));
    EXPECT_EQ(rows(d)[2], "Height != 70000") << "not written before a change";
    // Choosing a compare also writes the number in the box, so 70000 becomes 65535 though the
    // number was not edited.
    choose_in(d, ed->ui_combo_compare_mode, 5);
    EXPECT_EQ(rows(d)[2], "Height >= 65535");
    press(d, "Edit");
    const PresetConditionObj &c0 = *panel()->condition_presets_list->arr_objs[0]->arr_conditions[0];
    EXPECT_EQ(c0.ref_uint32_value, 3840u) << "an untouched condition keeps its value";
}

TEST_F(AddEdit, PresetCombosOfferTheLibraryAndStoreNames) {
    open_with({});
    tap(panel()->ui_btn_add);
    drain();
    DialogAddEditConditionalPreset *d = sheet();
    ASSERT_NE(d, nullptr);
    // Entry 0 is stored as an empty name and library names start at 1, so choosing 3 stores "HAP
    // Q" and 1 stores "Alpha".
    EXPECT_EQ(d->ui_combo_default_preset_sound_only->datasource->get_count(), 4u);  // Last preset, Alpha, beta, HAP Q
    choose_in(d, d->ui_combo_default_preset_video_with_alpha, 3);
    choose_in(d, d->ui_combo_default_preset_sound_only, 1);
    // Both handlers are called directly, the first with a tag the sheet does not know. The names
    // checked at the end show that the choices above outlive both calls.
    d->ViewCombobox2_Clic_with_data_source(42, d->ui_combo_default_preset_sound_only->datasource);
    d->viewItemsSubMenuClose_with_index_for_data_src_tag(d->ui_tmp_view_items_submenu, 0, 0);
    EXPECT_TRUE(log().contains("Unknown combobox sender tag : 42"));
    advance(0.11);
    drain();
    d->ui_entry_name->set_string_value("rule");
    press(d, "Add");
    const ConditionalPreset &p = *panel()->condition_presets_list->arr_objs.at(0);
    EXPECT_EQ(p.name, "rule");
    EXPECT_EQ(p.preset_alpha, "HAP Q");
    EXPECT_EQ(p.preset_audio_only, "Alpha");
    EXPECT_EQ(p.preset_no_alpha, "");
}
