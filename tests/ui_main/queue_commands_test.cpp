// The main window's menus and queue commands: undo and redo, duplicate, moves, drops and
// imports, the context menu, removals of running tasks and the task-parameters sheet.
#include <gtest/gtest.h>

#include <filesystem>

#include "controller_fixture.h"
#include "model/queue/rq_task_state.h"
#include "ui/main/task_dialog_sheet.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "uitest/drag.h"

namespace {

// Adds menu and ordering helpers to the controller fixture. Most tests compare three things after
// a command: the order of the queue's tasks, the order of the rows that show them, and the name of
// the current history level.
class QueueCommands : public ControllerTest {
protected:
    // The sheet maker is set through a free function and not through the fixture, so it is cleared
    // here; otherwise a maker installed by one test could still be in place for the next.
    void TearDown() override {
        set_task_dialog_sheet_maker({});
        ControllerTest::TearDown();
    }
    // Returns whether the item was triggered, which is false for a disabled one such as "Undo" at
    // the initial state. True does not mean that anything changed: "Move to bottom" on the last
    // row also runs.
    bool menu(const std::string &title) {
        const bool ran = uitest::trigger_menu_bar(mw->window.get(), title);
        drain();
        return ran;
    }
    // Looks up the title as it stands now. Undo and redo carry the name of their level while there
    // is one to go to, as in "Undo Load", and are plain "Undo" or "Redo" when there is none, so
    // the title asked for is part of what is tested.
    ui::MenuItem *item(const std::string &title) const { return mw->window->menu_bar()->item_with_title(title); }
    std::vector<std::string> queue_uuids() const {
        std::vector<std::string> out;
        for (const RqTaskRef &t : c->rend_queue->arr_tasks) out.push_back(t->uuid);
        return out;
    }
    // Rows refer to their tasks by uuid, so this list equals queue_uuids() only when the view
    // shows the same tasks in the same order.
    std::vector<std::string> row_uuids() const {
        std::vector<std::string> out;
        for (ViewItemRq *r : c->ui_rq->arr_view_item) out.push_back(r->uuid_ref_task);
        return out;
    }
    // Reads the level the history currently stands on. After an undo this is not the last entry of
    // arr_name, since the levels to redo still follow it.
    std::string last_level() const { return c->history.arr_name[size_t(c->history.currentHistoryLevelIndex)]; }
    // A point of the rows' content in the list's coordinates.
    ui::Point in_list(ui::Point content) const {
        return c->ui_rq->ui_content_view->convert_point_to_view(content, c->ui_rq);
    }
};

TEST_F(QueueCommands, UndoLoadEmptiesTheQueueAndRedoBringsItBack) {
    std::vector<std::string> loaded;
    {
        // The queue file has to be written before start(), which loads it and records the "Load"
        // level that the test then undoes. The uuids are kept apart because the loaded tasks are
        // compared by uuid, not by pointer.
        RenderQueueRef q = RenderQueue::init_with_glob_settings(settings_);
        q->arr_tasks = {make_task(), make_task()};
        for (const RqTaskRef &t : q->arr_tasks) loaded.push_back(t->uuid);
        std::filesystem::create_directories(std::filesystem::path(*GlobalSettings::get_renderqueue_path()).parent_path());
        ASSERT_TRUE(q->save_to_xml(GlobalSettings::get_renderqueue_path()));
    }
    start();
    EXPECT_TRUE(item("Undo Load")->is_enabled());
    EXPECT_FALSE(item("Redo")->is_enabled());
    EXPECT_TRUE(menu("Undo Load"));
    EXPECT_TRUE(c->rend_queue->arr_tasks.empty());
    EXPECT_TRUE(c->ui_rq->arr_view_item.empty());
    EXPECT_FALSE(item("Undo")->is_enabled()) << "nothing before the initial state";
    EXPECT_TRUE(item("Redo Load")->is_enabled());
    EXPECT_FALSE(menu("Undo"));
    EXPECT_TRUE(menu("Redo Load"));
    EXPECT_EQ(queue_uuids(), loaded);
    EXPECT_EQ(row_uuids(), loaded);
    EXPECT_FALSE(item("Redo")->is_enabled());

    // A new level after an undo drops the redo levels.
    menu("Undo Load");
    // Adding a task records an "Import files" level on top of the initial state, in place of the
    // undone "Load" level.
    add_tasks(1);
    EXPECT_TRUE(item("Undo Import files"));
    EXPECT_FALSE(item("Redo")->is_enabled());
    // Called directly because the disabled menu item would not reach it; with no level ahead it
    // only logs.
    c->act_redo();
    EXPECT_TRUE(log().contains("Can't make redo"));
}

TEST_F(QueueCommands, DuplicatedRowsGoBelowTheirOriginalsAndBecomeTheSelection) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    EXPECT_FALSE(item("Duplicate")->is_enabled()) << "nothing selected";
    c->ui_rq->select_view_at_index({0, 2});
    EXPECT_TRUE(item("Duplicate")->is_enabled());
    EXPECT_TRUE(menu("Duplicate"));
    // Each copy goes right after its original, so selecting 0 and 2 of three tasks gives original
    // 0, its copy, original 1, original 2, its copy. The copies are therefore at 1 and 4.
    const std::vector<std::string> q = queue_uuids();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0], t[0]->uuid);
    EXPECT_EQ(q[2], t[1]->uuid);
    EXPECT_EQ(q[3], t[2]->uuid);
    // Both copies can be compared with the first task's file because the added tasks share one
    // source clip. The uuids must be new, as rows and running processes are matched to tasks by
    // uuid.
    for (size_t copy : {1u, 4u}) {
        EXPECT_EQ(c->rend_queue->arr_tasks[copy]->get_filepath_main_file(), t[0]->get_filepath_main_file());
        for (const RqTaskRef &orig : t) EXPECT_NE(q[copy], orig->uuid);
    }
    EXPECT_EQ(row_uuids(), q);
    EXPECT_EQ(c->ui_rq->get_tag_selected_tasks(), (std::vector<uint64_t>{1, 4}));
    EXPECT_EQ(last_level(), "Duplicate tasks");
    // The copy must also have reached the queue file, not just the queue in memory.
    EXPECT_NE(queue_file_text().find(q[4]), std::string::npos);
    EXPECT_EQ(item("Undo Duplicate tasks")->is_enabled(), true);
}

