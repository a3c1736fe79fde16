/*
 * Declares a sheet that acts as the delegate of its own controls: list, condition form, combos,
 * buttons and popup menu all report back to it. Instances come from the factory, since the
 * constructor is protected and leaves the model and the controls unset. The host runs the sheet
 * and reads the public working copy once it ends with OK.
 */
#pragma once
// The sheet that creates ("Add") or changes ("Edit") one conditional preset: its name,
// the presets it applies, and its conditions, edited live in a working copy that the
// host takes from obj_conditional_preset after "Add" or "Edit".
#include <cstdint>
#include <memory>
#include <string>

#include "model/settings/conditional_preset.h"
#include "model/settings/global_settings.h"
#include "ui/prefs/view_preset_condition_params.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_items_sub_menu.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_label_lists.h"
#include "ui/toolkit/view_text_entry.h"

class DialogAddEditConditionalPreset : public BaseDialog2,
                                       public ViewScrollReorganisableListDelegate,
                                       public ViewPresetConditionParamsDelegate,
                                       public ViewCombobox2Delegate,
                                       public ViewItemsSubMenuDelegate {
public:
    // No preset: Add mode, on a new preset with one filename condition.
    static std::unique_ptr<DialogAddEditConditionalPreset> init_with_preset_and_global_settings(
        const ConditionalPresetRef &preset, const GlobalSettings &settings);

    // Copies the name and preset choices into the working copy before the base closes the sheet.
    void close_dialog_ok() override;
    // Redraws list and form from the working copy; it needs the controls from create_ui.
    void refresh_content();
    void resize_window() override;
    void act_btn_add();
    void act_btn_remove();

    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    void ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t tag) override;
    // Right clicks and row moves are accepted and ignored, so the order of the conditions can't be
    // changed by dragging.
    void ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &, const ui::Event &,
                                                                         uint64_t) override {}
    void ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &, uint64_t, uint64_t) override {}
    void ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t tag) override;
    void ViewPresetConditionParams_ValueChanged() override;
    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewCombobox2_ValueChanged(uint64_t tag) override;
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                           uint64_t section) override;
    void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) override;

    // Chosen once by the factory from a null or given preset; it decides the title and the OK
    // button's name.
    bool isModeAdd = true;
    // Set before create_ui and dereferenced without a check by the methods here, so it must not be
    // reset while the sheet is in use.
    ConditionalPresetRef obj_conditional_preset;
    // The control pointers are null until create_ui has run, and this class doesn't delete them.
    ViewLabel *ui_lab_name = nullptr;
    ViewTextEntry *ui_entry_name = nullptr;
    ViewLabel *ui_lab_default_preset = nullptr;
    ViewLabel *ui_lab_default_preset_video_with_alpha = nullptr;
    ViewCombobox2 *ui_combo_default_preset_video_with_alpha = nullptr;
    ViewLabel *ui_lab_default_preset_video_without_alpha = nullptr;
    ViewCombobox2 *ui_combo_default_preset_video_without_alpha = nullptr;
    ViewLabel *ui_lab_default_preset_sound_only = nullptr;
    ViewCombobox2 *ui_combo_default_preset_sound_only = nullptr;
    ViewLabel *ui_lab_conditions = nullptr;
    ViewScrollLabelList *ui_scroll_condition = nullptr;
    ViewBtnText *ui_btn_add = nullptr;
    ViewBtnText *ui_btn_remove = nullptr;
    ViewPresetConditionParams *ui_preset_condition_params = nullptr;
    // One slot for the popup, shared by the five combos and handed to the present and dismiss
    // helpers.
    ViewItemsSubMenu *ui_tmp_view_items_submenu = nullptr;

protected:
    DialogAddEditConditionalPreset() : BaseDialog2(600, 850) {}
    void create_ui(const GlobalSettings &settings);
    // Gives null for a tag that belongs to no combo, so callers must test the result.
    ViewCombobox2 *combo_for_tag(uint64_t tag) const;
};
