// Reports of the queue list and the edit bar, the menu commands, the context menu, the
// queue commands, imports, undo and redo, and the task-parameters sheet.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "model/queue/rq_task_state.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/ui/services.h"
#include "platform/ui/timer.h"
#include "ui/main/import_files.h"
#include "ui/main/import_progress_sheet.h"
#include "ui/main/main_controller.h"
#include "ui/main/rq_context_menu.h"
#include "ui/main/task_dialog_sheet.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"

namespace {

// A command's callback that does nothing once the controller is gone.
template <class F>
std::function<void()> weak_call(const std::weak_ptr<MainController> &weak, F f) {
    // The lambda holds the controller weakly, so a menu that outlives it does not keep it alive.
    // While f runs, the locked pointer c owns a share, so the controller can't be destroyed in the
    // middle of a command.
    return [weak, f] {
        if (std::shared_ptr<MainController> c = weak.lock()) f(*c);
    };
}

// The uuids of tasks, to find them again once a question is answered.
std::vector<std::string> uuids_at(const RenderQueue &q, const std::vector<uint64_t> &indexes) {
    // Null refs are skipped, so the result can be shorter than indexes and its positions need not
    // match them.
    std::vector<std::string> out;
    for (const RqTaskRef &t : q.get_tasks_from_array_index(indexes))
        if (t) out.push_back(t->uuid);
    return out;
}

// Each set bit of the mask 0x1D0 is a state that counts as ended: bits 4, 6, 7 and 8. For s = 6, 1
// << 6 is 0x40, which is in the mask, so true; for s = 5, 0x20 is not, so false. The test s < 64
// comes first because shifting a 64-bit value by 64 or more is undefined.
bool is_ended_state(uint64_t s) { return s < 64 && ((uint64_t(1) << s) & 0x1D0) != 0; }

// The way back from uuids_at: gives the rows where those tasks are now. The rows come out in
// ascending queue order whatever the order of uuids, and a uuid no longer in the queue gives no
// row. With the queue A, B, C and the uuids C, X, A, the result is 0, 2.
std::vector<uint64_t> indexes_of(const RenderQueue &q, const std::vector<std::string> &uuids) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < q.arr_tasks.size(); ++i)
        for (const std::string &u : uuids)
            if (q.arr_tasks[i] && q.arr_tasks[i]->uuid == u) out.push_back(i);
    return out;
}

}  // namespace

// ---- Selection and the list's reports ----

void MainController::ViewRq_SelectionChanged() {
    // Also called directly by commands that change or move rows without changing the selection, so
    // that the info panel, the edit button and the menu items follow the new state of the tasks.
    const std::vector<uint64_t> selected = ui_rq->get_tag_selected_tasks();
    // The tasks looked at show their files as they are now. Another selection drops an
    // Edit that waited for the reads of the one before.
    if (!ending_source_reads_) {
        // While ending_source_reads_ is set, a waiting Edit is kept and no new look is begun; the
        // rest of the refresh still runs.
        edit_after_looks_ = false;
        look_at_sources(rend_queue->get_tasks_from_array_index(selected));
    }
    ui_edit_task->update_btn_with_nb_tasks_and_is_edit_valid(selected.size(), rend_queue->can_edit_tasks(selected));
    if (!selected.empty())
        refresh_info_tasks(selected);
    else
        clear_info_task();
    for (ui::MenuItem *item :
         {menu_cancel, menu_delete, menu_deselect_all, menu_duplicate, menu_move_to_top, menu_move_to_bottom})
        if (item) item->set_enabled(!selected.empty());
}

void MainController::ViewRq_MoveSelectedItemAtIndex(uint64_t index) {
    move_tasks_to_index_for_sender(index, ViewScrollRenderQueue::kNoSender);
}

