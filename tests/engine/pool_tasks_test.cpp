/*
 * Runs small polling workers and one real conversion through a PoolTasks and checks that requests,
 * states and removals follow each other. A worker takes up a request some time after it is made,
 * so the tests read the request state straight after asking and the current state once the run has
 * ended or reported. Each test binds its own thread as the main queue's thread: a job posted there
 * by a worker runs only while that thread serves the queue.
 */
#include "engine/pool_tasks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/hap_process_task.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_queue.h"
#include "testutil/testutil.h"

namespace {

// A worker that runs until it is cancelled, pausing when asked. With `wait_main` it first
// hands a job to the main queue and waits for it, as the analysis pass does for its refresh.
class LoopTask : public BaseProcessTask {
public:
    static std::shared_ptr<LoopTask> create(const std::string &uuid, bool wait_main = false) {
        auto t = std::make_shared<LoopTask>();
        t->init_base_process_task();
        t->setUuid(uuid);
        t->wait_main_ = wait_main;
        return t;
    }
    // The worker runs a method of this class and uses its members, so it has to end here; by the
    // time the base destructor runs, they are already gone.
    ~LoopTask() override { stop_process(); }

    void core_process_func() override {
        if (wait_main_) {
            // The job holds a reference to a semaphore on this stack, so the function must not
            // leave before the job has run. The flag goes up before the post: a test that sees it
            // knows the worker is about to block, not that it already does.
            DispatchSemaphore done(0);
            waiting_ = true;
            main_queue::post([&done] { done.signal(); });
            done.wait();
        }
        while (true) {
            usleep(2000);
            // Read once a turn, so both branches judge the same value. After a pause the loop
            // comes back here, which is how a cancel asked during the pause is met.
            const uint64_t request = get_request_state();
            if (request == RqTaskState_Pause) {
                set_new_state(RqTaskState_Pause);
                pause_loop();
            } else if (request == RqTaskState_Cancel || request == RqTaskState_CancelDelete) {
                // Both cancel requests end in the same state, and the call after the loop, told of
                // no error and no warning, must leave it standing: the tests expect Cancel at the
                // end.
                set_new_state(RqTaskState_Cancel);
                break;
            }
        }
        set_end_state_with_error_and_warning(false, false);
    }
    std::atomic<bool> waiting_{false};

private:
    bool wait_main_ = false;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PoolTasks, PauseAllAndStopAllFollowTheRequestedStates) {
    main_queue::bind_to_current_thread();
    PoolTasks pool;
    auto a = LoopTask::create("A"), b = LoopTask::create("B");
    pool.add_and_start_process_task(a);
    pool.add_and_start_process_task(b);
    pool.add_process_task(a);  // held once
    EXPECT_EQ(pool.pool().size(), 2u);
    EXPECT_TRUE(pool.have_task_in_progress());

    testing::internal::CaptureStderr();
    EXPECT_EQ(sorted(pool.ask_pause_all_tasks()), (std::vector<std::string>{"A", "B"}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING Pause All : > 1 task in progress (2)"), std::string::npos) << err;
    // The request is visible at once; the worker takes it up on a later turn of its 2 ms loop, so
    // its state cannot be checked yet.
    EXPECT_EQ(a->get_request_state(), uint64_t(RqTaskState_Pause));
    // Already asked to pause: not asked again; stop-all still cancels and lists both.
    EXPECT_TRUE(pool.ask_pause_all_tasks().empty());
    EXPECT_EQ(sorted(pool.ask_stop_all_tasks()), (std::vector<std::string>{"A", "B"}));
    pool.stop_tasks();
    EXPECT_EQ(pool.pool().size(), 2u);  // stopped tasks stay
    EXPECT_FALSE(pool.have_task_in_progress());
    EXPECT_EQ(a->current_state(), uint64_t(RqTaskState_Cancel));
    pool.clear_memory();
    EXPECT_TRUE(pool.pool().empty());
}

TEST(PoolTasks, LookupsByUuid) {
    main_queue::bind_to_current_thread();
    PoolTasks pool;
    EXPECT_FALSE(pool.have_task_in_progress());
    auto a = LoopTask::create("A");
    pool.add_and_start_process_task(a);
    EXPECT_EQ(pool.get_task_by_uuid("A"), a);

    testing::internal::CaptureStderr();
    pool.remove_task_with_uuid("nope");
    pool.ask_pause_tasks({"nope2"});
    pool.cancel_tasks_for_uuid({"nope3"});
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char *line : {"Can't find task : nope\n", "Can't remove task : nope\n",
                             "WARNING : Can't found task : nope2\n", "Can't find task : nope3\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in " << err;
    EXPECT_EQ(pool.pool().size(), 1u);

    pool.ask_pause_tasks({"A"});
    EXPECT_EQ(a->get_request_state(), uint64_t(RqTaskState_Pause));
    pool.cancel_tasks_for_uuid({"A"});
    EXPECT_EQ(a->get_request_state(), uint64_t(RqTaskState_Cancel));
    // Without this wait the worker might still be between reading the request and ending, and the
    // pool could still count it as in progress.
    a->wait_end();
    EXPECT_FALSE(pool.have_task_in_progress());  // only an ended task left
    pool.remove_task_with_uuid("A");
    EXPECT_TRUE(pool.pool().empty());
}

TEST(PoolTasks, StopWhileAWorkerWaitsForTheMainQueueReturns) {
    main_queue::bind_to_current_thread();
    PoolTasks pool;
    auto a = LoopTask::create("A", true);
    pool.add_and_start_process_task(a);
    while (!a->waiting_.load()) usleep(1000);
    // The worker waits for a job that only the main thread can run.
    pool.stop_tasks();
    // Getting here is already the main check: the stop has to let the posted job run on this
    // thread while it waits for the worker, or neither would ever move on.
    EXPECT_FALSE(a->is_bg_process_running());
    EXPECT_EQ(a->current_state(), uint64_t(RqTaskState_Cancel));
}

// Records what a task tells its controller, on the main thread.
class RecordingDelegate : public ProcessTaskMsgSendDelegate {
public:
    void processTask_update_state_for_sender(uint64_t state, const std::string &) override {
        states.push_back(state);
    }
    void processTask_update_progress_for_sender(const ProgressTaskInfo &info, const std::string &) override {
        if (info.step == ProcessTaskStep_VideoProcessing && info.percent > 0) video_progress = true;
    }
    void processTask_have_new_logs_for_sender(const std::vector<std::string> &lines, const std::string &) override {
        logs.insert(logs.end(), lines.begin(), lines.end());
    }
    // Pause and the running states are left out, so a run that ends properly gives exactly 1.
    size_t nb_end_states() const {
        return size_t(std::count_if(states.begin(), states.end(), [](uint64_t s) {
            return s == RqTaskState_Cancel || s == RqTaskState_Succes || s == RqTaskState_EndWarning ||
                   s == RqTaskState_EndError;
        }));
    }
    std::vector<uint64_t> states;
    std::vector<std::string> logs;
    bool video_progress = false;
};

// The pool holds the only reference to a conversion that has written frames and is paused;
// removing it ends the run properly: a file the tools read and one end state.
TEST(PoolTasks, ARunningConversionDroppedFromThePool) {
    main_queue::bind_to_current_thread();
    testutil::TempDir dir;
    const std::string ffprobe = testutil::require_tool("ffprobe");
    if (ffprobe.empty()) return;
    // Long enough that the run is still going when its first progress (after half a second)
    // comes, however fast the encoder.
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=sample_rate=48000 -t 60 -ac 2 "
                         "-c:v prores -c:a pcm_s16le " +
                         testutil::shell_quote(dir.file("src.mov")));
    const std::string out = dir.file("out/clip.mov");
    RqTaskRef rq = RqTask::init_with_main_filepath_and_settings(dir.file("src.mov"), GlobalSettings::init());
    ASSERT_FALSE(rq->error) << rq->error.value_or("");
    Setting setting;
    setting.set_default_preset_cmd_rendering();
    setting.setVid_codec_hap(2);
    setting.setVid_alpha_mode(2);
    setting.setVid_hap_quality(2);
    rq->set_new_setting(setting);
    rq->set_custom_out_path_at_index(out, 0);
    rq->refresh_cache_target_properties();

    auto delegate = std::make_shared<RecordingDelegate>();
    PoolTasks pool;
    std::weak_ptr<HAPProcessTask> weak;
    {
        // The end of this block drops the local reference and leaves the pool's; the weak pointer
        // then tells when the task is really destroyed.
        std::shared_ptr<HAPProcessTask> task = HAPProcessTask::init_with_rq_task(rq);
        ASSERT_FALSE(task->error()) << task->error().value_or("");
        task->setDelegateTask(delegate);
        pool.add_and_start_process_task(task);
        weak = task;
    }
    // An end state stops the wait too, so a conversion that fails early is reported by the next
    // check instead of using up the 120 seconds.
    ASSERT_TRUE(main_queue::run_until([&] { return delegate->video_progress || delegate->nb_end_states(); }, 120.0));
    ASSERT_EQ(delegate->nb_end_states(), 0u) << "the conversion ended before it could be paused";
    pool.ask_pause_tasks({rq->uuid});
    ASSERT_TRUE(main_queue::run_until(
        [&] { return std::count(delegate->states.begin(), delegate->states.end(), RqTaskState_Pause) > 0; }, 60.0));

    pool.remove_task_with_uuid(rq->uuid);
    EXPECT_TRUE(pool.pool().empty());
    // Destruction and the end report are both awaited, and the queue is served meanwhile so that
    // the report can arrive.
    EXPECT_TRUE(main_queue::run_until([&] { return weak.expired() && delegate->nb_end_states() > 0; }, 60.0));
    main_queue::run_for(0.2);  // anything still queued
    EXPECT_EQ(delegate->nb_end_states(), 1u);
    EXPECT_EQ(delegate->states.back(), uint64_t(RqTaskState_Cancel));

    const testutil::CommandResult probe =
        testutil::run_command(ffprobe + " -v error -select_streams v:0 -count_packets -show_entries "
                              "stream=codec_tag_string,nb_read_packets -of csv=p=0 " +
                              testutil::shell_quote(out));
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output.rfind("HapY,", 0), 0u) << probe.output;
    // Without a comma, find gives npos and the + 1 wraps to 0: the whole text is parsed, text that
    // starts with letters gives 0, and the next check fails.
    const int packets = atoi(probe.output.substr(probe.output.find(',') + 1).c_str());
    EXPECT_GT(packets, 0) << probe.output;
    // The source has 60 s at 25 frames a second, 1500 frames, so fewer packets show that the run
    // was cut short.
    EXPECT_LT(packets, 1500) << probe.output;
}

}  // namespace
