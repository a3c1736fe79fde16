/*
 * Stacks rows from top to bottom in a scrolling view and turns mouse events into calls keyed by a
 * row's uuid. refresh_with_new_items_view takes ownership of a new set of rows, places them and
 * keeps plain pointers in array_view, whose order is the display order that striping, hit tests
 * and insert indexes rely on. A drag starts in mouse_dragged with the pressed row's uuid as
 * payload, moves the insert bar and scrolls through dragging_updated, and ends in
 * perform_drag_operation, which hands the uuid and target index to the delegate.
 */
#include "ui/toolkit/view_scroll_reorganisable_list.h"

#include <QMimeData>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

std::unique_ptr<ViewItemReorganisable> ViewItemReorganisable::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewItemReorganisable>(new ViewItemReorganisable(frame));
}

void ViewItemReorganisable::init_values() {
    set_wants_layer(true);
    uuid.clear();
    isSelected = false;
    isEnabled = true;
}

void ViewItemReorganisable::refresh_background_with_list_index(uint64_t index) {
    // Selection wins over striping; otherwise even indexes take list_row and odd ones
    // list_row_alt, so a row that changes position needs this call again with its new index.
    ui::Color c = isSelected ? palette::hover() : (index % 2 == 0 ? palette::list_row() : palette::list_row_alt());
    layer()->set_background_color(c);
}

void ViewItemReorganisable::set_selected_state_with_index(bool selected, uint64_t index) {
    // An unchanged state skips the repaint. setIsSelected changes only the flag, so calling this
    // afterwards with the same value leaves the old background; use
    // refresh_background_with_list_index then.
    if (selected == isSelected) return;
    isSelected = selected;
    refresh_background_with_list_index(index);
}

void ViewItemReorganisable::resize_view() { zlog("Not imp : resize ViewItemReorganisable ?"); }

double ViewItemReorganisable::get_need_height_for_width(double) {
    // A row class that doesn't override this gets a height of 0, so the list gives it only the
    // 2-point gap.
    zlog("Not reimplemented ViewItemReorganisable get need height");
    return 0;
}

void ViewItemReorganisable::mouse_up(const ui::Event &) {
    if (!isEnabled) return;
    ViewItemReorganisableDelegate *d = delegateView.get();
    if (!d) {
        zlog("No delegate view item");
        return;
    }
    d->ViewItemReorganisable_Clic(uuid);
}

void ViewItemReorganisable::right_mouse_down(const ui::Event &e) {
    if (ViewItemReorganisableDelegate *d = delegateView.get()) d->ViewItemReorganisable_RightClic_for_event(uuid, e);
}

std::string ViewScrollReorganisableList::private_drag_type() {
    return ui::private_drag_type("MyPrivateDragDropDataTypeReorganisableItem");
}

std::unique_ptr<ViewScrollReorganisableList> ViewScrollReorganisableList::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewScrollReorganisableList> l(new ViewScrollReorganisableList(frame));
    l->build();
    l->build_list();
    return l;
}

void ViewScrollReorganisableList::build_list() {
    tag_view = 0;
    enable_reorganize = true;
    layer()->set_background_color(palette::background_dark());
    ui::register_for_dragged_types(this, {ui::file_url_drag_type(), private_drag_type()}, this);
    ui_insert_bar = ui_content_view->add_subview(ViewBarInsertScroll::init_with_frame({0, 0, bounds().width, 2}));
    ui_insert_bar->set_hidden(true);
}

double ViewScrollReorganisableList::content_height_for_rows(double w) const {
    // 2 above the first row and 2 below each row: rows of 20 and 30 give 2 + 22 + 32 = 56.
    // refresh_with_new_items_view and resize_view place rows with the same spacing, so the three
    // must change together.
    double h = 2;
    for (ViewItemReorganisable *r : array_view) h += r->get_need_height_for_width(w) + 2;
    return h;
}

