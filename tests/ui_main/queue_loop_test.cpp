// The queue loop with scripted processing tasks: endings, order, pause, stop, failures,
// and tasks whose end arrives after the queue changed under them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "controller_fixture.h"
#include "model/queue/rq_task_state.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/core/off_main.h"
#include "ui/main/task_dialog_sheet.h"
#include "ui/main/view_info_tasks.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"

namespace {

constexpr uint64_t kQueue = RqTaskState_Queue, kRun = RqTaskState_Progress, kPause = RqTaskState_Pause,
                   kCancel = RqTaskState_Cancel, kDone = RqTaskState_Succes, kWarn = RqTaskState_EndWarning,
                   kFail = RqTaskState_EndError;

}  // namespace

using QueueLoop = ControllerTest;

// What each ending gives, with another task left to run or after the last one.
TEST_F(QueueLoop, EndingsGiveTheirSoundsAndNotifications) {
    struct Case {
        uint64_t end;
        bool last;
        std::vector<std::string> sounds;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {kDone, false, {}, {"End of task"}},
        {kWarn, false, {}, {"End of task (Warning)"}},
        {kFail, false, {"ERRB"}, {"Processing error"}},
        {kCancel, false, {}, {}},
        {kDone, true, {"ECPPLS"}, {"End of renderqueue"}},
        {kWarn, true, {"ECPPLS"}, {"End of task (Warning)", "End of renderqueue"}},
        {kFail, true, {"ERRB"}, {"Processing error"}},
        {kCancel, true, {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.end) + (k.last ? " last" : " not last"));
        start();
        all_notifications_on();
        std::vector<RqTaskRef> tasks = add_tasks(k.last ? 1 : 2);
        press_play_pause();
        ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
        notifier().posts.clear();
        sounds().played.clear();
        made[0]->end_with(k.end);
        ASSERT_TRUE(settle([&] { return state_of(tasks[0]) == k.end; }));
        EXPECT_EQ(sounds().played, k.sounds);
        EXPECT_EQ(notification_titles(), k.titles);
        // The end is on file at once.
        EXPECT_NE(queue_file_text().find("k=\"state\" v=\"" + std::to_string(k.end) + "\""), std::string::npos);
        EXPECT_TRUE(c->pool_tasks.pool().size() == (k.last ? 0u : 1u));
        if (k.last) {
            EXPECT_EQ(c->ui_global_rq_controls->state, 0u);
            EXPECT_FALSE(c->ui_global_rq_controls->isEnabled);
        } else {
            // The next task started at once.
            EXPECT_EQ(made.size(), 2u);
            EXPECT_EQ(state_of(tasks[1]), kRun);
        }
        for (const auto &p : notifier().posts) {
            const std::string expected = p.title == "End of renderqueue" ? "All task(s) in the renderqueue are finished."
                                         : p.title == "Processing error" ? "Failed to process clip.mov"
                                         : p.title == "End of task"      ? "clip.mov has been processed."
                                             : "clip.mov has been processed. Check processing warning log.";
            EXPECT_EQ(p.body, expected);
        }
        close_and_forget();
    }
}

// The preferences switch each sound and notification; the defaults give the end of the
// queue and errors only, each identifier new.
TEST_F(QueueLoop, DefaultPreferencesAndDistinctIdentifiers) {
    start();
    std::vector<RqTaskRef> tasks = add_tasks(3);
    press_play_pause();
    for (uint64_t end : {kDone, kFail, kFail}) {
        const size_t i = made.size() - 1;
        ASSERT_TRUE(settle([&] { return made.size() == i + 1 && made[i]->current_state() == kRun; }));
        made[i]->end_with(end);
        ASSERT_TRUE(settle([&] { return state_of(tasks[i]) == end; }));
    }
    EXPECT_EQ(notification_titles(), (std::vector<std::string>{"Processing error", "Processing error"}));
    EXPECT_EQ(sounds().played, (std::vector<std::string>{"ERRB", "ERRB"}));
    ASSERT_EQ(notifier().posts.size(), 2u);
    EXPECT_EQ(notifier().posts[0].identifier.rfind("ZelqaHAPEncoderNotif_", 0), 0u);
    EXPECT_NE(notifier().posts[0].identifier, notifier().posts[1].identifier);

    c->glob_settings->ui_audio_notif = false;
    RqTaskRef more = add_tasks(1)[0];
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 4 && made[3]->current_state() == kRun; }));
    made[3]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return state_of(more) == kDone; }));
    EXPECT_EQ(sounds().played.size(), 2u);  // no end sound
    EXPECT_EQ(notification_titles().back(), "End of renderqueue");
}

