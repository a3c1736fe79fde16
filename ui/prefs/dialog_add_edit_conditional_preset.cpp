/*
 * Builds the sheet for one conditional preset and keeps the working copy, the condition list and
 * the condition form in step. A change to the conditions goes into obj_conditional_preset first,
 * and refresh_content then redraws list and form from it. The name and the three preset choices
 * wait in their controls until close_dialog_ok copies them over. A combo's popup carries that
 * combo's tag, which is how a chosen index finds its way back to the right control.
 */
#include "ui/prefs/dialog_add_edit_conditional_preset.h"

#include "platform/core/log.h"
#include "ui/prefs/prefs_controls.h"
#include "ui/toolkit/hosted_popup.h"

using namespace prefs_controls;

namespace {
// A combo tag makes a round trip: create_ui sets it, the popup carries it, and combo_for_tag turns
// it back into the control. A new combo needs a value here, the assignment in create_ui and a case
// in combo_for_tag.
enum : uint64_t { kTagMode = 1, kTagCompare = 2, kTagAlpha = 3, kTagNoAlpha = 4, kTagAudio = 5 };
enum : uint64_t { kTagBtnAdd = 6, kTagBtnRemove = 7 };
}  // namespace

// The order matters: create_ui reads the name and presets from obj_conditional_preset, so that
// must be set first, and refresh_content comes last because it fills the controls create_ui makes.
// A null preset selects Add mode.
std::unique_ptr<DialogAddEditConditionalPreset> DialogAddEditConditionalPreset::init_with_preset_and_global_settings(
    const ConditionalPresetRef &preset, const GlobalSettings &settings) {
    std::unique_ptr<DialogAddEditConditionalPreset> d(new DialogAddEditConditionalPreset());
    d->isModeAdd = !preset;
    d->set_title(d->isModeAdd ? "Add conditional preset" : "Edit conditional preset");
    if (preset) {
        // The sheet holds the object returned here instead of the caller's, and the host picks it
        // up from obj_conditional_preset after OK.
        d->obj_conditional_preset = preset->mutableCopyWithZone();
    } else {
        d->obj_conditional_preset = ConditionalPreset::init();
        d->obj_conditional_preset->add_default_condition();
    }
    // Selecting a condition up front makes the first refresh_content show the form filled in
    // instead of hidden.
    d->obj_conditional_preset->select_first_preset_condition();
    d->create_ok_btn_with_name(d->isModeAdd ? "Add" : "Edit");
    d->create_cancel_btn_with_name("Cancel");
    d->create_ui(settings);
    d->resize_window();
    d->refresh_content();
    return d;
}

void DialogAddEditConditionalPreset::create_ui(const GlobalSettings &settings) {
    ui::View *c = content_view();
    const ui::Rect f{0, 0, 100, 25};
    ui_lab_name = add_label(c, "Name : ", f);
    ui_entry_name = c->add_subview(ViewTextEntry::initWithFrame(f));
    ui_entry_name->enable_text_edition();
    ui_entry_name->set_string_value(obj_conditional_preset->name);
    ui_lab_default_preset = add_label(c, "Preset to apply :", f);
    ui_lab_default_preset->set_tooltip("Presets to apply at import if conditions are met");

    std::vector<std::string> names{"Last preset"};
    // Without a settings list the combos still get one entry, "Last preset", so position 0 exists.
    if (settings.settings_list) names = settings.settings_list->get_preset_list_name_for_combo_prefs();
    // The label and combo members are references to the dialog's own pointer fields, so assigning
    // through a Row in the loop fills those fields. This works on a const Row too, as const
    // doesn't reach through a reference.
    struct Row {
        ViewLabel *&label;
        ViewCombobox2 *&combo;
        const char *caption;
        const char *tooltip;
        uint64_t tag;
        const std::string &name;
    };
    const ConditionalPreset &p = *obj_conditional_preset;
    for (const Row &r :
         {Row{ui_lab_default_preset_video_with_alpha, ui_combo_default_preset_video_with_alpha, "Video with alpha",
              "Default preset to apply at import for video with alpha  if conditions are met", kTagAlpha,
              p.preset_alpha},
          Row{ui_lab_default_preset_video_without_alpha, ui_combo_default_preset_video_without_alpha,
              "Video without alpha", "Default preset to apply at import for video without alpha if conditions are met",
              kTagNoAlpha, p.preset_no_alpha},
          Row{ui_lab_default_preset_sound_only, ui_combo_default_preset_sound_only, "Audio files",
              "Default preset to apply at import for audio files if conditions are met", kTagAudio,
              p.preset_audio_only}}) {
        r.label = add_label(c, r.caption, f);
        r.combo = add_combo(c, names, 0, f);
        r.combo->tag_view = r.tag;
        r.combo->delegateView = this;
        // An empty stored name leaves the combo at position 0, which add_combo was given.
        if (!r.name.empty()) select_preset_name(r.combo, r.name);
        set_tooltip_to_views(r.tooltip, {r.label, r.combo});
    }

    ui_lab_conditions = add_label(c, "Condition(s) :", f);
    ui_scroll_condition = c->add_subview(ViewScrollLabelList::init_with_frame(f));
    ui_scroll_condition->tag_view = 0;
    ui_scroll_condition->delegateView = this;
    ui_scroll_condition->layer()->set_background_color(ui::Color::rgb255(50, 64, 77));
    auto button = [this, c](const char *title, uint64_t tag) {
        ViewBtnText *b = c->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, 25}, title));
        b->set_as_rollover_btn();
        b->tag_view = tag;
        b->delegateView = this;
        return b;
    };
    ui_btn_add = button("+", kTagBtnAdd);
    ui_btn_remove = button("-", kTagBtnRemove);
    ui_preset_condition_params = c->add_subview(ViewPresetConditionParams::init_with_frame({0, 0, 100, 100}));
    ui_preset_condition_params->delegateView = this;
    // The form owns these two combos, but their clicks come to this dialog, so that it hosts the
    // popup for them as it does for its own three.
    ui_preset_condition_params->ui_combo_mode->tag_view = kTagMode;
    ui_preset_condition_params->ui_combo_mode->delegateView = this;
    ui_preset_condition_params->ui_combo_compare_mode->tag_view = kTagCompare;
    ui_preset_condition_params->ui_combo_compare_mode->delegateView = this;
}

