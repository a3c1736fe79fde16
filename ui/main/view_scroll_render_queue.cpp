/*
 * Keeps a scrolling stack of rows for the queue's tasks and turns mouse, key and drag input into
 * calls on its delegate. Rows sit in arr_view_item in display order, and each row's tag must equal
 * its index there, because rows report by tag and the handlers index with it. Operations that
 * change the order or the number of rows renumber the tags, then restack the frames, and
 * restacking ends by choosing which rows are in view. Scrolling repeats only that last choice.
 * Removed rows are kept hidden in spare_rows_ for reuse and are deleted later in small batches.
 */
#include "ui/main/view_scroll_render_queue.h"

#include <QApplication>
#include <QEvent>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/queue/render_queue.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"

namespace {
// Also the margin left, right and above the first row. The insertion bar is 2 high and fits this
// gap exactly; the bar and drop-zone code below writes that 2 as a literal, so both must change
// together.
constexpr double kGap = 2;
// A folded row and its gap: the line a wheel notch counts in.
constexpr double kLine = 40 + kGap;

}  // namespace

std::unique_ptr<ViewScrollRenderQueue> ViewScrollRenderQueue::init_with_frame_and_settings_list(
    const ui::Rect &frame, SettingsListRef settings) {
    std::unique_ptr<ViewScrollRenderQueue> l(new ViewScrollRenderQueue(frame));
    l->build();
    // Must be set before the first row is made: make_row hands it to newly built rows, while a
    // reused spare row is not given it again.
    l->settings_list = std::move(settings);
    l->layer()->set_background_color(palette::background_dark());
    // Hidden once in its window: a view hidden before it has a superview would still be
    // shown with it.
    l->ui_insert_bar = l->ui_content_view->add_subview(ViewBarInsertScroll::init_with_frame({0, 0, frame.width, 2}));
    l->ui_insert_bar->set_hidden(true);
    // With no rows yet, this just sets the content height to one gap.
    l->refresh_vertical_pos();
    // Scrolling moves the content view, so its move events are what tell the list that other rows
    // have come into view.
    l->ui_content_view->installEventFilter(l.get());
    ui::register_for_dragged_types(l.get(), {ui::file_url_drag_type(), private_drag_type()}, l.get());
    l->ui_scroll_view->set_line_scroll(kLine);
    ui::Weak<ViewScrollRenderQueue> self(l.get());
    // The handler holds only a weak reference, and the destructor removes the observer, so a key
    // notification cannot reach a list that is gone.
    NotificationCenter::default_center().add_observer("KeyPressZ", l.get(), [self](const Notification &n) {
        const ui::Event *e = n.object_as<ui::Event>();
        if (auto *list = self.get(); list && e) list->manage_scroll_key(*e);
    });
    return l;
}

ViewScrollRenderQueue::~ViewScrollRenderQueue() {
    NotificationCenter::default_center().remove_observers(this);
    if (free_spares_timer_) main_queue::cancel(free_spares_timer_);
}

// The notification is not tied to one window, so keys from other windows are refused here, as are
// keys typed while a text field of this window is being edited.
bool ViewScrollRenderQueue::manage_scroll_key(const ui::Event &e) {
    ui::Window *w = window();
    if (!w || e.window != w || w->is_editing_text()) return false;
    return scroll_for_key(e);
}

std::string ViewScrollRenderQueue::private_drag_type() { return ui::private_drag_type("MyPrivateDragDropDataTypeRq"); }

// One gap is left free on each side: a content width of 800 gives rows of 796. The floor at zero
// keeps a very narrow view from producing a negative width.
double ViewScrollRenderQueue::row_width() const { return std::max(0.0, ui_content_view->bounds().width - 2 * kGap); }

bool ViewScrollRenderQueue::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed; the base class still decides whether it is consumed.
    if (watched == ui_content_view && event->type() == QEvent::Move) show_rows_in_view();
    return ViewSimpleScroll::eventFilter(watched, event);
}

// The row comes back hidden, with the provisional tag 0 and not yet in arr_view_item. The caller
// must insert it, then renumber and restack. Spares are taken from the front while
// free_some_spare_rows deletes from the back.
ViewItemRq *ViewScrollRenderQueue::make_row(const RqTaskRef &task) {
    if (!spare_rows_.empty()) {
        ViewItemRq *row = spare_rows_.front();
        spare_rows_.pop_front();
        row->take_task(0, task, row_width());
        return row;
    }
    auto row = ViewItemRq::init_with_frame_and_tag_and_task_and_settings_list({0, 0, row_width(), 25}, 0, task,
                                                                             settings_list, true);
    row->delegateView = this;
    // Shown once in view (show_rows_in_view).
    row->set_hidden(true);
    return ui_content_view->add_subview(std::move(row));
}