void ViewScrollReorganisableList::refresh_with_new_items_view(std::vector<std::unique_ptr<ViewItemReorganisable>> rows) {
    remove_all_items_view();
    const double W = ui_content_view ? ui_content_view->bounds().width : 0;
    const double w = W - 4;
    double total = 2;
    for (auto &r : rows)
        if (r) total += r->get_need_height_for_width(w) + 2;
    set_height_content_view(total);
    double y = 2;
    uint64_t i = 0;
    for (auto &r : rows) {
        // Null entries are skipped in both passes and don't advance i, so i stays equal to the
        // row's place in array_view and the stripes stay regular.
        if (!r) continue;
        double h = r->get_need_height_for_width(w);
        r->set_frame({2, y, w, h});
        r->resize_view();
        r->delegateView = this;
        r->refresh_background_with_list_index(i);
        // The content view owns the row from here on; array_view keeps only a pointer, valid for
        // as long as the row stays a subview.
        array_view.push_back(ui_content_view->add_subview(std::move(r)));
        y += h + 2;
        i++;
    }
    // The bar stays above the rows.
    if (auto bar = ui_insert_bar->remove_from_superview()) ui_content_view->add_subview(std::move(bar));
}

void ViewScrollReorganisableList::remove_all_items_view() {
    // remove_from_superview hands back ownership, and dropping the result destroys the row, so
    // array_view must be cleared before anything reads it again.
    for (ViewItemReorganisable *r : array_view) r->remove_from_superview();
    array_view.clear();
}

void ViewScrollReorganisableList::resize_view() {
    const double W = ui_content_view->bounds().width;
    const double w = W - 4;
    set_height_content_view(content_height_for_rows(w));
    ViewSimpleScroll::resize_view();
    double y = 2;
    for (ViewItemReorganisable *r : array_view) {
        double h = r->get_need_height_for_width(w);
        r->set_frame({r->frame().x, y, w, h});
        r->resize_view();
        y += h + 2;
    }
    ui_insert_bar->resize_for_width(W);
}

ViewItemReorganisable *ViewScrollReorganisableList::get_view_by_uuid(const std::optional<std::string> &uuid) const {
    if (!uuid) return nullptr;
    for (ViewItemReorganisable *r : array_view)
        if (r->is_same_uuid(*uuid)) return r;
    return nullptr;
}

void ViewScrollReorganisableList::deselect_all_view() {
    for (size_t i = 0; i < array_view.size(); i++) array_view[i]->set_selected_state_with_index(false, i);
}

void ViewScrollReorganisableList::select_single_view(const std::string &uuid) {
    for (size_t i = 0; i < array_view.size(); i++)
        array_view[i]->set_selected_state_with_index(array_view[i]->is_same_uuid(uuid), i);
}

void ViewScrollReorganisableList::select_views(const std::vector<std::string> &uuids) {
    for (size_t i = 0; i < array_view.size(); i++) {
        bool on = false;
        for (const auto &u : uuids)
            if (array_view[i]->uuid == u) on = true;
        array_view[i]->set_selected_state_with_index(on, i);
    }
}

void ViewScrollReorganisableList::show_bar_at_start() {
    ui_insert_bar->set_frame_origin({0, 0});
    show_insert_bar();
}

void ViewScrollReorganisableList::show_bar_at_end() {
    ui_insert_bar->set_frame_origin({0, ui_content_view->frame().height - 2});
    show_insert_bar();
}

void ViewScrollReorganisableList::show_bar_at_index(uint64_t index) {
    // The -1 of get_insert_id_for_mouse arrives here as the largest uint64_t and so lands at the
    // end, as does any index into an empty list.
    if (index >= array_view.size()) {
        show_bar_at_end();
        return;
    }
    // Puts the bar in the 2-point gap above the row: with row 0 at y 2 and 20 high, row 1 starts
    // at 24 and its bar at 22.
    ui_insert_bar->set_frame_origin({0, array_view[index]->frame().y - 2});
    show_insert_bar();
}

int64_t ViewScrollReorganisableList::get_insert_id_for_mouse(ui::Point p) const {
    const int64_t n = int64_t(array_view.size());
    int64_t candidate = n;
    for (int64_t i = 0; i < n; i++) {
        ui::Rect f = array_view[i]->frame();
        // Each half of a row reaches 2 into the neighbouring gap so that the gaps leave no dead
        // zone. A row at y 2, 20 high, has halves 0 to 12 and 12 to 24: y 5 inserts before it, y
        // 15 after it.
        ui::Rect upper{f.x, f.y - 2, f.width, f.height / 2 + 2};
        ui::Rect lower{f.x, f.y + f.height - f.height / 2, f.width, f.height / 2 + 2};
        if (upper.contains(p)) {
            candidate = i;
            break;
        }
        if (lower.contains(p)) {
            candidate = i + 1;
            break;
        }
    }
    // A point on the last row's lower half, or outside every row, such as in the side margin,
    // yields n and is reported as -1.
    return candidate < n ? candidate : -1;
}

