#pragma once
// What the two "Naming" groups share: the target folder, the mask editor, the source-name
// text replacement, "Keep versioning at end", the results and "Reset custom name", with
// the values the dialog moves through them. Each group lays them out its own way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/weak.h"
#include "ui/panels/view_naming_mask_params.h"
#include "ui/panels/view_naming_results.h"
#include "ui/panels/view_naming_target_folder.h"
#include "ui/panels/view_src_text_replacement.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"

class ViewNamingGroupParams : public ViewClosableParams, public ViewBtnTextDelegate, public ViewCheckboxDelegate {
public:
    void set_naming_mask_and_mv(const std::optional<std::string> &mask, bool mv);
    void set_keep_versioning_at_end_and_mv(bool v, bool mv);
    std::optional<std::string> get_output_mask(bool *mv) const;
    bool get_keep_versioning_at_end(bool *mv) const;
    void set_str_target_folder_path(const std::string &path) { ui_naming_results->set_str_target_folder_path(path); }
    void set_str_lab_pvw(const std::vector<std::string> &names) { ui_naming_results->set_str_lab_pvw(names); }
    void call_delegate_refresh_pvw();

    // Any box: a refresh. The reset button (tag 1) asks the delegate to drop the custom names.
    void ViewCheckbox_Changed(uint64_t tag) override;
    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    bool is_custom_name = false;
    ViewNamingTargetFolder *ui_target_folder = nullptr;
    ViewNamingMaskParams *ui_naming_mask = nullptr;
    ViewSrcTextReplacement *ui_src_txt_replacement = nullptr;
    ViewCheckbox *ui_cb_keep_versioning_at_end = nullptr;
    ViewNamingResults *ui_naming_results = nullptr;
    ViewBtnText *ui_btn_reset_custom_name = nullptr;

protected:
    explicit ViewNamingGroupParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
    virtual void request_reset_custom_name() = 0;
    // The shared editors, each made once and added to the content view.
    void add_reset_custom_name_button();
    void add_target_folder();
    void add_mask_editor(const std::vector<NamingMaskToken> &tokens, bool with_tooltips);
    void add_text_replacement(bool is_video);
    void add_keep_versioning();
    void add_results();
};