// A waiting task above a paused one starts first; the paused one resumes in its own
// processing task when the upper one ends. Pause then Play resumes without a new task.
TEST_F(QueueLoop, OrderPauseAndResume) {
    start();
    std::vector<RqTaskRef> b = add_tasks(1);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));

    // Pause, then Play: the same processing task goes on.
    // The row's state comes back from the processing task's thread.
    press_play_pause();
    EXPECT_EQ(c->ui_global_rq_controls->state, 1u);
    ASSERT_TRUE(settle([&] { return state_of(b[0]) == kPause && made[0]->current_state() == kPause; }));
    press_play_pause();
    ASSERT_TRUE(settle([&] { return state_of(b[0]) == kRun && made[0]->current_state() == kRun; }));
    EXPECT_EQ(made.size(), 1u);

    // Pause again and put a waiting task above: Play starts the upper task.
    press_play_pause();
    RqTaskRef a = make_task();
    c->insert_tasks_at_index({a}, 0);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == kRun; }));
    EXPECT_EQ(made[1]->uuid(), a->uuid);
    EXPECT_EQ(state_of(b[0]), kPause);
    made[1]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return state_of(a) == kDone && state_of(b[0]) == kRun; }));
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->get_request_state(), kRun);
}

// Moving a waiting task above the running one pauses it; the moved task runs first.
TEST_F(QueueLoop, PriorityRulePausesALowerTask) {
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1; }));
    c->ui_rq->select_view_at_index({1});
    c->ViewRq_MoveSelectedItemAtIndex(0);
    ASSERT_TRUE(settle([&] { return made.size() == 2; }));
    EXPECT_EQ(c->rend_queue->arr_tasks[0], t[1]);
    EXPECT_EQ(state_of(t[1]), kRun);
    EXPECT_EQ(state_of(t[0]), kPause);
    made[1]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return state_of(t[0]) == kRun; }));
    EXPECT_EQ(made.size(), 2u);
}

// Stop asks first. Declined: "Cancel Stop", the control back to play, the queue goes
// on. Confirmed: the task shows paused until its cancelled state, nothing else starts.
TEST_F(QueueLoop, StopDeclinedAndConfirmed) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));

    press_stop();
    ui::Window *sheet = top_sheet(*mw->window);
    ASSERT_TRUE(sheet);
    press(sheet, "Cancel");
    drain();
    EXPECT_TRUE(log().contains("Cancel Stop"));
    EXPECT_EQ(c->ui_global_rq_controls->state, 2u);
    EXPECT_EQ(made[0]->get_request_state(), kRun);
    made[0]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return made.size() == 2 && state_of(t[1]) == kRun; }));

    made[1]->hold_cancel = true;
    press_stop();
    press(top_sheet(*mw->window), "Ok");
    drain();
    EXPECT_EQ(state_of(t[1]), kPause);
    EXPECT_EQ(made[1]->get_request_state(), kCancel);
    made[1]->end_with(kCancel);
    ASSERT_TRUE(settle([&] { return state_of(t[1]) == kCancel; }));
    EXPECT_EQ(state_of(t[2]), kQueue);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(c->ui_global_rq_controls->state, 0u);
    EXPECT_TRUE(c->pool_tasks.pool().empty());
}

// A thousand tasks failing to build: each fails with its sound, the loop never nests
// (the factory is always called at the same stack depth) and the next task runs.
TEST_F(QueueLoop, ThousandFailedBuildsInARow) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1001);
    build_error = "Fail to load source";
    std::vector<uintptr_t> depth;
    on_build = [&] {
        int here = 0;
        depth.push_back(reinterpret_cast<uintptr_t>(&here));
        if (depth.size() == 1001) build_error.reset();
    };
    press_play_pause();
    ASSERT_EQ(depth.size(), 1001u);
    EXPECT_EQ(depth.front(), depth.back());
    for (size_t i = 0; i < 1000; i++) ASSERT_EQ(state_of(t[i]), kFail) << i;
    EXPECT_EQ(t[0]->error, "Fail to load source");
    EXPECT_EQ(sounds().played.size(), 1000u);
    ASSERT_TRUE(settle([&] { return state_of(t[1000]) == kRun; }));
    EXPECT_EQ(made.size(), 1u);
}

// A cancelled or removed running task still leaves the pool when its end arrives, and
// the queue goes on.
TEST_F(QueueLoop, EndOfACancelledOrRemovedTaskReleasesIt) {
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "cancelled");
        start();
        std::vector<RqTaskRef> t = add_tasks(2);
        press_play_pause();
        ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
        std::vector<std::string> running;
        if (remove) {
            running = c->rend_queue->remove_tasks_at_index({0});
            c->ui_rq->remove_tasks_at_index({0});
        } else {
            running = c->rend_queue->cancel_tasks_at_index({0});
        }
        c->pool_tasks.cancel_tasks_for_uuid(running);
        ASSERT_TRUE(settle([&] { return made.size() == 2; }));
        EXPECT_EQ(c->pool_tasks.pool().size(), 1u);
        EXPECT_EQ((*c->pool_tasks.pool().begin())->uuid(), t[1]->uuid);
        EXPECT_EQ(state_of(t[1]), kRun);
        if (!remove) {
            EXPECT_EQ(state_of(t[0]), kCancel);
        }
        EXPECT_TRUE(notifier().posts.empty());
        close_and_forget();
    }
}

