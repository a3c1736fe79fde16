// The choice lists: their popups over the dialog and what a choice does.
#include "platform/core/log.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/taskparams/task_params_tables.h"

void DialogTaskParams::ViewCombobox2_Clic_with_data_source(uint64_t tag,
                                                           std::shared_ptr<DataSourceSubMenu> data_source) {
    if (ui_tmp_view_items_submenu) {
        ui_tmp_view_items_submenu->remove_from_superview();
        ui_tmp_view_items_submenu = nullptr;
    }
    if (!data_source) {
        zlog("invalid obj submenu");
        return;
    }
    ui_tmp_view_items_submenu = ViewItemsSubMenu::present_in_content_view(content_view(), data_source, tag, this);
    make_first_responder(ui_tmp_view_items_submenu);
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
    menu->set_alpha_value(1);
    ui::Weak<DialogTaskParams> self(this);
    menu->fade_out_and_remove([self, menu] {
        if (DialogTaskParams *d = self.get())
            if (d->ui_tmp_view_items_submenu == menu) d->ui_tmp_view_items_submenu = nullptr;
    });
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