// New parameters can change the row's height, and the rows below are not moved here, so callers
// finish with refresh_vertical_pos.
void ViewScrollRenderQueue::refresh_row(ViewItemRq *row, const RqTaskRef &task) {
    row->refresh_params(task);
    row->refresh_progress(task);
    row->resize_view(row->bounds().width);
}

// The row stays a child of the content view with its delegate still set, ready for make_row. The
// caller must take it out of arr_view_item itself, otherwise the same row would be both listed and
// spare.
void ViewScrollRenderQueue::discard_row(ViewItemRq *row) {
    row->set_hidden(true);
    row->take_task(0, nullptr, row->frame().width);
    spare_rows_.push_back(row);
}

void ViewScrollRenderQueue::free_spare_rows_later() {
    constexpr double kSpareSeconds = 30;
    // Each call restarts the 30 second wait, so spares survive a run of quick removals and
    // additions and are freed only once the list has been quiet.
    if (free_spares_timer_) main_queue::cancel(free_spares_timer_);
    free_spares_timer_ = 0;
    if (spare_rows_.empty()) return;
    ui::Weak<ViewScrollRenderQueue> self(this);
    free_spares_timer_ = main_queue::post_delayed(kSpareSeconds, [self] {
        if (ViewScrollRenderQueue *list = self.get()) {
            // Cleared before freeing starts, because the follow-up passes read a nonzero id as a
            // newer countdown and stop.
            list->free_spares_timer_ = 0;
            list->free_some_spare_rows();
        }
    });
}

// Deleted in place: taking a row out of its window first walks the window's whole focus
// chain, which made removing many rows of a long queue quadratic.
void ViewScrollRenderQueue::free_some_spare_rows() {
    // Limits the work per pass so the interface stays responsive: 1000 spares go in five passes of
    // 200.
    constexpr size_t kPerPass = 200;
    for (size_t i = 0; i < kPerPass && !spare_rows_.empty(); ++i) {
        delete spare_rows_.back();
        spare_rows_.pop_back();
    }
    if (spare_rows_.empty()) return;
    ui::Weak<ViewScrollRenderQueue> self(this);
    main_queue::post_next_pass([self] {
        // If a new countdown was armed between two passes, this chain ends and leaves the
        // remaining spares to that timer.
        if (ViewScrollRenderQueue *list = self.get(); list && !list->free_spares_timer_) list->free_some_spare_rows();
    });
}

// ---- Row operations ----

size_t ViewScrollRenderQueue::add_arr_task_at_index(const std::vector<RqTaskRef> &tasks, uint64_t index,
                                                   const std::function<bool()> &enough) {
    // `enough` is asked after each row is made, so a non-empty batch makes progress by at least
    // one row. The result is the number of tasks taken from the front of `tasks`, which lets the
    // caller continue with the rest.
    std::vector<ViewItemRq *> rows;
    rows.reserve(tasks.size());
    for (const RqTaskRef &t : tasks) {
        rows.push_back(make_row(t));
        if (enough && enough()) break;
    }
    // An index past the end appends.
    const size_t at = index < arr_view_item.size() ? size_t(index) : arr_view_item.size();
    arr_view_item.insert(arr_view_item.begin() + std::ptrdiff_t(at), rows.begin(), rows.end());
    // Only the rows from the insertion on move: an import coming in a few rows at a time
    // does not restack the whole list each time.
    update_tag_item_view(at);
    refresh_vertical_pos(at);
    // The Shift-click anchor is a position, and positions have just shifted, so it is forgotten.
    last_clic_index = -1;
    return rows.size();
}

