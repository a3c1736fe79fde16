#pragma once
// The preferences sheet: five collapsible groups in a scrolling list over "Save" and
// "Cancel". The groups write into the preferences only on "Save" (code 1); which groups
// are open is remembered then too. It hosts the groups' combo popups and runs the add,
// edit, import and export flows of the conditional presets panel.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/settings/global_settings.h"
#include "ui/prefs/view_conditional_presets.h"
#include "ui/prefs/view_prefs_desktop_notifs_group.h"
#include "ui/prefs/view_prefs_import_groups.h"
#include "ui/prefs/view_prefs_snapshot_group.h"
#include "ui/prefs/view_prefs_user_interface_group.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/sheet_runner.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_items_sub_menu.h"
#include "ui/toolkit/view_simple_scroll.h"

class DialogPrefs : public BaseDialog,
                    public ViewCombobox2Delegate,
                    public ViewItemsSubMenuDelegate,
                    public ViewClosableParamsDelegate,
                    public ViewConditionalPresets_Delegate {
public:
    static std::unique_ptr<DialogPrefs> init_dialog();

    void refresh_with_settings(const GlobalSettingsRef &settings);
    void close_dialog_ok() override;
    void resize_window() override;

    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewCombobox2_ValueChanged(uint64_t tag) override;
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                           uint64_t section) override;
    void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) override;
    void ViewClosableParams_ClicReset(uint64_t) override {}
    void ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t tag, bool closed) override;
    void ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t tag, bool closed) override;
    void ViewConditionalPresets_ClicAdd() override;
    void ViewConditionalPresets_ClicEdit() override;
    void ViewConditionalPresets_ClicImport() override;
    void ViewConditionalPresets_ClicExport() override;

    // The combo box the dialog gave `tag`, or null.
    ViewCombobox2 *combo_for_tag(uint64_t tag) const;

    GlobalSettingsRef settings;
    ViewSimpleScroll *ui_view_settings = nullptr;
    ViewPrefsUserInterfaceGroup *ui_group_user_interface = nullptr;
    ViewPrefsDesktopNotifsGroup *ui_group_desktop_notifs = nullptr;
    ViewPrefsImportGroup *ui_group_import = nullptr;
    ViewPrefsImportsDefaultPresetsGroup *ui_group_import_default_preset = nullptr;
    ViewPrefsSnapshotGroup *ui_group_snapshot = nullptr;
    std::vector<ViewPrefsGroup *> arr_all_groups;
    ViewItemsSubMenu *ui_tmp_view_items_submenu = nullptr;

protected:
    DialogPrefs() : BaseDialog(800, 720, false) {}
    void create_ui();
    void add_edit_flow(const ConditionalPresetRef &preset, bool add);
    // Begins `sheet` on this dialog; it is kept until its completion has run.
    void run_sheet(std::unique_ptr<ui::Window> sheet, std::function<void(ui::Window *, int)> completion);
    void show_message(const std::string &text);

private:
    SheetRunner sheets_{this};
};
