/*
 * Lays out a column of check boxes in a scroll view and wraps it in a dialog. Everything goes by
 * position: a row's index in arr_view is that of its name, of its boolean in the state arrays and
 * of its uuid in the dialog. A click on a box runs act_cb_all or act_cb_list, and both end in
 * call_delegate_changed, which passes on only the list's tag, so the receiver reads the states
 * back itself. The dialog pairs uuids with states only while their counts agree.
 */
#include "ui/toolkit/view_list_checkbox.h"

#include <algorithm>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

// ---------------------------------------------------------------- row

std::unique_ptr<ViewListCheckboxItem> ViewListCheckboxItem::init_with_frame_and_name_and_index(const ui::Rect &frame,
                                                                                              const std::string &name,
                                                                                              uint64_t index) {
    std::unique_ptr<ViewListCheckboxItem> r(new ViewListCheckboxItem(frame));
    r->set_wants_layer(true);
    r->layer()->set_background_color(index % 2 == 0 ? palette::list_row_alt() : palette::list_row());
    const double y = ui::round_point((frame.height - 25) / 2);
    r->ui_cb = r->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({10, y, frame.width - 20, 25}, name, 10, 1));
    return r;
}

// Only the widths change. The box keeps its x of 10 from creation, so w - 20 leaves 10 points free
// on each side.
void ViewListCheckboxItem::resize_view_for_width(double w) {
    const ui::Rect f = frame();
    set_frame({f.x, f.y, w, f.height});
    const ui::Rect c = ui_cb->frame();
    ui_cb->set_frame({c.x, c.y, w - 20, c.height});
    ui_cb->resize_content();
}

// ---------------------------------------------------------------- list

std::unique_ptr<ViewListCheckbox> ViewListCheckbox::init_with_frame_and_cb_all_and_array_str(
    const ui::Rect &frame, bool with_all, const std::vector<std::string> &names) {
    std::unique_ptr<ViewListCheckbox> l(new ViewListCheckbox(frame));
    l->have_cb_all = with_all;
    l->arr_view.reserve(names.size());
    // The callbacks hold this plain pointer because l itself is moved out to the caller; the list
    // stays at the same address, and the boxes that keep the callbacks are its own subviews.
    ViewListCheckbox *self = l.get();
    l->ui_cb_all =
        l->add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 200, 25}, "All", 10, 1));
    l->ui_cb_all->set_selector_action_for_object([self] { self->act_cb_all(); }, std::make_shared<int>(0));
    // The "All" box is created even when it is not wanted and is just hidden, so set_all_values
    // can use it without a null test.
    l->ui_cb_all->set_hidden(!with_all);
    l->ui_scroll = l->add_subview(ViewSimpleScroll::init_with_frame({0, 0, frame.width, frame.height}));
    l->ui_content_view = l->ui_scroll->ui_content_view;
    for (size_t k = 0; k < names.size(); k++) {
        // Rows are 35 high at a step of 37, which leaves a gap of 2: row 2 starts at 74, and three
        // rows need a content height of 111.
        auto row = ViewListCheckboxItem::init_with_frame_and_name_and_index({0, 37.0 * double(k), frame.width, 35},
                                                                            names[k], k);
        row->ui_cb->set_selector_action_for_object([self] { self->act_cb_list(); }, std::make_shared<int>(0));
        l->arr_view.push_back(l->ui_content_view->add_subview(std::move(row)));
    }
    l->ui_scroll->set_height_content_view(37.0 * double(names.size()));
    l->ui_scroll->resize_view();
    l->set_all_values(false);
    l->resize_view();
    return l;
}

// Does not call the delegate itself; act_cb_all does that after the rows are set.
void ViewListCheckbox::set_all_values(bool on) {
    ui_cb_all->set_checked_state(on);
    for (ViewListCheckboxItem *r : arr_view) r->set_state(on);
}

void ViewListCheckbox::set_state_for_index(bool on, uint64_t index) {
    // Valid indexes run from 0 to count - 1; any other is logged and changes nothing. The "All"
    // box is left as it is.
    if (index >= arr_view.size()) {
        zlog("Index invalid state cb : %lu", (unsigned long)index);
        return;
    }
    arr_view[index]->set_state(on);
}

