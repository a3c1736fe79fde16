#include "ui/panels/view_naming_group_params.h"

void ViewNamingGroupParams::set_naming_mask_and_mv(const std::optional<std::string> &mask, bool mv) {
    if (mv) ui_naming_mask->set_is_multiple_val();
    else ui_naming_mask->set_naming_mask(mask);
}

void ViewNamingGroupParams::set_keep_versioning_at_end_and_mv(bool v, bool mv) {
    if (mv) ui_cb_keep_versioning_at_end->set_is_multiple_val();
    else ui_cb_keep_versioning_at_end->set_checked_state(v);
}

std::optional<std::string> ViewNamingGroupParams::get_output_mask(bool *mv) const {
    if (ui_naming_mask->is_multiple_val()) *mv = true;
    return ui_naming_mask->get_naming_mask();
}

bool ViewNamingGroupParams::get_keep_versioning_at_end(bool *mv) const {
    if (ui_cb_keep_versioning_at_end->is_multiple_val()) *mv = true;
    return ui_cb_keep_versioning_at_end->is_checked();
}

void ViewNamingGroupParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewNamingGroupParams::ViewCheckbox_Changed(uint64_t) { call_delegate_refresh_pvw(); }

void ViewNamingGroupParams::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) {
    if (tag == 1) request_reset_custom_name();
}

void ViewNamingGroupParams::add_reset_custom_name_button() {
    ui_btn_reset_custom_name =
        ui_content_view->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 150, 25}, "Reset custom name"));
    ui_btn_reset_custom_name->set_as_rollover_btn();
    ui_btn_reset_custom_name->tag_view = 1;
    ui_btn_reset_custom_name->delegateView = this;
}

void ViewNamingGroupParams::add_target_folder() { ui_target_folder = ui_content_view->add_subview(ViewNamingTargetFolder::init()); }

void ViewNamingGroupParams::add_mask_editor(const std::vector<NamingMaskToken> &tokens, bool with_tooltips) {
    ui_naming_mask = ui_content_view->add_subview(make_naming_mask_editor(tokens, with_tooltips));
}

void ViewNamingGroupParams::add_text_replacement(bool is_video) {
    ui_src_txt_replacement =
        ui_content_view->add_subview(ViewSrcTextReplacement::init_with_frame_and_is_video({0, 0, 100, 30}, is_video));
}

void ViewNamingGroupParams::add_keep_versioning() {
    ui_cb_keep_versioning_at_end = ui_content_view->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, "Keep versioning at end", 5, 1));
    ui_cb_keep_versioning_at_end->set_tooltip(
        "If checked, extract versioning ('_v001', '-01', ' v01'...) from source name, and put it at the end");
    ui_cb_keep_versioning_at_end->tag_view = 0;
    ui_cb_keep_versioning_at_end->delegateView = this;
}

void ViewNamingGroupParams::add_results() {
    ui_naming_results = ui_content_view->add_subview(ViewNamingResults::init_with_frame({0, 0, 100, 30}));
}
