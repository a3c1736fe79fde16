#pragma once
// How the source name is reworked before it replaces "[src_name]": the space rule, an
// ordered list of find-and-replace rules and upper case, all switched on by one box. The
// list's Import and Export go to the delegate (the dialog). Flipped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/settings/setting_naming.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_label_lists.h"
#include "ui/toolkit/view_text_entry.h"

class ViewSrcTextReplacementDelegate : public virtual ui::WeakTarget {
public:
    // `is_video_naming`: the panel of the video naming group, else of the audio one.
    virtual void ViewSrcTextReplacement_ClicImport(bool is_video_naming) = 0;
    virtual void ViewSrcTextReplacement_ClicExport(bool is_video_naming) = 0;
};

class ViewSrcTextReplacement : public ui::FlippedView,
                               public ViewCheckboxDelegate,
                               public ViewTextEntryDelegate,
                               public ViewBtnTextDelegate,
                               public ViewScrollReorganisableListDelegate {
public:
    static std::unique_ptr<ViewSrcTextReplacement> init_with_frame_and_is_video(const ui::Rect &frame, bool is_video);
    void resize_view();
    double get_need_height() const { return is_enabled && ui_cb_enabled_txt_replacement->is_checked() ? 365 : 30; }
    void refresh_content();
    void set_enabled_state(bool on);

    void set_enabled_txt_replace_with_mv(bool v, bool mv);
    void set_force_upper_case_with_mv(bool v, bool mv);
    void set_space_char_process_with_mv(uint32_t v, bool mv);
    // Copies of the rules; ends the several-lists state.
    void set_arr_items(const std::vector<TxtReplaceRef> &rules);
    void set_mv_arr_items() { isMultipleTxtReplaceValues = true; }
    bool get_enabled_txt_replace(bool *mv) const;
    bool get_force_upper_case(bool *mv) const;
    uint32_t get_space_char_process(bool *mv) const;
    // Empty with *mv while the tasks hold different lists.
    std::vector<TxtReplaceRef> get_arr_items(bool *mv) const;
    bool is_mv_items() const { return isMultipleTxtReplaceValues; }
    // Enabled only: the box unchecked and no rule.
    void reset();

    // -1 (every bit set) when none.
    int64_t get_index_first_selected_item() const;
    TxtReplaceRef get_first_selected_item() const;
    bool is_index_item_valid(uint64_t index) const { return index < arr_items.size(); }
    void deselect_all_items();
    void select_item_at_index(uint64_t index);
    void select_last_item();
    // -1 for a text that is not a whole number from 0.
    static int64_t uuid_str_to_index(const std::string &uuid);
    void act_btn_add();
    void act_btn_remove();
    void call_delegate_refresh_pvw();

    void ViewCheckbox_Changed(uint64_t tag) override;
    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    void ViewTextEntry_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    bool ViewTextEntry_EndEdit(uint64_t tag) override;
    void ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t tag) override;
    void ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &uuid,
                                                                         const ui::Event &event,
                                                                         uint64_t tag) override;
    void ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &uuid, uint64_t index,
                                                                 uint64_t tag) override;
    void ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t tag) override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ui::Weak<ViewSrcTextReplacementDelegate> delegateView;
    bool is_enabled = true;
    bool isMultipleTxtReplaceValues = false;
    bool isVideoNaming = true;
    std::vector<TxtReplaceRef> arr_items;
    ViewCheckbox *ui_cb_enabled_txt_replacement = nullptr;
    ViewLabel *ui_lab_space_char = nullptr;
    ViewCombobox2 *ui_combo_space_char = nullptr;
    ViewCheckbox *ui_cb_force_uppercase = nullptr;
    ViewLabel *ui_lab_search_and_replace = nullptr;
    ViewLabel *ui_lab_multiples_files = nullptr;
    ViewScrollLabelList *ui_scroll_txt_replace = nullptr;
    ViewBtnText *ui_btn_add = nullptr;
    ViewBtnText *ui_btn_delete = nullptr;
    ViewBtnText *ui_btn_import = nullptr;
    ViewBtnText *ui_btn_export = nullptr;
    ViewLabel *ui_lab_find = nullptr;
    ViewTextEntry *ui_entry_find = nullptr;
    ViewLabel *ui_lab_replace = nullptr;
    ViewTextEntry *ui_entry_replace = nullptr;
    ViewCheckbox *ui_cb_match_case = nullptr;

protected:
    explicit ViewSrcTextReplacement(const ui::Rect &frame) : ui::FlippedView(frame) {}
};
