/*
 * Builds the popup's lines from a data source and turns pointer and keys into a highlight and a
 * report to the delegate. All lines, submenu children included, are created up front as direct
 * subviews; children start hidden, and refresh_view_sub_menu shows those of one parent at a time.
 * Lines refer to each other by uid, with parent_uid 0 marking the main column. Pointer and keys
 * share the lines' selected state, so the keys go on from where the pointer left the highlight. A
 * report does not close the popup: it stays until fade_out_and_remove is called.
 */
#include "ui/toolkit/view_items_sub_menu.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"

// ---------------------------------------------------------------- line

std::unique_ptr<ViewItemMenu> ViewItemMenu::init_with_frame_and_data(const ui::Rect &frame,
                                                                      const std::shared_ptr<DataItemMenu> &item) {
    std::unique_ptr<ViewItemMenu> l(new ViewItemMenu(frame));
    l->set_wants_layer(true);
    l->layer()->set_masks_to_bounds(true);
    const double w = frame.width;
    l->is_sub_menu_parent = item->is_sub_menu_parent();
    if (l->is_sub_menu_parent) l->array_childs_uid.emplace();
    l->ui_lab = l->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, w, frame.height}, item->name, 8));
    l->ui_lab->categorie = 1;
    l->ui_lab->set_alignment_to_center();
    if (item->tooltip) l->ui_lab->set_tooltip(*item->tooltip);
    if (l->is_sub_menu_parent)
        l->ui_triangle = l->add_subview(View_SimpleImage::init_with_frame_and_image_named({w - 25, 0, 21, 21}, "SUBMENU_TRIANGLE"));
    if (item->checked)
        l->ui_checked = l->add_subview(View_SimpleImage::init_with_frame_and_image_named({4, 2, 21, 21}, "SUBMENU_CHECKED"));
    // Needs `ui_lab`, so it comes after the label is made; set_unselected then gives the line its
    // first background.
    if (!item->enabled) l->disable();
    l->set_unselected();
    return l;
}

void ViewItemMenu::disable() {
    ui_lab->disable();
    is_enabled = false;
}

void ViewItemMenu::set_selected() {
    selected_ = true;
    layer()->set_background_color(palette::hover());
}

void ViewItemMenu::set_unselected() {
    selected_ = false;
    layer()->set_background_color(palette::control());
}

bool ViewItemMenu::is_uid_in_array(const std::vector<uint64_t> &uids) const {
    for (uint64_t u : uids)
        if (u == uid) return true;
    return false;
}

// ---------------------------------------------------------------- popup

std::unique_ptr<ViewItemsSubMenu> ViewItemsSubMenu::init_with_frame_and_data(const ui::Rect &frame,
                                                                              std::shared_ptr<DataSourceSubMenu> data) {
    std::unique_ptr<ViewItemsSubMenu> m(new ViewItemsSubMenu(frame));
    m->set_wants_layer(true);
    m->layer()->set_masks_to_bounds(true);
    m->data = data ? std::move(data) : DataSourceSubMenu::init();
    const DataSourceSubMenu &src = *m->data;
    const ui::Rect r = src.rect_in_window;
    const double n = double(src.count);
    const int64_t g = src.original_value;
    const double hv = frame.height;
    const double h = ViewItemMenu::line_height;
    double y0 = g > 0 ? r.y + h * double(g) : r.y;
    if (y0 > hv - h) y0 = hv - h;  // the list hangs from the top edge
    else if (y0 - h * n < 0) y0 = h * n - h / 2;
    y0 = std::round(y0);  // halves away from zero

    // Uids start at 1 because a parent_uid of 0 stands for no parent.
    uint64_t next_uid = 1;
    for (uint64_t i = 0; i < src.count; i++) {
        const auto &item = src.array_data[i];
        const double y = y0 - h * double(i);
        ViewItemMenu *line = m->add_subview(ViewItemMenu::init_with_frame_and_data({r.x, y, r.width, h}, item));
        line->uid = next_uid++;
        line->index = i;
        line->section = src.section_tag;
        m->arrayViewLine.push_back(line);
        // An original value of -1 matches no line, and a disabled line is not lit even if it is
        // the current value.
        if (int64_t(i) == g && line->is_enabled) line->set_selected();
        if (!item->sub_data_src || item->sub_data_src->count == 0) continue;
        const DataSourceSubMenu &sub = *item->sub_data_src;
        for (uint64_t j = 0; j < sub.count; j++) {
            const auto &sub_item = sub.array_data[j];
            // Children form a second column to the right, the first one level with its parent.
            // Index and section come from the sub-list, so a report tells which list the index
            // belongs to.
            ViewItemMenu *child = m->add_subview(
                ViewItemMenu::init_with_frame_and_data({r.x + r.width, y - h * double(j), r.width, h}, sub_item));
            child->set_hidden(true);
            child->uid = next_uid++;
            child->parent_uid = line->uid;
            child->index = j;
            child->section = sub.section_tag;
            if (line->array_childs_uid) line->array_childs_uid->push_back(child->uid);
            m->arrayViewLine.push_back(child);
            if (sub_item->is_sub_menu_parent()) zlog("Not imp : 2 level submenu");
        }
    }
    return m;
}

