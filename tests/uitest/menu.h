#pragma once
// Menus in tests: pop-ups are recorded instead of shown, and items are chosen by title
// through their Qt actions, as a click on them would.
//
//   right_click(row);
//   EXPECT_EQ(menus().last()->item_titles(), (std::vector<std::string>{"Reset status", ...}));
//   EXPECT_TRUE(menus().trigger("Duplicate"));      // false: missing or disabled
//   EXPECT_TRUE(menus().trigger("Zoom/200 %"));     // an item of a submenu
//   EXPECT_EQ(uitest::checked_paths(*menus().last()), std::vector<std::string>{"Zoom/200 %"});
//   EXPECT_TRUE(uitest::trigger_menu_bar(window, "Undo Load"));
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace uitest {

class MenuRecorder {
public:
    struct Popup {
        std::shared_ptr<ui::Menu> menu;
        ui::View *view = nullptr;
        ui::Point location_in_window;
    };
    MenuRecorder();
    ~MenuRecorder();
    MenuRecorder(const MenuRecorder &) = delete;
    MenuRecorder &operator=(const MenuRecorder &) = delete;

    // The menu popped up last, or null.
    ui::Menu *last() const { return popups.empty() ? nullptr : popups.back().menu.get(); }
    // Chooses the item titled `title` in the last pop-up ("Zoom/200 %": in a submenu):
    // false when there is none, or it is disabled (then nothing runs).
    bool trigger(const std::string &title);

    std::vector<Popup> popups;
};

// Chooses an item of a menu (through its Qt action): false when missing or disabled.
// A title not found whole is read as a path of titles through submenus ("Zoom/200 %").
bool trigger_menu_item(ui::Menu *menu, const std::string &title);
// The item at that title or path, or null.
ui::MenuItem *menu_item_at(const ui::Menu *menu, const std::string &title);
// The checked items as paths of titles, submenus included, in order.
std::vector<std::string> checked_paths(const ui::Menu &menu);
// The same in a window's menu bar, any menu.
bool trigger_menu_bar(ui::Window *w, const std::string &title);

}  // namespace uitest
