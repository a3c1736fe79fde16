#pragma once
// The main window with its controller, whose processing tasks are scripted: each runs
// until the test ends it with a state, and follows pause, resume and cancel requests as
// a real task does between frames.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base_process_task.h"
#include "queue_fixture.h"
#include "ui/main/main_window.h"

class ScriptedTask : public BaseProcessTask {
public:
    // The run reports `state` and ends.
    void end_with(uint64_t state);
    void core_process_func() override;
    // While set, a cancel request waits for end_with (a worker still inside its frame).
    std::atomic<bool> hold_cancel{false};
    // While set, a cancelled run reports it at once, then goes on until release (a stopped
    // render writing the sound of its frames), or for 5 s at most.
    std::atomic<bool> linger{false};
    void release();
    // Log lines and a progress for the delegate, posted to the main queue as a run posts them.
    void post_last_words(const std::vector<std::string> &lines, const ProgressTaskInfo &info);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<uint64_t> end_;
    bool released_ = false;
};

// A slow source: the reads that enter wait until the test lets them go or their stop is
// set (10 s at most), for on_prepare. Only the first `held` reads wait.
class HeldReads {
public:
    explicit HeldReads(int held = 1) : held_(held) {}
    void read(const FfStop &stop);
    void release();
    int entered() const { return entered_.load(); }
    // A read held here saw its stop.
    bool stopped_seen() const { return stopped_seen_.load(); }

private:
    const int held_;
    std::atomic<int> entered_{0};
    std::atomic<bool> released_{false}, stopped_seen_{false};
};

// Threads the test's off-main runner starts, joined at its end.
struct TestWorkers {
    std::vector<std::thread> threads;
    ~TestWorkers() { join(); }
    void join() {
        for (std::thread &t : threads)
            if (t.joinable()) t.join();
        threads.clear();
    }
};

class ControllerTest : public QueueUiTest {
protected:
    void TearDown() override;

    // Builds the main window (start-up included) with scripted processing tasks.
    void start();
    // Ends the tasks, closes the window, removes the queue file and the preferences.
    void close_and_forget();
    // Serves the main queue until `done` holds (the workers report from their threads).
    bool settle(const std::function<bool()> &done, double timeout_seconds = 10);
    // Tasks put into the queue through the controller, at the end.
    std::vector<RqTaskRef> add_tasks(size_t n);
    // The control's buttons, clicked.
    void press_play_pause();
    void press_stop();
    // Stop, or Remove of the first row, answered Ok.
    void stop_or_remove_first_row(bool remove);
    // Every desktop notification and sound switched on.
    void all_notifications_on();
    std::vector<std::string> notification_titles() const;
    std::string queue_file_text() const;
    uint64_t state_of(const RqTaskRef &t) const { return t->state; }

    std::unique_ptr<MainWindow> mw;
    MainController *c = nullptr;
    std::vector<std::shared_ptr<ScriptedTask>> made;
    // When set, building a processing task fails with this text.
    std::optional<std::string> build_error;
    std::function<void()> on_build;
    // Run where the sources are read (on a worker, or where the test's runner runs it):
    // Play's, Reset Status's and the start-up's reads, with the stop of those reads.
    std::function<void(const FfStop &)> on_prepare;
    // The same, with the copy of the task whose sources are read.
    std::function<void(const RqTask &, const FfStop &)> on_read;
    // When set, Play's read reads the sources again as the real one does.
    bool play_reads_sources = false;
};