void MainController::ViewRq_RightClicItem_at_event(uint64_t tag, const ui::Event &event) {
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(tag);
    const std::map<std::string, bool> state = rend_queue->get_context_menu_state_for_tasks(rows);
    // The menu's callbacks carry no tag, so the clicked row is kept here before the menu opens,
    // for the command chosen later.
    contextMenuSender = tag;
    std::weak_ptr<MainController> weak = weak_from_this();
    RqContextMenuActions a;
    a.reset_status = weak_call(weak, [](MainController &c) { c.act_context_menu_reset_status(); });
    a.edit = weak_call(weak, [](MainController &c) { c.act_context_menu_edit(); });
    a.duplicate = weak_call(weak, [](MainController &c) { c.act_context_menu_duplicate(); });
    a.move_to_top = weak_call(weak, [](MainController &c) { c.act_context_menu_move_to_top(); });
    a.move_to_bottom = weak_call(weak, [](MainController &c) { c.act_context_menu_move_to_bottom(); });
    a.cancel = weak_call(weak, [](MainController &c) { c.act_context_menu_cancel(); });
    a.remove = weak_call(weak, [](MainController &c) { c.act_context_menu_delete(); });
    a.reveal_src = weak_call(weak, [](MainController &c) { c.act_context_menu_reveal_src_finder(); });
    a.reveal_target = weak_call(weak, [](MainController &c) { c.act_context_menu_reveal_target_finder(); });
    ui::pop_up_context_menu(make_rq_context_menu(state, a), event, ui_rq);
}

void MainController::ViewRq_DropFilesAtIndex_at_index(const std::vector<std::string> &paths, uint64_t index) {
    try_import_files_at_index(paths, index);
}

// ---- Preset of rows ----

void MainController::ViewRq_PresetComboValueChanged(uint64_t tag) {
    if (std::optional<std::string> name = ui_rq->get_preset_name_for_sender(tag)) set_preset_for_sender(*name, tag);
}

void MainController::ViewRq_ClicPresetCombo_at_rect_for_data_source(uint64_t tag, const ui::Rect &,
                                                                    std::shared_ptr<DataSourceSubMenu> data_source) {
    // One submenu at a time: the one still shown, even if fading, is removed at once. This comes
    // before the test of data_source, so a null source also closes the open submenu.
    if (ui_tmp_view_items_submenu) {
        ui_tmp_view_items_submenu->remove_from_superview();
        ui_tmp_view_items_submenu = nullptr;
    }
    if (!data_source) {
        zlog("invalid obj submenu");
        return;
    }
    ui_tmp_view_items_submenu =
        ViewItemsSubMenu::present_in_content_view(main_window->content_view(), std::move(data_source), tag, this);
    // Tells viewItemsSubMenuClose_with_index_for_data_src_tag what the choice is for. That method
    // casts src_obj back to std::string without a check, so whatever is stored here must be a
    // std::string.
    if (ui_tmp_view_items_submenu) ui_tmp_view_items_submenu->src_obj = std::make_shared<std::string>("presetName");
}

void MainController::viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                                       uint64_t) {
    if (!menu) return;
    if (auto *kind = static_cast<const std::string *>(menu->src_obj.get())) {
        if (*kind == "presetName") {
            // A menu without data, or an index without a string, sets no preset, but the submenu
            // still closes below.
            if (std::optional<std::string> name = menu->data ? menu->data->get_str_for_index(index) : std::nullopt)
                set_preset_for_sender(*name, menu->tag_view);
        } else {
            zlog("Unknown sub menu : %s", kind->c_str());
        }
    }
    viewItemsSubMenuCancel(menu);
}

void MainController::viewItemsSubMenuCancel(ViewItemsSubMenu *menu) {
    if (!menu) return;
    std::weak_ptr<MainController> weak = weak_from_this();
    // The raw pointer menu is only compared, not followed, since the view may be gone when the
    // fade ends. The comparison also protects a submenu opened during the fade: the member then
    // points to the new one and is left alone.
    menu->fade_out_and_remove([weak, menu] {
        if (std::shared_ptr<MainController> self = weak.lock())
            if (self->ui_tmp_view_items_submenu == menu) self->ui_tmp_view_items_submenu = nullptr;
    });
}

