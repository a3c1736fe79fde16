/*
 * Takes one render-queue task from its sources to an end state on a background run. The init
 * functions build the object and record a preparation failure in error(); core_process_func then
 * goes through the optional analysis and the main pass, looking for a cancel between them. The
 * passes report through shared atomic flags, from which the end state is chosen. Frame messages
 * are gathered from the main pass's slots and held in warning_run_, so that repeated warnings
 * become a single log line.
 */
#include "engine/hap_process_task.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/hap_standalone_preprocess.h"
#include "engine/hap_standalone_process.h"
#include "engine/process_run.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"

void run_on_main_queue_and_wait(const std::function<void()> &fn) {
    // Posting and then waiting on the main thread would deadlock, since the posted block could
    // only run on the thread that waits.
    if (main_queue::is_main_thread()) {
        fn();
        return;
    }
    // Shared with the posted closure, because the waiter can wake and leave this function while
    // the main thread is still inside signal().
    auto done = std::make_shared<DispatchSemaphore>(0);
    auto failure = std::make_shared<std::exception_ptr>();
    main_queue::post([fn, done, failure] {
        try {
            fn();
        } catch (...) { *failure = std::current_exception(); }
        // Reached even when fn throws, since the catch stores the exception first; otherwise the
        // caller would wait forever.
        done->signal();
    });
    done->wait();
    if (*failure) std::rethrow_exception(*failure);
}

HAPProcessTask::HAPProcessTask() = default;

HAPProcessTask::~HAPProcessTask() {
    // A run holds its task: by now no run uses the contexts.
    stop_process();
    free_contexts();
}

// Called both at the start of a run and by the destructor. Each pointer is nulled after its
// delete, so a second call does nothing.
void HAPProcessTask::free_contexts() {
    if (hap_preprocess_) {
        hap_preprocess_free(hap_preprocess_);
        delete hap_preprocess_;
        hap_preprocess_ = nullptr;
    }
    if (hap_process_) {
        free_hap_standalone_process(hap_process_);
        delete hap_process_;
        hap_process_ = nullptr;
    }
}

std::shared_ptr<HAPProcessTask> HAPProcessTask::init_with_rq_task(const RqTaskRef &rq_task) {
    std::shared_ptr<HAPProcessTask> t = init_with_prepared_rq_task(rq_task);
    // For a null task the "No task" error set by init_with_prepared_rq_task has to stay, so
    // nothing overwrites it here.
    if (rq_task) {
        t->setError(prepare_sources(*rq_task));
        // Counted again, because the first count was taken before the sources were reloaded.
        t->frames_to_render_ = rq_task->frames_to_render();
    }
    return t;
}

// An empty result means success. The medias come first, and no output folder is created when they
// fail to reload; the fixed texts stand in only when the task gives no reason itself.
std::optional<std::string> HAPProcessTask::prepare_sources(RqTask &rq_task) {
    if (!rq_task.reload_medias()) {
        zdebug("Fail to reload medias before processing\n");
        return rq_task.error.value_or("Fail to reload medias");
    }
    if (!rq_task.create_target_folder()) {
        zdebug("Fail to create target folder\n");
        return rq_task.error.value_or("Fail to create target directory");
    }
    return std::nullopt;
}

std::string HAPProcessTask::stopped_before_render_line(const RqTask &rq_task) {
    return process_stopped_line(nullptr, rq_task.frames_to_render(), 0);
}