// A queue from the history: tasks shown running or paused with no live processing task
// take the last state reported for them, else cancelled; a live one keeps its state and
// nothing else starts beside it.
TEST_F(QueueLoop, QueueFromTheHistoryGetsTheLastReportedStates) {
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
    made[0]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == kRun; }));

    RenderQueueRef old = c->rend_queue->mutableCopyWithZone();
    old->arr_tasks[0]->set_state(kRun);    // ended meanwhile with success
    old->arr_tasks[1]->set_state(kRun);    // still running
    RqTaskRef gone = make_task();
    gone->set_state(kPause);               // never reported
    old->arr_tasks.push_back(gone);
    c->merge_rq_history(old);
    drain();
    EXPECT_EQ(old->arr_tasks[0]->state, kDone);
    EXPECT_EQ(old->arr_tasks[1]->state, kRun);
    EXPECT_EQ(gone->state, kCancel);
    EXPECT_EQ(made.size(), 2u);
    made[1]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return old->arr_tasks[1]->state == kDone; }));
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(c->ui_global_rq_controls->state, 0u);
}

// A task whose sound holds more channels than the mix takes (a stereo track and 63 WAV
// files) shows the reason in its row and is never started: Play renders the next task.
TEST_F(QueueLoop, TaskWithMoreChannelsThanTheMixIsNeverStarted) {
    start();
    RqTaskRef many = make_task();
    ASSERT_TRUE(many->load_ext_audio_file_from_xml_path(queue_fixture::source("mono.wav")));
    for (int i = 0; i < 62; i++) many->arr_in_wav.push_back(many->arr_in_wav[0]->mutableCopyWithZone());
    many->refresh_cache_target_properties();
    c->insert_tasks_at_index({many}, UINT64_MAX);
    std::vector<RqTaskRef> t = add_tasks(1);
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 2u);
    EXPECT_EQ(c->ui_rq->arr_view_item[0]->state_task, kFail);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
    EXPECT_EQ(made[0]->uuid(), t[0]->uuid);
    made[0]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return state_of(t[0]) == kDone; }));
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(state_of(many), kQueue);
    EXPECT_EQ(many->get_error_params_out(), "Too many audio channels : 65 (64 at most, all tracks together)");
}

// Reset status of a paused task cancels its processing task; the task starts again in a
// new processing task only once that end has arrived.
TEST_F(QueueLoop, ResetOfAPausedTaskWaitsForItsOldRun) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
    press_play_pause();  // pause
    ASSERT_TRUE(settle([&] { return made[0]->current_state() == kPause; }));
    c->reset_status_at_index({0});
    EXPECT_EQ(state_of(t[0]), kQueue);
    EXPECT_EQ(made[0]->get_request_state(), kCancel);
    press_play_pause();  // play
    ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == kRun; }));
    EXPECT_EQ(made[0]->current_state(), kCancel);
    EXPECT_EQ(state_of(t[0]), kRun);
    ASSERT_EQ(c->pool_tasks.pool().size(), 1u);
    EXPECT_EQ(*c->pool_tasks.pool().begin(), made[1]);
    made[1]->end_with(kDone);
    ASSERT_TRUE(settle([&] { return state_of(t[0]) == kDone; }));
}

// Progress snapshots equal to the stored one change nothing; new log lines reach the
// task; a path chosen in an information panel is on file at once.
TEST_F(QueueLoop, ProgressLogsAndPanelPath) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1);
    ProgressTaskInfo info;
    info.percent = 50;
    c->processTask_update_progress_for_sender(info, t[0]->uuid);
    EXPECT_TRUE(t[0]->set_progress_info(info) == false);
    c->processTask_have_new_logs_for_sender({"line 1", "line 2"}, t[0]->uuid);
    EXPECT_EQ(t[0]->get_logs_lines(), (std::vector<std::string>{"line 1", "line 2"}));
    EXPECT_TRUE(log().contains("Process : Update Log : " + t[0]->uuid));

    const std::string path = config_dir() + "/chosen_out.mov";
    c->ViewItemInfoTask_ChangeOutFile_with_path_at_index(t[0]->uuid, path, 0);
    EXPECT_NE(queue_file_text().find("chosen_out"), std::string::npos);
    EXPECT_EQ(c->history.arr_name.back(), "Set output path");
}

// A question asked while another sheet is shown waits for it, and each sheet gets its
// own answer.
TEST_F(QueueLoop, StopQuestionWaitsForTheLogViewer) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1);
    t[0]->add_log_lines_from_arr({"a line"});
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1; }));
    c->ViewItemInfoTask_ClicShowLogs(t[0]->uuid);
    ui::Window *logs = top_sheet(*mw->window);
    ASSERT_TRUE(logs);
    // The window is blocked by the viewer: the stop comes from the control itself.
    c->ui_global_rq_controls->act_btn_stop();
    drain();
    EXPECT_EQ(top_sheet(*mw->window), logs);
    press(logs, "Close");
    drain();
    EXPECT_TRUE(log().contains("Clic Close"));
    ui::Window *question = top_sheet(*mw->window);
    ASSERT_TRUE(question);
    EXPECT_NE(question, logs);
    press(question, "Cancel");
    drain();
    EXPECT_TRUE(log().contains("Cancel Stop"));
    EXPECT_EQ(c->ui_global_rq_controls->state, 2u);
    EXPECT_FALSE(top_sheet(*mw->window));
}

