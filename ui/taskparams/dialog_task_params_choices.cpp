// The choice lists: their popups over the dialog and what a choice does.
#include "platform/core/log.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/taskparams/task_params_tables.h"
#include "ui/toolkit/hosted_popup.h"

void DialogTaskParams::ViewCombobox2_Clic_with_data_source(uint64_t tag,
                                                           std::shared_ptr<DataSourceSubMenu> data_source) {
    toolkit::present_hosted_popup(this, &DialogTaskParams::ui_tmp_view_items_submenu, std::move(data_source), tag);
}

void DialogTaskParams::viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                                         uint64_t) {
    const uint64_t tag = ui_tmp_view_items_submenu ? ui_tmp_view_items_submenu->tag_view : menu->tag_view;
    if (const task_params::ChoiceList *c = task_params::choice_list(tag)) {
        if (c->choose) c->choose(*this, int64_t(index));
        else c->combo(*this)->set_value(int64_t(index));
    } else {
        zlog("Unknown combobox sender tag : %lu", (unsigned long)tag);
    }
    ViewCombobox2_ValueChanged(tag);
    viewItemsSubMenuCancel(menu);
}

void DialogTaskParams::viewItemsSubMenuCancel(ViewItemsSubMenu *menu) {
    toolkit::dismiss_hosted_popup(this, &DialogTaskParams::ui_tmp_view_items_submenu, menu);
}

void DialogTaskParams::ViewCombobox2_ValueChanged(uint64_t tag) {
    const task_params::ChoiceList *c = task_params::choice_list(tag);
    if (!c) zlog("Unknown Combobox sender : %lu", (unsigned long)tag);
    if (c && c->first) c->first(*this);
    const task_params::After after = c ? c->after : task_params::After::CycleNoPreset;
    if (after == task_params::After::Nothing) return;
    refresh_preview_params();
    if (after == task_params::After::CycleNoPreset) set_no_preset_activ();
}