void MainController::set_preset_for_sender(const std::string &name, uint64_t sender) {
    if (refuse_edit_during_import()) return;
    // A missing settings list is treated like an unknown name: preset is null and the method
    // returns before anything has changed.
    SettingRef preset = glob_settings->settings_list ? glob_settings->settings_list->get_setting_by_name(name) : nullptr;
    if (!preset) {
        if (name == "Custom") zlog("Select custom (ne fait rien)");
        else zlog("Can't find preset : %s", name.c_str());
        return;
    }
    glob_settings->set_last_preset(*preset);
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(sender);
    // The model changes first, then the rows are redrawn from it, then the selection's panel. The
    // history level comes before the write because the file is written from that level; the other
    // queue commands keep the same order.
    rend_queue->set_setting_for_arr(*preset, rows);
    ui_rq->refresh_all_tasks_for_arr(rend_queue->arr_tasks, rows);
    ViewRq_SelectionChanged();
    add_history_level("Set preset");
    write_xml_render_queue_from_history();
}

// ---- Queue commands ----

void MainController::remove_tasks_for_sender(uint64_t sender) {
    if (refuse_edit_during_import()) return;
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(sender);
    if (rows.empty()) return;
    // Shared by the direct path and the answered question. The indexes in at are positions before
    // the removal, so the order matters: the source reads are stopped while they still find the
    // tasks, then the model and the list each drop the same positions. After this call the indexes
    // are stale.
    auto remove = [](MainController &c, const std::vector<uint64_t> &at) {
        c.stop_source_reads(c.rend_queue->get_tasks_from_array_index(at));
        const std::vector<std::string> unfinished = c.rend_queue->remove_tasks_at_index(at);
        c.ask_cancel(unfinished);
        c.ui_rq->remove_tasks_at_index(at);
        c.add_history_level("Remove tasks");
        c.refresh_global_rq_enable_state();
        return unfinished;
    };
    // With no task in progress or paused among the rows, they are removed without a question.
    if (!rend_queue->is_tasks_in_progress_or_pause(rows)) {
        // Noted before the removal, because remove stops the reads and takes the tasks out of the
        // queue; afterwards it could not be known.
        bool read_waited = false;
        for (const RqTaskRef &t : rend_queue->get_tasks_from_array_index(rows)) read_waited |= t && t->is_reading_source();
        remove(*this, rows);
        write_xml_render_queue_from_history();
        // The loop may have been waiting for a removed task's sources.
        if (read_waited && !is_a_task_working()) run_queue_loop();
        return;
    }
    // Events are still handled while the sheet is open and the queue may change under it, so the
    // tasks are remembered by uuid and not by row.
    const std::vector<std::string> uuids = uuids_at(*rend_queue, rows);
    begin_sheet(
        DialogAsk::init_dialog_with_text_and_btns(
            "Do you really want to remove unfinish task(s) (It can't be undo) ?", {"Ok", "Cancel"}),
        [uuids, remove](MainController &c, int code) {
            if (code != ui::modal_response::ok) {
                zlog("Cancel remove");
                return;
            }
            // The rows are looked up afresh. Tasks that left the queue meanwhile are dropped, and
            // if none is left there is no history level and no write.
            const std::vector<uint64_t> at = indexes_of(*c.rend_queue, uuids);
            if (at.empty()) return;
            remove(c, at);
            c.write_xml_render_queue_from_history();
            // The removed tasks may have included the one at work. The next is started only if no
            // other task is still working.
            if (!c.is_a_task_working()) c.start_next_task();
        });
}

