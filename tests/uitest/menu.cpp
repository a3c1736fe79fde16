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

ui::MenuItem *menu_item_at(const ui::Menu *menu, const std::string &title) {
    if (!menu) return nullptr;
    if (ui::MenuItem *whole = menu->item_with_title(title)) return whole;
    const size_t slash = title.find('/');
    if (slash == std::string::npos) return nullptr;
    ui::MenuItem *parent = menu->item_with_title(title.substr(0, slash));
    return parent ? menu_item_at(parent->submenu(), title.substr(slash + 1)) : nullptr;
}

bool trigger_menu_item(ui::Menu *menu, const std::string &title) { return trigger_item(menu_item_at(menu, title)); }

namespace {

void add_checked(const ui::Menu &menu, const std::string &prefix, std::vector<std::string> *out) {
    for (const auto &item : menu.items()) {
        if (item->is_checked()) out->push_back(prefix + item->title());
        if (item->submenu()) add_checked(*item->submenu(), prefix + item->title() + "/", out);
    }
}

}  // namespace

std::vector<std::string> checked_paths(const ui::Menu &menu) {
    std::vector<std::string> out;
    add_checked(menu, "", &out);
    return out;
}

bool trigger_menu_bar(ui::Window *w, const std::string &title) {
    return w && w->menu_bar() && trigger_item(w->menu_bar()->item_with_title(title));
}

}  // namespace uitest
