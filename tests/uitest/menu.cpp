#include "uitest/menu.h"

#include <QAction>

namespace uitest {

namespace {

bool trigger_item(ui::MenuItem *item) {
    if (!item || item->is_separator()) return false;
    QAction *a = item->qt_action();
    if (!a->isEnabled()) return false;
    a->trigger();
    return true;
}

}  // namespace

MenuRecorder::MenuRecorder() {
    ui::set_menu_popper([this](std::shared_ptr<ui::Menu> menu, ui::View *view, ui::Point location) {
        popups.push_back({std::move(menu), view, location});
    });
}

MenuRecorder::~MenuRecorder() { ui::set_menu_popper({}); }

bool MenuRecorder::trigger(const std::string &title) {
    // Kept while its item runs, as a shown pop-up is.
    std::shared_ptr<ui::Menu> menu = popups.empty() ? nullptr : popups.back().menu;
    return trigger_menu_item(menu.get(), title);
}

bool trigger_menu_item(ui::Menu *menu, const std::string &title) {
    return menu && trigger_item(menu->item_with_title(title));
}

bool trigger_menu_bar(ui::Window *w, const std::string &title) {
    return w && w->menu_bar() && trigger_item(w->menu_bar()->item_with_title(title));
}

}  // namespace uitest