// Stop and Remove of a running task only ask its run to stop: the row changes at once and
// the main thread never waits for the run, which goes on (a stopped render writing the
// sound of its frames) until its end reaches the main queue. Until then the task is not
// started again; a quit meanwhile waits for that end.
TEST_F(QueueLoop, StopAndRemoveNeverWaitForTheRun) {
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Remove" : "Stop");
        const auto stop_or_remove = [&] { stop_or_remove_first_row(remove); };
        start();
        std::vector<RqTaskRef> t = add_tasks(2);
        const std::string uuid = t[0]->uuid;
        press_play_pause();
        ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
        std::shared_ptr<ScriptedTask> run = made[0];
        run->linger = true;
        stop_or_remove();
        if (remove) {
            EXPECT_EQ(c->rend_queue->arr_tasks.size(), 1u);
            // The next task starts beside the run still ending.
            ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == kRun; }));
        } else {
            ASSERT_TRUE(settle([&] { return state_of(t[0]) == kCancel; }));
            EXPECT_EQ(made.size(), 1u);
        }
        // The run's cancelled state, posted when it saw the request, takes it out of the
        // pool while it still goes on.
        ASSERT_TRUE(settle([&] { return c->pool_tasks.have_run_ending(uuid); }));
        EXPECT_TRUE(run->is_bg_process_running());
        for (const BaseProcessTaskRef &p : c->pool_tasks.pool()) EXPECT_NE(p, run);
        if (!remove) {
            // Reset and Play: the task waits for its old run's end before it runs again,
            // and that run's last words are not the new run's.
            c->reset_status_at_index({0});
            press_play_pause();
            EXPECT_EQ(made.size(), 1u);
            EXPECT_EQ(state_of(t[0]), kQueue);
            ProgressTaskInfo info;
            info.percent = 37;
            run->post_last_words({"old run"}, info);
        }
        run->release();
        ASSERT_TRUE(settle([&] { return !c->pool_tasks.have_run_ending(uuid); }));
        EXPECT_FALSE(run->is_bg_process_running());
        if (!remove) {
            ASSERT_TRUE(settle([&] { return made.size() == 2 && made[1]->current_state() == kRun; }));
            EXPECT_EQ(made[1]->uuid(), uuid);
            EXPECT_EQ(state_of(t[0]), kRun);
            EXPECT_TRUE(t[0]->get_logs_lines().empty());
            EXPECT_EQ(t[0]->progress_info.percent, 0u);
        }

        // A quit while a stopped run ends waits for that end.
        made.back()->linger = true;
        stop_or_remove();
        ASSERT_TRUE(settle([&] { return c->pool_tasks.pool().empty(); }));
        std::shared_ptr<ScriptedTask> last = made.back();
        ASSERT_TRUE(last->is_bg_process_running());
        std::thread later([last] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            last->release();
        });
        NotificationCenter::default_center().post("appWillTerminate");
        EXPECT_FALSE(last->is_bg_process_running());
        later.join();
        close_and_forget();
    }
}

// Play reads the task's sources again on a worker. While that read blocks, the main queue
// serves its events and the row shows the task running; Stop, or Remove, is heard at once:
// the read is told to stop and the task, cancelled or gone, is never made nor rendered.
TEST_F(QueueLoop, PlayReadsTheSourcesOffTheMainThreadAndStopIsHeardMeanwhile) {
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Remove" : "Stop");
        std::vector<std::thread> workers;
        set_off_main_runner([&](std::function<void()> job) { workers.emplace_back(std::move(job)); });
        start();
        std::vector<RqTaskRef> t = add_tasks(2);
        std::atomic<int> reads{0};
        std::atomic<bool> served{false}, served_during_read{false}, read_stopped{false};
        on_prepare = [&](const FfStop &stop) {
            if (reads++ > 0) return;
            // A slow source: the read ends when stopped (or after 5 s).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!stop.stopped() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            served_during_read = served.load();
            read_stopped = stop.stopped();
        };
        press_play_pause();
        ASSERT_TRUE(settle([&] { return reads.load() == 1; }));
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served);
        EXPECT_EQ(state_of(t[0]), kRun);
        EXPECT_TRUE(c->is_starting(t[0]->uuid));
        EXPECT_TRUE(made.empty());
        stop_or_remove_first_row(remove);
        // At once, before the read has ended.
        EXPECT_FALSE(c->is_starting(t[0]->uuid));
        if (remove) {
            EXPECT_EQ(c->rend_queue->arr_tasks.size(), 1u);
        } else {
            EXPECT_EQ(state_of(t[0]), kCancel);
            EXPECT_EQ(c->ui_global_rq_controls->state, 0u);
        }
        for (std::thread &w : workers) w.join();
        workers.clear();
        drain();
        EXPECT_TRUE(served_during_read);
        EXPECT_TRUE(read_stopped);
        if (remove) {
            // The next task starts; the removed one was never made.
            ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
            EXPECT_EQ(made[0]->uuid(), t[1]->uuid);
        } else {
            EXPECT_TRUE(made.empty());
            EXPECT_EQ(state_of(t[0]), kCancel);
            // Its log ends as a stopped render's does.
            EXPECT_EQ(t[0]->get_logs_lines(),
                      std::vector<std::string>{"ERROR : Processing stopped : 0 of 3 frames written"});
            EXPECT_EQ(state_of(t[1]), kQueue);
            EXPECT_NE(queue_file_text().find("k=\"state\" v=\"" + std::to_string(kCancel) + "\""), std::string::npos);
        }
        on_prepare = nullptr;
        set_off_main_runner([](std::function<void()> job) { job(); });
        close_and_forget();
    }
}

