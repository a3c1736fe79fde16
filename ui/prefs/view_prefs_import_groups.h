#pragma once
// "Import": automatic WAV loading, the default frame rate of image sequences, the default
// alpha interpretation and the frame-rate limit of variable-frame-rate files.
// "Import Default presets": the conditional presets panel and the three default presets.
#include <memory>
#include <optional>

#include "ui/prefs/view_conditional_presets.h"
#include "ui/prefs/view_prefs_group.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewPrefsImportGroup : public ViewPrefsGroup {
public:
    static std::unique_ptr<ViewPrefsImportGroup> init_with_frame(const ui::Rect &frame);

    // A stored rate that no item stands for leaves its combo box without a value, and is
    // saved back unchanged unless an item is chosen.
    void set_with_settings(GlobalSettings &settings) override;
    void edit_settings(GlobalSettings &settings) override;
    void reset_ui() override;
    void refresh_ui();
    void act_cb_limit_max_vfr_fps() { refresh_ui(); }
    void resize_view() override;

    ViewCheckbox *ui_cb_import_auto_load_wave_files = nullptr;
    ViewLabel *ui_lab_default_img_fps = nullptr;
    ViewCombobox2 *ui_combo_default_img_fps = nullptr;
    ViewLabel *ui_lab_default_alpha_interpretation = nullptr;
    ViewCombobox2 *ui_combo_default_alpha_interpretation = nullptr;
    ViewLabel *ui_lab_vfr_file = nullptr;
    ViewCheckbox *ui_cb_limit_fps_vfr = nullptr;
    ViewLabel *ui_lab_max_fps_vfr = nullptr;
    ViewCombobox2 *ui_combo_max_fps_vfr = nullptr;

    // The stored rates no item stands for, kept while their combo box has no value.
    std::optional<ZRational> unlisted_img_fps;
    std::optional<ZRational> unlisted_max_fps_vfr;

protected:
    explicit ViewPrefsImportGroup(const ui::Rect &frame) : ViewPrefsGroup(frame) {}
    void create_ui();
};

class ViewPrefsImportsDefaultPresetsGroup : public ViewPrefsGroup {
public:
    static std::unique_ptr<ViewPrefsImportsDefaultPresetsGroup> init_with_frame(const ui::Rect &frame);

    void set_with_settings(GlobalSettings &settings) override;
    void edit_settings(GlobalSettings &settings) override;
    void reset_ui() override;
    void resize_view() override;

    ViewConditionalPresets *ui_conditional_presets = nullptr;
    ViewLabel *ui_lab_default_preset = nullptr;
    ViewLabel *ui_lab_default_preset_video_with_alpha = nullptr;
    ViewCombobox2 *ui_combo_default_preset_video_with_alpha = nullptr;
    ViewLabel *ui_lab_default_preset_video_without_alpha = nullptr;
    ViewCombobox2 *ui_combo_default_preset_video_without_alpha = nullptr;
    ViewLabel *ui_lab_default_preset_sound_only = nullptr;
    ViewCombobox2 *ui_combo_default_preset_sound_only = nullptr;

protected:
    explicit ViewPrefsImportsDefaultPresetsGroup(const ui::Rect &frame) : ViewPrefsGroup(frame) {}
    void create_ui();
};