void ViewScrollRenderQueue::remove_tasks_at_index(const std::vector<uint64_t> &positions) {
    bool removed = false, removed_selected = false;
    // The positions refer to the list before the removal. Rows are matched through their tags,
    // which therefore have to be up to date on entry.
    const std::vector<bool> gone = index_mask(arr_view_item.size(), positions);
    std::vector<ViewItemRq *> kept;
    kept.reserve(arr_view_item.size());
    for (ViewItemRq *row : arr_view_item) {
        if (row->tag_view >= gone.size() || !gone[row->tag_view]) {
            kept.push_back(row);
            continue;
        }
        // Read before discard_row, which starts the row again without a task.
        removed_selected = removed_selected || row->is_selected;
        discard_row(row);
        removed = true;
    }
    arr_view_item = std::move(kept);
    free_spare_rows_later();
    if (removed) {
        update_tag_item_view();
        refresh_vertical_pos();
        // Reported only after tags and frames are consistent again, since the delegate may query
        // the list in reply.
        if (removed_selected) perform_selection_changed();
    }
    last_clic_index = -1;
}

// `index` counts in the order before the move, and the moved rows keep their relative order. With
// rows A B C D E, index 3 and positions 0 and 3, above is B C, moved is A D and below is E, which
// gives B C A D E. Selection is stored in the rows, so it travels with them.
void ViewScrollRenderQueue::move_tasks_at_index_for_arr(uint64_t index, const std::vector<uint64_t> &positions) {
    const size_t n = arr_view_item.size();
    if (positions.empty() || n == 0) return;
    std::vector<ViewItemRq *> moved, above, below;
    const std::vector<bool> moving = index_mask(n, positions);
    for (size_t i = 0; i < n; ++i) {
        if (moving[i]) moved.push_back(arr_view_item[i]);
        else if (i < index) above.push_back(arr_view_item[i]);
        else below.push_back(arr_view_item[i]);
    }
    std::vector<ViewItemRq *> order;
    order.reserve(n);
    // Nothing can be above index 0, so `above` is empty and is left out.
    if (index == 0) {
        order = moved;
        order.insert(order.end(), below.begin(), below.end());
    } else if (index < n) {
        order = above;
        order.insert(order.end(), moved.begin(), moved.end());
        order.insert(order.end(), below.begin(), below.end());
    } else {
        // Here each unmoved row has i < index, so `below` is empty and the moved rows end up last.
        order = above;
        order.insert(order.end(), below.begin(), below.end());
        order.insert(order.end(), moved.begin(), moved.end());
    }
    arr_view_item = std::move(order);
    update_tag_item_view();
    refresh_vertical_pos();
}

// Matches rows to tasks by position: the row count is first brought to the task count, then row i
// is given tasks[i]. Added rows start without a task and are filled by the refresh loop.
void ViewScrollRenderQueue::refresh_all_tasks(const std::vector<RqTaskRef> &tasks) {
    while (arr_view_item.size() < tasks.size()) arr_view_item.push_back(make_row(nullptr));
    if (arr_view_item.size() > tasks.size()) {
        // The surplus rows must be handed to spare_rows_ before the resize drops their pointers.
        for (size_t i = tasks.size(); i < arr_view_item.size(); ++i) discard_row(arr_view_item[i]);
        arr_view_item.resize(tasks.size());
    }
    free_spare_rows_later();
    if (arr_view_item.size() != tasks.size())
        zlog("ERROR : fail to update view count (%lu ; %lu)", (unsigned long)arr_view_item.size(),
             (unsigned long)tasks.size());
    const size_t count = std::min(arr_view_item.size(), tasks.size());
    for (size_t i = 0; i < count; ++i) refresh_row(arr_view_item[i], tasks[i]);
    update_tag_item_view();
    refresh_vertical_pos();
}

// Neither adds nor removes rows. If the counts differ, that is logged and only the positions both
// lists have are refreshed.
void ViewScrollRenderQueue::refresh_all_tasks_for_arr(const std::vector<RqTaskRef> &tasks,
                                                      const std::vector<uint64_t> &positions) {
    if (arr_view_item.size() != tasks.size())
        zlog("WARNING : update view count mismatch (%lu ; %lu)", (unsigned long)arr_view_item.size(),
             (unsigned long)tasks.size());
    const size_t count = std::min(arr_view_item.size(), tasks.size());
    const std::vector<bool> asked = index_mask(count, positions);
    for (size_t i = 0; i < count; ++i)
        if (asked[i]) refresh_row(arr_view_item[i], tasks[i]);
    refresh_vertical_pos();
}