TEST_F(QueueCommands, MovesChangeTheOrderOnlyWhenNeeded) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    // A move that leaves the order as it was must not add a level, or an undo would appear to do
    // nothing; the count taken here shows it.
    const size_t levels = c->history.arr_name.size();
    c->ui_rq->select_view_at_index({2});
    EXPECT_TRUE(menu("Move to bottom"));  // already last: nothing
    EXPECT_EQ(c->history.arr_name.size(), levels);
    EXPECT_TRUE(menu("Move to top"));
    // The third task goes first and the other two keep their order. The selection follows it to
    // row 0, which is why the drag below carries this same task back to the end.
    EXPECT_EQ(queue_uuids(), (std::vector<std::string>{t[2]->uuid, t[0]->uuid, t[1]->uuid}));
    EXPECT_EQ(row_uuids(), queue_uuids());
    EXPECT_EQ(last_level(), "Move tasks");
    // A drag of the selected row, dropped below the last row.
    auto rows = uitest::mime_with(ViewScrollRenderQueue::private_drag_type(), "1");
    // One point above the bottom of the content, which is past the middle of the last row, so the
    // drop lands after it.
    const ui::Point below = in_list({50, c->ui_rq->ui_content_view->frame().height - 1});
    uitest::drag_over(c->ui_rq, below, *rows);
    uitest::drop(c->ui_rq, below, *rows);
    drain();
    EXPECT_EQ(queue_uuids(), (std::vector<std::string>{t[0]->uuid, t[1]->uuid, t[2]->uuid}));
}