void MainController::cancel_tasks_for_sender(uint64_t sender) {
    if (refuse_edit_during_import()) return;
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(sender);
    if (rows.empty()) return;
    // Cancelling keeps the rows in place, so the same indexes serve for the model and for the
    // redraw after it.
    auto cancel = [](MainController &c, const std::vector<uint64_t> &at) {
        const std::vector<std::string> unfinished = c.rend_queue->cancel_tasks_at_index(at);
        c.ask_cancel(unfinished);
        c.ui_rq->refresh_all_tasks_for_arr(c.rend_queue->arr_tasks, at);
        c.add_history_level("Cancel tasks");
        c.refresh_global_rq_enable_state();
        c.write_xml_render_queue_from_history();
    };
    if (!rend_queue->is_tasks_in_progress_or_pause(rows)) {
        cancel(*this, rows);
        return;
    }
    // A task that ends while the question is open keeps its end: only those that had
    // ended when asked are cancelled whatever their state.
    std::vector<std::string> uuids, ended_when_asked;
    // Two lists are taken now: the tasks asked about, and those among them already ended. Say A
    // has ended and B is working. If B ends before "Ok", the answer finds B ended but absent from
    // ended_when_asked and leaves it alone, while A, which is in the list, is still cancelled.
    for (const RqTaskRef &t : rend_queue->get_tasks_from_array_index(rows)) {
        if (!t) continue;
        uuids.push_back(t->uuid);
        if (is_ended_state(t->state)) ended_when_asked.push_back(t->uuid);
    }
    begin_sheet(
        DialogAsk::init_dialog_with_text_and_btns(
            "Do you really want to cancel unfinish task(s) (It can't be undo) ?", {"Ok", "Cancel"}),
        [uuids, ended_when_asked, cancel](MainController &c, int code) {
            if (code != ui::modal_response::ok) return;
            std::vector<std::string> still;
            for (const std::string &u : uuids) {
                // A task gone from the queue gives null here and so lands in still; indexes_of
                // finds no row for it and drops it.
                const RqTaskRef t = c.rend_queue->get_task_by_uuid(u);
                const bool ended_since = t && is_ended_state(t->state) &&
                                         std::find(ended_when_asked.begin(), ended_when_asked.end(), u) ==
                                             ended_when_asked.end();
                if (ended_since)
                    zlog("Task ended before the cancel : %s", u.c_str());
                else
                    still.push_back(u);
            }
            const std::vector<uint64_t> at = indexes_of(*c.rend_queue, still);
            if (!at.empty()) cancel(c, at);
        });
}

void MainController::reset_status_for_sender(uint64_t sender) {
    if (refuse_edit_during_import()) return;
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(sender);
    if (rows.empty()) return;
    reset_status_at_index(rows);
}

void MainController::duplicate_tasks_for_sender(uint64_t sender) {
    if (refuse_edit_during_import()) return;
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(sender);
    if (rows.empty()) return;
    // The returned indexes are the rows of the copies. The list is rebuilt from the model before
    // they are selected, since those rows don't exist in it until then.
    const std::vector<uint64_t> copies = rend_queue->duplicate_tasks_at_index(rows);
    ui_rq->refresh_all_tasks(rend_queue->arr_tasks);
    ui_rq->select_view_at_index(copies);
    add_history_level("Duplicate tasks");
    refresh_global_rq_enable_state();
    write_xml_render_queue_from_history();
    update_pause_state();
}

void MainController::move_tasks_to_index_for_sender(uint64_t index, uint64_t sender) {
    if (refuse_edit_during_import()) return;
    const std::vector<uint64_t> rows = ui_rq->get_sender_tag_or_selected_tag(sender);
    // A move that would leave the order as it is stops here, so it adds no history level and
    // writes no file.
    if (rows.empty() || !rend_queue->is_need_move_at_index_for_arr(index, rows)) return;
    // The model and the list get the same index and rows, both counted before the move. They must
    // be changed as a pair, as the two are matched by position.
    rend_queue->move_tasks_at_index_for_arr(index, rows);
    ui_rq->move_tasks_at_index_for_arr(index, rows);
    ViewRq_SelectionChanged();
    add_history_level("Move tasks");
    write_xml_render_queue_from_history();
    update_pause_state();
}

void MainController::reveal_src_path_in_finder(uint64_t sender) {
    // Revealing files changes nothing in the queue, so unlike the editing commands it is not
    // refused during an import.
    const std::vector<std::string> paths = rend_queue->get_src_path_to_reveal(ui_rq->get_sender_tag_or_selected_tag(sender));
    if (!paths.empty()) ui::workspace().reveal_files(paths);
}

void MainController::reveal_target_path_in_finder(uint64_t sender) {
    const std::vector<std::string> paths =
        rend_queue->get_target_path_to_reveal(ui_rq->get_sender_tag_or_selected_tag(sender));
    if (!paths.empty()) ui::workspace().reveal_files(paths);
}

