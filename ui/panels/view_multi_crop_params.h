#pragma once
// The multicrop editor: one row per crop rectangle of the edited tasks (colour, name, crop
// text with warning and error pictures), buttons to add, remove, divide, import and
// export, and the selected item's name, mode, values and transform. The rows hold the
// tasks' own items, not copies. Not flipped: rows go down from the top of the bounds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/settings/crop_item.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/panels/view_crop_values.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_params_color.h"
#include "ui/toolkit/view_scroll_reorganisable_list.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_text_entry.h"

// One row: colour swatch, "name : crop text", and a warning or an error picture.
class ViewItemMultiCrop : public ViewItemReorganisable {
public:
    static std::unique_ptr<ViewItemMultiCrop> init_with_frame(const ui::Rect &frame);
    // "name : text", or "Untitled : text" for an empty name.
    void set_name_and_crop_txt(const std::string &name, const std::string &text);
    void set_color(const ui::Color &c) { ui_color->set_value(c); }
    ui::Color get_color() const { return ui_color->get_value(); }
    // The error picture wins over the warning.
    void set_warn_and_error(bool warn, bool error);
    void set_warning_tooltip(const std::string &text) { ui_picto_warn_crop_not_multiple_4->set_macos_tooltip(text); }
    void set_enabled_state(bool on);
    double get_need_height_for_width(double) override { return 35; }
    void resize_view() override;

    ViewParamsColor *ui_color = nullptr;
    ViewLabel *ui_lab_name = nullptr;
    View_SimpleImage *ui_picto_warn_crop_not_multiple_4 = nullptr;
    View_SimpleImage *ui_picto_err_invalid_crop = nullptr;

protected:
    explicit ViewItemMultiCrop(const ui::Rect &frame) : ViewItemReorganisable(frame) {}
};

// The list of rows: selected by clicking, never reordered by dragging.
class ViewScrollMulticrop : public ViewScrollReorganisableList {
public:
    static std::unique_ptr<ViewScrollMulticrop> init_with_frame(const ui::Rect &frame);

protected:
    explicit ViewScrollMulticrop(const ui::Rect &frame) : ViewScrollReorganisableList(frame) {}
};

// The dialog's side of the Divide, Import and Export buttons.
class ViewMultiCropDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewMultiCrop_ClicAutoSplit() = 0;
    virtual void ViewMultiCrop_ClicImport() = 0;
    virtual void ViewMultiCrop_ClicExport() = 0;
};

class ViewMultiCropParams : public ui::View,
                            public ViewScrollReorganisableListDelegate,
                            public ViewBtnTextDelegate,
                            public ViewTextFieldDelegate,
                            public ViewParamsColorDelegate,
                            public ViewCropValues_Delegate,
                            public toolkit::Resizable {
public:
    static constexpr uint64_t kNoIndex = ~uint64_t(0);

    static std::unique_ptr<ViewMultiCropParams> init_with_frame(const ui::Rect &frame);
    void create_ui();

    // Mode list positions: 0 edges (2), 1 origin and size (1).
    static uint32_t crop_mode_for_position(int64_t position);
    static int64_t position_for_crop_mode(uint32_t mode);
    // Transform list positions 0 to 5: 0, 4, 5, 1, 2, 3; other positions read as 0.
    static uint32_t transform_for_position(int64_t position);
    static int64_t position_for_transform(uint32_t transform);

    // Takes the items valid for a multicrop (the same objects); an empty array is refused.
    void set_new_array_crop_items(const std::vector<CropItemRef> &items);
    void set_src_width_and_src_height(uint32_t width, uint32_t height) { srcWidth = width, srcHeight = height; }
    void setIsMultipleFiles(bool on) { isMultipleFiles = on; }
    // Video off: every control is disabled (the items are still read back).
    void set_enabled_state(bool on);

    uint64_t get_index_first_selected_item() const;
    bool is_index_crop_item_valid(uint64_t index) const { return index < arr_crop_items.size(); }
    static uint64_t uuid_str_to_index(const std::string &uuid);
    void deselect_all_crops();
    void select_crop_at_index(uint64_t index);
    void select_last_crop();
    uint32_t get_crop_item_crop_mode() const;
    uint32_t get_crop_item_transform_mode() const;
    void set_combo_crop_mode_value(int64_t position);
    void set_combo_transform_mode_value(int64_t position);
    // The lists' mode and transform go to the selected item, then one preview refresh.
    void update_after_crop_item_mode_change();
    // The same without asking for the refresh (the caller runs it).
    void apply_crop_item_mode_change();

    void refresh_content();
    void resize_view() override;
    void act_btn_add();
    void act_btn_remove();
    void call_delegate_refresh_pvw();
    void call_delegate_refresh_gpu_pvw();

    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    void ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t tag) override;
    void ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &, const ui::Event &,
                                                                         uint64_t) override {}
    void ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &, uint64_t, uint64_t) override {}
    void ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t tag) override;
    void controlTextDidEndEditing(ViewTextEntry *field) override;
    void ViewParamsColor_ValueChanged_withColor(uint64_t tag, const ui::Color &color) override;
    void ViewParamsColor_ValueEndChanged_withColor(uint64_t, const ui::Color &) override {}
    void ViewCropValues_SpinboxChange() override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ui::Weak<ViewMultiCropDelegate> delegateView;
    uint32_t srcWidth = 0, srcHeight = 0;
    bool isMultipleFiles = false;
    bool is_enabled = true;
    std::vector<CropItemRef> arr_crop_items;

    ViewScrollMulticrop *ui_list_crop = nullptr;
    ViewBtnText *ui_btn_add = nullptr;
    ViewBtnText *ui_btn_remove = nullptr;
    ViewBtnText *ui_btn_auto_split = nullptr;
    ViewBtnText *ui_btn_import = nullptr;
    ViewBtnText *ui_btn_export = nullptr;
    ViewTextEntry *ui_name_entry = nullptr;
    ViewLabel *ui_lab_crop_mode = nullptr;
    ViewCombobox2 *ui_combo_crop_mode = nullptr;
    ViewCropValues *ui_crop_values = nullptr;
    ViewLabel *ui_lab_transform_mode = nullptr;
    ViewCombobox2 *ui_combo_transform_mode = nullptr;
    ViewLabel *ui_msg_multiple_files = nullptr;

protected:
    explicit ViewMultiCropParams(const ui::Rect &frame) : ui::View(frame) {}

private:
    std::vector<ViewBtnText *> buttons() const;
    // The controls of the selected item, below the buttons.
    std::vector<ui::View *> item_controls() const;
    void refresh_row(uint64_t index, ViewItemMultiCrop *row, uint64_t selected);
};
