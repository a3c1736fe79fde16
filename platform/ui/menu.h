#pragma once
// Menus built in code: pop-up menus shown at a mouse event over a view, and a window's
// menu bar whose items the owner keeps as outlets. Items never enable themselves: the
// owner sets each item's state and title. A key equivalent with Command is Ctrl.
//
//   auto m = std::make_shared<ui::Menu>("Row menu");
//   m->add_item("Duplicate", [this] { duplicate(); })->set_enabled(can);
//   m->add_separator();
//   ui::pop_up_context_menu(m, event, list_view);   // returns at once; m lives while shown
//   auto zoom = std::make_unique<ui::Menu>("Zoom");
//   zoom->add_item("200 %", [this] { zoom(5); })->set_checked(true);
//   m->add_item("Zoom", {})->set_submenu(std::move(zoom));
//
// Tests install a popper (uitest::MenuRecorder) that records the pop-ups instead of
// showing them, and trigger items by title.
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"

#include <QMenuBar>

class QAction;
class QMenu;

namespace ui {

class View;
class Menu;

class MenuItem {
public:
    // `key_equivalent` is one character ("d", "z", ",") or a key's name, or empty for none; it is typed
    // with `key_modifiers` (modifier:: bits).
    MenuItem(std::string title, std::function<void()> action, std::string key_equivalent = "",
             uint64_t key_modifiers = modifier::command);
    static std::unique_ptr<MenuItem> separator();
    ~MenuItem();
    MenuItem(const MenuItem &) = delete;
    MenuItem &operator=(const MenuItem &) = delete;

    const std::string &title() const { return title_; }
    void set_title(const std::string &title);
    bool is_enabled() const { return enabled_; }
    void set_enabled(bool on);
    bool is_separator() const { return separator_; }
    const std::string &key_equivalent() const { return key_; }
    uint64_t key_equivalent_modifiers() const { return key_modifiers_; }
    // A further key for the item: a character or a key's name ("Del", "Backspace").
    void add_key_equivalent(const std::string &key, uint64_t modifiers = 0);
    // The keys work in every window of the application, sheets included, not only in
    // the window showing the menu.
    void set_application_wide(bool on);
    // The check mark in front of the title.
    bool is_checked() const { return checked_; }
    void set_checked(bool on);
    // The menu the item opens (it then runs no action of its own), or null.
    Menu *submenu() const { return submenu_.get(); }
    Menu *set_submenu(std::unique_ptr<Menu> menu);
    uint64_t tag = 0;

    // Runs the action as a choice of the item would: false (nothing run) when the item
    // is disabled, a separator or has no action.
    bool perform();
    // The Qt action standing for the item (made on first use).
    QAction *qt_action();

private:
    MenuItem() = default;
    void apply_shortcuts();
    std::string title_;
    std::function<void()> action_;
    std::string key_;
    uint64_t key_modifiers_ = 0;
    std::vector<std::pair<std::string, uint64_t>> extra_keys_;
    bool application_wide_ = false;
    bool enabled_ = true;
    bool separator_ = false;
    bool checked_ = false;
    std::unique_ptr<Menu> submenu_;
    std::unique_ptr<QAction> action_qt_;
};

class Menu {
public:
    explicit Menu(std::string title);
    ~Menu();
    Menu(const Menu &) = delete;
    Menu &operator=(const Menu &) = delete;

    const std::string &title() const { return title_; }
    MenuItem *add_item(std::unique_ptr<MenuItem> item);
    MenuItem *add_item(const std::string &title, std::function<void()> action, const std::string &key_equivalent = "",
                       uint64_t key_modifiers = modifier::command);
    MenuItem *add_separator();
    const std::vector<std::unique_ptr<MenuItem>> &items() const { return items_; }
    // The first item with that title, or null.
    MenuItem *item_with_title(const std::string &title) const;
    // Titles in order, "-" for a separator (for logs and tests).
    std::vector<std::string> item_titles() const;

    // A Qt menu showing the items (made on first use, owned by the menu).
    QMenu *qt_menu();

private:
    std::string title_;
    std::vector<std::unique_ptr<MenuItem>> items_;
    std::unique_ptr<QMenu> menu_qt_;
};

// Shows `menu` at the event's location over `view` without waiting; the menu is kept
// until the pop-up closes. A chosen item runs its action.
void pop_up_context_menu(std::shared_ptr<Menu> menu, const Event &event, View *view);

// Replaces the real pop-up (tests): gets the menu, the view and the event's location in
// the window.
using MenuPopper = std::function<void(std::shared_ptr<Menu> menu, View *view, Point location_in_window)>;
void set_menu_popper(MenuPopper popper);

// The menus along the top of a window (Window::set_menu_bar).
class MenuBar {
public:
    MenuBar();
    ~MenuBar();
    MenuBar(const MenuBar &) = delete;
    MenuBar &operator=(const MenuBar &) = delete;

    Menu *add_menu(const std::string &title);
    const std::vector<std::unique_ptr<Menu>> &menus() const { return menus_; }
    Menu *menu_with_title(const std::string &title) const;
    // The first item with that title in any menu, or null.
    MenuItem *item_with_title(const std::string &title) const;

    // The Qt menu bar (made on first use; its owner is the window that shows it).
    QMenuBar *qt_menu_bar();

private:
    std::vector<std::unique_ptr<Menu>> menus_;
    QPointer<QMenuBar> bar_qt_;
};

}  // namespace ui