TEST_F(QueueCommands, FilesDroppedOrImportedBecomeTasksWhereAsked) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    const std::string clip = queue_fixture::source("clip.mov");
    // Between rows 2 and 3 (counting from 1): the new task is at index 2.
    const ui::Rect row2 = c->ui_rq->arr_view_item[2]->frame();
    auto files = uitest::mime_with_files({clip});
    // One point above the top of the third row. The two tasks before it stay at 0 and 1, the new
    // one takes index 2 and the old third task moves to 3.
    const ui::Point gap = in_list({50, row2.y - 1});
    uitest::drag_over(c->ui_rq, gap, *files);
    EXPECT_TRUE(uitest::drop(c->ui_rq, gap, *files));
    drain();
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 4u);
    EXPECT_EQ(queue_uuids()[1], t[1]->uuid);
    EXPECT_EQ(queue_uuids()[3], t[2]->uuid);
    EXPECT_EQ(row_uuids(), queue_uuids());
    EXPECT_EQ(last_level(), "Import files");
    EXPECT_TRUE(c->ui_rq->ui_insert_bar->is_hidden());

    // The menu's import appends what the panel gives; a bad file shows the log sheet.
    const std::string bad = config_dir() + "/broken.mov";
    // The file exists but holds a single byte, so it gets as far as being read as a video and
    // fails there.
    testutil::write_file(bad, "x", 1);
    // The first argument is the panel's answer: 1 accepts the files and 0, used further down,
    // cancels even though a file is given.
    panels().script_open(1, {clip, bad});
    EXPECT_TRUE(menu("Import..."));
    drain();
    ASSERT_EQ(panels().open_requests.size(), 1u);
    EXPECT_TRUE(panels().open_requests[0].can_choose_directories);
    EXPECT_TRUE(panels().open_requests[0].allows_multiple_selection);
    EXPECT_EQ(panels().sheet_parents[0], mw->window.get());
    // One good and one bad file add one task, 4 + 1 = 5: a file that fails does not hold back the
    // others.
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 5u);
    EXPECT_EQ(c->rend_queue->arr_tasks[4]->get_filepath_main_file(), clip);
    auto *sheet = dynamic_cast<DialogLogs *>(top_sheet(*mw->window));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->ui_text_title->string_value(), "Import Error");
    const std::vector<std::string> lines = sheet->ui_text_scroll->get_string_value_as_arr();
    // Stops the test here if the log is too short, since the next checks index the first two
    // lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR :");
    // A result of 0 from rfind with position 0 means the line starts with the path and " : ". The
    // reason that follows is left open.
    EXPECT_EQ(lines[1].rfind(bad + " : ", 0), 0u) << lines[1];
    press(sheet, "Close");
    drain();
    EXPECT_FALSE(top_sheet(*mw->window));

    // A panel answered with Cancel imports nothing and adds no level.
    const size_t levels = c->history.arr_name.size();
    panels().script_open(0, {clip});
    menu("Import...");
    drain();
    EXPECT_EQ(c->rend_queue->arr_tasks.size(), 5u);
    EXPECT_EQ(c->history.arr_name.size(), levels);
}

