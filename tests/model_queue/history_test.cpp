// Undo history: levels, names, copies, and tasks that left the waiting state.
#include <gtest/gtest.h>

#include "model/queue/history.h"
#include "queue_fixture.h"

namespace {

RenderQueueRef queue_of(const std::vector<uint64_t> &states) {
    RenderQueueRef q = RenderQueue::init_with_glob_settings(GlobalSettings::init());
    q->insert_new_tasks_at_index(bare_tasks(states), 0);
    return q;
}

// The queue file's text of tasks.
std::string document_of(const std::vector<RqTaskRef> &tasks) {
    RenderQueueRef q = RenderQueue::init_with_glob_settings(GlobalSettings::init());
    q->arr_tasks = tasks;
    return q->get_xml_str_content();
}

// Levels "L1" ... "Ln", level k holding k tasks.
History history_of(int n) {
    History h;
    for (int i = 1; i <= n; i++)
        h.add_rq_history_level_for_name(*queue_of(std::vector<uint64_t>(size_t(i), 0)), "L" + std::to_string(i));
    return h;
}

TEST(History, EmptyHistory) {
    History h;
    EXPECT_FALSE(h.have_undo());
    EXPECT_FALSE(h.have_redo());
    EXPECT_FALSE(h.get_undo_name());
    EXPECT_FALSE(h.get_redo_name());
    EXPECT_EQ(h.get_undo_rq(), nullptr);
    EXPECT_EQ(h.get_redo_rq(), nullptr);
    h.delete_last_history_level();
    EXPECT_EQ(h.currentHistoryLevelIndex, -1);
}

TEST(History, TenLevelsKept) {
    History h = history_of(12);
    EXPECT_EQ(h.nbHistoryLevel, 10u);
    EXPECT_EQ(h.currentHistoryLevelIndex, 9);
    EXPECT_EQ(h.arr_name.front(), "L3");
    EXPECT_EQ(h.get_undo_name(), "L12");
    for (int i = 11; i >= 3; i--) {
        RenderQueueRef q = h.get_undo_rq();
        ASSERT_NE(q, nullptr) << i;
        EXPECT_EQ(q->arr_tasks.size(), size_t(i));
    }
    EXPECT_EQ(h.get_undo_rq(), nullptr);
    EXPECT_EQ(h.currentHistoryLevelIndex, 0);
    EXPECT_FALSE(h.have_undo());
    EXPECT_EQ(h.get_redo_name(), "L4");
}

TEST(History, AddingDropsRedoLevels) {
    History h = history_of(4);
    h.get_undo_rq();
    h.get_undo_rq();
    EXPECT_EQ(h.get_redo_name(), "L3");
    h.add_rq_history_level_for_name(*queue_of({}), "new");
    EXPECT_EQ(h.arr_name, (std::vector<std::string>{"L1", "L2", "new"}));
    EXPECT_EQ(h.currentHistoryLevelIndex, 2);

    History full = history_of(10);
    full.get_undo_rq();
    full.get_undo_rq();
    full.add_rq_history_level_for_name(*queue_of({}), "new");
    EXPECT_EQ(full.nbHistoryLevel, 9u);
    EXPECT_EQ(full.arr_name.front(), "L1");

    History top = history_of(3);
    EXPECT_EQ(top.get_redo_rq(), nullptr);
    EXPECT_EQ(top.currentHistoryLevelIndex, 2);
    EXPECT_EQ(top.get_undo_name(), "L3");
    top.delete_last_history_level();
    EXPECT_EQ(top.currentHistoryLevelIndex, 1);
}

TEST(History, LevelsShareNothingWithTheLiveQueue) {
    History h;
    RenderQueueRef live = queue_of({0, 0});
    h.add_rq_history_level_for_name(*live, "import");
    live->arr_tasks[0]->set_state(6);
    h.add_rq_history_level_for_name(*live, "edit");
    RenderQueueRef back = h.get_undo_rq();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->arr_tasks[0]->state, 0u);
    back->arr_tasks[1]->set_state(4);
    EXPECT_EQ(h.arr_rq[0]->arr_tasks[1]->state, 0u);
}

