#pragma once
// The preset bar: which preset of the library the edited tasks follow ("Custom" when
// none), or that they follow different presets, with the buttons Save, Delete, Import and
// Export. The bar only reports the clicks; its delegate runs the flows.
#include <memory>
#include <optional>
#include <string>

#include "model/settings/settings_list.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewPresetDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewPreset_ClicSave() = 0;
    virtual void ViewPreset_ClicDelete() = 0;
    virtual void ViewPreset_ClicImport() = 0;
    virtual void ViewPreset_ClicExport() = 0;
};

class ViewPreset : public ui::View, public toolkit::Resizable, public virtual ui::WeakTarget {
public:
    // Without a library (no preset folder) the bar stays at "Custom" with its buttons off.
    static std::unique_ptr<ViewPreset> init_with_frame_and_settings_list(const ui::Rect &frame, SettingsListRef list);
    // A name of the library shows as itself; none, "Custom" or a vanished name as "Custom".
    void refresh_for_preset(const std::optional<std::string> &name);
    // The list follows the library again; a vanished name turns into "Custom".
    void refresh_datasource() { refresh_for_preset(get_combo_preset_name()); }
    // The tasks follow different presets: the list shows no value.
    void refresh_for_multiple_val();
    // The text the list shows, empty when none.
    std::string get_combo_preset_name() const { return ui_combo_list_preset->get_str_value().value_or(""); }
    void resize_view() override;

    void act_btn_save();
    void act_btn_delete();
    void act_btn_import();
    void act_btn_export();

    ui::Weak<ViewPresetDelegate> delegateView;
    SettingsListRef settings_list;
    ViewLabel *ui_lab_preset = nullptr;
    ViewCombobox2 *ui_combo_list_preset = nullptr;
    ViewBtnText *ui_btn_save = nullptr;
    ViewBtnText *ui_btn_delete = nullptr;
    ViewBtnText *ui_btn_import = nullptr;
    ViewBtnText *ui_btn_export = nullptr;

protected:
    explicit ViewPreset(const ui::Rect &frame) : ui::View(frame) {}
};