void MainController::act_menu_command_line_help() {
    begin_sheet(DialogHelpCommandLine::init_dialog_help(), {});
}

// ---- Import ----

void MainController::act_menu_import() {
    ui::OpenPanelOptions o;
    o.can_choose_files = true;
    o.can_choose_directories = true;
    o.allows_multiple_selection = true;
    std::weak_ptr<MainController> weak = weak_from_this();
    ui::panel_provider().run_open_panel(o, main_window, [weak](int response, std::vector<std::string> paths) {
        if (response != 1) return;
        if (std::shared_ptr<MainController> self = weak.lock())
            self->try_import_files_at_index(paths, ViewScrollRenderQueue::kInsertAtEnd);
    });
}

// One import runs at a time. A request made during it is put at the back of waiting_imports_ with
// its own index, and end_import starts the waiting ones in order of arrival.
void MainController::try_import_files_at_index(const std::vector<std::string> &paths, uint64_t index) {
    if (import_) {
        zlog("Import waits for the running import");
        waiting_imports_.emplace_back(paths, index);
        return;
    }
    start_import(paths, index);
}

void MainController::start_import(const std::vector<std::string> &paths, uint64_t index) {
    auto run = std::make_shared<ImportRun>();
    run->next_index = index;
    // Set before the timer and the job exist, because their callbacks return early when import_ is
    // empty or, for the timer, is another run.
    import_ = run;
    std::weak_ptr<MainController> weak = weak_from_this();
    // The progress sheet appears only if the import still runs after half a second, so a short one
    // shows none. The test against run keeps a late timer from opening a sheet for an import that
    // has ended or been replaced.
    run->sheet_timer = main_queue::post_delayed(0.5, [weak, run] {
        std::shared_ptr<MainController> self = weak.lock();
        if (!self || self->import_ != run) return;
        // Zero marks the timer as fired, so end_import does not try to cancel it.
        run->sheet_timer = 0;
        std::unique_ptr<DialogImportProgress> sheet = DialogImportProgress::init_dialog();
        sheet->set_progress(run->done, run->total, run->current);
        // A borrowed pointer, taken before ownership moves to begin_sheet. The sheet's completion
        // sets it back to null, which stops import_batch_arrived and end_import from using a
        // closed sheet.
        run->sheet = sheet.get();
        // Ended by "Cancel", or by the import's end (then the run is no longer current).
        self->begin_sheet(std::move(sheet), [run](MainController &c, int) {
            run->sheet = nullptr;
            if (c.import_ == run) c.cancel_import();
        });
    });
    ImportJob::Callbacks cb;
    cb.on_batch = [weak](ImportJob::Batch b) {
        if (std::shared_ptr<MainController> self = weak.lock()) self->import_batch_arrived(std::move(b));
    };
    cb.on_end = [weak](ImportResult r) {
        std::shared_ptr<MainController> self = weak.lock();
        if (!self || !self->import_) return;
        // The worker's end is only stored here, as tasks may still wait in pending. import_step
        // ends the import once that list is empty.
        self->import_->worker_end = std::move(r);
        self->post_import_step();
    };
    run->job = ImportJob::start(paths, glob_settings, std::move(cb));
}

void MainController::import_batch_arrived(ImportJob::Batch b) {
    if (!import_) return;
    ImportRun &run = *import_;
    run.done = b.done;
    run.total = b.total;
    run.current = b.current;
    if (run.sheet) run.sheet->set_progress(b.done, b.total, b.current);
    // Kept by uuid for end_import, which puts them in the history level in place of the tasks they
    // match.
    for (RqTaskRef &c : b.copies)
        if (c) run.level_copies.emplace(c->uuid, std::move(c));
    // A batch without tasks has only brought progress or copies, so no step is needed.
    if (b.tasks.empty()) return;
    run.pending.insert(run.pending.end(), std::make_move_iterator(b.tasks.begin()),
                       std::make_move_iterator(b.tasks.end()));
    post_import_step();
}