void ViewScrollRenderQueue::update_tasks(const std::vector<RqTaskRef> &tasks) {
    // Keys and values point into `tasks`, which outlives the map, so no uuid is copied. If two
    // tasks share a uuid the first one wins. Rows without a matching task are left as they are.
    std::unordered_map<std::string_view, const RqTaskRef *> by_uuid;
    for (const RqTaskRef &t : tasks)
        if (t) by_uuid.emplace(t->uuid, &t);
    for (ViewItemRq *row : arr_view_item) {
        const auto it = by_uuid.find(row->uuid_ref_task);
        if (it != by_uuid.end()) refresh_row(row, *it->second);
    }
    refresh_vertical_pos();
}

// No restack follows, so a progress refresh must not change the row's height.
void ViewScrollRenderQueue::refresh_progress_task(const RqTaskRef &task) {
    if (!task) return;
    if (ViewItemRq *row = get_view_by_uuid(task->uuid)) row->refresh_progress(task);
}

void ViewScrollRenderQueue::set_minimize_state_for_sender(bool minimize, uint64_t tag) {
    bool changed = false;
    // The setter stands before `|| changed` so that it runs for each row; the other way round,
    // short-circuiting would skip the rows after the first change.
    for (ViewItemRq *row : get_sender_view_or_selected(tag)) changed = row->set_is_minimize(minimize) || changed;
    if (changed) refresh_vertical_pos();
}

// ---- Selection ----

void ViewScrollRenderQueue::deselect_all_views() {
    bool changed = false;
    for (ViewItemRq *row : arr_view_item) changed = row->set_is_selected(false) || changed;
    last_clic_index = -1;
    if (changed) perform_selection_changed();
}

void ViewScrollRenderQueue::select_all_views() {
    bool changed = false;
    for (ViewItemRq *row : arr_view_item) changed = row->set_is_selected(true) || changed;
    last_clic_index = -1;
    if (changed) perform_selection_changed();
}

// Unlike select_all_views, this reports even when the selection ends up the same. Positions out of
// range are skipped.
void ViewScrollRenderQueue::select_view_at_index(const std::vector<uint64_t> &positions) {
    for (ViewItemRq *row : arr_view_item) row->set_is_selected(false);
    for (uint64_t p : positions)
        if (is_tag_valid(p)) arr_view_item[p]->set_is_selected(true);
    perform_selection_changed();
}

// Sends no selection report; a caller that needs the delegate told must do so itself.
void ViewScrollRenderQueue::select_view_for_uuid(const std::vector<std::string> &uuids) {
    const std::unordered_set<std::string_view> chosen(uuids.begin(), uuids.end());
    for (ViewItemRq *row : arr_view_item) row->set_is_selected(chosen.count(row->uuid_ref_task) != 0);
}

// Also makes the row the anchor for the next Shift click. It sends no report, so the click and
// drag handlers follow it with their own.
void ViewScrollRenderQueue::select_only_selected_view_index(uint64_t index) {
    for (size_t i = 0; i < arr_view_item.size(); ++i) arr_view_item[i]->set_is_selected(i == index);
    last_clic_index = int64_t(index);
}

void ViewScrollRenderQueue::perform_selection_changed() {
    if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_SelectionChanged();
}

// ---- Queries ----

std::vector<ViewItemRq *> ViewScrollRenderQueue::get_selected_view() const {
    std::vector<ViewItemRq *> out;
    for (ViewItemRq *row : arr_view_item)
        if (row->is_selected) out.push_back(row);
    return out;
}

std::vector<uint64_t> ViewScrollRenderQueue::get_tag_selected_tasks() const {
    std::vector<uint64_t> out;
    for (ViewItemRq *row : arr_view_item)
        if (row->is_selected) out.push_back(row->tag_view);
    return out;
}

std::vector<std::string> ViewScrollRenderQueue::get_uuid_selected_tasks() const {
    std::vector<std::string> out;
    for (ViewItemRq *row : arr_view_item)
        if (row->is_selected) out.push_back(row->uuid_ref_task);
    return out;
}

// An action on a selected row applies to the whole selection, while one on an unselected row
// applies to that row alone. With rows 1 and 4 selected, tag 4 gives {1, 4} and tag 2 gives {2}.
// kNoSender means the selection, and another invalid tag gives an empty list.
std::vector<uint64_t> ViewScrollRenderQueue::get_sender_tag_or_selected_tag(uint64_t tag) const {
    if (tag == kNoSender) return get_tag_selected_tasks();
    if (!is_tag_valid(tag)) return {};
    if (arr_view_item[tag]->is_selected) return get_tag_selected_tasks();
    return {tag};
}

