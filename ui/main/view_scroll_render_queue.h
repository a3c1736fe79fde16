#pragma once
// The render-queue list: one row per queued task, in queue order, stacked top-down. It
// keeps the rows' order, places and tags in step with the queue when its owner changes
// the queue, owns the selection and the folding of the rows, and passes the rows'
// reports on to its owner. It never changes the queue itself.
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "platform/ui/drag.h"
#include "model/settings/settings_list.h"
#include "ui/main/view_item_rq.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewRqDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewRq_SelectionChanged() = 0;
    virtual void ViewRq_RightClicItem_at_event(uint64_t tag, const ui::Event &event) = 0;
    virtual void ViewRq_ClicPresetCombo_at_rect_for_data_source(uint64_t tag, const ui::Rect &rect_in_window,
                                                                std::shared_ptr<DataSourceSubMenu> data_source) = 0;
    virtual void ViewRq_PresetComboValueChanged(uint64_t tag) = 0;
    virtual void ViewRq_DropFilesAtIndex_at_index(const std::vector<std::string> &paths, uint64_t index) = 0;
    virtual void ViewRq_MoveSelectedItemAtIndex(uint64_t index) = 0;
    virtual void ViewRq_ChangeOutFile_with_path_at_index_out(uint64_t tag, const std::string &path,
                                                             uint64_t index_out) = 0;
    // A plain double click on a row (now the only one selected).
    virtual void ViewRq_DoubleClicItem(uint64_t tag) { (void)tag; }
};

class ViewScrollRenderQueue : public ViewSimpleScroll, public ViewItemRqDelegate, public ui::DraggingDestination {
public:
    // No sender: the current selection.
    static constexpr uint64_t kNoSender = std::numeric_limits<uint64_t>::max();
    // Insert index after the last row.
    static constexpr uint64_t kInsertAtEnd = std::numeric_limits<uint64_t>::max();

    // The drag type of the list's own rows.
    static std::string private_drag_type();

    static std::unique_ptr<ViewScrollRenderQueue> init_with_frame_and_settings_list(const ui::Rect &frame,
                                                                                   SettingsListRef settings);
    ~ViewScrollRenderQueue() override;
    // A key pressed in the list's window: Home, End, Page Up and Page Down move the list
    // unless a text field is being edited. True when the key was used.
    bool manage_scroll_key(const ui::Event &e);

    // ---- Row operations, called after the owner changed the queue ----
    // Rows for the tasks, in order, at `index`. With `enough`, stops once it says so (after
    // one row at least); returns how many rows went in.
    size_t add_arr_task_at_index(const std::vector<RqTaskRef> &tasks, uint64_t index,
                                 const std::function<bool()> &enough = nullptr);
    void remove_tasks_at_index(const std::vector<uint64_t> &positions);
    void move_tasks_at_index_for_arr(uint64_t index, const std::vector<uint64_t> &positions);
    void refresh_all_tasks(const std::vector<RqTaskRef> &tasks);
    void refresh_all_tasks_for_arr(const std::vector<RqTaskRef> &tasks, const std::vector<uint64_t> &positions);
    void update_tasks(const std::vector<RqTaskRef> &tasks);
    void refresh_progress_task(const RqTaskRef &task);
    void set_minimize_state_for_sender(bool minimize, uint64_t tag);

    // ---- Selection ----
    void deselect_all_views();
    void select_all_views();
    void select_view_at_index(const std::vector<uint64_t> &positions);
    void select_view_for_uuid(const std::vector<std::string> &uuids);
    void select_only_selected_view_index(uint64_t index);
    void perform_selection_changed();

    // ---- Queries ----
    std::vector<ViewItemRq *> get_selected_view() const;
    std::vector<uint64_t> get_tag_selected_tasks() const;
    std::vector<std::string> get_uuid_selected_tasks() const;
    std::vector<uint64_t> get_sender_tag_or_selected_tag(uint64_t tag) const;
    std::vector<ViewItemRq *> get_sender_view_or_selected(uint64_t tag) const;
    bool is_one_task_selected(const std::vector<RqTaskRef> &tasks) const;
    ViewItemRq *get_view_by_uuid(const std::string &uuid) const;
    std::optional<std::string> get_preset_name_for_sender(uint64_t tag) const;
    bool is_tag_valid(uint64_t index) const;