TEST_F(QueueCommands, ContextMenuActsOnTheRowClickedOrTheSelection) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    c->ui_rq->select_view_at_index({1, 2});
    // An unselected row: it alone becomes the selection and the menu's subject.
    right_click(c->ui_rq->arr_view_item[0]);
    drain();
    ASSERT_TRUE(menus().last());
    EXPECT_EQ(c->contextMenuSender, 0u);
    EXPECT_EQ(c->ui_rq->get_tag_selected_tasks(), (std::vector<uint64_t>{0}));
    // The clicked row is already first, so it has nowhere to go upwards.
    EXPECT_FALSE(menus().last()->item_with_title("Move to top")->is_enabled());
    EXPECT_TRUE(menus().trigger("Move to bottom"));
    drain();
    EXPECT_EQ(queue_uuids(), (std::vector<std::string>{t[1]->uuid, t[2]->uuid, t[0]->uuid}));

    // A selected row: the whole selection.
    c->ui_rq->select_view_at_index({0, 1});
    right_click(c->ui_rq->arr_view_item[1]);
    drain();
    // The item is enabled here although the selection includes the first row, unlike for the
    // single first row above.
    EXPECT_TRUE(menus().last()->item_with_title("Move to top")->is_enabled());
    EXPECT_TRUE(menus().trigger("Reveal source(s) in File Manager"));
    ASSERT_EQ(workspace().revealed.size(), 1u);
    // After the move the selected rows are the second and third tasks. They use the same file, and
    // the path is handed over once, not once per row.
    EXPECT_EQ(workspace().revealed[0], (std::vector<std::string>{queue_fixture::source("clip.mov")}))
        << "one source for the two rows";
    EXPECT_FALSE(menus().trigger("Reveal target(s) in File Manager")) << "waiting rows have no output yet";
    // None of these tasks is running, so they are removed without a question. Rows 0 and 1 go, and
    // the first task, which was moved to the end, is left.
    EXPECT_TRUE(menus().trigger("Delete"));
    drain();
    EXPECT_EQ(queue_uuids(), (std::vector<std::string>{t[0]->uuid}));
    EXPECT_EQ(last_level(), "Remove tasks");

    // "Edit" opens the task-parameters sheet on the selection.
    right_click(c->ui_rq->arr_view_item[0]);
    drain();
    EXPECT_TRUE(menus().trigger("Edit"));
    drain();
    ASSERT_TRUE(top_sheet(*mw->window));
    EXPECT_TRUE(c->isDialogEditOpen);
    press(top_sheet(*mw->window), "Cancel");
    drain();
    EXPECT_FALSE(c->isDialogEditOpen);
}

TEST_F(QueueCommands, RemovingOrCancellingARunningTaskAsksFirst) {
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return t[0]->state == RqTaskState_Progress; }));
    c->ui_rq->select_view_at_index({0});

    menu("Delete");
    ui::Window *ask = top_sheet(*mw->window);
    ASSERT_TRUE(ask);
    press(ask, "Cancel");
    drain();
    // A refused removal must leave both tasks in the queue, with the first still running for the
    // next question.
    EXPECT_TRUE(log().contains("Cancel remove"));
    EXPECT_EQ(c->rend_queue->arr_tasks.size(), 2u);

    menu("Cancel");
    press(top_sheet(*mw->window), "Ok");
    drain();
    // The state changes as soon as the answer is handled. The process may take longer to leave the
    // pool, which the wait below allows for.
    EXPECT_EQ(t[0]->state, uint64_t(RqTaskState_Cancel));
    EXPECT_EQ(last_level(), "Cancel tasks");
    // The cancelled task's end leaves the pool and the next task starts.
    ASSERT_TRUE(settle([&] { return t[1]->state == RqTaskState_Progress; }));
    // One process is made for each start, so 2 means the second task started once and the
    // cancelled one was not started again.
    EXPECT_EQ(made.size(), 2u);

    c->ui_rq->select_view_at_index({1});
    // The second task is running by now, so its removal asks too.
    menu("Delete");
    press(top_sheet(*mw->window), "Ok");
    drain();
    EXPECT_EQ(queue_uuids(), (std::vector<std::string>{t[0]->uuid}));
    // The task has left the queue, but its process must also end and leave the pool.
    ASSERT_TRUE(settle([&] { return c->pool_tasks.pool().empty(); }));
}