// Same rule as for the tags, but without a branch that turns kNoSender into the selection.
std::vector<ViewItemRq *> ViewScrollRenderQueue::get_sender_view_or_selected(uint64_t tag) const {
    if (!is_tag_valid(tag)) return {};
    if (arr_view_item[tag]->is_selected) return get_selected_view();
    return {arr_view_item[tag]};
}

bool ViewScrollRenderQueue::is_one_task_selected(const std::vector<RqTaskRef> &tasks) const {
    std::unordered_set<std::string_view> asked;
    for (const RqTaskRef &t : tasks)
        if (t) asked.insert(t->uuid);
    for (ViewItemRq *row : arr_view_item)
        if (row->is_selected && asked.count(row->uuid_ref_task)) return true;
    return false;
}

ViewItemRq *ViewScrollRenderQueue::get_view_by_uuid(const std::string &uuid) const {
    for (ViewItemRq *row : arr_view_item)
        if (row->uuid_ref_task == uuid) return row;
    return nullptr;
}

std::optional<std::string> ViewScrollRenderQueue::get_preset_name_for_sender(uint64_t tag) const {
    for (ViewItemRq *row : arr_view_item)
        if (row->tag_view == tag) return row->get_preset_name_from_combo();
    zlog("Can't find view tag : %lu", (unsigned long)tag);
    return std::nullopt;
}

bool ViewScrollRenderQueue::is_tag_valid(uint64_t index) const {
    if (index < arr_view_item.size()) return true;
    // kNoSender is an expected value, so it is refused without a log line.
    if (index != kNoSender)
        zlog("Invalid view rq index : %lu (count : %lu)", (unsigned long)index, (unsigned long)arr_view_item.size());
    return false;
}

// ---- Layout ----

void ViewScrollRenderQueue::resize_view() {
    ViewSimpleScroll::resize_view();
    const ui::Rect c = ui_content_view->frame();
    const double w = ui_scroll_view->bounds().width;
    // The content width has to be set before the rows are laid out, because row_width() reads it.
    ui_content_view->set_frame({c.x, c.y, w, c.height});
    for (ViewItemRq *row : arr_view_item) row->resize_view(row_width());
    const ui::Rect b = ui_insert_bar->frame();
    ui_insert_bar->set_frame({b.x, b.y, w, b.height});
    // Rows change height with their width only through their own layout; restack so that
    // they keep their places.
    refresh_vertical_pos();
}

// Stacks the rows from `first` down, using the heights they already have. The row above `first`
// must be correctly placed, since its bottom edge is the starting point. Three folded rows of 40
// land at y 2, 44 and 86, and the content becomes 128 high.
void ViewScrollRenderQueue::refresh_vertical_pos(size_t first) {
    // Changing the content view's frame can send a move event, and eventFilter would then judge
    // rows by half-updated frames. The flag suppresses that, and one pass is made at the end.
    placing_ = true;
    first = std::min(first, arr_view_item.size());
    double y = kGap;
    if (first > 0) {
        const ui::Rect above = arr_view_item[first - 1]->frame();
        y = above.y + above.height + kGap;
    }
    const double w = row_width();
    for (size_t i = first; i < arr_view_item.size(); ++i) {
        ViewItemRq *row = arr_view_item[i];
        const double h = row->bounds().height;
        row->set_frame({kGap, y, w, h});
        y += h + kGap;
    }
    const ui::Rect c = ui_content_view->frame();
    ui_content_view->set_frame({c.x, c.y, c.width, y});
    placing_ = false;
    show_rows_in_view();
}

void ViewScrollRenderQueue::show_rows_in_view() {
    if (placing_) return;
    const ui::Rect seen = ui_scroll_view->document_visible_rect();
    const double top = seen.y, bottom = seen.y + seen.height;
    for (ViewItemRq *row : arr_view_item) {
        const ui::Rect f = row->frame();
        // Rows that merely touch an edge count as in view: with 100 at the top, a row ending at
        // 100 is in and one ending at 98 is out.
        const bool in = f.y + f.height >= top && f.y <= bottom;
        // Made and brought up to date while still hidden: nothing is laid out or painted
        // twice.
        if (in) row->set_in_view(true);
        // True only when the hidden state is the opposite of what is wanted, so unchanged rows are
        // not touched. A leaving row is hidden first and only then told it is out of view.
        if (row->is_hidden() == in) row->set_hidden(!in);
        if (!in) row->set_in_view(false);
    }
}

