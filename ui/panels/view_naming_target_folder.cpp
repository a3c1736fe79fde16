#include "ui/panels/view_naming_target_folder.h"

#include "platform/core/log.h"
#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewNamingTargetFolder> ViewNamingTargetFolder::init() {
    std::unique_ptr<ViewNamingTargetFolder> v(new ViewNamingTargetFolder({0, 0, 100, 100}));
    ui::View *c = v.get();
    v->ui_lab_mode = add_label(c, "Target folder");
    v->ui_combo_mode = add_combo(c, {"Same as source", "Custom"}, 0);
    v->ui_choose_folder = c->add_subview(ViewChooseFolder::init_with_frame_and_name({0, 0, 100, 45}, "Custom folder"));
    v->ui_lab_combo_keep_folder_hierarchy = add_label(c, "Keep folder(s) hierarchy :");
    v->ui_combo_keep_folder_hierarchy = add_combo(c, {"No", "Keep parent folder(s)", "Ignore root folder(s)"}, 0);
    v->ui_lab_spinbox_nb_folders = add_label(c, "Folder(s) count : ");
    v->ui_spin_nb_folders_keep_hierarchy = c->add_subview(
        ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
            {0, 0, 150, 25}, 0, 0, 999));
    v->ui_spin_nb_folders_keep_hierarchy->tag_view = 1;
    v->ui_spin_nb_folders_keep_hierarchy->delegateView = v.get();
    v->refresh_content();
    return v;
}

void ViewNamingTargetFolder::set_enabled_state(bool on) {
    is_enabled = on;
    refresh_content();
}

void ViewNamingTargetFolder::refresh_content() {
    const bool E = is_enabled;
    ui_lab_mode->set_enabled_state(E);
    ui_combo_mode->set_enabled_state(E);
    ui_choose_folder->set_enabled_state(E && ui_combo_mode->get_value() != 0);
    ui_lab_combo_keep_folder_hierarchy->set_enabled_state(E);
    ui_combo_keep_folder_hierarchy->set_enabled_state(E);
    const bool count = E && need_enable_spinbox_nb_folder();
    ui_lab_spinbox_nb_folders->set_enabled_state(count);
    ui_spin_nb_folders_keep_hierarchy->set_enabled_state(count);
    const bool hide = !need_spinbox_nb_folder_to_keep();
    for (ui::View *v : std::initializer_list<ui::View *>{ui_lab_combo_keep_folder_hierarchy, ui_combo_keep_folder_hierarchy,
                                                        ui_lab_spinbox_nb_folders, ui_spin_nb_folders_keep_hierarchy})
        v->set_hidden(hide);
}

void ViewNamingTargetFolder::resize_view() {
    const double W = bounds().width;
    ui_lab_mode->set_frame({0, 0, 90, 25});
    ui_combo_mode->set_frame({95, 0, W - 95, 25});
    ui_combo_mode->resize_content();
    const double chooser_h = ui_choose_folder->frame().height;
    ui_choose_folder->set_frame({0, 30, W, chooser_h});
    ui_choose_folder->refresh_view();
    const double y = 30 + chooser_h + 5;
    ui_lab_combo_keep_folder_hierarchy->set_frame({0, y, 150, 25});
    ui_combo_keep_folder_hierarchy->set_frame({155, y, W - 155, 25});
    ui_combo_keep_folder_hierarchy->resize_content();
    ui_lab_spinbox_nb_folders->set_frame({0, y + 30, 150, 25});
    ui_spin_nb_folders_keep_hierarchy->set_frame({155, y + 30, 150, 25});
    ui_spin_nb_folders_keep_hierarchy->resize_view();
}

void ViewNamingTargetFolder::reset_value() {
    ui_combo_mode->set_to_default_value();
    ui_choose_folder->set_folder_path("");
    ui_combo_keep_folder_hierarchy->set_to_default_value();
    ui_spin_nb_folders_keep_hierarchy->set_value(0);
    refresh_content();
}

void ViewNamingTargetFolder::set_combo_folder_mode(uint64_t index) {
    if (index >= 2) {
        zlog("Invalid target folder mode");
        return;
    }
    ui_combo_mode->set_value(int64_t(index));
    refresh_content();
}

void ViewNamingTargetFolder::set_folder_mode_and_mv(uint32_t v, bool mv) {
    if (mv) {
        ui_combo_mode->set_no_value();
        return;
    }
    if (v > 1) {
        zlog("Unknown folder mode : %lu", (unsigned long)v);
        v = 0;
    }
    ui_combo_mode->set_value(v);
}

void ViewNamingTargetFolder::set_custom_folder_and_mv(const std::optional<std::string> &v, bool mv) {
    if (mv) ui_choose_folder->set_is_multiple_val();
    else ui_choose_folder->set_folder_path(v.value_or(""));
}

void ViewNamingTargetFolder::set_keep_folder_mode_and_mv(uint32_t v, bool mv) {
    if (mv) ui_combo_keep_folder_hierarchy->set_no_value();
    else ui_combo_keep_folder_hierarchy->set_value(v == 1 || v == 2 ? v : 0);
}

void ViewNamingTargetFolder::set_nb_folder_to_keep_and_mv(uint32_t v, bool mv) {
    ViewSpinBoxIntEval *s = ui_spin_nb_folders_keep_hierarchy;
    // A stored count the box refuses (above 999) shows as several values: each task keeps
    // its own instead of receiving what the box showed before.
    if (mv || v > uint32_t(INT32_MAX) || !s->set_value(int32_t(v))) s->set_is_multiple_val();
}

uint32_t ViewNamingTargetFolder::get_target_folder_mode(bool *mv) const {
    const int64_t i = ui_combo_mode->get_value();
    if (i == 0 || i == 1) return uint32_t(i);
    *mv = true;
    return 0;
}

uint32_t ViewNamingTargetFolder::get_keep_folder_mode(bool *mv) const {
    const int64_t i = ui_combo_keep_folder_hierarchy->get_value();
    if (i >= 0 && i <= 2) return uint32_t(i);
    *mv = true;
    return 0;
}

std::optional<std::string> ViewNamingTargetFolder::get_custom_folder(bool *mv) const {
    if (ui_choose_folder->is_multiple_val()) *mv = true;
    return ui_choose_folder->get_folder_path();
}

uint32_t ViewNamingTargetFolder::get_nb_folders_to_keep_ignore(bool *mv) const {
    if (ui_spin_nb_folders_keep_hierarchy->is_multiple_val()) *mv = true;
    return uint32_t(ui_spin_nb_folders_keep_hierarchy->get_value());
}

void ViewNamingTargetFolder::ViewSpinboxIntEval_Changed_withVal(uint64_t, int32_t) { call_delegate_refresh_pvw(); }

void ViewNamingTargetFolder::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}
