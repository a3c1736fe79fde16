/*
 * Turns a tree of menu items into a Qt pop-up, or hands it to an installed popper instead. Items
 * are addressed by paths of titles joined with "/", which the lookup, the trigger and the list of
 * checked entries share. The pop-up outlives the call that shows it, so its actions hold the menu
 * alive.
 */
#include "ui/preview/pvw_menu.h"

#include <QAction>
#include <QMenu>
#include <QPalette>

#include "platform/ui/view.h"

namespace {

PvwMenuPopper &popper() {
    static PvwMenuPopper p;
    return p;
}

const PvwMenuItem *find_in(const std::vector<PvwMenuItem> &items, const std::string &path) {
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (const PvwMenuItem &it : items) {
        // The first item with the title decides: if its submenu lacks the rest, later items of the
        // same title are not tried. "Zoom/200 %" looks for "Zoom" here, then "200 %" in its
        // submenu.
        if (it.title != head) continue;
        if (slash == std::string::npos) return &it;
        return find_in(it.submenu, path.substr(slash + 1));
    }
    return nullptr;
}

void checked_in(const std::vector<PvwMenuItem> &items, const std::string &prefix, std::vector<std::string> *out) {
    for (const PvwMenuItem &it : items) {
        if (it.checked) out->push_back(prefix + it.title);
        checked_in(it.submenu, prefix + it.title + "/", out);
    }
}

void fill(QMenu *qm, const std::vector<PvwMenuItem> &items, const std::shared_ptr<PvwMenu> &keep) {
    for (const PvwMenuItem &it : items) {
        // A parent only opens its submenu: its own action and check mark are not used in the
        // pop-up.
        if (!it.submenu.empty()) {
            QMenu *sub = qm->addMenu(QString::fromStdString(it.title));
            fill(sub, it.submenu, keep);
            continue;
        }
        QAction *a = qm->addAction(QString::fromStdString(it.title));
        a->setCheckable(it.checked);
        a->setChecked(it.checked);
        const PvwMenuItem *item = &it;
        // `item` points into the vectors of the menu that `keep` owns, so those must not be
        // changed while the pop-up exists. The connection, and its hold on the menu, goes with
        // `qm`.
        QObject::connect(a, &QAction::triggered, qm, [keep, item] {
            if (item->action) item->action(item->tag);
        });
    }
}

}  // namespace

const PvwMenuItem *PvwMenu::find(const std::string &path) const { return find_in(items, path); }

bool PvwMenu::trigger(const std::string &path) const {
    const PvwMenuItem *it = find(path);
    if (!it || !it->action) return false;
    it->action(it->tag);
    return true;
}

std::vector<std::string> PvwMenu::checked_paths() const {
    std::vector<std::string> out;
    checked_in(items, "", &out);
    return out;
}

void pvw_set_menu_popper(PvwMenuPopper p) { popper() = std::move(p); }

void pvw_pop_up_menu(std::shared_ptr<PvwMenu> menu, const ui::Event &event, ui::View *view) {
    if (!menu || !view) return;
    if (popper()) {
        popper()(menu, view);
        return;
    }
    auto *qm = new QMenu(view);
    // popup() does not wait, so the widget deletes itself once closed.
    qm->setAttribute(Qt::WA_DeleteOnClose);
    qm->setTitle(QString::fromStdString(menu->title));
    QPalette pal = qm->palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    qm->setPalette(pal);
    fill(qm, menu->items, menu);
    const ui::Point p = view->convert_point_from_view(event.location_in_window, nullptr);
    // The empty rectangle carries the point into Qt's coordinates; popup() then needs it in global
    // ones.
    const QPointF at = view->qt_rect(ui::Rect{p.x, p.y, 0, 0}).topLeft();
    qm->popup(view->mapToGlobal(at.toPoint()));
}