// A pause while the task is being made shows it paused; it is made and starts paused, and
// Play runs it. A task still being made is not started twice.
TEST_F(QueueLoop, PauseWhileTheTaskIsBeingMade) {
    std::vector<std::function<void()>> work;
    set_off_main_runner([&](std::function<void()> job) { work.push_back(std::move(job)); });
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    int reads = 0;
    on_prepare = [&](const FfStop &) { reads++; };
    press_play_pause();
    EXPECT_TRUE(c->is_starting(t[0]->uuid));
    press_play_pause();  // pause
    EXPECT_EQ(state_of(t[0]), kPause);
    press_play_pause();  // play: the same start goes on, nothing else starts
    EXPECT_EQ(state_of(t[0]), kRun);
    EXPECT_EQ(state_of(t[1]), kQueue);
    EXPECT_EQ(c->starting_count(), 1u);
    press_play_pause();  // pause again, then the read ends
    EXPECT_EQ(reads, 0);
    for (size_t i = 0; i < work.size(); i++) work[i]();  // the queue file's writes among them
    work.clear();
    EXPECT_EQ(reads, 1);
    drain();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(settle([&] { return made[0]->current_state() == kPause && state_of(t[0]) == kPause; }));
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made[0]->current_state() == kRun && state_of(t[0]) == kRun; }));
    EXPECT_EQ(made.size(), 1u);
    on_prepare = nullptr;
    set_off_main_runner([](std::function<void()> job) { job(); });
}

// A task taken out of the queue by the history while it was being made is not made, and
// the queue goes on with the next task.
TEST_F(QueueLoop, TaskGoneFromTheQueueWhileBeingMade) {
    std::vector<std::function<void()>> work;
    set_off_main_runner([&](std::function<void()> job) { work.push_back(std::move(job)); });
    start();
    std::vector<RqTaskRef> t = add_tasks(2);
    press_play_pause();
    ASSERT_TRUE(c->is_starting(t[0]->uuid));
    RenderQueueRef level = c->rend_queue->mutableCopyWithZone();
    level->arr_tasks.erase(level->arr_tasks.begin());
    c->merge_rq_history(level);
    drain();
    set_off_main_runner([](std::function<void()> job) { job(); });
    for (size_t i = 0; i < work.size(); i++) work[i]();
    drain();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
    EXPECT_EQ(made[0]->uuid(), t[1]->uuid);
    EXPECT_EQ(c->rend_queue->arr_tasks[0]->state, kRun);
}

// Reset Status reads the sources again on a worker: the row says so at once and the main
// queue serves events meanwhile; the task waits for the read before it runs. The read ends
// by itself (the task then runs), under an undo (the queue stays as the undo left it, and
// a redo brings the reset task with its sources read), or by a Remove, the quit or the
// window's end, which stop it.
TEST_F(QueueLoop, ResetStatusReadsTheSourcesOffTheMainThread) {
    for (const char *end : {"read", "undo", "remove", "quit", "close"}) {
        SCOPED_TRACE(end);
        const std::string e = end;
        start();
        std::vector<RqTaskRef> t = add_tasks(2);
        for (const RqTaskRef &task : t) task->set_state(kDone);
        c->ui_rq->refresh_all_tasks(c->rend_queue->arr_tasks);
        const std::string uuid = t[0]->uuid;
        TestWorkers workers;
        set_off_main_runner([&](std::function<void()> job) { workers.threads.emplace_back(std::move(job)); });
        HeldReads slow(100);
        on_read = [&](const RqTask &task, const FfStop &stop) {
            if (task.uuid == uuid) slow.read(stop);
        };
        c->ui_rq->select_view_at_index({0});
        c->act_menu_reset_status();
        EXPECT_EQ(state_of(t[0]), kQueue);
        EXPECT_TRUE(t[0]->is_reading_source());
        EXPECT_EQ(c->ui_rq->arr_view_item[0]->ui_val_step->string_value(), "Reading the source");
        EXPECT_FALSE(c->rend_queue->can_edit_tasks({0}));
        ASSERT_TRUE(settle([&] { return slow.entered() == 1; }));
        bool served = false;
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served);
        if (e == "read") {
            press_play_pause();
            EXPECT_TRUE(made.empty()) << "waits for the read";
            slow.release();
            ASSERT_TRUE(settle([&] { return made.size() == 1; }));
            EXPECT_EQ(made[0]->uuid(), uuid);
            EXPECT_FALSE(t[0]->is_reading_source());
            EXPECT_TRUE(t[0]->in_main_file->have_video());
        } else if (e == "undo") {
            c->act_undo();
            drain();
            const RqTaskRef undone = c->rend_queue->arr_tasks[0];
            const uint64_t undone_state = undone->state;
            EXPECT_FALSE(undone->is_reading_source());
            slow.release();
            ASSERT_TRUE(settle([&] { return c->source_reads_count() == 0; }));
            EXPECT_EQ(c->rend_queue->arr_tasks[0], undone) << "the undo's queue stays";
            EXPECT_EQ(undone->state, undone_state);
            EXPECT_TRUE(made.empty());
            c->act_redo();
            drain();
            RqTaskRef again = c->rend_queue->arr_tasks[0];
            EXPECT_EQ(again->uuid, uuid);
            EXPECT_FALSE(again->is_reading_source()) << "the level took the read's end";
            EXPECT_TRUE(again->in_main_file->have_video());
            EXPECT_EQ(c->source_reads_count(), 0u);
            press_play_pause();
            ASSERT_TRUE(settle([&] { return made.size() == 1; }));
            EXPECT_EQ(made[0]->uuid(), uuid);
        } else if (e == "remove") {
            c->ui_rq->select_view_at_index({0});
            c->act_menu_delete();
            drain();
            EXPECT_TRUE(settle([&] { return slow.stopped_seen(); }));
            EXPECT_EQ(c->rend_queue->arr_tasks.size(), 1u);
            EXPECT_EQ(c->source_reads_count(), 0u);
        } else if (e == "quit") {
            NotificationCenter::default_center().post("appWillTerminate");
            ASSERT_TRUE(c->is_quitting());
            EXPECT_TRUE(settle([&] { return slow.stopped_seen(); }));
            EXPECT_NE(queue_file_text().find(uuid), std::string::npos);
        } else {
            mw.reset();
            c = nullptr;
            EXPECT_TRUE(settle([&] { return slow.stopped_seen(); }));
        }
        slow.release();
        workers.join();
        drain();
        set_off_main_runner([](std::function<void()> job) { job(); });
        on_read = nullptr;
        close_and_forget();
    }
}

