#pragma once
// The combo boxes' popup of a window that shows one at a time: the window is the popup's
// delegate and keeps the popup shown in one of its members (`slot`).
#include <cstdint>
#include <memory>

#include "platform/core/log.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_items_sub_menu.h"

namespace toolkit {

// A popup still shown goes at once. Without a data source: "invalid obj submenu" and no
// popup. Otherwise the popup over the window's content view, tagged with the combo box's
// tag, faded in, first responder, held in the slot.
template <class Host>
void present_hosted_popup(Host *host, ViewItemsSubMenu *Host::*slot, std::shared_ptr<DataSourceSubMenu> data,
                          uint64_t tag) {
    if (ViewItemsSubMenu *shown = host->*slot) {
        shown->remove_from_superview();
        host->*slot = nullptr;
    }
    if (!data) {
        zlog("invalid obj submenu");
        return;
    }
    host->*slot = ViewItemsSubMenu::present_in_content_view(host->content_view(), std::move(data), tag, host);
}

// Fades `menu` out from full opacity; once it is removed the slot forgets it, unless it
// already holds a newer popup (or the window is gone).
template <class Host>
void dismiss_hosted_popup(Host *host, ViewItemsSubMenu *Host::*slot, ViewItemsSubMenu *menu) {
    menu->set_alpha_value(1);
    ui::Weak<Host> self(host);
    menu->fade_out_and_remove([self, slot, menu] {
        if (Host *h = self.get())
            if (h->*slot == menu) h->*slot = nullptr;
    });
}

}  // namespace toolkit