void ViewScrollRenderQueue::update_tag_item_view(size_t first) {
    for (size_t i = first; i < arr_view_item.size(); ++i) arr_view_item[i]->set_tag_view(i);
}

// ---- Row reports ----

void ViewScrollRenderQueue::ViewItemRq_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) {
    if (arr_view_item.empty() || !is_tag_valid(tag)) return;
    ViewItemRq *row = arr_view_item[tag];
    // Command toggles one row and is tested first, so it wins over Shift. Deselecting a row this
    // way also clears the anchor.
    if (modifiers & ui::modifier::command) {
        const bool selected = !row->is_selected;
        row->set_is_selected(selected);
        last_clic_index = selected ? int64_t(tag) : -1;
    } else if (modifiers & ui::modifier::shift) {
        if (last_clic_index < 0) {
            row->set_is_selected(true);
        } else {
            // A range only adds to the selection, and the clicked row becomes the new anchor. From
            // anchor 2, Shift-clicking 5 selects 2 to 5; Shift-clicking 3 next covers 3 to 5 and
            // deselects nothing.
            const uint64_t anchor = uint64_t(last_clic_index);
            const uint64_t lo = std::min(anchor, tag);
            // The anchor may be older than the current row count, so the upper end is held to the
            // last row.
            const uint64_t hi = std::min<uint64_t>(std::max(anchor, tag), arr_view_item.size() - 1);
            for (uint64_t i = lo; i <= hi; ++i) arr_view_item[i]->set_is_selected(true);
        }
        last_clic_index = int64_t(tag);
    } else {
        select_only_selected_view_index(tag);
    }
    if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_SelectionChanged();
}

void ViewScrollRenderQueue::ViewItemRq_DoubleClic(uint64_t tag) {
    if (!is_tag_valid(tag)) return;
    if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_DoubleClicItem(tag);
}

void ViewScrollRenderQueue::ViewItemRq_RightClicItem_at_event(uint64_t tag, const ui::Event &event) {
    // A right click on an unselected row selects it alone first, so the delegate sees the
    // selection it will act on. A click inside the selection keeps it.
    if (is_tag_valid(tag) && !arr_view_item[tag]->is_selected) select_view_at_index({tag});
    if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_RightClicItem_at_event(tag, event);
}

void ViewScrollRenderQueue::ViewItemRq_ClicComboPreset_at_rect_for_data_src(
    uint64_t tag, const ui::Rect &rect_in_window, std::shared_ptr<DataSourceSubMenu> data_source) {
    if (ViewRqDelegate *d = delegateView.get())
        d->ViewRq_ClicPresetCombo_at_rect_for_data_source(tag, rect_in_window, std::move(data_source));
}

void ViewScrollRenderQueue::ViewItemRq_ComboPresetValueChanged(uint64_t tag) {
    if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_PresetComboValueChanged(tag);
}

void ViewScrollRenderQueue::ViewItemRq_ChangeOutFile_with_path_at_index(uint64_t tag, const std::string &path,
                                                                        uint64_t index_out) {
    if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_ChangeOutFile_with_path_at_index_out(tag, path, index_out);
}

void ViewScrollRenderQueue::mouse_down(const ui::Event &) { deselect_all_views(); }

// ---- Drag and drop ----

void ViewScrollRenderQueue::mouse_dragged(const ui::Event &e) {
    // A click that slips a pixel or two stays a click (Shift and Ctrl clicks keep their
    // meaning); the row dragged is the one pressed.
    if (!ui::is_past_drag_distance(e.location_in_window)) return;
    const uint64_t i = get_id_mouse_window(ui::left_mouse_down_location());
    // kInsertAtEnd here means the press was on no row; it must be ruled out before being used as
    // an index.
    if (i == kInsertAtEnd) return;
    // A drop moves the selection, so dragging an unselected row first makes it the whole
    // selection.
    if (!arr_view_item[i]->is_selected && delegateView) {
        select_only_selected_view_index(i);
        perform_selection_changed();
    }
    const std::vector<uint64_t> selected = get_tag_selected_tasks();
    if (selected.empty()) return;
    // The count of dragged rows; the drop moves the selection it finds then.
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromStdString(private_drag_type()), QByteArray::number(qulonglong(selected.size())));
    ui::begin_dragging_session(this, std::move(data), ui::drag_operation::every);
}