    // ---- Layout ----
    void resize_view() override;
    // Stacks the rows from `first` on (the rows above keep their places) and sizes the
    // document to them.
    void refresh_vertical_pos(size_t first = 0);
    // Only the rows in view are shown and kept up to date (ViewItemRq::set_in_view); the
    // others wait, hidden, until they come into view. Called after each layout and scroll.
    void show_rows_in_view();
    void update_tag_item_view(size_t first = 0);

    // ---- Row reports ----
    void ViewItemRq_ClicMinimize(uint64_t tag) override { set_minimize_state_for_sender(true, tag); }
    void ViewItemRq_ClicMaximize(uint64_t tag) override { set_minimize_state_for_sender(false, tag); }
    void ViewItemRq_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    void ViewItemRq_DoubleClic(uint64_t tag) override;
    void ViewItemRq_RightClicItem_at_event(uint64_t tag, const ui::Event &event) override;
    void ViewItemRq_ClicComboPreset_at_rect_for_data_src(uint64_t tag, const ui::Rect &rect_in_window,
                                                         std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewItemRq_ComboPresetValueChanged(uint64_t tag) override;
    void ViewItemRq_ChangeOutFile_with_path_at_index(uint64_t tag, const std::string &path,
                                                     uint64_t index_out) override;

    void mouse_down(const ui::Event &e) override;

    // ---- Drag and drop ----
    // A drag from a row drags the selection (an unselected row becomes the selection).
    void mouse_dragged(const ui::Event &e) override;
    uint64_t dragging_entered(const ui::DraggingInfo &info) override;
    uint64_t dragging_updated(const ui::DraggingInfo &info) override;
    void dragging_exited(const ui::DraggingInfo &info) override;
    bool perform_drag_operation(const ui::DraggingInfo &info) override;
    void dragging_ended(const ui::DraggingInfo &info) override;
    // The row under a window point, or kInsertAtEnd when none.
    uint64_t get_id_mouse_window(ui::Point window_point) const;
    // Where a drop at a content point inserts: i for the gap above row i, kInsertAtEnd
    // after the last row or outside the rows.
    uint64_t get_insert_id_for_mouse(ui::Point content_point) const;
    void update_pos_bar_for_mouse(ui::Point content_point);
    void show_bar_at_index(uint64_t index);
    void show_bar_at_start();
    void show_bar_at_end();
    void show_insert_bar() { ui_insert_bar->set_hidden(false); }
    void hide_insert_bar() { ui_insert_bar->set_hidden(true); }

    ui::Weak<ViewRqDelegate> delegateView;
    std::vector<ViewItemRq *> arr_view_item;  // owned by the content view
    int64_t last_clic_index = -1;
    SettingsListRef settings_list;
    ViewBarInsertScroll *ui_insert_bar = nullptr;

protected:
    explicit ViewScrollRenderQueue(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
    // The content view's moves (scrolling) bring other rows into view.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void end_drag_feedback();
    ViewItemRq *make_row(const RqTaskRef &task);
    void refresh_row(ViewItemRq *row, const RqTaskRef &task);
    // Keeps the row, hidden and without its task, for the next row the list makes.
    void discard_row(ViewItemRq *row);
    // The spare rows unused for a while are freed, a few each pass.
    void free_spare_rows_later();
    void free_some_spare_rows();
    bool placing_ = false;  // rows are being stacked: their frames are not final yet
    // Rows taken out of the list (owned by the content view), oldest first: an undo of a
    // removal or a redo of an import takes them back in the same order (the rows that were
    // in view, with their parts, come back at the top) instead of making thousands of views.
    std::deque<ViewItemRq *> spare_rows_;
    uint64_t free_spares_timer_ = 0;
    // Rows are placed at x 2 and are the content's width less 4.
    double row_width() const;
};