// Conditions were already written while editing, so just the name and the three presets are copied
// here. The base call comes last because it ends the sheet, and the host reads
// obj_conditional_preset afterwards.
void DialogAddEditConditionalPreset::close_dialog_ok() {
    ConditionalPreset &p = *obj_conditional_preset;
    p.setName(ui_entry_name->string_value());
    p.setPreset_alpha(selected_preset_name(ui_combo_default_preset_video_with_alpha));
    p.setPreset_no_alpha(selected_preset_name(ui_combo_default_preset_video_without_alpha));
    p.setPreset_audio_only(selected_preset_name(ui_combo_default_preset_sound_only));
    BaseDialog2::close_dialog_ok();
}

// Redraws the form and the list from the working copy. Call it after each change to the conditions
// or their selection. With nothing selected the form is hidden and the list is still updated.
void DialogAddEditConditionalPreset::refresh_content() {
    const ConditionalPreset &p = *obj_conditional_preset;
    if (PresetConditionRef c = p.get_first_selected_obj()) {
        ui_preset_condition_params->set_hidden(false);
        ui_preset_condition_params->set_with_preset_condition(*c);
    } else {
        ui_preset_condition_params->set_hidden(true);
    }
    ViewScrollLabelList *list = ui_scroll_condition;
    const uint64_t n = p.arr_conditions.size();
    // Rows are rebuilt only when their number differs from the number of conditions; otherwise
    // they are reused and just get a new name, selection and background. Going from 3 conditions
    // to 2 rebuilds them, with uuids "0" and "1".
    if (list->get_items_view_count() != n) {
        std::vector<std::unique_ptr<ViewItemReorganisable>> rows;
        for (uint64_t i = 0; i < n; ++i) {
            auto row = ViewItemLabelReorganisable::init_with_frame({0, 0, list->ui_content_view->frame().width, 35});
            // The uuid is the condition's index as text, and a click hands it to
            // select_preset_for_str_index. Renumbering on each rebuild keeps rows and conditions
            // paired.
            row->setUuid(std::to_string(i));
            rows.push_back(std::move(row));
        }
        list->refresh_with_new_items_view(std::move(rows));
    }
    // The loop below indexes array_view up to n, so a list that didn't take the new rows must stop
    // here.
    if (list->get_items_view_count() != n) {
        zlog("DEV ?? : Item txt replace view (%lu) != nb items (%lu)", (unsigned long)list->get_items_view_count(),
             (unsigned long)n);
        return;
    }
    const uint64_t s = p.get_index_first_selected_item();
    for (uint64_t i = 0; i < n; ++i) {
        // The cast relies on this method being the one that fills the list, with
        // ViewItemLabelReorganisable rows.
        auto *row = static_cast<ViewItemLabelReorganisable *>(list->array_view[i]);
        // An s that matches no row index leaves every row unselected.
        row->setIsSelected(i == s);
        row->set_name(p.arr_conditions[i]->get_name_for_ui());
        row->refresh_background_with_list_index(i);
    }
    list->update_content_view_width();
    list->resize_view();
}