std::shared_ptr<HAPProcessTask> HAPProcessTask::init_with_prepared_rq_task(const RqTaskRef &rq_task) {
    auto t = std::make_shared<HAPProcessTask>();
    t->init_base_process_task();
    t->rq_task_ = rq_task;
    if (!rq_task) {
        t->setError(std::string("No task"));
        return t;
    }
    t->setUuid(rq_task->uuid);
    t->frames_to_render_ = rq_task->frames_to_render();
    t->need_preprocess_.store(rq_task->is_need_preprocess_analyse());
    t->setArr_step_to_str(
        {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing", "VideoProcessing2", "AudioProcessing"});
    return t;
}

// Returns a copy made under the lock, so the caller keeps a stable text even if setError runs on
// another thread afterwards.
std::optional<std::string> HAPProcessTask::error() const {
    std::lock_guard<std::mutex> g(error_mutex_);
    return error_;
}

void HAPProcessTask::setError(const std::optional<std::string> &e) {
    std::lock_guard<std::mutex> g(error_mutex_);
    error_ = e;
}

void HAPProcessTask::core_process_func() {
    // A task started again builds its passes anew.
    free_contexts();
    // Flags and log state left by an earlier run would otherwise decide the end state of this one,
    // or join its held warning to the new frames.
    setHave_error_processing(false);
    setHave_warning_processing(false);
    setIs_process_cancel(false);
    own_picture_logged_ = false;
    warning_run_ = WarningRun{};
    try {
        if (need_preprocess()) {
            if (_build_preprocess()) {
                // Asked before the failure is reported: opening a file also fails when a cancel
                // interrupts it, and such a run has to end without the error flag or a "Fatal
                // error" line.
                if (failed_by_cancel()) {
                    if (ui_rendering()) add_str_to_log(process_stopped_line(nullptr, frames_to_render_, 0));
                    set_end_state_with_error_and_warning(false, false);
                    return;
                }
                zdebug("Preprocessing build failed\n");
                setHave_error_processing(true);
                if (hap_preprocess_ && !hap_preprocess_->unusable_source.empty())
                    add_refusal_to_log("Fatal error : " + error().value_or("Unknown"));
                else
                    add_str_to_log("Fatal error : " + error().value_or("Unknown"));
                set_end_state_with_error_and_warning(true, false);
                return;
            }
            _process_preprocess();
            if (have_error_processing()) {
                zdebug("Error during preprocess\n");
                set_end_state_with_error_and_warning(have_error_processing(), have_warning_processing());
                return;
            }
            // Only a finished analysis speaks for the whole source.
            if (!is_process_cancel()) update_task_with_analyse_results();
        }
        // Catches a cancel or cancel-and-delete request that the analysis did not turn into the
        // flag, before the main pass is built. With no analysis, this is the first check of the
        // run.
        const uint64_t request = get_request_state();
        if (request == RqTaskState_Cancel || request == RqTaskState_CancelDelete) {
            set_new_state(RqTaskState_Cancel);
            setIs_process_cancel(true);
            if (ui_rendering()) add_str_to_log(process_stopped_line(nullptr, frames_to_render_, 0));
            set_end_state_with_error_and_warning(have_error_processing(), have_warning_processing());
            return;
        }
        // Here the request state names no cancel but the flag is up, so the analysis was cut short
        // and its results were not applied; the main pass must not start from them.
        if (is_process_cancel()) {
            zdebug("Cancel analyse, no need main processing\n");
            if (ui_rendering()) add_str_to_log(process_stopped_line(nullptr, frames_to_render_, 0));
            set_end_state_with_error_and_warning(have_error_processing(), have_warning_processing());
            return;
        }
        if (_build_main_processing()) {
            zdebug("Preprocessing build failed\n");
            // A stop while the sources were opened: the window's log ends as the console does.
            if (is_process_cancel() && ui_rendering())
                add_str_to_log(process_stopped_line(nullptr, frames_to_render_, 0));
            // A build given up by a cancel leaves the error flag down, so reading the flag here,
            // rather than passing true, keeps a stop from ending as an error.
            set_end_state_with_error_and_warning(have_error_processing(), false);
            return;
        }
        _process_main();
    } catch (...) {
        // The passes catch their own failures; this keeps the run from ending without a state.
        zdebug("Unexpected failure in the conversion task\n");
        setHave_error_processing(true);
        add_str_to_log("Fatal error : Unknown");
        // The exception may come after a pass has already ended the run, and a second end state
        // must not replace the first.
        if (is_bg_process_running()) set_end_state_with_error_and_warning(true, have_warning_processing());
    }
}

bool HAPProcessTask::failed_by_cancel() {
    if (!cancel_asked()) return false;
    zdebug("Build given up by a cancel request\n");
    set_new_state(RqTaskState_Cancel);
    setIs_process_cancel(true);
    return true;
}

// Writes the held run as one line and empties it. With no run held it returns at once, so callers
// need not check first.
void HAPProcessTask::flush_video_warning_run() {
    if (!warning_run_.active) return;
    char line[4096];
    // A gap in the source's timestamps is said with its length: the frames it holds.
    const std::string_view gap = kVideoFrameGapText;
    const ZRational fps = hap_process_ ? hap_process_->fps : ZRational{};
    // The length is the frame count divided by the rate: frames 10 to 21 at 25/1 give 12 * 1 / 25
    // = 0.48 s. A rate with a zero part, or no context, leaves the text without a length instead
    // of dividing by zero.
    if (warning_run_.text.compare(0, gap.size(), gap) == 0 && fps.num != 0 && fps.den != 0) {
        snprintf(line, sizeof(line), " of %.2f s", double(warning_run_.last - warning_run_.first + 1) * fps.den / fps.num);
        warning_run_.text.insert(gap.find(' '), line);  // "Gap of 0.48 s in ..."
    }
    if (warning_run_.first == warning_run_.last)
        snprintf(line, sizeof(line), "WARNING Processing video : frame %llu : %s",
                 static_cast<unsigned long long>(warning_run_.first), warning_run_.text.c_str());
    else
        snprintf(line, sizeof(line), "WARNING Processing video : frames %llu to %llu : %s",
                 static_cast<unsigned long long>(warning_run_.first),
                 static_cast<unsigned long long>(warning_run_.last), warning_run_.text.c_str());
    warning_run_ = WarningRun{};
    add_str_to_log(line);
}

// Slots have to be passed in frame order, since a run grows only when the next index is last + 1.
// A run still open on return stays held so that the next batch can extend it, which means
// flush_video_warning_run has to be called after the last batch.
void HAPProcessTask::log_video_error_warning_processing_for_nb_frames(uint32_t first, uint32_t n) {
    HapStandaloneProcess *ctx = hap_process_;
    if (n == 0 || !ctx) return;
    for (uint32_t s = first; s < first + n; ++s) {
        const MPIntraVideoProcessing &pool = ctx->frame_pool;
        if (s >= pool.nb_slots || !pool.slots || !pool.workers) {
            zdebug("Invalid slot for the frame log : %u\n", s);
            return;
        }
        VideoGraphTree *graph = pool.slots[s].tree;
        bool has_index = false;
        uint32_t index = 0;
        const char *message = nullptr;
        bool has_message = false;
        if (graph) {
            index = video_graph_tree_get_input_frame_index(graph, &has_index);
            has_message = video_graph_tree_get_message(graph, &message);
        }
        // A frame whose picture was lost keeps its place with the picture before, or with the
        // first one when none came before it.
        const bool lost = graph && video_graph_tree_lost_picture(graph);
        const char *shown = !lost ? "" : own_picture_logged_ ? " (previous picture repeated)" : " (first picture shown)";
        // Set only after the suffix is chosen. Once one frame has had its own picture, later lost
        // ones are logged as repeating the previous picture.
        if (graph && !lost) own_picture_logged_ = true;
        if (has_message) {
            if (!message) {
                zdebug("ERREUR : Warning null but found\n");
            } else {
                const std::string text = std::string(message) + shown;
                // Frames 10, 11 and 12 with the same text form one run; the same text at frame 14
                // closes it and opens another. The suffix is part of the comparison, so a lost
                // picture does not merge with a frame that has the same message and its own
                // picture.
                if (!has_index || !warning_run_.active || warning_run_.text != text ||
                    uint64_t(index) != warning_run_.last + 1)
                    flush_video_warning_run();
                // Without a frame index the message cannot belong to a run, so it is logged by
                // itself, after the flush above.
                if (!has_index) {
                    add_str_to_log("WARNING Processing video :: " + std::string(message));
                } else if (warning_run_.active) {
                    warning_run_.last = index;
                } else {
                    warning_run_ = WarningRun{true, index, index, text};
                }
            }
            setHave_warning_processing(true);
        }
        // A frame without a message ends the run even if the next one repeats the warning, so a
        // logged range never covers a clean frame.
        if (!has_message) flush_video_warning_run();
        const ZThread *worker = &pool.workers[s];
        if (zthread_has_error(worker)) {
            // The held warnings concern earlier frames or this one, so they go to the log before
            // the error.
            flush_video_warning_run();
            const char *text = nullptr;
            if (!zthread_get_error(worker, &text) || !text) {
                zdebug("ERREUR : Error null but found\n");
            } else {
                char line[4096];
                if (has_index)
                    snprintf(line, sizeof(line), "ERROR Processing video : frame %llu : %s",
                             static_cast<unsigned long long>(index), text);
                else
                    snprintf(line, sizeof(line), "ERROR Processing video :: %s", text);
                add_str_to_log(line);
            }
            setHave_error_processing(true);
            return;
        }
    }
}