// Keeps at most one step posted per run, however many batches arrive before it is run.
void MainController::post_import_step() {
    if (!import_ || import_->step_posted) return;
    import_->step_posted = true;
    std::weak_ptr<MainController> weak = weak_from_this();
    // On the next pass: the events that came meanwhile are handled between two steps.
    main_queue::post_next_pass([weak, run = import_] {
        // Cleared before the step, because import_step posts the next one itself and would
        // otherwise be turned away. The run is held by the lambda and compared with import_, so a
        // step posted before a cancel does nothing.
        run->step_posted = false;
        if (std::shared_ptr<MainController> self = weak.lock())
            if (self->import_ == run) self->import_step(run);
    });
}

void MainController::import_step(const std::shared_ptr<ImportRun> &run) {
    // Rows are made until the step's time is spent; the model and the layout follow
    // them once per step.
    constexpr double kStepSeconds = 0.008;
    // Bounds the copy made in offered for each step, whatever the length of pending. With 1000
    // tasks pending, 256 are offered; if the time is spent after 40 rows, n is 40, 960 stay
    // pending and the next step goes on at at + 40.
    constexpr size_t kMostPerStep = 256;
    using clock = std::chrono::steady_clock;
    if (!run->pending.empty()) {
        const clock::time_point end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                                         std::chrono::duration<double>(kStepSeconds));
        const std::vector<RqTaskRef> offered(
            run->pending.begin(), run->pending.begin() + std::ptrdiff_t(std::min(kMostPerStep, run->pending.size())));
        // Capped at the queue's length, so an index past the end appends: with 10 tasks, a
        // next_index of 50 becomes 10.
        const uint64_t at = std::min<uint64_t>(run->next_index, rend_queue->arr_tasks.size());
        // The list goes first because it decides, through the clock callback, how many rows fit in
        // the step. The model then takes exactly the first n tasks, so that rows and tasks stay at
        // the same positions.
        const size_t n = ui_rq->add_arr_task_at_index(offered, at, [&end] { return clock::now() >= end; });
        const std::vector<RqTaskRef> taken(offered.begin(), offered.begin() + std::ptrdiff_t(n));
        rend_queue->insert_new_tasks_at_index(taken, at);
        run->pending.erase(run->pending.begin(), run->pending.begin() + std::ptrdiff_t(n));
        run->next_index = at + n;
        run->inserted += n;
        refresh_global_rq_enable_state();
        post_import_step();  // the rest, or the end on a pass of its own
        return;
    }
    // With nothing pending and the worker still busy, no step is posted; the next batch with
    // tasks, or the worker's end, posts one.
    if (run->worker_end) {
        ImportResult end = std::move(*run->worker_end);
        end_import(&end);
    }
}

// Ends the import both when it completes and when it is cancelled; result is null for a cancel,
// which then shows no log. Rows already inserted stay in either case, and get their history level
// and their write here.
void MainController::end_import(const ImportResult *result) {
    // import_ is emptied before the sheet is closed. The sheet's completion calls cancel_import if
    // the run is still current, so otherwise a normal end would be taken for a cancel.
    std::shared_ptr<ImportRun> run = std::move(import_);
    import_.reset();
    if (!run) return;
    if (run->sheet_timer) main_queue::cancel(run->sheet_timer);
    if (run->sheet) main_window->end_sheet(run->sheet, 0);
    if (!run->inserted) zlog("No task to import");
    // The worker's copies stand for the imported tasks that have not changed since (only
    // a start changes them meanwhile); the file is written from the level on a worker.
    add_history_level("Import files", [&run](const RqTaskRef &t) -> RqTaskRef {
        // A task that has left the queued state no longer matches the worker's copy, so null is
        // returned: no copy stands for it.
        if (t->state != RqTaskState_Queue) return nullptr;
        const auto it = run->level_copies.find(t->uuid);
        return it != run->level_copies.end() ? it->second : nullptr;
    });
    run->level_copies.clear();
    refresh_global_rq_enable_state();
    write_xml_render_queue_from_history();
    if (result)
        if (std::optional<ImportLogSheet> sheet = import_log_sheet(*result))
            begin_sheet(DialogLogs::init_with_title_and_array_logs(sheet->title, sheet->lines), {});
    if (!waiting_imports_.empty()) {
        // Taken out of the list before the start, so that the same request is not started again
        // when its own import ends.
        std::pair<std::vector<std::string>, uint64_t> next = std::move(waiting_imports_.front());
        waiting_imports_.erase(waiting_imports_.begin());
        start_import(next.first, next.second);
    }
}

