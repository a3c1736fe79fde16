#include "ui/prefs/dialog_snapshot_params.h"

#include "platform/core/log.h"
#include "ui/toolkit/hosted_popup.h"

std::unique_ptr<DialogSnapshotParams> DialogSnapshotParams::init_dialog_with_settings(const GlobalSettingsRef &s) {
    std::unique_ptr<DialogSnapshotParams> d(new DialogSnapshotParams());
    d->set_title("Snapshot");
    d->return_in_field_presses_ok = false;  // Return ends a field's editing, the dialog stays
    d->settings = s;
    d->create_ok_btn_with_name("Save");
    d->create_cancel_btn_with_name("Cancel");
    d->create_bottom_left_btn_with_name_and_tag("Reset", 1);
    ViewPrefsSnapshotGroup *g =
        d->content_view()->add_subview(ViewPrefsSnapshotGroup::init_with_frame(d->content_view()->bounds()));
    d->ui_view_snapshot = g;
    g->set_is_closable(false);
    g->set_close_state(false);
    g->enable_reset_btn = false;
    g->enable_top_line = false;
    for (auto [combo, tag] : {std::pair{g->ui_combo_snapshot_format, 4}, std::pair{g->ui_combo_snapshot_save_folder, 5},
                              std::pair{g->ui_combo_snapshot_scaling_mode, 6},
                              std::pair{g->ui_combo_snapshot_time_naming, 7}}) {
        combo->tag_view = uint64_t(tag);
        combo->delegateView = d.get();
    }
    if (s) g->set_with_settings(*s);
    d->resize_window();
    return d;
}

void DialogSnapshotParams::resize_window() {
    BaseDialog2::resize_window();
    if (!ui_view_snapshot) return;
    const ui::Rect b = content_view()->bounds();
    ui_view_snapshot->set_frame({10, 10, b.width - 20, b.height - 55});
    ui_view_snapshot->resize_view();
}

void DialogSnapshotParams::act_btn_bottom_left_btn(uint64_t tag) {
    if (tag == 1) ui_view_snapshot->reset_ui();
    else zlog("Unknown bottom left btn : %ld", (long)tag);
}

void DialogSnapshotParams::close_dialog_ok() {
    if (settings) ui_view_snapshot->edit_settings(*settings);
    BaseDialog2::close_dialog_ok();
}

ViewCombobox2 *DialogSnapshotParams::combo_for_tag(uint64_t tag) const {
    switch (tag) {
    case 4: return ui_view_snapshot->ui_combo_snapshot_format;
    case 5: return ui_view_snapshot->ui_combo_snapshot_save_folder;
    case 6: return ui_view_snapshot->ui_combo_snapshot_scaling_mode;
    case 7: return ui_view_snapshot->ui_combo_snapshot_time_naming;
    default: return nullptr;
    }
}

void DialogSnapshotParams::ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data) {
    toolkit::present_hosted_popup(this, &DialogSnapshotParams::ui_tmp_view_items_submenu, std::move(data), tag);
}

void DialogSnapshotParams::ViewCombobox2_ValueChanged(uint64_t) { ui_view_snapshot->refresh_content(); }

void DialogSnapshotParams::viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                                             uint64_t) {
    const uint64_t tag = menu->tag_view;
    if (ViewCombobox2 *c = combo_for_tag(tag)) c->set_value(int64_t(index));
    else zlog("Unknown sender combo : %lu", (unsigned long)tag);
    ViewCombobox2_ValueChanged(tag);
    viewItemsSubMenuCancel(menu);
}

void DialogSnapshotParams::viewItemsSubMenuCancel(ViewItemsSubMenu *menu) {
    toolkit::dismiss_hosted_popup(this, &DialogSnapshotParams::ui_tmp_view_items_submenu, menu);
}