// Rendered tasks removed and brought back by undo, then by redo and undo again, keep their
// ends, progress and logs; Play renders none of them again.
TEST_F(QueueCommands, UndoOfARemovalKeepsEndedTasksEnded) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    const std::vector<uint64_t> ends = {RqTaskState_Succes, RqTaskState_EndWarning, RqTaskState_Succes};
    press_play_pause();
    ProgressTaskInfo done;
    done.percent = 100;
    for (size_t i = 0; i < t.size(); i++) {
        // The size is tested first so that made[i] is not read before it exists. The queue goes on
        // by itself: process i appears once the task before it has ended.
        ASSERT_TRUE(settle([&] { return made.size() == i + 1 && made[i]->current_state() == RqTaskState_Progress; }));
        // Progress and logs are passed to the controller by uuid, as from a process, and before
        // the end, so each task has something to lose in the undo.
        c->processTask_update_progress_for_sender(done, t[i]->uuid);
        c->processTask_have_new_logs_for_sender({"end " + std::to_string(i)}, t[i]->uuid);
        made[i]->end_with(ends[i]);
        ASSERT_TRUE(settle([&] { return t[i]->state == ends[i]; }));
    }
    menu("Select all");
    menu("Delete");
    ASSERT_TRUE(c->rend_queue->arr_tasks.empty());
    // Undo, redo and undo again finish with the tasks restored, and they go through both
    // directions of the history.
    for (const char *step : {"Undo Remove tasks", "Redo Remove tasks", "Undo Remove tasks"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(menu(step));
    }
    // This must stop the test on a mismatch, because the loop indexes the restored tasks. They are
    // read from the queue and not from t, as an undo may put other objects there under the same
    // uuids.
    ASSERT_EQ(queue_uuids(), (std::vector<std::string>{t[0]->uuid, t[1]->uuid, t[2]->uuid}));
    for (size_t i = 0; i < t.size(); i++) {
        const RqTaskRef &back = c->rend_queue->arr_tasks[i];
        EXPECT_EQ(back->state, ends[i]);
        EXPECT_EQ(back->progress_info.percent, 100u);
        EXPECT_EQ(back->get_logs_lines(), (std::vector<std::string>{"end " + std::to_string(i)}));
    }
    EXPECT_FALSE(c->ui_global_rq_controls->isEnabled) << "nothing left to render";
    std::vector<RqTaskRef> more = add_tasks(1);
    press_play_pause();
    // Three processes ran before, so the fourth must belong to the new task. Its uuid shows that
    // Play skipped the three ended tasks before it in the queue.
    ASSERT_TRUE(settle([&] { return made.size() == 4 && made[3]->current_state() == RqTaskState_Progress; }));
    EXPECT_EQ(made[3]->uuid(), more[0]->uuid);
    for (size_t i = 0; i < t.size(); i++) EXPECT_EQ(c->rend_queue->arr_tasks[i]->state, ends[i]);
}

// Play and Stop leave no history level: the undo of a Reset Status gives the tasks back as
// they ended (failed, stopped), rows included, and Play renders none of them; its redo sets
// them waiting again.
TEST_F(QueueCommands, UndoOfAResetGivesBackTheTasksAsTheyEnded) {
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == RqTaskState_Progress; }));
    // A failed task does not stop the queue: the second process starts after it.
    made[0]->end_with(RqTaskState_EndError);
    ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == RqTaskState_Progress; }));
    stop_or_remove_first_row(false);
    // Waits for the empty pool as well as for the state, so that the reset does not meet a process
    // still on its way out.
    ASSERT_TRUE(settle([&] { return t[1]->state == RqTaskState_Cancel && c->pool_tasks.pool().empty(); }));
    const std::vector<uint64_t> ends = {RqTaskState_EndError, RqTaskState_Cancel};

    menu("Select all");
    ASSERT_TRUE(menu("Reset status"));
    // Waits until no read of a source is pending, so that the states are checked after the reset
    // has settled.
    ASSERT_TRUE(settle([&] { return c->source_reads_count() == 0; }));
    for (const RqTaskRef &task : c->rend_queue->arr_tasks) EXPECT_EQ(task->state, uint64_t(RqTaskState_Queue));
    // The level is named "Reset Status", while the command that records it is titled "Reset
    // status"; the lookups need the exact case.
    ASSERT_TRUE(menu("Undo Reset Status"));
    ASSERT_EQ(queue_uuids(), (std::vector<std::string>{t[0]->uuid, t[1]->uuid}));
    for (size_t i = 0; i < ends.size(); i++) {
        EXPECT_EQ(c->rend_queue->arr_tasks[i]->state, ends[i]) << i;
        // A row keeps its own copy of the state, so it can be out of date even when the task is
        // right.
        EXPECT_EQ(c->ui_rq->arr_view_item[i]->state_task, ends[i]) << i;
    }
    EXPECT_FALSE(c->ui_global_rq_controls->isEnabled) << "nothing left to render";
    press_play_pause();
    drain();
    // Still the two processes of the first run: Play found no waiting task.
    EXPECT_EQ(made.size(), 2u);

    ASSERT_TRUE(menu("Redo Reset Status"));
    for (size_t i = 0; i < ends.size(); i++) EXPECT_EQ(c->rend_queue->arr_tasks[i]->state, uint64_t(RqTaskState_Queue));
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 3 && made[2]->current_state() == RqTaskState_Progress; }));
    // After the redo both tasks wait again, and the queue starts from the first of them.
    EXPECT_EQ(made[2]->uuid(), t[0]->uuid);
}