// A Stop or Remove while Play reads the sources leaves the disk as it was: the output
// folders that start made are removed (here the read makes them, as the real one does
// once the sources are read, the stop already asked).
TEST_F(QueueLoop, StopDuringPlaysReadLeavesNoOutputFolder) {
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Remove" : "Stop");
        start();
        std::vector<RqTaskRef> t = add_tasks(1);
        const std::filesystem::path top = std::filesystem::path(config_dir()) / (remove ? "out_r" : "out_s");
        const std::string out = (top / "sub" / "clip.mov").string();
        ASSERT_TRUE(c->rend_queue->set_custom_out_path_task_for_path_at_index(0, out, 0));
        ASSERT_EQ(t[0]->get_arr_out_file().front(), out);
        TestWorkers workers;
        set_off_main_runner([&](std::function<void()> job) { workers.threads.emplace_back(std::move(job)); });
        HeldReads slow;
        on_read = [&](const RqTask &copy, const FfStop &stop) {
            slow.read(stop);
            std::filesystem::create_directories(std::filesystem::path(copy.get_arr_out_file().front()).parent_path());
        };
        press_play_pause();
        ASSERT_TRUE(settle([&] { return slow.entered() == 1; }));
        stop_or_remove_first_row(remove);
        workers.join();
        drain();
        EXPECT_TRUE(slow.stopped_seen());
        EXPECT_TRUE(made.empty());
        EXPECT_FALSE(std::filesystem::exists(top)) << top;
        on_read = nullptr;
        set_off_main_runner([](std::function<void()> job) { job(); });
        close_and_forget();
    }
}