ViewItemsSubMenu *ViewItemsSubMenu::present_in_content_view(ui::View *content, std::shared_ptr<DataSourceSubMenu> data,
                                                             uint64_t tag, ViewItemsSubMenuDelegate *host) {
    auto m = init_with_frame_and_data(content->bounds(), std::move(data));
    m->tag_view = tag;
    m->delegateView = host;
    m->set_alpha_value(0);
    ViewItemsSubMenu *raw = content->add_subview(std::move(m));
    raw->update_tracking_areas();
    raw->animate_alpha_value(1, fade_duration);
    if (ui::Window *w = content->window()) w->make_first_responder(raw);
    return raw;
}

void ViewItemsSubMenu::fade_out_and_remove(std::function<void()> removed) {
    animate_alpha_value(0, fade_duration, [this, removed = std::move(removed)] {
        // The window has its keys again (rather than a view the platform would pick).
        if (ui::Window *w = window(); w && w->first_responder() == this) w->make_first_responder(nullptr);
        // The returned pointer owns the popup, so the reset destroys it; from there on no member
        // may be used, and `removed` runs with the popup already gone.
        auto self = remove_from_superview();
        self.reset();
        if (removed) removed();
    });
}

ViewItemMenu *ViewItemsSubMenu::line_for_uid(uint64_t uid) const {
    for (ViewItemMenu *l : arrayViewLine)
        if (l->uid == uid) return l;
    return nullptr;
}

void ViewItemsSubMenu::refresh_view_sub_menu(ViewItemMenu *line) {
    // A child line changes nothing, so its submenu stays open while the pointer is inside it. A
    // root line without children hides all child lines.
    if (!line->is_root_item()) return;
    for (ViewItemMenu *l : arrayViewLine) {
        if (l->is_root_item()) continue;
        const bool mine = line->is_sub_menu_parent && line->array_childs_uid && l->is_uid_in_array(*line->array_childs_uid);
        l->set_hidden(!mine);
    }
}

void ViewItemsSubMenu::set_selected_state_for_uid(uint64_t uid) {
    if (uid == 0) return;
    if (ViewItemMenu *l = line_for_uid(uid)) l->set_selected();
}

void ViewItemsSubMenu::mouse_down(const ui::Event &) {}
void ViewItemsSubMenu::right_mouse_down(const ui::Event &) {}
void ViewItemsSubMenu::right_mouse_up(const ui::Event &) {}
void ViewItemsSubMenu::scroll_wheel(const ui::Event &) {}

void ViewItemsSubMenu::mouse_moved(const ui::Event &e) {
    const ui::Point p = convert_point_from_view(e.location_in_window, nullptr);
    uint64_t parent = 0;
    bool over_enabled = false;
    // Lines may be hidden or shown on the way: walk a copy.
    const std::vector<ViewItemMenu *> lines = arrayViewLine;
    // Root lines come before their children, so the refresh at a root line settles which of its
    // children this same walk still visits.
    for (ViewItemMenu *l : lines) {
        if (l->is_hidden()) continue;
        if (l->frame().contains(p) && l->is_enabled) {
            over_enabled = true;
            l->set_selected();
            refresh_view_sub_menu(l);
            if (!l->is_root_item()) parent = l->parent_uid;
        } else {
            l->set_unselected();
        }
    }
    // The walk has unlit the parent, as the pointer is not over it, so it is lit again afterwards.
    // With no child under the pointer `parent` is 0 and nothing happens.
    set_selected_state_for_uid(parent);
    // Away from the enabled lines an open submenu stays open, so its parent is lit again; one
    // visible child is enough to find it.
    if (!over_enabled) {
        for (ViewItemMenu *l : arrayViewLine)
            if (!l->is_hidden() && !l->is_root_item()) {
                set_selected_state_for_uid(l->parent_uid);
                break;
            }
    }
}

