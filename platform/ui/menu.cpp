/*
 * Menus are kept as a plain model of titles, states, actions and keys, and their Qt counterparts
 * are built from it only when first asked for. Before that, setters just store values; afterwards
 * they also pass changes on to the existing Qt object. Choosing an entry in Qt ends in
 * MenuItem::perform, which callers can also run directly with no Qt object around. A pop-up gets a
 * QMenu of its own but shares the items' actions, so the model has to outlive it.
 */
#include "platform/ui/menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// Empty until set_menu_popper fills it; while it is empty, pop_up_context_menu shows a real menu.
MenuPopper &popper() {
    static MenuPopper p;
    return p;
}

// Gives an empty sequence for an empty key, which apply_shortcuts then leaves out. A single
// character is upper-cased, while longer names such as "Del" are parsed unchanged. For example,
// "d" with modifier::command is parsed as "D", gives Qt::Key_D and comes back as Ctrl+D.
QKeySequence key_sequence(const std::string &key, uint64_t mods) {
    if (key.empty()) return {};
    const QString text = QString::fromStdString(key);
    const QKeySequence plain(text.size() == 1 ? text.toUpper() : text, QKeySequence::PortableText);
    if (plain.isEmpty()) return {};
    // Only the key of the first stroke is kept; the modifiers come from `mods` alone.
    const Qt::Key k = plain[0].key();
    Qt::KeyboardModifiers m;
    if (mods & modifier::command) m |= Qt::ControlModifier;
    if (mods & modifier::shift) m |= Qt::ShiftModifier;
    if (mods & modifier::option) m |= Qt::AltModifier;
    if (mods & modifier::control) m |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(m, k));
}

// A QMenu's entries for the items, in order.
void fill(QMenu *qm, const std::vector<std::unique_ptr<MenuItem>> &items) {
    // The QMenu makes its own separators, but addAction does not take ownership of an item's
    // action, which stays with its MenuItem.
    for (const auto &item : items) {
        if (item->is_separator()) qm->addSeparator();
        else qm->addAction(item->qt_action());
    }
}

}  // namespace

// ---- MenuItem ----

MenuItem::MenuItem(std::string title, std::function<void()> action, std::string key_equivalent,
                   uint64_t key_modifiers)
    : title_(std::move(title)), action_(std::move(action)), key_(std::move(key_equivalent)),
      key_modifiers_(key_modifiers) {}

std::unique_ptr<MenuItem> MenuItem::separator() {
    // make_unique cannot reach the private default constructor.
    std::unique_ptr<MenuItem> s(new MenuItem());
    s->separator_ = true;
    s->enabled_ = false;
    return s;
}

MenuItem::~MenuItem() = default;

void MenuItem::set_title(const std::string &title) {
    title_ = title;
    if (action_qt_) action_qt_->setText(QString::fromStdString(title));
}

void MenuItem::set_enabled(bool on) {
    // A separator stays disabled, as separator() made it.
    if (separator_) return;
    enabled_ = on;
    if (action_qt_) action_qt_->setEnabled(on);
}

void MenuItem::set_checked(bool on) {
    checked_ = on;
    if (action_qt_) {
        action_qt_->setCheckable(on);  // no empty box in front of the others
        action_qt_->setChecked(on);
    }
}

Menu *MenuItem::set_submenu(std::unique_ptr<Menu> menu) {
    // An earlier submenu is destroyed here together with its items, so pointers to them end.
    submenu_ = std::move(menu);
    if (action_qt_ && submenu_) action_qt_->setMenu(submenu_->qt_menu());
    return submenu_.get();
}

void MenuItem::add_key_equivalent(const std::string &key, uint64_t modifiers) {
    extra_keys_.emplace_back(key, modifiers);
    if (action_qt_) apply_shortcuts();
}

void MenuItem::set_application_wide(bool on) {
    application_wide_ = on;
    if (action_qt_) apply_shortcuts();
}

// Needs action_qt_ to exist, which the callers see to. The list is rebuilt whole because
// setShortcuts replaces the earlier keys; the item's main key goes first, as QAction takes the
// first one as its primary shortcut.
void MenuItem::apply_shortcuts() {
    QList<QKeySequence> keys;
    if (QKeySequence ks = key_sequence(key_, key_modifiers_); !ks.isEmpty()) keys.push_back(ks);
    for (const auto &[k, m] : extra_keys_)
        if (QKeySequence ks = key_sequence(k, m); !ks.isEmpty()) keys.push_back(ks);
    action_qt_->setShortcuts(keys);
    action_qt_->setShortcutContext(application_wide_ ? Qt::ApplicationShortcut : Qt::WindowShortcut);
    if (application_wide_) Window::add_application_action(action_qt_.get());
}

bool MenuItem::perform() {
    if (separator_ || !enabled_ || !action_) return false;
    // A copy: the action may replace or destroy the menu holding this item.
    std::function<void()> run = action_;
    // No member is touched after this call, since the item may be gone.
    run();
    return true;
}