// Another file renamed over a queued task's source (a smaller picture with mono sound over
// a clip with stereo sound) is rendered as it is when Play reads it: the task takes its
// picture size, a layout it did not choose follows the sound, and the log says what
// changed, the run then ending with warnings. A file whose shape the settings cannot render
// (no picture) fails the task, never made. Reset Status describes such a file the same way,
// saying nothing. An untouched source changes nothing.
TEST_F(QueueLoop, ASourceRenamedOverAfterItWasQueuedIsRenderedAsItIsNow) {
    testutil::TempDir dir;
    const std::string other = dir.file("other.mov"), sound = dir.file("sound.mov");
    testutil::ffmpeg_fixture(
        "-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 1 "
        "-frames:v 3 -t 0.12 -c:v mpeg4 -c:a pcm_s16le",
        other);
    testutil::ffmpeg_fixture("-f lavfi -i sine=sample_rate=48000:duration=0.12 -ac 2 -c:a pcm_s16le", sound);
    struct Case {
        const char *name;
        const char *renamed;  // over the source once queued, or none
        bool chosen_layout;   // 5.1, set by hand
        bool reset;           // Reset Status of the ended task, not Play
        uint32_t width, layout, channels;
        bool said;
    };
    const Case cases[] = {
        {"renamed over", "other.mov", false, false, 32, HapStand_AudioLayout_Mono, 1, true},
        {"layout chosen", "other.mov", true, false, 32, HapStand_AudioLayout_5_1, 6, true},
        {"untouched", nullptr, false, false, 64, HapStand_AudioLayout_Stereo, 2, false},
        {"reset status", "other.mov", false, true, 32, HapStand_AudioLayout_Mono, 1, false},
        {"no picture", "sound.mov", false, false, 0, 0, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        start();
        play_reads_sources = true;
        const std::string path = dir.file(std::string("clip_") + std::to_string(&k - cases) + ".mov");
        std::filesystem::copy_file(queue_fixture::source("clip.mov"), path);
        RqTaskRef t = RqTask::init_with_main_filepath_and_settings(path, settings_);
        ASSERT_FALSE(t->error);
        ASSERT_EQ(t->audio_layout, uint32_t(HapStand_AudioLayout_Stereo));
        if (k.chosen_layout) {
            t->set_audio_layout(HapStand_AudioLayout_5_1);
            t->refresh_cache_target_properties();
        }
        if (k.reset) t->set_state(kDone);
        c->insert_tasks_at_index({t}, UINT64_MAX);
        drain();
        ASSERT_EQ(t->target_crop_scale.target_w, 64u);
        if (k.renamed) {
            const std::string from = dir.file(std::string("staged_") + k.renamed);
            std::filesystem::copy_file(dir.file(k.renamed), from);
            std::filesystem::rename(from, path);
        }
        if (k.reset) {
            c->ui_rq->select_view_at_index({0});
            c->act_menu_reset_status();
            ASSERT_TRUE(settle([&] { return c->source_reads_count() == 0; }));
            t = c->rend_queue->arr_tasks[0];
        } else {
            press_play_pause();
            if (!k.width) {
                // Refused: never made, the reason shown, the queue at its end.
                ASSERT_TRUE(settle([&] { return state_of(t) == kFail; }));
                EXPECT_TRUE(made.empty());
                EXPECT_TRUE(t->error || t->get_error_params_out());
                close_and_forget();
                continue;
            }
            ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
        }
        EXPECT_EQ(t->in_main_file->get_width(), k.width);
        EXPECT_EQ(t->target_crop_scale.target_w, k.width);
        EXPECT_EQ(t->target_crop_scale.target_h, k.width / 2);
        EXPECT_EQ(t->audio_layout, k.layout);
        EXPECT_EQ(t->target_audio_channels, k.channels);
        const std::vector<std::string> logs = t->get_logs_lines();
        if (k.said) {
            ASSERT_EQ(logs.size(), 1u);
            const std::string name = std::filesystem::path(path).filename().string();
            EXPECT_EQ(logs[0].rfind(
                          "WARNING : " + name + " changed after it was queued : rendered as it is now (32x16 px", 0),
                      0u)
                << logs[0];
            EXPECT_NE(logs[0].find("not as queued (64x32 px"), std::string::npos) << logs[0];
        } else {
            EXPECT_TRUE(logs.empty()) << logs.front();
        }
        if (!k.reset) {
            made[0]->end_with(kDone);
            const uint64_t end = k.said ? kWarn : kDone;
            ASSERT_TRUE(settle([&] { return state_of(t) == end; }));
            EXPECT_NE(queue_file_text().find("k=\"state\" v=\"" + std::to_string(end) + "\""), std::string::npos);
        }
        close_and_forget();
    }
}

namespace {

// The texts of the information panel shown for the selection ("error:" before an error line).
std::vector<std::string> panel_texts(const MainController &c) {
    std::vector<std::string> out;
    for (const ViewItemInfoTask *p : c.ui_info_tasks->arr_items)
        for (ui::View *v : p ? p->arr_views : std::vector<ui::View *>{}) {
            if (auto *e = dynamic_cast<ViewLineInfoWarnError *>(v))
                out.push_back("error:" + e->ui_lab_txt->string_value());
            else if (auto *l = dynamic_cast<ViewLabel *>(v))
                out.push_back(l->string_value());
        }
    return out;
}

bool has_text(const std::vector<std::string> &texts, const std::string &part) {
    for (const std::string &t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// A queued task looked at (its row selected, or Edit) whose source was replaced describes
// the file as it is then: a smaller mono clip renamed over a stereo one gives the panel, the
// task and Edit's copies its size and channels; a text file or a gone file is said, the task
// still waiting (Play fails the one, the other has nothing to run). A file stat'ed per look,
// no more: an untouched source, or one looked at again unchanged, is not read. Play then
// says what changed since the task was queued.
TEST_F(QueueLoop, ASourceRenamedOverIsDescribedAsItIsWhenLookedAt) {
    testutil::TempDir dir;
    testutil::ffmpeg_fixture(
        "-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 1 "
        "-frames:v 3 -t 0.12 -c:v mpeg4 -c:a pcm_s16le",
        dir.file("other.mov"));
    const std::string words = "just some words, no pictures\n";
    testutil::write_file(dir.file("text.mov"), words.data(), words.size());
    std::vector<RqTaskRef> edited;
    struct Sheet : TaskDialogSheet {
        std::vector<RqTaskRef> *got;
        std::unique_ptr<DialogAsk> dlg = DialogAsk::init_dialog_with_text_and_btns("Task parameters", {"Save", "Cancel"});
        explicit Sheet(std::vector<RqTaskRef> *g) : got(g) {}
        ui::Window *sheet_window() override { return dlg.get(); }
        void set_with_tasks(const std::vector<RqTaskRef> &tasks) override { *got = tasks; }
        bool presetsHaveBeenUpdated() const override { return false; }
        void free_memory(std::function<void(const std::string &)>) override {}
    };
    set_task_dialog_sheet_maker([&](uint64_t, uint64_t, const GlobalSettingsRef &) {
        return std::make_unique<Sheet>(&edited);
    });
    struct Case {
        const char *name;
        const char *over;  // renamed over the source once queued; "" removes it; null: untouched
        bool edit;         // looked at through Edit (selected before the change), not a selection
        uint32_t width, channels;
        const char *error;  // the source's, said in the panel
    };
    const Case cases[] = {
        {"renamed over, selected", "other.mov", false, 32, 1, nullptr},
        {"renamed over, then Edit", "other.mov", true, 32, 1, nullptr},
        {"text file, selected", "text.mov", false, 0, 0, "Fail to get information : Not a video file"},
        {"removed, then Edit", "", true, 0, 0, "ERROR : File not found"},
        {"untouched", nullptr, false, 64, 2, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        start();
        play_reads_sources = true;
        int reads = 0;
        on_read = [&](const RqTask &, const FfStop &) { reads++; };
        const std::string path = dir.file(std::string("look_") + std::to_string(&k - cases) + ".mov");
        std::filesystem::copy_file(queue_fixture::source("clip.mov"), path);
        RqTaskRef t = RqTask::init_with_main_filepath_and_settings(path, settings_);
        ASSERT_FALSE(t->error);
        c->insert_tasks_at_index({t}, UINT64_MAX);
        drain();
        auto replace = [&] {
            if (!k.over) return;
            if (!*k.over) {
                std::filesystem::remove(path);
                return;
            }
            const std::string staged = dir.file(std::string("staged_") + k.over);
            std::filesystem::copy_file(dir.file(k.over), staged);
            std::filesystem::rename(staged, path);
        };
        edited.clear();
        if (k.edit) {
            c->ui_rq->select_view_at_index({0});
            drain();
            ASSERT_EQ(reads, 0) << "an untouched source is not read";
            replace();
            c->ViewEditTask_ClicEdit();
            drain();
            ASSERT_TRUE(top_sheet(*mw->window)) << "Edit opens once the file is read";
            ASSERT_EQ(edited.size(), 1u);
            EXPECT_EQ(edited[0]->in_main_file->error.value_or(""), k.error ? k.error : "");
            if (!k.error) {
                EXPECT_EQ(edited[0]->in_main_file->get_width(), k.width);
            }
            press(top_sheet(*mw->window), "Cancel");
            drain();
        } else {
            replace();
            c->ui_rq->select_view_at_index({0});
            drain();
        }
        t = c->rend_queue->arr_tasks[0];
        EXPECT_EQ(reads, k.over ? 1 : 0);
        EXPECT_FALSE(t->is_reading_source());
        EXPECT_EQ(t->state, kQueue);
        const std::vector<std::string> panel = panel_texts(*c);
        if (k.error) {
            EXPECT_EQ(t->in_main_file->error.value_or(""), k.error);
            EXPECT_TRUE(has_text(panel, std::string("error:") + k.error)) << testing::PrintToString(panel);
        } else {
            EXPECT_FALSE(t->in_main_file->have_error()) << *t->in_main_file->error;
            EXPECT_EQ(t->in_main_file->get_width(), k.width);
            EXPECT_EQ(t->target_crop_scale.target_w, k.width);
            EXPECT_EQ(t->target_audio_channels, k.channels);
            const std::string size = std::to_string(k.width) + "x" + std::to_string(k.width / 2) + " px";
            EXPECT_TRUE(has_text(panel, size)) << testing::PrintToString(panel);
        }
        // Looked at again, unchanged: not read again.
        c->ui_rq->deselect_all_views();
        c->ui_rq->select_view_at_index({0});
        drain();
        EXPECT_EQ(reads, k.over ? 1 : 0);

        if (k.over && !*k.over) {
            // Said missing: nothing to run.
            EXPECT_EQ(t->get_error_params_out().value_or(""), "Missing file : " + path);
            EXPECT_FALSE(c->ui_global_rq_controls->isEnabled);
        } else if (k.error) {
            press_play_pause();
            ASSERT_TRUE(settle([&] { return state_of(t) == kFail; }));
            EXPECT_TRUE(made.empty());
        } else {
            press_play_pause();
            ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == kRun; }));
            const std::vector<std::string> logs = t->get_logs_lines();
            if (k.over) {
                ASSERT_EQ(logs.size(), 1u);
                EXPECT_NE(logs[0].find("changed after it was queued : rendered as it is now (32x16 px"),
                          std::string::npos)
                    << logs[0];
                EXPECT_NE(logs[0].find("not as queued (64x32 px"), std::string::npos) << logs[0];
            } else {
                EXPECT_TRUE(logs.empty());
            }
            made[0]->end_with(kDone);
            ASSERT_TRUE(settle([&] { return state_of(t) == (k.over ? kWarn : kDone); }));
        }
        on_read = nullptr;
        close_and_forget();
    }
    set_task_dialog_sheet_maker({});
}
