#pragma once
// "Snapshot": format, folder, time naming, scaling with width and height, and JPEG
// quality of the still images taken from the task preview. The host is the delegate of
// the four combo boxes and calls refresh_content after a change.
#include <memory>

#include "ui/prefs/view_prefs_group.h"
#include "ui/toolkit/view_choose_folder.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewPrefsSnapshotGroup : public ViewPrefsGroup {
public:
    static std::unique_ptr<ViewPrefsSnapshotGroup> init_with_frame(const ui::Rect &frame);

    void set_with_settings(GlobalSettings &settings) override;
    void edit_settings(GlobalSettings &settings) override;
    void reset_ui() override;
    // Enabling rules: quality for JPEG, the folder for "Custom", the size for the fits.
    void refresh_content();
    void resize_view() override;

    ViewLabel *ui_lab_snapshot_format = nullptr;
    ViewCombobox2 *ui_combo_snapshot_format = nullptr;
    ViewLabel *ui_lab_snapshot_save_folder = nullptr;
    ViewCombobox2 *ui_combo_snapshot_save_folder = nullptr;
    ViewChooseFolder *ui_choose_folder_snapshot = nullptr;
    ViewLabel *ui_lab_snapshot_time_naming = nullptr;
    ViewCombobox2 *ui_combo_snapshot_time_naming = nullptr;
    ViewLabel *ui_lab_snapshot_scaling_mode = nullptr;
    ViewCombobox2 *ui_combo_snapshot_scaling_mode = nullptr;
    ViewLabel *ui_lab_snapshot_width = nullptr;
    ViewSpinBoxIntEval *ui_spin_snapshot_width = nullptr;
    ViewLabel *ui_lab_snapshot_height = nullptr;
    ViewSpinBoxIntEval *ui_spin_snapshot_height = nullptr;
    ViewLabel *ui_lab_snapshot_jpg_quality = nullptr;
    ViewSpinBoxIntEval *ui_spin_snapshot_jpg_quality = nullptr;

protected:
    explicit ViewPrefsSnapshotGroup(const ui::Rect &frame) : ViewPrefsGroup(frame) {}
    void create_ui();
};