// A level's task objects are read by the queue file's writer on another thread: a change
// to a level replaces the object and leaves the one it held as it was.
TEST(History, StoredTasksAreReplacedNeverChanged) {
    History h;
    RenderQueueRef live = queue_of({0, 2, 3});
    // Prepared copies stand for the tasks they are given for; the others are copied here.
    const RqTaskRef prepared = live->arr_tasks[0]->mutableCopyWithZone();
    h.add_rq_history_level_for_name(*live, "start", [&](const RqTaskRef &t) -> RqTaskRef {
        return t == live->arr_tasks[0] ? prepared : nullptr;
    });
    const RenderQueueRef level = h.current_level();
    ASSERT_EQ(level, h.arr_rq.back());
    ASSERT_EQ(level->arr_tasks.size(), 3u);
    EXPECT_EQ(level->arr_tasks[0], prepared);
    EXPECT_NE(level->arr_tasks[1], live->arr_tasks[1]);
    const std::vector<RqTaskRef> held = level->arr_tasks;
    const std::string before = document_of(held);
    // Running and paused when stored, reset since: stored as cancelled.
    live->arr_tasks[1]->set_state(0);
    live->arr_tasks[2]->set_state(0);
    h.add_rq_history_level_for_name(*live, "reset");
    h.apply_current_rq_to_history(*live);
    EXPECT_EQ(level->arr_tasks[1]->state, 4u);
    EXPECT_EQ(level->arr_tasks[2]->state, 4u);
    EXPECT_EQ(held[1]->state, 2u);
    EXPECT_EQ(held[2]->state, 3u);
    EXPECT_EQ(document_of(held), before);
}

TEST(History, StartedTasksAreNotTakenBack) {
    History h;
    RenderQueueRef live = queue_of({0, 0, 0});
    h.add_rq_history_level_for_name(*live, "import");
    live->arr_tasks[0]->set_state(2);  // started since
    live->remove_tasks_at_index({2});
    h.add_rq_history_level_for_name(*live, "remove");
    h.apply_current_rq_to_history(*live);
    RenderQueueRef back = h.get_undo_rq();
    ASSERT_EQ(back->arr_tasks.size(), 3u);
    EXPECT_EQ(back->arr_tasks[0]->state, 2u);  // the live state, not the stored waiting one
    EXPECT_NE(back->arr_tasks[0], live->arr_tasks[0]);
    EXPECT_EQ(back->arr_tasks[2]->state, 0u);  // removed while waiting: back as stored
}

TEST(History, RemovedRunningTaskComesBackCancelled) {
    for (uint64_t state : {2, 3}) {
        SCOPED_TRACE(state);
        History h;
        RenderQueueRef live = queue_of({0, state});
        h.add_rq_history_level_for_name(*live, "start");
        EXPECT_EQ(live->remove_tasks_at_index({1}), (std::vector<std::string>{"t1"}));
        h.add_rq_history_level_for_name(*live, "remove");
        h.apply_current_rq_to_history(*live);
        RenderQueueRef back = h.get_undo_rq();
        ASSERT_EQ(back->arr_tasks.size(), 2u);
        EXPECT_EQ(back->arr_tasks[1]->state, 4u);
        EXPECT_EQ(back->get_next_task(), back->arr_tasks[0]);
        EXPECT_FALSE(back->have_task_in_progress());
    }
    // A paused task reset since (its processing task cancelled) is not restored as paused.
    History h;
    RenderQueueRef live = queue_of({3});
    h.add_rq_history_level_for_name(*live, "pause");
    live->arr_tasks[0]->set_state(0);
    h.add_rq_history_level_for_name(*live, "reset");
    h.apply_current_rq_to_history(*live);
    EXPECT_EQ(h.get_undo_rq()->arr_tasks[0]->state, 4u);
}

