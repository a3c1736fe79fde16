#pragma once
// The background task that converts one render-queue task into its output files: the
// analysis pass when the settings need one, then the main pass. Its outcome comes from
// two flags the passes raise: error (state 8) and warning (state 7).
//
// Made by init_with_rq_task on the controller's thread (the window reads the sources on a
// worker first, then makes it); a task whose `error` is set there is discarded without
// being started.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/base_process_task.h"
#include "model/queue/rq_task.h"

struct HapStandaloneProcess;
struct HapStandalonePreProcess;

class HAPProcessTask : public BaseProcessTask {
public:
    // Reloads the sources and creates the output folders; a failure is kept in error().
    static std::shared_ptr<HAPProcessTask> init_with_rq_task(const RqTaskRef &rq_task);
    // The same in two steps: prepare_sources reloads the sources and creates the output
    // folders (the reason it failed, if so), on any thread for a task no queue holds; the
    // task is then made for a task whose sources are read.
    static std::optional<std::string> prepare_sources(RqTask &rq_task);
    static std::shared_ptr<HAPProcessTask> init_with_prepared_rq_task(const RqTaskRef &rq_task);
    // The last line of a task stopped before its render wrote anything ("ERROR : Processing
    // stopped : 0 of 100 frames written"), as a stopped run's log ends.
    static std::string stopped_before_render_line(const RqTask &rq_task);
    HAPProcessTask();
    ~HAPProcessTask() override;

    std::optional<std::string> error() const;
    void setError(const std::optional<std::string> &e);
    const RqTaskRef &rq_task() const { return rq_task_; }
    void setRq_task(const RqTaskRef &t) { rq_task_ = t; }
    HapStandalonePreProcess *hap_preprocess() const { return hap_preprocess_; }
    void setHap_preprocess(HapStandalonePreProcess *p) { hap_preprocess_ = p; }
    HapStandaloneProcess *hap_process() const { return hap_process_; }
    void setHap_process(HapStandaloneProcess *p) { hap_process_ = p; }
    bool have_error_processing() const { return have_error_processing_.load(); }
    void setHave_error_processing(bool v) { have_error_processing_.store(v); }
    bool have_warning_processing() const { return have_warning_processing_.load(); }
    void setHave_warning_processing(bool v) { have_warning_processing_.store(v); }
    bool need_preprocess() const { return need_preprocess_.load(); }
    void setNeed_preprocess(bool v) { need_preprocess_.store(v); }
    bool is_process_cancel() const { return is_process_cancel_.load(); }
    void setIs_process_cancel(bool v) { is_process_cancel_.store(v); }

    // The work of the run, on the worker.
    void core_process_func() override;

    // Log lines and flags from the messages and failures of slots first .. first + n - 1
    // of the main pass; stops at the first failed slot.
    void log_video_error_warning_processing_for_nb_frames(uint32_t first, uint32_t n);
    // Logs the run of frame warnings still held (consecutive frames with the same warning
    // share one line, "frames 10 to 20 : ...").
    void flush_video_warning_run();

    // Analysis pass. True when the build failed, with error() set.
    bool _build_preprocess();
    void _set_preprocess_data();
    void _process_preprocess();
    void update_task_with_analyse_results();

    // A build that failed after a cancel request (FFmpeg gave up opening a file when
    // asked to stop): the run is marked cancelled, and true is returned.
    bool failed_by_cancel();
    // Main pass. True when the build failed, with error() set; the error flag is raised
    // and "Fatal error : ..." logged too, unless the failure was a cancel's.
    bool _build_main_processing();
    // Fills hap_process() from the task; throws std::runtime_error with the reason.
    // Reads the task model, so it runs on the main thread (see _build_main_processing).
    void _set_process_data(RqTask &task);
    // Runs the frame loop and the audio stage and ends the run.
    void _process_main();
    // Gives the task's outputs the names the run's files got (the render paths the queue
    // shows and stores); from the worker, it waits for the main thread.
    void _name_kept_outputs(const HapStandaloneProcess &ctx);

private:
    mutable std::mutex error_mutex_;
    std::optional<std::string> error_;
    RqTaskRef rq_task_;
    HapStandalonePreProcess *hap_preprocess_ = nullptr;
    HapStandaloneProcess *hap_process_ = nullptr;
    std::atomic<bool> have_error_processing_{false};
    std::atomic<bool> have_warning_processing_{false};
    std::atomic<bool> need_preprocess_{false};
    std::atomic<bool> is_process_cancel_{false};
    // A frame of the main pass has shown a picture of its own: a frame without one shows
    // the picture before it, else (before any) the first one.
    bool own_picture_logged_ = false;
    // The frames the task renders, as it stood when made: a stop before the main pass says
    // how many of them were written (none).
    uint64_t frames_to_render_ = 0;
    // The frames of the warning held until a frame breaks its run.
    struct WarningRun {
        bool active = false;
        uint64_t first = 0, last = 0;
        std::string text;
    } warning_run_;

    void free_contexts();
};

// Runs fn on the main thread and waits for it; the calling thread's own exception
// handling sees what fn throws. Called on the main thread, it just runs fn.
void run_on_main_queue_and_wait(const std::function<void()> &fn);

// Output frame rate of a setting's fixed-rate choice (VideoSetting_FpsCustom); another
// value prints "Unknown fps mode : %u" and gives 25/1.
ZRational hap_custom_fps_of_setting(uint32_t index);