void MainController::cancel_import() {
    if (!import_) return;
    zlog("Import cancelled");
    import_->job->cancel();
    // Emptied before end_import, which would otherwise start the next waiting import: a cancel
    // drops those too.
    waiting_imports_.clear();
    end_import(nullptr);
}

// Called first by the commands that edit the queue, which return when it gives true. An import
// keeps its place between steps as a plain row number, next_index, and a row moved or removed
// meanwhile would make the next tasks land elsewhere.
bool MainController::refuse_edit_during_import() {
    if (!import_) return false;
    zlog("Queue edit refused : an import is running");
    begin_sheet(DialogSimpleMsg::init_dialog_with_text("Wait for the end of the import, or cancel it."), {});
    return true;
}

// ---- Undo and redo ----

void MainController::act_undo() {
    if (refuse_edit_during_import()) return;
    // The live queue is handed to the history before a step is taken from it; act_redo does the
    // same.
    history.apply_current_rq_to_history(*rend_queue);
    if (RenderQueueRef q = history.get_undo_rq()) {
        merge_rq_history(q);
        refresh_menu_undo_redo();
        // On file at once, as every edit: a crash after it must not bring back the step undone.
        write_xml_render_queue();
    } else {
        zlog("Can't make undo");
    }
    refresh_global_rq_enable_state();
}

void MainController::act_redo() {
    if (refuse_edit_during_import()) return;
    history.apply_current_rq_to_history(*rend_queue);
    if (RenderQueueRef q = history.get_redo_rq()) {
        merge_rq_history(q);
        refresh_menu_undo_redo();
        // On file at once, as every edit.
        write_xml_render_queue();
    } else {
        zlog("Can't make redo");
    }
    refresh_global_rq_enable_state();
}

void MainController::refresh_menu_undo_redo() {
    if (menu_undo) {
        // The name is asked for only when there is a step to undo. With the name "Move tasks" the
        // title reads "Undo Move tasks"; without a name it is plain "Undo". Redo works alike.
        std::optional<std::string> name = history.have_undo() ? history.get_undo_name() : std::nullopt;
        menu_undo->set_enabled(history.have_undo());
        menu_undo->set_title(name ? "Undo " + *name : "Undo");
    }
    if (menu_redo) {
        std::optional<std::string> name = history.have_redo() ? history.get_redo_name() : std::nullopt;
        menu_redo->set_enabled(history.have_redo());
        menu_redo->set_title(name ? "Redo " + *name : "Redo");
    }
}

// ---- Task-parameters sheet ----

void MainController::ViewEditTask_ClicEdit() {
    if (refuse_edit_during_import()) return;
    if (task_params_sheet_) return;  // one at a time
    // The dialog shows the files as they are: those no longer described are read first,
    // and the dialog opens once every selected task's read has ended.
    const std::vector<uint64_t> rows = ui_rq->get_tag_selected_tasks();
    const std::vector<RqTaskRef> tasks = rend_queue->get_tasks_from_array_index(rows);
    // Must come before the loop below, which then sees the reads just begun as well as those
    // already running. One task still reading is enough to put off the dialog.
    const bool looking = look_at_sources(tasks);
    bool reading = false;
    for (const RqTaskRef &t : tasks) reading |= t && t->is_reading_source();
    if (reading) {
        edit_after_looks_ = true;
        if (looking) refresh_info_tasks(rows);
        return;
    }
    edit_after_looks_ = false;
    open_task_params_sheet();
}

