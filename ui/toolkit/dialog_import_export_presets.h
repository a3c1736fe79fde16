#pragma once
// The preset chooser: one checkable row per preset (all checked at first) under an "All"
// box, for the presets to export from the library or to import from a file; in import
// mode a preset whose name the library already holds is flagged "Already Exists".
#include <cstdint>
#include <memory>

#include "model/settings/global_settings.h"
#include "model/settings/settings_list.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_scroll_reorganisable_list.h"

class ViewItemPresetImportExport : public ViewItemReorganisable {
public:
    static std::unique_ptr<ViewItemPresetImportExport> init_with_frame_and_setting_and_already_exists(
        const ui::Rect &frame, SettingRef setting, bool already_exists);
    void set_checked_state(bool on) { ui_cb->set_checked_state(on); }
    bool is_checked() const { return ui_cb->is_checked(); }
    void resize_view() override;
    double get_need_height_for_width(double) override { return 35; }

    SettingRef setting_obj;
    bool alreadyExists = false;
    ViewCheckbox *ui_cb = nullptr;
    ViewLabel *ui_alreadyExists = nullptr;

protected:
    explicit ViewItemPresetImportExport(const ui::Rect &frame) : ViewItemReorganisable(frame) {}
};

class ViewScrollPresetImportExport : public ViewScrollReorganisableList {
public:
    // Export: the library's presets, none flagged.
    static std::unique_ptr<ViewScrollPresetImportExport> init_with_frame_and_global_settings(
        const ui::Rect &frame, const GlobalSettingsRef &glob);
    // Import: the list's presets, flagged when the library has the name (exact match).
    static std::unique_ptr<ViewScrollPresetImportExport> init_with_frame_and_global_settings_and_setting_list(
        const ui::Rect &frame, const GlobalSettingsRef &glob, const SettingsListRef &list);
    void set_checked_state(bool on);
    // A new list holding the checked rows' presets (the same objects), in row order.
    SettingsListRef get_list_setting_checked() const;

protected:
    explicit ViewScrollPresetImportExport(const ui::Rect &frame) : ViewScrollReorganisableList(frame) {}
    static std::unique_ptr<ViewScrollPresetImportExport> make(const ui::Rect &frame, const GlobalSettingsRef &glob,
                                                              const SettingsListRef &list, bool flag_existing);
};

class DialogImportExportPresets : public BaseDialog {
public:
    static std::unique_ptr<DialogImportExportPresets> init_dialog_with_width_and_height_and_global_sett(
        uint64_t width, uint64_t height, GlobalSettingsRef glob);
    static std::unique_ptr<DialogImportExportPresets> init_dialog_with_width_and_height_and_global_sett_and_new_setting_list(
        uint64_t width, uint64_t height, GlobalSettingsRef glob, SettingsListRef list);
    void init_ui();
    void resize_view();
    void act_cb_all();
    SettingsListRef get_selected_setting() const { return ui_list_presets->get_list_setting_checked(); }

    bool isExportMode = true;
    GlobalSettingsRef globSettings;
    SettingsListRef import_setting_list;
    ViewCheckbox *ui_cb_all = nullptr;
    ViewScrollPresetImportExport *ui_list_presets = nullptr;

protected:
    DialogImportExportPresets(uint64_t w, uint64_t h) : BaseDialog(w, h) {}
};