// A task that ends while the cancel question is open keeps its end; a task still running
// when the answer comes is cancelled, and one that had ended when asked is cancelled too.
TEST_F(QueueCommands, CancelAnsweredAfterTheEndKeepsTheEnd) {
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == RqTaskState_Progress; }));
    made[0]->end_with(RqTaskState_Succes);
    ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == RqTaskState_Progress; }));

    c->ui_rq->select_view_at_index({1});
    menu("Cancel");
    ui::Window *ask = top_sheet(*mw->window);
    ASSERT_TRUE(ask);
    // The process ends while the sheet is still up, so the task is no longer running when Ok is
    // pressed. The answer must look at the state at that moment, not at the one it had when the
    // question was asked.
    made[1]->end_with(RqTaskState_Succes);
    ASSERT_TRUE(settle([&] { return t[1]->state == RqTaskState_Succes; }));
    press(ask, "Ok");
    drain();
    EXPECT_EQ(t[1]->state, uint64_t(RqTaskState_Succes));

    // Both rows, the second running again after a reset: the running one is asked about.
    c->reset_status_at_index({1});
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 3 && made[2]->current_state() == RqTaskState_Progress; }));
    c->ui_rq->select_view_at_index({0, 1});
    menu("Cancel");
    press(top_sheet(*mw->window), "Ok");
    drain();
    // Compare with the check above: an end that came before the question is replaced by the
    // cancel, an end that came during it is kept.
    EXPECT_EQ(t[0]->state, uint64_t(RqTaskState_Cancel)) << "ended before the question: cancelled as asked";
    EXPECT_EQ(t[1]->state, uint64_t(RqTaskState_Cancel));
    ASSERT_TRUE(settle([&] { return c->pool_tasks.pool().empty(); }));
}

