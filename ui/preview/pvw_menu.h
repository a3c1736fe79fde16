#pragma once
// The preview's pop-up menus: a title, items with a tag, a check mark and an optional
// submenu, shown at a mouse event over a view without waiting. A chosen item runs its
// action with its tag. Tests install a popper that records the menu instead of showing it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"

namespace ui {
class View;
}

struct PvwMenuItem {
    std::string title;
    int64_t tag = 0;
    bool checked = false;
    std::vector<PvwMenuItem> submenu;
    std::function<void(int64_t tag)> action;  // none for a submenu parent
};

struct PvwMenu {
    std::string title;
    std::vector<PvwMenuItem> items;

    // The item at a path of titles ("Zoom/200 %"), or null.
    const PvwMenuItem *find(const std::string &path) const;
    // Runs the item's action as a choice would; false when there is no such item or action.
    bool trigger(const std::string &path) const;
    // The titles of the checked entries, as paths.
    std::vector<std::string> checked_paths() const;
};

// Shows the menu (dark look) at the event's location over the view; returns at once.
void pvw_pop_up_menu(std::shared_ptr<PvwMenu> menu, const ui::Event &event, ui::View *view);

using PvwMenuPopper = std::function<void(std::shared_ptr<PvwMenu> menu, ui::View *view)>;
// Replaces the real pop-up (tests); an empty popper restores it.
void pvw_set_menu_popper(PvwMenuPopper popper);
