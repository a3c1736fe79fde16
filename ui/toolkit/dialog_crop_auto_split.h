#pragma once
// The auto-split sheet: divides a source picture into a grid of crop zones, by zone size
// or by column and row counts, shows the zones as text while the values change, and
// hands them to its owner as crop items. The values live in the owner's crop-divide
// settings, written back on "Ok".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/settings/crop_autosplit.h"
#include "model/settings/crop_item.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_items_sub_menu.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_spinbox_eval.h"
#include "ui/toolkit/view_text_scrollable.h"

class DialogCropAutoSplit : public BaseDialog,
                            public ViewCombobox2Delegate,
                            public ViewItemsSubMenuDelegate,
                            public ViewSpinboxIntEvalDelegate {
public:
    static std::unique_ptr<DialogCropAutoSplit> init_dialog_with_width_and_height_and_src_w_and_src_h_and_dialog_settings(
        uint64_t width, uint64_t height, uint32_t src_w, uint32_t src_h,
        std::shared_ptr<GlobalSettingsDialogCropDivide> settings);
    ~DialogCropAutoSplit() override;

    void init_ui();
    void set_ui_from_settings();
    void save_settings();
    void close_dialog_ok() override;
    // 1 (target size) for the combo's first item, else 2 (target count).
    uint32_t get_current_mode() const { return ui_combo_mode->get_value() == 0 ? 1 : 2; }
    void resize_view();
    void refresh_content();
    void refresh_results();
    void refresh_picto_warn();
    static void refresh_picto_from_spinbox(View_SimpleImage *picto, const ViewSpinBoxIntEval *spin);
    // The zones of the last computation, each given a new colour.
    std::vector<CropItemRef> get_results_crop_items();

    void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t value) override;
    void ViewCombobox2_ValueChanged(uint64_t tag) override;
    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data) override;
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                           uint64_t section) override;
    void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) override;

    uint32_t src_width = 0, src_height = 0;
    std::shared_ptr<GlobalSettingsDialogCropDivide> dialog_settings;
    ViewLabel *ui_lab_mode = nullptr;
    ViewCombobox2 *ui_combo_mode = nullptr;
    ViewLabel *ui_lab_horiz_count = nullptr, *ui_lab_verti_count = nullptr;
    ViewSpinBoxIntEval *ui_spin_horiz_count = nullptr, *ui_spin_verti_count = nullptr;
    ViewLabel *ui_lab_horiz_size = nullptr, *ui_lab_verti_size = nullptr;
    ViewSpinBoxIntEval *ui_spin_horiz_size = nullptr, *ui_spin_verti_size = nullptr;
    ViewLabel *ui_lab_horiz_overlap = nullptr, *ui_lab_verti_overlap = nullptr;
    ViewSpinBoxIntEval *ui_spin_horiz_overlap = nullptr, *ui_spin_verti_overlap = nullptr;
    std::vector<ViewLabel *> arr_ui_lab_mode_count, arr_ui_lab_mode_size;
    std::vector<ViewSpinBoxIntEval *> arr_ui_spinbox_mode_count, arr_ui_spinbox_mode_size;
    std::vector<View_SimpleImage *> arr_picto_warn_val;
    ViewLabel *ui_lab_results = nullptr;
    ViewTextScrollable *ui_text_results = nullptr;
    ViewItemsSubMenu *ui_tmp_view_items_submenu = nullptr;
    std::vector<CropItemRef> arr_crop_items_res;
    std::vector<std::string> arr_results_txt;

protected:
    DialogCropAutoSplit(uint64_t w, uint64_t h) : BaseDialog(w, h) {}

private:
    void close_popup(ViewItemsSubMenu *menu);
};