void ViewItemsSubMenu::mouse_up(const ui::Event &e) {
    ViewItemsSubMenuDelegate *d = delegateView.get();
    if (!d) return;
    const ui::Point p = convert_point_from_view(e.location_in_window, nullptr);
    // A release over a disabled line, a submenu parent or empty space matches nothing here and
    // ends in the cancel below.
    for (ViewItemMenu *l : arrayViewLine) {
        if (l->is_hidden() || !l->is_enabled || l->is_sub_menu_parent || !l->frame().contains(p)) continue;
        d->viewItemsSubMenuClose_with_index_for_data_src_tag(this, l->index, l->section);
        return;
    }
    d->viewItemsSubMenuCancel(this);
}

void ViewItemsSubMenu::update_tracking_areas() { add_tracking_area({false, true}); }

// ---------------------------------------------------------------- keys

namespace {
constexpr uint16_t kKeyReturn = 36, kKeyEnter = 76, kKeyEscape = 53;
constexpr uint16_t kKeyLeft = 123, kKeyRight = 124, kKeyDown = 125, kKeyUp = 126;
}  // namespace

void ViewItemsSubMenu::become_first_responder() { setFocus(Qt::OtherFocusReason); }

// A lit child wins over a lit root line, since the parent of an open submenu stays lit along with
// it.
ViewItemMenu *ViewItemsSubMenu::key_line() const {
    ViewItemMenu *root = nullptr;
    for (ViewItemMenu *l : arrayViewLine) {
        if (l->is_hidden() || !l->is_selected()) continue;
        if (!l->is_root_item()) return l;
        if (!root) root = l;
    }
    return root;
}

ViewItemMenu *ViewItemsSubMenu::next_line_from(ViewItemMenu *from, bool down) const {
    // The column of `from`: the main one, or the children of its parent.
    const uint64_t parent = from ? from->parent_uid : 0;
    std::vector<ViewItemMenu *> column;
    // `from` must be visible and is kept even if disabled, so that the find below lands on it;
    // other disabled lines are stepped over. The ends do not wrap: Down on the last line gives
    // null and the highlight stays.
    for (ViewItemMenu *l : arrayViewLine)
        if (l->parent_uid == parent && !l->is_hidden() && (l->is_enabled || l == from)) column.push_back(l);
    if (column.empty()) return nullptr;
    if (!from) return down ? column.front() : column.back();
    const auto at = std::find(column.begin(), column.end(), from);
    if (down) return at + 1 < column.end() ? *(at + 1) : nullptr;
    return at > column.begin() ? *(at - 1) : nullptr;
}

void ViewItemsSubMenu::highlight_from_key(ViewItemMenu *line) {
    // For a root line everything is unlit; for a child only the child lines are, which leaves its
    // parent lit.
    for (ViewItemMenu *l : arrayViewLine)
        if (line->is_root_item() || !l->is_root_item()) l->set_unselected();
    line->set_selected();
    refresh_view_sub_menu(line);
}

void ViewItemsSubMenu::open_sub_menu_from_key(ViewItemMenu *parent) {
    refresh_view_sub_menu(parent);
    if (!parent->array_childs_uid) return;
    // With no enabled child the loop runs out and the highlight stays on the parent.
    for (uint64_t uid : *parent->array_childs_uid)
        if (ViewItemMenu *child = line_for_uid(uid); child && child->is_enabled) {
            highlight_from_key(child);
            return;
        }
}

void ViewItemsSubMenu::key_down(const ui::Event &e) {
    if (reported_from_key_) return;
    ViewItemMenu *line = key_line();
    switch (e.key_code) {
    case kKeyDown:
    case kKeyUp:
        if (ViewItemMenu *next = next_line_from(line, e.key_code == kKeyDown)) highlight_from_key(next);
        return;
    case kKeyRight:
        if (line && line->is_sub_menu_parent) open_sub_menu_from_key(line);
        return;
    case kKeyLeft:
        if (line && !line->is_root_item())
            if (ViewItemMenu *parent = line_for_uid(line->parent_uid)) highlight_from_key(parent);
        return;
    case kKeyReturn:
    case kKeyEnter:
    case kKeyEscape: {
        if (line && line->is_sub_menu_parent && e.key_code != kKeyEscape) {
            open_sub_menu_from_key(line);
            return;
        }
        ViewItemsSubMenuDelegate *d = delegateView.get();
        if (!d) return;
        // Set before the call: the popup can still get keys during its fade-out, and a second
        // Return would report again. Return with no lit line counts as a cancel.
        reported_from_key_ = true;
        if (line && e.key_code != kKeyEscape)
            d->viewItemsSubMenuClose_with_index_for_data_src_tag(this, line->index, line->section);
        else
            d->viewItemsSubMenuCancel(this);
        return;
    }
    default:
        return;  // the window gets no key while the list is shown
    }
}
