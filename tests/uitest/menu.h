#pragma once
// Menus in tests: pop-ups are recorded instead of shown, and items are chosen by title
// through their Qt actions, as a click on them would.
//
//   right_click(row);
//   EXPECT_EQ(menus().last()->item_titles(), (std::vector<std::string>{"Reset status", ...}));
//   EXPECT_TRUE(menus().trigger("Duplicate"));      // false: missing or disabled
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
    // Chooses the item titled `title` in the last pop-up: false when there is none, or
    // it is disabled (then nothing runs).
    bool trigger(const std::string &title);

    std::vector<Popup> popups;
};

// Chooses an item of a menu (through its Qt action): false when missing or disabled.
bool trigger_menu_item(ui::Menu *menu, const std::string &title);
// The same in a window's menu bar, any menu.
bool trigger_menu_bar(ui::Window *w, const std::string &title);

}  // namespace uitest