int64_t ViewScrollReorganisableList::get_id_mouse_window(ui::Point window_point) const {
    ui::Point p = get_content_coord_from_mouse_coord(window_point);
    for (size_t i = 0; i < array_view.size(); i++)
        if (array_view[i]->frame().contains(p)) return int64_t(i);
    return -1;
}

void ViewScrollReorganisableList::update_pos_bar_for_mouse(ui::Point content_point) {
    show_bar_at_index(uint64_t(get_insert_id_for_mouse(content_point)));
}

void ViewScrollReorganisableList::mouse_up(const ui::Event &) {
    if (auto *d = delegateView.get()) d->ViewScrollReorganisableList_ClicOutside_for_scroll(tag_view);
}

void ViewScrollReorganisableList::right_mouse_up(const ui::Event &e) {
    ui::Point p = convert_point_from_view(e.location_in_window, nullptr);
    p.y = bounds().height - p.y;
    if (ui_content_view->frame().contains(p)) return;
    if (auto *d = delegateView.get()) d->ViewScrollReorganisableList_RightClicOutside_for_event_for_scroll(e, tag_view);
}

void ViewScrollReorganisableList::mouse_dragged(const ui::Event &e) {
    if (!enable_reorganize) return;
    // A click that slips a pixel or two stays a click; the row is the one pressed.
    if (!ui::is_past_drag_distance(e.location_in_window)) return;
    int64_t i = get_id_mouse_window(ui::left_mouse_down_location());
    // A press in a gap or below the rows gives -1 and starts no drag.
    if (i < 0) return;
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromStdString(private_drag_type()), QByteArray::fromStdString(array_view[i]->uuid));
    ui::begin_dragging_session(this, std::move(data), ui::drag_operation::every);
}

void ViewScrollReorganisableList::ViewItemReorganisable_Clic(const std::string &uuid) {
    if (auto *d = delegateView.get()) d->ViewScrollReorganisableList_Item_Clic_for_scroll(uuid, tag_view);
}

void ViewScrollReorganisableList::ViewItemReorganisable_RightClic_for_event(const std::string &uuid,
                                                                            const ui::Event &event) {
    if (auto *d = delegateView.get()) d->ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(uuid, event, tag_view);
}

uint64_t ViewScrollReorganisableList::dragging_entered(const ui::DraggingInfo &) { return ui::drag_operation::every; }

uint64_t ViewScrollReorganisableList::dragging_updated(const ui::DraggingInfo &info) {
    ui::Point scroll = get_scroll_coord_from_mouse_coord(info.location_in_window);
    update_pos_bar_for_mouse(get_content_coord_from_scroll_coord(scroll));
    evaluate_auto_scroll(scroll);
    return ui::drag_operation::every;
}

void ViewScrollReorganisableList::end_drag_feedback() {
    invalidate_timer_scroll();
    hide_insert_bar();
}

void ViewScrollReorganisableList::dragging_exited(const ui::DraggingInfo &) { end_drag_feedback(); }

void ViewScrollReorganisableList::dragging_ended(const ui::DraggingInfo &) { end_drag_feedback(); }

// Only a drop performed on the list reorders: a cancelled or refused drag reports nothing.
bool ViewScrollReorganisableList::perform_drag_operation(const ui::DraggingInfo &info) {
    end_drag_feedback();
    // The index counts the rows as shown, with the dragged one still in place: dropping row 0 on
    // the lower half of row 1 of three gives 2, though the row will be at 1 once taken from its
    // old place. The cast below turns -1 into all bits set.
    int64_t index = get_insert_id_for_mouse(get_content_coord_from_mouse_coord(info.location_in_window));
    std::optional<QByteArray> data = info.data_for_type(private_drag_type());
    // A drag without a row uuid, such as a file, is refused after its feedback has been cleared.
    if (!data) return false;
    if (auto *d = delegateView.get())
        d->ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(data->toStdString(), uint64_t(index), tag_view);
    return true;
}