void DialogAddEditConditionalPreset::resize_window() {
    BaseDialog2::resize_window();
    // This is the last control create_ui makes, so if it exists the others do too. A resize before
    // that stops after the base layout.
    if (!ui_preset_condition_params) return;
    const double w = content_view()->bounds().width;
    ui_lab_name->set_frame({10, 20, 100, 25});
    ui_entry_name->set_frame({120, 20, w - 130, 25});
    ui_lab_default_preset->set_frame({10, 50, w - 50, 25});
    int i = 0;
    for (auto [lab, combo] :
         {std::pair{ui_lab_default_preset_video_with_alpha, ui_combo_default_preset_video_with_alpha},
          std::pair{ui_lab_default_preset_video_without_alpha, ui_combo_default_preset_video_without_alpha},
          std::pair{ui_lab_default_preset_sound_only, ui_combo_default_preset_sound_only}}) {
        // The rows land at y 80, 110 and 140. The last one ends at 165, above the conditions label
        // at 175, so a fourth row would need everything below moved down.
        lab->set_frame({20, 80.0 + 30 * i, 180, 25});
        combo->set_frame({210, 80.0 + 30 * i, w - 230, 25});
        combo->resize_content();
        ++i;
    }
    ui_lab_conditions->set_frame({10, 175, w - 50, 25});
    ui_scroll_condition->set_frame({10, 205, w - 20, 150});
    ui_scroll_condition->resize_view();
    layout_views_in_centered_row({ui_btn_add, ui_btn_remove}, false, true, w - 20, 10, 365, 80, 10);
    // The vertical positions are fixed and only widths follow the window: the list ends at 355,
    // the buttons start at 365, and the form fills 400 to 750 within the 850 passed to the base
    // constructor.
    ui_preset_condition_params->set_frame({15, 400, w - 30, 350});
    ui_preset_condition_params->resize_view();
    zlog("Origin Y Dialog AddEdit : %f", ui_preset_condition_params->frame().y + 355);
}

void DialogAddEditConditionalPreset::act_btn_add() {
    obj_conditional_preset->action_add_preset_condition();
    refresh_content();
}

void DialogAddEditConditionalPreset::act_btn_remove() {
    obj_conditional_preset->remove_selected_preset_condition();
    refresh_content();
}

void DialogAddEditConditionalPreset::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) {
    switch (tag) {
    case kTagBtnAdd:
        zlog("ADD");
        act_btn_add();
        break;
    case kTagBtnRemove:
        zlog("REMOVE");
        act_btn_remove();
        break;
    default: zlog("Unknown sender : %lu", (unsigned long)tag);
    }
}

void DialogAddEditConditionalPreset::ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid,
                                                                                      uint64_t) {
    zlog("ViewScrollReorganisableList_Item_Clic");
    obj_conditional_preset->select_preset_for_str_index(uuid);
    refresh_content();
}

// A click beside the rows drops the selection, and the refresh then hides the form.
void DialogAddEditConditionalPreset::ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t) {
    zlog("ViewScrollReorganisableList_ClicOutside_for_scroll");
    obj_conditional_preset->deselect_all_preset_condition();
    refresh_content();
}

// Copies the form into the selected condition, then refreshes so that the row shows the
// condition's new name. The refresh also loads the form again from the condition, so an edit must
// be stored before it. With no selection there is nothing to write to.
void DialogAddEditConditionalPreset::ViewPresetConditionParams_ValueChanged() {
    zlog("Clic ViewPresetConditionParams_ValueChanged");
    PresetConditionRef c = obj_conditional_preset->get_first_selected_obj();
    if (!c) return;
    ui_preset_condition_params->edit_preset_condition(*c);
    refresh_content();
}

ViewCombobox2 *DialogAddEditConditionalPreset::combo_for_tag(uint64_t tag) const {
    switch (tag) {
    case kTagMode: return ui_preset_condition_params->ui_combo_mode;
    case kTagCompare: return ui_preset_condition_params->ui_combo_compare_mode;
    case kTagAlpha: return ui_combo_default_preset_video_with_alpha;
    case kTagNoAlpha: return ui_combo_default_preset_video_without_alpha;
    case kTagAudio: return ui_combo_default_preset_sound_only;
    default: return nullptr;
    }
}

// A mode or compare change first lets the form adapt its controls, then stores the values. The
// three preset combos need nothing here, as close_dialog_ok reads them.
void DialogAddEditConditionalPreset::ViewCombobox2_ValueChanged(uint64_t tag) {
    if (tag == kTagMode || tag == kTagCompare) {
        ui_preset_condition_params->refresh_content();
        ViewPresetConditionParams_ValueChanged();
    }
}

void DialogAddEditConditionalPreset::ViewCombobox2_Clic_with_data_source(uint64_t tag,
                                                                        std::shared_ptr<DataSourceSubMenu> data) {
    toolkit::present_hosted_popup(this, &DialogAddEditConditionalPreset::ui_tmp_view_items_submenu,
                                  std::move(data), tag);
}

void DialogAddEditConditionalPreset::viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu,
                                                                                      uint64_t index, uint64_t) {
    // The tag is the one given to present_hosted_popup, copied before the menu is dismissed at the
    // end. The index is set on the combo before the change handler runs, because the handler
    // stores what the form's controls hold.
    const uint64_t tag = menu->tag_view;
    if (ViewCombobox2 *c = combo_for_tag(tag)) c->set_value(int64_t(index));
    else zlog("Unknown combobox sender tag : %lu", (unsigned long)tag);
    ViewCombobox2_ValueChanged(tag);
    viewItemsSubMenuCancel(menu);
}

// Choosing an item ends here as well, so choice and cancel close the popup in the same way.
void DialogAddEditConditionalPreset::viewItemsSubMenuCancel(ViewItemsSubMenu *menu) {
    toolkit::dismiss_hosted_popup(this, &DialogAddEditConditionalPreset::ui_tmp_view_items_submenu, menu);
}