TEST_F(QueueCommands, EditSheetSizeAndNothingStartsWhileItIsOpen) {
    // Shared by the test, the maker and the sheet, because the sheet is gone once it closes while
    // the test still reads what it was given.
    struct Recorded {
        uint64_t w = 0, h = 0;
        std::vector<RqTaskRef> tasks;
    };
    auto rec = std::make_shared<Recorded>();
    // A bare sheet with Save and Cancel. It keeps the tasks it is handed, so the test can edit
    // them as the fields of a real sheet would.
    class Sheet : public TaskDialogSheet {
    public:
        explicit Sheet(std::shared_ptr<Recorded> r) : r_(std::move(r)) {
            dlg_ = DialogAsk::init_dialog_with_text_and_btns("Task parameters", {"Save", "Cancel"});
        }
        // Lends the window; dlg_ keeps ownership for as long as the sheet lives.
        ui::Window *sheet_window() override { return dlg_.get(); }
        void set_with_tasks(const std::vector<RqTaskRef> &tasks) override { r_->tasks = tasks; }
        bool presetsHaveBeenUpdated() const override { return false; }
        void free_memory(std::function<void(const std::string &)>) override {}

    private:
        std::shared_ptr<Recorded> r_;
        std::unique_ptr<DialogAsk> dlg_;
    };
    set_task_dialog_sheet_maker([rec](uint64_t w, uint64_t h, const GlobalSettingsRef &) {
        rec->w = w;
        rec->h = h;
        return std::make_unique<Sheet>(rec);
    });
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return t[0]->state == RqTaskState_Progress; }));

    // A running task cannot be edited: no sheet, the button off.
    c->ui_rq->select_view_at_index({0});
    // Calls the handler directly, since a click on a disabled button would not show that the
    // handler itself refuses a running task.
    c->ViewEditTask_ClicEdit();
    EXPECT_FALSE(top_sheet(*mw->window));

    c->ui_rq->select_view_at_index({1, 2});
    c->ViewEditTask_ClicEdit();
    ui::Window *sheet = top_sheet(*mw->window);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(c->isDialogEditOpen);
    ui::Window *w = mw->window.get();
    const ui::Rect content = w->content_view()->bounds();
    // Uses the same function as the controller, so this checks the inputs and not the formula. The
    // last argument is the width the window's frame adds around its content.
    const ui::Size expect = task_dialog_sheet_size(w->screen_visible_frame(), w->title_bar_height(),
                                                   {content.width, content.height},
                                                   w->frame().width - w->content_rect().width);
    EXPECT_EQ(rec->w, uint64_t(expect.width));
    EXPECT_EQ(rec->h, uint64_t(expect.height));
    ASSERT_EQ(rec->tasks.size(), 2u);
    // The sheet's list follows the selection, so its entry 0 is the task at queue index 1.
    EXPECT_EQ(rec->tasks[0]->uuid, t[1]->uuid);
    EXPECT_NE(rec->tasks[0].get(), t[1].get()) << "the sheet edits copies";

    // The running task ends while the sheet is open: nothing else starts.
    made[0]->end_with(RqTaskState_Succes);
    ASSERT_TRUE(settle([&] { return t[0]->state == RqTaskState_Succes; }));
    drain();
    // The second task is waiting and the pool has room, so only the open sheet keeps it from
    // starting; one process is still all there is.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(t[1]->state, uint64_t(RqTaskState_Queue));

    // Save: the copies replace the tasks in one level, then the queue goes on.
    rec->tasks[0]->set_in_point(1);
    press(sheet, "Save");
    drain();
    EXPECT_FALSE(c->isDialogEditOpen);
    // Save puts the edited object itself into the queue. From here on t[1] is the replaced task
    // and no longer follows the queue, so later checks go through arr_tasks.
    EXPECT_EQ(c->rend_queue->arr_tasks[1].get(), rec->tasks[0].get());
    EXPECT_EQ(c->rend_queue->arr_tasks[1]->in_point, 1);
    EXPECT_EQ(last_level(), "Edit params");
    EXPECT_TRUE(log().contains("No task in progress, try start next task"));
    // The start held back by the sheet happens after it closes, and makes the second process.
    ASSERT_TRUE(settle([&] { return made.size() == 2u; }));

    // Cancel drops the copies and adds no level.
    c->ui_rq->select_view_at_index({2});
    const size_t levels = c->history.arr_name.size();
    c->ViewEditTask_ClicEdit();
    ASSERT_TRUE(top_sheet(*mw->window));
    // Edits the copy before cancelling. The queue's own task must still have -1, the in point it
    // had before.
    rec->tasks[0]->set_in_point(2);
    press(top_sheet(*mw->window), "Cancel");
    drain();
    EXPECT_EQ(c->rend_queue->arr_tasks[2]->in_point, -1);
    EXPECT_EQ(c->history.arr_name.size(), levels);
}