// Tasks that ended after the last level and were removed since come back ended, with their
// logs, by undo and by redo; those removed while waiting come back as stored.
TEST(History, RemovedEndedTasksComeBackEnded) {
    History h;
    RenderQueueRef live = queue_of({0, 0, 0, 0});
    h.add_rq_history_level_for_name(*live, "import");
    const std::vector<uint64_t> ends = {6, 7, 8};
    for (size_t i = 0; i < ends.size(); i++) {
        live->arr_tasks[i]->set_state(ends[i]);
        live->arr_tasks[i]->add_log_line("done " + std::to_string(i));
    }
    live->remove_tasks_at_index({0, 1, 2, 3});
    h.add_rq_history_level_for_name(*live, "remove");
    h.apply_current_rq_to_history(*live);
    RenderQueueRef back = h.get_undo_rq();
    ASSERT_EQ(back->arr_tasks.size(), 4u);
    for (size_t i = 0; i < ends.size(); i++) {
        EXPECT_EQ(back->arr_tasks[i]->state, ends[i]);
        EXPECT_TRUE(back->arr_tasks[i]->have_logs());
    }
    EXPECT_EQ(back->arr_tasks[3]->state, 0u);
    EXPECT_EQ(back->get_next_task(), back->arr_tasks[3]) << "ended tasks are not rendered again";

    // Redo, a task of the restored queue ends, undo again: the newest end is kept.
    h.apply_current_rq_to_history(*back);
    RenderQueueRef again = h.get_redo_rq();
    ASSERT_TRUE(again && again->arr_tasks.empty());
    h.apply_current_rq_to_history(*again);
    back = h.get_undo_rq();
    h.add_rq_history_level_for_name(*back, "move");
    back->arr_tasks[3]->set_state(6);
    back->remove_tasks_at_index({3});
    h.add_rq_history_level_for_name(*back, "remove");
    h.apply_current_rq_to_history(*back);
    RenderQueueRef last = h.get_undo_rq();
    ASSERT_EQ(last->arr_tasks.size(), 4u);
    EXPECT_EQ(last->arr_tasks[3]->state, 6u);
    EXPECT_EQ(last->get_next_task(), nullptr);
}

// Play and Stop add no level. The undo of a Reset Status gives the task back as it ended
// (kept in the level below just before the reset), and its redo waiting again, as the user
// saw it after the reset, however often undone and redone; an end from before the reset
// never overwrites what the reset stored.
TEST(History, UndoOfAResetGivesBackTheEndAndRedoTheReset) {
    const struct {
        uint64_t end;
        bool level_after_end;  // a step (a move) stored the end before the reset
    } cases[] = {{4, false}, {8, false}, {6, false}, {4, true}, {6, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.end) + (c.level_after_end ? " moved" : ""));
        History h;
        RenderQueueRef live = queue_of({0, 0});
        h.add_rq_history_level_for_name(*live, "import");
        live->arr_tasks[0]->set_state(2);
        live->arr_tasks[0]->set_state(c.end);
        live->arr_tasks[0]->add_log_line("ended");
        if (c.level_after_end) h.add_rq_history_level_for_name(*live, "move");
        h.keep_in_current_level(live->arr_tasks);
        ASSERT_EQ(live->reset_status_at_index({0}, nullptr, false).size(), 1u);
        h.add_rq_history_level_for_name(*live, "reset");
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            h.apply_current_rq_to_history(*live);
            RenderQueueRef back = h.get_undo_rq();
            ASSERT_EQ(back->arr_tasks.size(), 2u);
            EXPECT_EQ(back->arr_tasks[0]->state, c.end);
            EXPECT_TRUE(back->arr_tasks[0]->have_logs());
            EXPECT_EQ(back->get_next_task(), back->arr_tasks[1]) << "the ended task is not rendered again";
            h.apply_current_rq_to_history(*back);
            live = h.get_redo_rq();
            ASSERT_TRUE(live);
            EXPECT_EQ(live->arr_tasks[0]->state, 0u);
            EXPECT_FALSE(live->arr_tasks[0]->have_logs());
        }
        // Rendered again after the reset: that end is the newest, in every level.
        live->arr_tasks[0]->set_state(6);
        h.apply_current_rq_to_history(*live);
        RenderQueueRef back = h.get_undo_rq();
        EXPECT_EQ(back->arr_tasks[0]->state, 6u);
        h.apply_current_rq_to_history(*back);
        EXPECT_EQ(h.get_redo_rq()->arr_tasks[0]->state, 6u);
    }
}

TEST(History, Description) {
    History h;
    h.add_rq_history_level_for_name(*queue_of({0, 0, 0}), "Import");
    h.add_rq_history_level_for_name(*queue_of({0, 0, 0, 0}), "Move");
    const std::string d = h.description();
    EXPECT_EQ(d.find("History : Nb : 2 ; CurrentIndex : 1 ; Names : "), 0u) << d;
    EXPECT_NE(d.find("Import (3 Tasks)"), std::string::npos);
    EXPECT_EQ(d.find("-- Import"), std::string::npos);
    EXPECT_NE(d.find("-- Move (4 Tasks)"), std::string::npos);
    EXPECT_EQ(History().description().find("History : Nb : 0 ; CurrentIndex (Unset) : -1 ; Names : "), 0u);
}

}  // namespace
