/*
 * Drives BaseProcessTask through whole runs with a scripted worker and checks the states, log
 * lines and progress that reach a delegate. The worker runs apart from the test thread, while the
 * delegate's messages arrive through the main queue. So the tests bind that queue to their own
 * thread, start the task, then pump the queue until a condition holds. A short extra pump after
 * the run lets late messages in before the recorder is read. The last test swaps the delegate for
 * captured standard output.
 */
#include "engine/base_process_task.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/main_queue.h"
#include "testutil/testutil.h"

namespace {

// Records every message with its kind, in delivery order.
struct Recorder : ProcessTaskMsgSendDelegate {
    std::vector<std::string> events;
    // Raw RqTaskState values. The expectations below read 2 as progress, 3 as pause, 4 as cancel
    // and 6 as success.
    std::vector<uint64_t> states;
    std::vector<std::vector<std::string>> log_messages;
    std::vector<ProgressTaskInfo> progress;
    void processTask_update_state_for_sender(uint64_t state, const std::string &) override {
        events.push_back("state " + std::to_string(state));
        states.push_back(state);
    }
    void processTask_update_progress_for_sender(const ProgressTaskInfo &info, const std::string &) override {
        events.push_back("progress");
        progress.push_back(info);
    }
    void processTask_have_new_logs_for_sender(const std::vector<std::string> &lines, const std::string &) override {
        events.push_back("logs");
        log_messages.push_back(lines);
    }
};

// A worker that runs `units` units of one step, checking the request after each one the
// way the passes do, and logging one line per unit.
class ScriptedTask : public BaseProcessTask {
public:
    // Initialisation waits until make_shared has returned, so it works on a complete object
    // already owned by a shared_ptr, which a constructor could not offer it.
    static std::shared_ptr<ScriptedTask> create(uint64_t units, double unit_seconds) {
        auto t = std::make_shared<ScriptedTask>(units, unit_seconds);
        t->init_base_process_task();
        t->setArr_step_to_str(
            {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing", "VideoProcessing2", "AudioProcessing"});
        return t;
    }
    ScriptedTask(uint64_t units, double unit_seconds) : units_(units), unit_seconds_(unit_seconds) {}
    // The stop belongs in this destructor: by the time the base's destructor runs, units_ and the
    // core_process_func override are gone, and a worker still in its loop would need both.
    ~ScriptedTask() override { stop_process(); }

    // Runs the scripted units and reports like a real pass: step and totals first, then one log
    // line, one progress update and one look at the request per unit. Every way out of the loop
    // reaches the closing calls, so a cancelled or shortened run also ends its step.
    void core_process_func() override {
        start_new_step(ProcessTaskStep_VideoProcessing);
        setDuration_f_process(units_);
        setGlobal_process_duration_frames(units_);
        uint64_t done = 0;
        for (uint64_t i = 0; i < units_; ++i) {
            usleep(useconds_t(unit_seconds_ * 1e6));
            add_str_to_log("unit " + std::to_string(i));
            ++done;
            update_progress_from_process_frames(i + 1);
            // Read once per unit, so the pause and cancel branches judge the same value even if
            // another request comes in between them.
            const uint64_t request = get_request_state();
            if (request == RqTaskState_Pause) {
                // The state is published before blocking, since the pause test waits to see it.
                // After the pause loop returns, the for loop goes on, so a cancel asked during a
                // pause is acted on only after one more unit.
                set_new_state(RqTaskState_Pause);
                pause_loop();
            } else if (request == RqTaskState_Cancel || request == RqTaskState_CancelDelete) {
                // Both kinds of cancel end as plain Cancel here.
                set_new_state(RqTaskState_Cancel);
                break;
            }
            // stop_after_ is the index of the last unit to run, not a count: with 3, units 0 to 3
            // run and done is 4. A negative value turns this off.
            if (stop_after_ >= 0 && int64_t(i) >= stop_after_) break;
        }
        // Reports the units done rather than units_, so an early exit leaves the real count below
        // the announced total.
        setGlobal_process_real_nb_frames_process(done);
        end_step();
        // Also reached after a cancel, and must leave that state alone: the stop test expects
        // Cancel, not success, with both flags false.
        set_end_state_with_error_and_warning(fail_, warn_);
    }

    bool fail_ = false, warn_ = false;
    int64_t stop_after_ = -1;

private:
    uint64_t units_;
    double unit_seconds_;
};

// Pumps the main queue while waiting. A false return means the time ran out, so callers wrap it in
// ASSERT_TRUE to fail rather than hang.
bool run_main_queue_until(const std::function<bool()> &done, double seconds = 20.0) {
    return main_queue::run_until(done, seconds);
}

TEST(BaseProcessTask, DelegateGetsCoalescedLogsAndProgressThenStateLogsProgressAtTheEnd) {
    main_queue::bind_to_current_thread();
    auto recorder = std::make_shared<Recorder>();
    auto task = ScriptedTask::create(10, 0.05);  // ten lines within about half a second
    task->setDelegateTask(recorder);
    const auto t0 = std::chrono::steady_clock::now();
    task->start_process();
    ASSERT_TRUE(run_main_queue_until([&] { return !task->is_bg_process_running(); }));
    // Taken before the extra pump, so those 0.2 seconds do not loosen the rate limits checked
    // below.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    main_queue::run_for(0.2);

    // Ended state, then the last lines, then the final progress.
    ASSERT_GE(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events.front(), "state 2");
    // At least four events are known to exist here, so the unsigned n - 3 cannot wrap round.
    const size_t n = recorder->events.size();
    EXPECT_EQ(recorder->events[n - 3], "state 6");
    EXPECT_EQ(recorder->events[n - 2], "logs");
    EXPECT_EQ(recorder->events[n - 1], "progress");
    // Every line exactly once, in order; lines within one second come as one list.
    std::vector<std::string> all;
    for (const auto &m : recorder->log_messages) all.insert(all.end(), m.begin(), m.end());
    ASSERT_EQ(all.size(), 10u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], "unit " + std::to_string(i));
    // Lines are coalesced over one second and progress over half a second, plus the
    // final deliveries (one list when the run took under a second).
    EXPECT_LE(double(recorder->log_messages.size()), 1.0 + seconds / 1.0);
    // For a run of 0.55 s this gives 2 + 1.1 = 3.1, so at most three progress messages for ten
    // updates.
    EXPECT_LE(double(recorder->progress.size()), 2.0 + seconds / 0.5);
    EXPECT_EQ(task->current_state(), uint64_t(RqTaskState_Succes));
    EXPECT_EQ(task->global_process_real_nb_frames_process(), 10u);
    // The argument is a zero-based index and the tail from it comes back: 8 of ten lines leaves
    // the last two.
    EXPECT_EQ(task->get_log_line_from(8), (std::vector<std::string>{"unit 8", "unit 9"}));
}

// A run that did less than its total (a source that ended early) keeps its own count.
TEST(BaseProcessTask, EndKeepsTheFramesReallyProcessed) {
    main_queue::bind_to_current_thread();
    for (const bool warn : {false, true}) {
        auto task = ScriptedTask::create(10, 0.0);
        task->stop_after_ = 3;
        task->warn_ = warn;
        task->start_process();
        ASSERT_TRUE(run_main_queue_until([&] { return !task->is_bg_process_running(); }));
        EXPECT_EQ(task->current_state(), uint64_t(warn ? RqTaskState_EndWarning : RqTaskState_Succes));
        EXPECT_EQ(task->global_process_duration_frames(), 10u);
        // Units 0 to 3 ran before the stop, hence 4, while the announced total stays 10.
        EXPECT_EQ(task->global_process_real_nb_frames_process(), 4u);
    }
}

TEST(BaseProcessTask, EndStatesFromTheFlags) {
    main_queue::bind_to_current_thread();
    // With both flags set the error wins over the warning.
    const struct {
        bool fail, warn;
        uint64_t state;
    } cases[] = {
        {false, false, RqTaskState_Succes}, {false, true, RqTaskState_EndWarning}, {true, true, RqTaskState_EndError}};
    for (const auto &c : cases) {
        auto task = ScriptedTask::create(2, 0.0);
        task->fail_ = c.fail;
        task->warn_ = c.warn;
        task->start_process();
        ASSERT_TRUE(run_main_queue_until([&] { return !task->is_bg_process_running(); }));
        EXPECT_EQ(task->current_state(), c.state);
        EXPECT_FALSE(task->is_running());
    }
}

TEST(BaseProcessTask, PauseResumeAndCancelWhilePaused) {
    main_queue::bind_to_current_thread();
    auto recorder = std::make_shared<Recorder>();
    // The units alone would take 200 s, far past the 20 s wait, so this run can only finish
    // through the cancel.
    auto task = ScriptedTask::create(100000, 0.002);
    task->setDelegateTask(recorder);
    task->start_process();
    task->ask_pause_state();
    EXPECT_TRUE(task->is_running());  // a pause asked counts as running at once
    // The request is set at once, but the state changes only when the worker reaches its next
    // check, so each transition is awaited before the next request. Otherwise a state could be
    // skipped and the recorded sequence would differ.
    ASSERT_TRUE(run_main_queue_until([&] { return task->current_state() == RqTaskState_Pause; }));
    task->ask_progress_state();
    ASSERT_TRUE(run_main_queue_until([&] { return task->current_state() == RqTaskState_Progress; }));
    task->ask_pause_state();
    ASSERT_TRUE(run_main_queue_until([&] { return task->current_state() == RqTaskState_Pause; }));
    task->ask_cancel_delete_state();
    ASSERT_TRUE(run_main_queue_until([&] { return !task->is_bg_process_running(); }));
    // The worker may be over while its last state messages are still queued, so they are delivered
    // before the comparison.
    main_queue::run_for(0.1);
    EXPECT_EQ(task->current_state(), uint64_t(RqTaskState_Cancel));
    // 2, 3, 2, 3, then 5 from the pause loop and 4 at the worker's check.
    EXPECT_EQ(recorder->states, (std::vector<uint64_t>{2, 3, 2, 3, 5, 4}));
}

TEST(BaseProcessTask, StopBeforeStartAfterStopAndGoneDelegate) {
    main_queue::bind_to_current_thread();
    {
        auto recorder = std::make_shared<Recorder>();
        auto task = ScriptedTask::create(3, 0.0);
        task->setDelegateTask(recorder);
        task->stop_process();  // never started: nothing
        main_queue::run_for(0.05);
        EXPECT_EQ(task->current_state(), uint64_t(RqTaskState_Queue));
        EXPECT_TRUE(recorder->events.empty());
    }
    {
        auto task = ScriptedTask::create(100000, 0.002);
        task->start_process();
        usleep(20000);
        // Nothing pumps the main queue between this call and the checks after it, so the stop
        // itself must wait for the worker and settle the state.
        task->stop_process();
        EXPECT_FALSE(task->is_bg_process_running());
        EXPECT_EQ(task->current_state(), uint64_t(RqTaskState_Cancel));
        task->ask_progress_state();  // ignored once stopped
        EXPECT_EQ(task->get_request_state(), uint64_t(RqTaskState_Cancel));
        // The stopped task runs again, to its end.
        task->stop_after_ = 3;
        // A new start must replace the Cancel request left by the stop, or the worker would quit
        // at its first check.
        task->start_process();
        EXPECT_EQ(task->get_request_state(), uint64_t(RqTaskState_Progress));
        ASSERT_TRUE(run_main_queue_until([&] { return !task->is_bg_process_running(); }));
        EXPECT_EQ(task->current_state(), uint64_t(RqTaskState_Succes));
        // Only the last line is compared, which holds whether or not the first run's lines are
        // still in the log.
        EXPECT_EQ(task->get_log_line_from(0).back(), "unit 3");
    }
    {
        auto recorder = std::make_shared<Recorder>();
        auto task = ScriptedTask::create(3, 0.0);
        task->setDelegateTask(recorder);
        task->start_process();
        const std::weak_ptr<Recorder> weak = recorder;
        // Drops the test's only strong reference. The weak one then shows that the task did not
        // keep its delegate alive.
        recorder.reset();  // the delegate goes before anything is delivered
        ASSERT_TRUE(run_main_queue_until([&] { return !task->is_bg_process_running(); }));
        main_queue::run_for(0.1);
        EXPECT_TRUE(weak.expired());
    }
}

// The run holds its task: an owner that lets go of a running task does not stop it, the
// delegate hears its whole run, and the task goes once its run is over.
TEST(BaseProcessTask, ATaskLetGoWhileItRunsGoesOnToItsEnd) {
    main_queue::bind_to_current_thread();
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<ScriptedTask> weak;
    {
        // Twenty units of 5 ms last about 0.1 s, long enough for the scope to close while the run
        // is still going.
        auto task = ScriptedTask::create(20, 0.005);
        task->setDelegateTask(recorder);
        task->start_process();
        weak = task;
    }
    ASSERT_TRUE(run_main_queue_until([&] { return weak.expired(); }));
    main_queue::run_for(0.1);
    // No 4 in the list: the stop_process call in the destructor must not turn a finished run into
    // a cancelled one.
    EXPECT_EQ(recorder->states, (std::vector<uint64_t>{2, 6}));
    std::vector<std::string> all;
    for (const auto &m : recorder->log_messages) all.insert(all.end(), m.begin(), m.end());
    EXPECT_EQ(all.size(), 20u);
}

TEST(BaseProcessTask, EndWhilePausedKeepsTheState) {
    main_queue::bind_to_current_thread();
    auto task = ScriptedTask::create(0, 0.0);
    // No worker is started: the state is set by hand, and the end call that follows would
    // otherwise give success for two false flags.
    task->set_new_state(RqTaskState_Pause);
    task->set_end_state_with_error_and_warning(false, false);
    EXPECT_EQ(task->current_state(), uint64_t(RqTaskState_Pause));
}

// Command-line mode prints the step, whole percents that never repeat and stay below
// 100, then 100 at the end.
TEST(BaseProcessTask, CommandLineProgressLines) {
    main_queue::bind_to_current_thread();
    testutil::TempDir dir;
    const std::string path = dir.file("out.txt");
    // Empties the buffer while descriptor 1 is still the real output, so earlier text does not
    // land in the file.
    fflush(stdout);
    const int saved = dup(1);
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Redirects the descriptor itself, so output is caught whichever stream writes it.
    dup2(fileno(f), 1);
    {
        auto task = ScriptedTask::create(1000, 0.0);
        task->set_as_cmd_rendering();
        task->start_process();
        // Blocks for the worker instead of pumping the main queue, as this test has no delegate to
        // serve.
        task->wait_end();
        task->update_progress_from_process_frames(0);  // after the end: the 0 line again
    }
    // Must come before descriptor 1 is restored, or the lines still buffered would go to the real
    // output and be missing from the file.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(f);
    const std::vector<uint8_t> bytes = testutil::read_file(path);
    const std::string out(bytes.begin(), bytes.end());
    // Log lines are printed, in order, while the step runs.
    std::vector<std::string> lines;
    uint64_t units_logged = 0;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = out.substr(start, nl - start);
        if (line.rfind("unit ", 0) == 0) {
            EXPECT_EQ(line, "unit " + std::to_string(units_logged)) << out;
            ++units_logged;
            // Together these two checks place each unit line after the 0 line and before the 100
            // line. Unit lines are then left out of the list, which keeps only step and progress
            // lines.
            EXPECT_NE(std::find(lines.begin(), lines.end(), "PROGRESS : 0 %"), lines.end()) << line;
            EXPECT_EQ(std::find(lines.begin(), lines.end(), "PROGRESS : 100 %"), lines.end()) << line;
            continue;
        }
        lines.push_back(line);
    }
    EXPECT_EQ(units_logged, 1000u);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "INFO : Start step : VideoProcessing");
    EXPECT_EQ(lines[1], "PROGRESS : 0 %");
    int prev = 0;
    // Starts after the step and 0 lines and leaves out the last two, 100 and the repeated 0. With
    // prev starting at 0, a second 0 in between would fail too.
    for (size_t i = 2; i + 2 < lines.size(); ++i) {
        int p = -1;
        // The doubled percent sign matches a literal one and is not counted, so a good line gives
        // 1.
        ASSERT_EQ(sscanf(lines[i].c_str(), "PROGRESS : %d %%", &p), 1) << lines[i];
        EXPECT_GT(p, prev);
        EXPECT_LE(p, 99);
        prev = p;
    }
    // Unit 990 of 1000 already makes 99 percent, and the updates up to 1000 of 1000 must add no
    // line of their own.
    EXPECT_EQ(prev, 99);
    EXPECT_EQ(lines[lines.size() - 2], "PROGRESS : 100 %");
    EXPECT_EQ(lines.back(), "PROGRESS : 0 %");
}

}  // namespace