uint64_t ViewScrollRenderQueue::dragging_entered(const ui::DraggingInfo &) { return ui::drag_operation::every; }

uint64_t ViewScrollRenderQueue::dragging_updated(const ui::DraggingInfo &info) {
    const ui::Point scroll = get_scroll_coord_from_mouse_coord(info.location_in_window);
    // The bar is placed in content coordinates, which include the scroll offset, while auto-scroll
    // needs the position within the visible scroll area.
    update_pos_bar_for_mouse(get_content_coord_from_scroll_coord(scroll));
    evaluate_auto_scroll(scroll);
    return ui::drag_operation::generic;
}

void ViewScrollRenderQueue::end_drag_feedback() {
    invalidate_timer_scroll();
    hide_insert_bar();
}

// A drag that leaves the list or is cancelled over it leaves no bar behind.
void ViewScrollRenderQueue::dragging_exited(const ui::DraggingInfo &) { end_drag_feedback(); }

void ViewScrollRenderQueue::dragging_ended(const ui::DraggingInfo &) { end_drag_feedback(); }

bool ViewScrollRenderQueue::perform_drag_operation(const ui::DraggingInfo &info) {
    end_drag_feedback();
    // The index refers to the order before any move, which is what move_tasks_at_index_for_arr
    // expects.
    const uint64_t index = get_insert_id_for_mouse(get_content_coord_from_mouse_coord(info.location_in_window));
    // Files win: a drop that carries files never also moves rows.
    const std::vector<std::string> paths = info.file_paths();
    if (!paths.empty()) {
        if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_DropFilesAtIndex_at_index(paths, index);
        return true;
    }
    // Only the presence of the private type matters; the count stored in it is not read.
    if (info.data_for_type(private_drag_type()))
        if (ViewRqDelegate *d = delegateView.get()) d->ViewRq_MoveSelectedItemAtIndex(index);
    return true;
}

uint64_t ViewScrollRenderQueue::get_id_mouse_window(ui::Point window_point) const {
    const ui::Point p = get_content_coord_from_mouse_coord(window_point);
    for (size_t i = 0; i < arr_view_item.size(); ++i)
        if (arr_view_item[i]->frame().contains(p)) return i;
    return kInsertAtEnd;
}

// The upper half of a row inserts before it and the lower half after it, each zone reaching 2 into
// the neighbouring gap. For a row at y 44, 40 high, 42 to 64 gives i and 64 to 86 gives i + 1. The
// next row's upper zone starts at 84, but both answers are the same there. A point beside or below
// the rows gives kInsertAtEnd.
uint64_t ViewScrollRenderQueue::get_insert_id_for_mouse(ui::Point p) const {
    const size_t n = arr_view_item.size();
    for (size_t i = 0; i < n; ++i) {
        const ui::Rect f = arr_view_item[i]->frame();
        const double half = std::round(f.height / 2);  // halves away from zero
        if (ui::Rect{f.x, f.y - 2, f.width, half + 2}.contains(p)) return i;
        if (ui::Rect{f.x, f.y + f.height - half, f.width, half + 2}.contains(p)) return i + 1 < n ? i + 1 : kInsertAtEnd;
    }
    return kInsertAtEnd;
}

void ViewScrollRenderQueue::update_pos_bar_for_mouse(ui::Point content_point) {
    show_bar_at_index(get_insert_id_for_mouse(content_point));
}

void ViewScrollRenderQueue::show_bar_at_index(uint64_t index) {
    if (index >= arr_view_item.size()) {
        show_bar_at_end();
        return;
    }
    // Puts the bar in the gap above the row: for a row at y 44 it covers 42 to 44.
    ui_insert_bar->set_frame_origin({0, arr_view_item[index]->frame().y - 2});
    show_insert_bar();
}

void ViewScrollRenderQueue::show_bar_at_start() {
    ui_insert_bar->set_frame_origin({0, 0});
    show_insert_bar();
}

void ViewScrollRenderQueue::show_bar_at_end() {
    // refresh_vertical_pos ends the content one gap below the last row, and the bar fills that
    // gap: with a height of 128 it sits at 126.
    ui_insert_bar->set_frame_origin({0, ui_content_view->frame().height - 2});
    show_insert_bar();
}
