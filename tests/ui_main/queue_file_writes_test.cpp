// The queue file after the window's edits: made and written by the writer's worker, never
// on the main thread; the write at quit is made before quit returns, and an older write
// that ends after it leaves it in place.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>

#include "controller_fixture.h"
#include "model/queue/rq_task_state.h"
#include "platform/core/notification_center.h"
#include "platform/core/off_main.h"

namespace {

// Keeps the work handed off the main thread until the test runs it on a thread of its own.
struct HeldWrites {
    std::deque<std::function<void()>> work;
    void install() {
        set_off_main_runner([this](std::function<void()> w) { work.push_back(std::move(w)); });
    }
    // Runs every held piece of work on another thread, in order.
    size_t run_all_off_main() {
        size_t n = 0;
        while (!work.empty()) {
            std::function<void()> w = std::move(work.front());
            work.pop_front();
            std::thread(std::move(w)).join();
            ++n;
        }
        return n;
    }
};

}  // namespace

class QueueFileWrites : public ControllerTest {
protected:
    std::string live_document() const { return c->rend_queue->get_xml_str_content(); }
    HeldWrites held;
};

TEST_F(QueueFileWrites, EditsAreWrittenByTheWorker) {
    struct Case {
        const char *name;
        std::function<void(MainController &)> edit;
        size_t tasks_after;
    };
    const Case cases[] = {
        {"delete", [](MainController &m) { m.act_menu_delete(); }, 2},
        {"duplicate", [](MainController &m) { m.act_menu_duplicate(); }, 4},
        {"move to top", [](MainController &m) { m.act_menu_move_to_top(); }, 3},
        {"cancel", [](MainController &m) { m.act_menu_cancel(); }, 3},
        {"reset status", [](MainController &m) { m.act_menu_reset_status(); }, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        start();
        add_tasks(3);
        c->ui_rq->select_view_at_index({2});
        drain();
        const std::string before = queue_file_text();
        ASSERT_EQ(before, live_document());
        held.install();
        k.edit(*c);
        drain();
        EXPECT_EQ(c->rend_queue->arr_tasks.size(), k.tasks_after);
        EXPECT_EQ(queue_file_text(), before) << "written on the main thread";
        EXPECT_GE(held.run_all_off_main(), 1u);
        drain();
        EXPECT_EQ(queue_file_text(), live_document());
        set_off_main_runner([](std::function<void()> w) { w(); });
        close_and_forget();
    }
}

// A task's end is on file once the worker has run, as an edit is.
TEST_F(QueueFileWrites, ATaskEndIsWrittenByTheWorker) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && state_of(t[0]) == RqTaskState_Progress; }));
    held.install();
    made[0]->end_with(RqTaskState_Succes);
    ASSERT_TRUE(settle([&] { return state_of(t[0]) == RqTaskState_Succes; }));
    const std::string state_line = "k=\"state\" v=\"" + std::to_string(RqTaskState_Succes) + "\"";
    EXPECT_EQ(queue_file_text().find(state_line), std::string::npos);
    EXPECT_GE(held.run_all_off_main(), 1u);
    EXPECT_NE(queue_file_text().find(state_line), std::string::npos);
    set_off_main_runner([](std::function<void()> w) { w(); });
}

// Quit writes the live queue before it returns; the write of an earlier edit, still held,
// ends later without taking its place.
TEST_F(QueueFileWrites, QuitWritesAtOnceAndStaysTheNewest) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    held.install();
    c->ui_rq->select_view_at_index({0});
    c->act_menu_delete();
    c->ui_rq->select_view_at_index({0});
    c->act_menu_duplicate();
    ASSERT_EQ(held.work.size(), 2u);
    const std::string live = live_document();
    NotificationCenter::default_center().post("appWillTerminate");
    ASSERT_TRUE(c->is_quitting());
    const std::string at_quit = queue_file_text();
    EXPECT_EQ(at_quit, live);
    EXPECT_EQ(at_quit.find(t[0]->uuid), std::string::npos);
    EXPECT_NE(at_quit.find(t[1]->uuid), std::string::npos);
    EXPECT_EQ(held.run_all_off_main(), 2u);
    drain();
    EXPECT_EQ(queue_file_text(), at_quit);
    set_off_main_runner([](std::function<void()> w) { w(); });
}

// Undo and Redo are on file once the worker has run, as the edits are: a crash after an
// undo does not bring back what it took away.
TEST_F(QueueFileWrites, UndoAndRedoAreWrittenByTheWorker) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    c->ui_rq->select_view_at_index({0});
    c->act_menu_delete();
    drain();
    ASSERT_EQ(queue_file_text().find(t[0]->uuid), std::string::npos);
    held.install();
    for (const char *step : {"undo", "redo"}) {
        SCOPED_TRACE(step);
        const bool undo = std::string(step) == "undo";
        const std::string before = queue_file_text();
        undo ? c->act_undo() : c->act_redo();
        drain();
        ASSERT_EQ(c->rend_queue->arr_tasks.size(), undo ? 3u : 2u);
        EXPECT_EQ(queue_file_text(), before) << "written on the main thread";
        EXPECT_GE(held.run_all_off_main(), 1u);
        drain();
        EXPECT_EQ(queue_file_text(), live_document());
        EXPECT_EQ(queue_file_text().find(t[0]->uuid) != std::string::npos, undo);
    }
    set_off_main_runner([](std::function<void()> w) { w(); });
}