QAction *MenuItem::qt_action() {
    if (!action_qt_) {
        action_qt_ = std::make_unique<QAction>(QString::fromStdString(title_));
        action_qt_->setEnabled(enabled_);
        action_qt_->setSeparator(separator_);
        action_qt_->setCheckable(checked_);
        action_qt_->setChecked(checked_);
        if (submenu_) action_qt_->setMenu(submenu_->qt_menu());
        // Must follow the creation above, because apply_shortcuts writes to action_qt_.
        apply_shortcuts();
        // The captured `this` stays valid because the item owns the action, and the connection
        // ends with the action.
        QObject::connect(action_qt_.get(), &QAction::triggered, [this] { perform(); });
    }
    return action_qt_.get();
}

// ---- Menu ----

Menu::Menu(std::string title) : title_(std::move(title)) {}

Menu::~Menu() {
    // The Qt menu first: it refers to the items' actions.
    menu_qt_.reset();
}

MenuItem *Menu::add_item(std::unique_ptr<MenuItem> item) {
    if (!item) return nullptr;
    items_.push_back(std::move(item));
    // Read back from the vector, as `item` is empty after the move. The pointer survives later
    // growth of items_, since each item lives on the heap.
    MenuItem *raw = items_.back().get();
    // A Qt menu already built gets the entry too; otherwise qt_menu() picks it up from items_
    // later.
    if (menu_qt_) {
        if (raw->is_separator()) menu_qt_->addSeparator();
        else menu_qt_->addAction(raw->qt_action());
    }
    return raw;
}

MenuItem *Menu::add_item(const std::string &title, std::function<void()> action, const std::string &key_equivalent,
                         uint64_t key_modifiers) {
    return add_item(std::make_unique<MenuItem>(title, std::move(action), key_equivalent, key_modifiers));
}

MenuItem *Menu::add_separator() { return add_item(MenuItem::separator()); }

MenuItem *Menu::item_with_title(const std::string &title) const {
    // Only this menu's own items are compared; submenus are not searched.
    for (const auto &i : items_)
        if (!i->is_separator() && i->title() == title) return i.get();
    return nullptr;
}

std::vector<std::string> Menu::item_titles() const {
    std::vector<std::string> out;
    for (const auto &i : items_) out.push_back(i->is_separator() ? "-" : i->title());
    return out;
}

QMenu *Menu::qt_menu() {
    if (!menu_qt_) {
        menu_qt_ = std::make_unique<QMenu>(QString::fromStdString(title_));
        fill(menu_qt_.get(), items_);
    }
    return menu_qt_.get();
}

// ---- Pop-up ----

void pop_up_context_menu(std::shared_ptr<Menu> menu, const Event &event, View *view) {
    if (!menu || !view) return;
    if (popper()) {
        popper()(std::move(menu), view, event.location_in_window);
        return;
    }
    const Point p = view->convert_point_from_view(event.location_in_window, nullptr);
    // mapToGlobal wants widget coordinates, so the point goes through qt_rect as a rectangle of no
    // size, whose top-left corner is the point.
    const QPoint global = view->mapToGlobal(view->qt_rect(Rect{p.x, p.y, 0, 0}).topLeft().toPoint());
    // A menu of its own for this pop-up, deleted when it closes; the items' actions
    // outlive it, since the connection below keeps the model until then.
    auto *qm = new QMenu(view);
    qm->setAttribute(Qt::WA_DeleteOnClose);
    qm->setTitle(QString::fromStdString(menu->title()));
    fill(qm, menu->items());
    // The lambda holds the model. QObject emits destroyed from its base destructor, after the
    // QMenu part is gone, so the items' actions are still there while the menu is torn down. The
    // move comes last because title() and items() are read through `menu` above.
    QObject::connect(qm, &QObject::destroyed, [keep = std::move(menu)]() mutable { keep.reset(); });
    qm->popup(global);
}

void set_menu_popper(MenuPopper p) { popper() = std::move(p); }

// ---- MenuBar ----

MenuBar::MenuBar() = default;

MenuBar::~MenuBar() {
    // If the owning window has already deleted the bar, the QPointer is null and this does
    // nothing.
    delete bar_qt_.data();  // before the menus it shows
    menus_.clear();
}

Menu *MenuBar::add_menu(const std::string &title) {
    menus_.push_back(std::make_unique<Menu>(title));
    Menu *m = menus_.back().get();
    if (bar_qt_) bar_qt_->addMenu(m->qt_menu());
    return m;
}

Menu *MenuBar::menu_with_title(const std::string &title) const {
    for (const auto &m : menus_)
        if (m->title() == title) return m.get();
    return nullptr;
}

MenuItem *MenuBar::item_with_title(const std::string &title) const {
    for (const auto &m : menus_)
        if (MenuItem *i = m->item_with_title(title)) return i;
    return nullptr;
}

QMenuBar *MenuBar::qt_menu_bar() {
    if (!bar_qt_) {
        // Made without a parent. Should its later owner delete it, the QPointer turns null and the
        // next call builds a new bar from menus_.
        bar_qt_ = new QMenuBar();
        // Keeps the bar inside the window instead of handing it to the desktop's global menu bar.
        bar_qt_->setNativeMenuBar(false);
        for (const auto &m : menus_) bar_qt_->addMenu(m->qt_menu());
    }
    return bar_qt_;
}

}  // namespace ui