// A row's preset list: the popup over the window, one at a time; a choice sets the preset
// of that row (or the selection it belongs to) and fades the popup out.
TEST_F(QueueCommands, PresetPopupSetsThePresetOfTheRows) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    ASSERT_TRUE(c->glob_settings->settings_list);
    ASSERT_FALSE(c->glob_settings->settings_list->arr_setting.empty());
    // A preset without a name gives an empty string here, and the next check then stops the test,
    // as there would be nothing to choose by name.
    const std::string name = c->glob_settings->settings_list->arr_setting.back()->name.value_or("");
    ASSERT_FALSE(name.empty());
    auto ds = DataSourceSubMenu::init();
    ds->set_array_str({"Custom", name});
    // Row 2, for which the popup is opened below, belongs to this selection, so the choice must
    // reach row 0 too and leave row 1 alone.
    c->ui_rq->select_view_at_index({0, 2});

    c->ViewRq_ClicPresetCombo_at_rect_for_data_source(2, {0, 0, 10, 10}, ds);
    ViewItemsSubMenu *first = c->ui_tmp_view_items_submenu;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->superview(), mw->window->content_view());
    c->ViewRq_ClicPresetCombo_at_rect_for_data_source(2, {0, 0, 10, 10}, ds);  // replaces the first
    ASSERT_TRUE(c->ui_tmp_view_items_submenu);
    size_t popups = 0;
    // Counts the popups among the window's subviews. The first one is not compared by pointer,
    // since it may have been destroyed when it was replaced.
    for (ui::View *v : mw->window->content_view()->subviews()) popups += dynamic_cast<ViewItemsSubMenu *>(v) != nullptr;
    EXPECT_EQ(popups, 1u);

    // Index 1 is the preset's name in the array set above; index 0 is "Custom".
    c->viewItemsSubMenuClose_with_index_for_data_src_tag(c->ui_tmp_view_items_submenu, 1, 0);
    EXPECT_EQ(t[0]->get_preset_name(), name);
    EXPECT_EQ(t[2]->get_preset_name(), name);
    EXPECT_NE(t[1]->get_preset_name(), name);
    EXPECT_EQ(last_level(), "Set preset");
    // The preset is set at once, but the popup and the controller's pointer to it last until the
    // fade-out is over, so time is moved on before the pointer is checked.
    advance(0.2);
    finish_animations();
    EXPECT_EQ(c->ui_tmp_view_items_submenu, nullptr) << "gone after its fade-out";

    // Without a data source there is nothing to list: the call logs and leaves no popup behind.
    c->ViewRq_ClicPresetCombo_at_rect_for_data_source(0, {0, 0, 10, 10}, nullptr);
    EXPECT_TRUE(log().contains("invalid obj submenu"));
    EXPECT_EQ(c->ui_tmp_view_items_submenu, nullptr);
}

TEST_F(QueueCommands, SelectionDrivesTheMenuItems) {
    start();
    add_tasks(2);
    // These items need at least one selected row. They are checked before a selection, with one
    // and after it is cleared, so an item that is never refreshed fails in one of the three.
    const char *driven[] = {"Cancel", "Delete", "Deselect all", "Duplicate", "Move to top", "Move to bottom"};
    for (const char *t : driven) EXPECT_FALSE(item(t)->is_enabled()) << t;
    EXPECT_TRUE(menu("Select all"));
    for (const char *t : driven) EXPECT_TRUE(item(t)->is_enabled()) << t;
    EXPECT_TRUE(menu("Deselect all"));
    for (const char *t : driven) EXPECT_FALSE(item(t)->is_enabled()) << t;
    // Key equivalents reach the commands: Ctrl+A selects all, Ctrl+D duplicates.
    key_click(mw->window.get(), Qt::Key_A, uitest::kCommand);
    drain();
    EXPECT_EQ(c->ui_rq->get_tag_selected_tasks().size(), 2u);
    key_click(mw->window.get(), Qt::Key_D, uitest::kCommand);
    drain();
    // Both rows are selected, so duplicating gives 2 + 2 = 4.
    EXPECT_EQ(c->rend_queue->arr_tasks.size(), 4u);
    menu("Deselect all");
    // These must stay enabled with no row selected.
    for (const char *t : {"Import...", "Select all", "Reset status", "Preferences...", "Command Line Help"})
        EXPECT_TRUE(item(t)->is_enabled()) << t;
    // "Custom" in a row's preset list changes nothing.
    c->set_preset_for_sender("Custom", 0);
    EXPECT_TRUE(log().contains("Select custom (ne fait rien)"));
    c->set_preset_for_sender("No such preset", 0);
    EXPECT_TRUE(log().contains("Can't find preset : No such preset"));
}

}  // namespace