void ViewListCheckbox::set_state_from_arr(const std::vector<bool> &values) {
    size_t m = values.size();
    if (m != arr_view.size()) {
        zlog("DEV ? : Arr state != Arr View");
        // Only the part both sides have is used: five values for three rows set the first three,
        // and two values for three rows leave the third as it was.
        m = std::min(m, arr_view.size());
    }
    bool same = true;
    for (size_t i = 0; i < m; i++) {
        arr_view[i]->set_state(values[i]);
        same = same && values[i] == values[0];
    }
    // {true, true} checks "All" and {true, false} leaves it in its former state. The test on m
    // comes first because values[0] does not exist in an empty array.
    if (m > 0 && same) ui_cb_all->set_checked_state(values[0]);
}

std::vector<bool> ViewListCheckbox::get_state_array() const {
    std::vector<bool> v;
    for (ViewListCheckboxItem *r : arr_view) v.push_back(r->get_state());
    return v;
}

void ViewListCheckbox::resize_view() {
    const double W = frame().width, H = frame().height;
    double band = 0;
    if (have_cb_all) {
        ui_cb_all->set_frame({10, 0, W - 20, 25});
        ui_cb_all->resize_content();
        // The box's 25 points plus a gap of 20. With H = 200 the scroll view then starts at 45 and
        // is 145 high, ending 10 short of the edge; without "All" it starts at 0 and is 190 high.
        band = 45;
    }
    ui_scroll->set_frame({10, band, W - 20, H - band - 10});
    // The content width has to be brought up to date before it is read below, or the rows would be
    // sized to the old one.
    ui_scroll->update_content_view_width();
    const double w = ui_content_view->bounds().width;
    for (ViewListCheckboxItem *r : arr_view) r->resize_view_for_width(w);
    ui_scroll->resize_view();
}

void ViewListCheckbox::act_cb_all() {
    set_all_values(ui_cb_all->is_checked());
    call_delegate_changed();
}

void ViewListCheckbox::act_cb_list() { call_delegate_changed(); }

void ViewListCheckbox::call_delegate_changed() {
    if (auto *d = delegateView.get()) d->ViewListCheckbox_StateChanged(tag_view);
}

// ---------------------------------------------------------------- dialog

std::unique_ptr<DialogModalListCheckbox>
DialogModalListCheckbox::init_dialog_with_width_and_height_and_default_state_and_array_str_and_ok_btn_name(
    uint64_t width, uint64_t height, bool default_state, const std::vector<std::string> &names,
    const std::string &ok_title) {
    std::unique_ptr<DialogModalListCheckbox> d(new DialogModalListCheckbox(width, height));
    d->create_ok_btn_with_name(ok_title);
    d->create_cancel_btn_with_name("Cancel");
    d->ui_view_cb = d->content_view()->add_subview(ViewListCheckbox::init_with_frame_and_cb_all_and_array_str(
        {10, 45, double(width) - 20, double(height) - 100}, true, names));
    // Replaces the unchecked start with the state the caller asked for, on the rows and on "All"
    // alike.
    d->ui_view_cb->set_all_values(default_state);
    d->resize_window();
    return d;
}

void DialogModalListCheckbox::resize_window() {
    // The base class goes first, and the frame is read after it. A 400 by 300 frame gives the list
    // 380 by 200 at (10, 45).
    BaseDialog::resize_window();
    const ui::Rect f = frame();
    ui_view_cb->set_frame({10, 45, f.width - 20, f.height - 100});
    ui_view_cb->resize_view();
}

bool DialogModalListCheckbox::set_arr_uuid(const std::vector<std::string> &uuids) {
    if (uuids.size() == ui_view_cb->count()) {
        arr_uuid = uuids;
        return true;
    }
    zlog("DEV ? : Invalid Arr UUID %lu != %lu", (unsigned long)uuids.size(), (unsigned long)ui_view_cb->count());
    // A refused array also drops the uuids accepted earlier, so later queries do not answer from
    // an outdated set.
    arr_uuid.clear();
    return false;
}

std::vector<std::string> DialogModalListCheckbox::uuids_with_state(bool checked) const {
    // Also catches a list with rows whose uuids were not set yet. Past this point states[i] exists
    // for each uuid.
    if (arr_uuid.size() != ui_view_cb->count()) {
        zlog("DEV ? : Invalid Arr UUID %lu != %lu", (unsigned long)arr_uuid.size(),
             (unsigned long)ui_view_cb->count());
        return {};
    }
    std::vector<std::string> out;
    const std::vector<bool> states = get_state_array();
    for (size_t i = 0; i < arr_uuid.size(); i++)
        if (states[i] == checked) out.push_back(arr_uuid[i]);
    return out;
}