// Can run well after the click, once the reads have ended, so it tests again for an open dialog
// and takes the selection and its right to be edited afresh.
void MainController::open_task_params_sheet() {
    if (task_params_sheet_) return;
    const ui::Rect visible = main_window->screen_visible_frame();
    const ui::Rect content = main_window->content_view()->bounds();
    // An empty screen frame is passed as no frame at all. The last argument is the width the
    // window's borders take: a frame 1216 wide around content 1200 wide gives 16.
    const ui::Size size = task_dialog_sheet_size(
        visible.width > 0 && visible.height > 0 ? std::optional<ui::Rect>(visible) : std::nullopt,
        main_window->title_bar_height(), {content.width, content.height},
        main_window->frame().width - main_window->content_rect().width);
    const std::vector<uint64_t> rows = ui_rq->get_tag_selected_tasks();
    if (rows.empty() || !rend_queue->can_edit_tasks(rows)) {
        ui_edit_task->update_btn_with_nb_tasks_and_is_edit_valid(rows.size(), false);
        return;
    }
    task_params_sheet_ = init_task_dialog_sheet_with_width_and_height_and_global_settings(
        uint64_t(size.width), uint64_t(size.height), glob_settings);
    // Files changed while it is open are read again as the queue's looks read them.
    task_params_sheet_->set_source_reader(factory_.reload);
    isDialogEditOpen = true;
    // The dialog works on copies, so the tasks in the queue stay as they were until
    // end_task_params_sheet writes the copies over them on "Ok"; any other answer just drops them.
    edited_copies_.clear();
    for (const RqTaskRef &t : rend_queue->get_tasks_from_array_index(rows))
        if (t) edited_copies_.push_back(t->mutableCopyWithZone());
    task_params_sheet_->set_with_tasks(edited_copies_);
    std::weak_ptr<MainController> weak = weak_from_this();
    main_window->begin_sheet(task_params_sheet_->sheet_window(), [weak](int code) {
        if (std::shared_ptr<MainController> self = weak.lock()) self->end_task_params_sheet(code);
    });
}

void MainController::end_task_params_sheet(int code) {
    // The dialog goes once its completion has returned.
    std::shared_ptr<TaskDialogSheet> sheet(task_params_sheet_.release());
    ui::perform_next_pass([sheet] {});
    std::vector<RqTaskRef> copies = std::move(edited_copies_);
    edited_copies_.clear();
    const bool presets_changed = sheet && sheet->presetsHaveBeenUpdated();
    if (code == ui::modal_response::ok) {
        // The cached target properties are brought up to date on the copies first, so that the
        // queue, the info panel and the rows get them already refreshed.
        for (const RqTaskRef &t : copies) t->refresh_cache_target_properties();
        // With several tasks edited there is no single setting to remember, so the last preset is
        // left as it is.
        if (copies.size() == 1 && copies[0]->setting) glob_settings->set_last_preset(*copies[0]->setting);
        rend_queue->overwrite_tasks(copies);
        ui_info_tasks->refresh_with_tasks(copies);
        if (presets_changed && glob_settings->settings_list) rend_queue->refresh_preset_name(*glob_settings->settings_list);
        ui_rq->refresh_all_tasks(rend_queue->arr_tasks);
        refresh_global_rq_enable_state();
        add_history_level("Edit params");
        write_xml_render_queue_from_history();
    } else if (presets_changed) {
        // Presets changed in the dialog stay changed even when the edit is not accepted, so the
        // names shown in the rows are refreshed. The tasks' parameters are not replaced, hence no
        // history level and no write.
        if (glob_settings->settings_list) rend_queue->refresh_preset_name(*glob_settings->settings_list);
        ui_rq->refresh_all_tasks(rend_queue->arr_tasks);
    }
    isDialogEditOpen = false;
    // A snapshot still written as the dialog closed that fails is told here, the dialog gone.
    if (sheet)
        sheet->free_memory([weak = weak_from_this()](const std::string &failure) {
            std::shared_ptr<MainController> self = weak.lock();
            if (self && !self->quitting_) self->begin_sheet(DialogSimpleMsg::init_dialog_with_text(failure), {});
        });
    // Done whichever way the dialog was closed: a queue in play with no task working tries its
    // next task now.
    if (!is_a_task_working() && ui_global_rq_controls->is_in_play_state()) {
        zlog("No task in progress, try start next task");
        start_next_task();
    }
}
