#pragma once
// The snapshot parameters on their own: the snapshot group as a plain panel over "Save",
// "Cancel" and a bottom-left "Reset". "Save" writes into the preferences object in
// memory; the preferences file is written when the preferences are next saved.
#include <cstdint>
#include <memory>

#include "model/settings/global_settings.h"
#include "ui/prefs/view_prefs_snapshot_group.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_items_sub_menu.h"

class DialogSnapshotParams : public BaseDialog2, public ViewCombobox2Delegate, public ViewItemsSubMenuDelegate {
public:
    static std::unique_ptr<DialogSnapshotParams> init_dialog_with_settings(const GlobalSettingsRef &settings);

    // The group fills the content above the button row.
    void resize_window() override;
    void act_btn_bottom_left_btn(uint64_t tag) override;
    void close_dialog_ok() override;

    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewCombobox2_ValueChanged(uint64_t tag) override;
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                           uint64_t section) override;
    void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) override;

    ViewCombobox2 *combo_for_tag(uint64_t tag) const;

    ViewPrefsSnapshotGroup *ui_view_snapshot = nullptr;
    GlobalSettingsRef settings;
    ViewItemsSubMenu *ui_tmp_view_items_submenu = nullptr;

protected:
    DialogSnapshotParams() : BaseDialog2(600, 400) {}
};
