#include "engine/base_process_task.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/stop_points.h"
#include "platform/foundation/uuid.h"

namespace {

constexpr uint64_t kDelayProgressTag = 1;
constexpr uint64_t kDelayLogsTag = 2;

bool is_ended_or_cancel_request(uint64_t state) {
    return state == RqTaskState_Cancel || state == RqTaskState_CancelDelete;
}

}  // namespace

BaseProcessTask::BaseProcessTask() : uuid_(uuid_random_text()) {}

BaseProcessTask::~BaseProcessTask() {
    if (delay_update_logs_) delay_update_logs_->stop();
    if (delay_update_progress_) delay_update_progress_->stop();
    // A run holds its task, so a task is destroyed only once its run has ended (possibly by
    // that run's own job letting go of it, on the worker): stop_process finds nothing to do.
    stop_process();
}

void BaseProcessTask::init_base_process_task() {
    delay_update_progress_ = DelayAction::init_with_delay_and_tag(0.5, kDelayProgressTag);
    delay_update_logs_ = DelayAction::init_with_delay_and_tag(1.0, kDelayLogsTag);
    delay_update_progress_->setDelegateObj(weak_from_this());
    delay_update_logs_->setDelegateObj(weak_from_this());
}

void BaseProcessTask::setDelegateTask(const std::weak_ptr<ProcessTaskMsgSendDelegate> &delegate) {
    std::lock_guard<std::mutex> g(delegate_mutex_);
    delegate_ = delegate;
}

std::shared_ptr<ProcessTaskMsgSendDelegate> BaseProcessTask::delegateTask() const {
    std::lock_guard<std::mutex> g(delegate_mutex_);
    return delegate_.lock();
}

std::string BaseProcessTask::uuid() const {
    std::lock_guard<std::mutex> g(uuid_mutex_);
    return uuid_;
}

void BaseProcessTask::setUuid(const std::string &uuid) {
    std::lock_guard<std::mutex> g(uuid_mutex_);
    uuid_ = uuid;
}

// Queued on the main queue. The message carries the uuid and a weak reference to the
// delegate read now: it does not keep the task alive, and a delegate that has gone by the
// time it is delivered receives nothing.
void BaseProcessTask::post_to_delegate(std::function<void(ProcessTaskMsgSendDelegate &, const std::string &)> message,
                                       bool only_ui_rendering) {
    std::weak_ptr<ProcessTaskMsgSendDelegate> weak_delegate;
    {
        std::lock_guard<std::mutex> g(delegate_mutex_);
        weak_delegate = delegate_;
    }
    if (weak_delegate.expired()) return;
    if (only_ui_rendering && !ui_rendering()) return;
    main_queue::post([weak_delegate, uuid = uuid(), message = std::move(message)] {
        if (std::shared_ptr<ProcessTaskMsgSendDelegate> delegate = weak_delegate.lock()) message(*delegate, uuid);
    });
}

// --- Run --------------------------------------------------------------------------------

void BaseProcessTask::start_process() {
    stop_process();
    // The run holds its task until it ends: whoever lets go of the task meanwhile cannot
    // free what the run works on.
    std::shared_ptr<BaseProcessTask> self = shared_from_this();
    {
        // A stopped task runs again from a clean state.
        std::lock_guard<std::mutex> g(lock_base_params_);
        ask_stop_.store(false);
        stop_at_once_.store(false);
        source_stop_ = std::make_shared<FfStop>();
        request_state_ = RqTaskState_Progress;
        percent_f_ = 0.0f;
        prev_steps_elapsed_time_sec_ = 0.0;
        prev_elapsed_step_time_sec_ = 0.0;
        start_process_date_.reset();
        global_process_duration_frames_ = 0;
        global_process_real_nb_frames_process_ = 0;
        sound_written_fraction_ = -1.0;
        sound_hold_seconds_ = -1.0;
        sound_hold_armed_ = false;
    }
    prev_precent_.store(0xFFFFFFFFu);
    step_.store(ProcessTaskStep_Unknown);
    worker_thread_.store(std::thread::id());
    bg_gcd_group_ = std::make_unique<DispatchGroup>();
    is_bg_process_running_.store(true);
    set_new_state(RqTaskState_Progress);
    bg_gcd_group_->async([self, stop = sources_stop()]() mutable {
        self->worker_thread_.store(std::this_thread::get_id());
        {
            const FfStopScope sources(stop.get());
            self->core_process_func();
        }
        // Nothing of the run is left but letting go of the task: whoever waits for its
        // end may go on, and the delegate hears of it after the run's other messages.
        self->is_bg_process_running_.store(false);
        self->post_to_delegate(
            [](ProcessTaskMsgSendDelegate &d, const std::string &uuid) { d.processTask_run_ended_for_sender(uuid); });
        // The last reference may go here, on the worker, once the work is over.
        self.reset();
    });
}

std::shared_ptr<const FfStop> BaseProcessTask::sources_stop() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    return source_stop_;
}

void BaseProcessTask::ask_stop_process() {
    if (!is_bg_process_running_.load()) return;
    std::lock_guard<std::mutex> g(lock_base_params_);
    ask_stop_.store(true);
    request_state_ = RqTaskState_Cancel;
    stop_sources_locked();
}

void BaseProcessTask::ask_stop_at_once() {
    std::lock_guard<std::mutex> g(lock_base_params_);
    stop_at_once_.store(true);
    source_stop_->stop_now();
}

void BaseProcessTask::stop_sources_locked() {
    if (stop_at_once_.load() || sound_hold_seconds_ < 0.0) {
        source_stop_->stop_now();
        return;
    }
    // The first stop sets the end of the reads; a later one does not put it off.
    if (sound_hold_armed_) return;
    sound_hold_armed_ = true;
    // A read started just before the run's cut still completes.
    source_stop_->stop_after(sound_hold_seconds_ + 1.0);
}

void BaseProcessTask::hold_sources_on_stop(double seconds) {
    std::lock_guard<std::mutex> g(lock_base_params_);
    sound_hold_seconds_ = std::max(0.0, seconds);
    // A stop already asked (it ended the reads at once) now leaves the reads of the sound the
    // hold; the work it gave up keeps its own stop.
    if (stop_at_once_.load() || !(ask_stop_.load() || is_ended_or_cancel_request(request_state_))) return;
    if (sound_hold_armed_) return;
    sound_hold_armed_ = true;
    source_stop_->reopen_for(sound_hold_seconds_ + 1.0);
}

void BaseProcessTask::stop_process() {
    if (!is_bg_process_running_.load()) return;
    ask_stop_process();
    wait_end();
    std::lock_guard<std::mutex> g(lock_base_params_);
    // A run that ended on its own before the request was seen keeps its end state.
    if (current_state_ != RqTaskState_Succes && current_state_ != RqTaskState_EndWarning &&
        current_state_ != RqTaskState_EndError)
        current_state_ = RqTaskState_Cancel;
}

bool BaseProcessTask::is_on_worker_thread() const { return std::this_thread::get_id() == worker_thread_.load(); }

void BaseProcessTask::wait_end() {
    // The worker itself never waits for its own run (its job may be the one ending).
    if (bg_gcd_group_ && !is_on_worker_thread()) {
        // The worker may wait for work queued on the main thread: keep serving it.
        if (main_queue::is_main_thread()) {
            while (!bg_gcd_group_->wait_for(0.0)) main_queue::run_for(0.05);
        } else {
            bg_gcd_group_->wait();
        }
    }
    is_bg_process_running_.store(false);
}

void BaseProcessTask::core_process_func() { zlog("Warning : process from parent obj"); }

// --- States and requests ----------------------------------------------------------------

void BaseProcessTask::ask_state(uint64_t state) {
    if (ask_stop_.load()) return;
    std::lock_guard<std::mutex> g(lock_base_params_);
    request_state_ = state;
    // The worker may be inside FFmpeg, opening or reading a file, for a long time.
    if (is_ended_or_cancel_request(state)) stop_sources_locked();
}

bool BaseProcessTask::cancel_asked() const {
    return ask_stop_.load() || is_ended_or_cancel_request(get_request_state());
}

bool BaseProcessTask::cancel_asked_in_wait() const {
    if (ask_stop_.load()) return true;
    std::lock_guard<std::mutex> g(lock_base_params_);
    return is_ended_or_cancel_request(request_state_);
}

uint64_t BaseProcessTask::get_request_state() const {
    // The run's own questions, between its frames and its sound's seconds, are points a stop
    // may land on (before the lock: a hook may ask the stop).
    if (is_on_worker_thread()) stop_point_pass();
    std::lock_guard<std::mutex> g(lock_base_params_);
    return request_state_;
}

uint64_t BaseProcessTask::current_state() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    return current_state_;
}

bool BaseProcessTask::is_running() const {
    uint64_t request, current;
    {
        std::lock_guard<std::mutex> g(lock_base_params_);
        request = request_state_;
        current = current_state_;
    }
    auto running = [](uint64_t s) { return s == RqTaskState_Progress || s == RqTaskState_Pause; };
    if (running(request) || running(current)) return true;
    if (is_bg_process_running_.load()) zlog("ERREUR : BG process running no pause or progress");
    return false;
}

void BaseProcessTask::set_new_state(uint64_t state) {
    {
        std::lock_guard<std::mutex> g(lock_base_params_);
        current_state_ = state;
        // A cancel asked is not undone by the worker going on or pausing: its sources may
        // already have stopped reading.
        const bool keep_cancel = is_ended_or_cancel_request(request_state_) &&
                                 (state == RqTaskState_Progress || state == RqTaskState_Pause);
        if (ask_stop_.load())
            request_state_ = RqTaskState_Cancel;
        else if (!keep_cancel)
            request_state_ = state;
    }
    post_to_delegate([state](ProcessTaskMsgSendDelegate &d, const std::string &uuid) {
        d.processTask_update_state_for_sender(state, uuid);
    });
}

void BaseProcessTask::pause_loop() {
    update_prev_time_step();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (ask_stop_.load()) return;
        const uint64_t request = get_request_state();
        if (request == RqTaskState_Pause) continue;
        if (is_ended_or_cancel_request(request)) {
            set_new_state(request);
            return;
        }
        set_new_state(RqTaskState_Progress);
        update_start_time_step();
        return;
    }
}

// --- Steps and time ---------------------------------------------------------------------

std::string BaseProcessTask::get_step_str(uint32_t step) const {
    if (step < arr_step_to_str_.size()) return arr_step_to_str_[step];
    zlog("Unknown step : %u", step);
    return "Step " + std::to_string(step);
}

float BaseProcessTask::percent_f() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    return percent_f_;
}

void BaseProcessTask::set_new_step(uint32_t step) {
    step_.store(step);
    if (!ui_rendering_.load()) {
        printf("INFO : Start step : %s\n", get_step_str(step).c_str());
        printf("PROGRESS : 0 %s\n", "%");
        fflush(stdout);
        prev_precent_.store(0);
    }
    if (delay_update_progress_) delay_update_progress_->start();
}

void BaseProcessTask::start_new_step(uint32_t step) {
    set_new_step(step);
    update_start_time_step();
    std::lock_guard<std::mutex> g(lock_base_params_);
    percent_f_ = 0.0f;
    prev_elapsed_step_time_sec_ = 0.0;
}

void BaseProcessTask::update_prev_time_step() {
    std::lock_guard<std::mutex> g(lock_base_params_);
    prev_elapsed_step_time_sec_ += get_elapsed_time_since_locked();
    start_process_date_.reset();
}

void BaseProcessTask::update_start_time_step() {
    std::lock_guard<std::mutex> g(lock_base_params_);
    start_process_date_ = std::chrono::steady_clock::now();
}

void BaseProcessTask::end_step() {
    std::lock_guard<std::mutex> g(lock_base_params_);
    prev_steps_elapsed_time_sec_ += get_elapsed_time_since_locked();
    prev_elapsed_step_time_sec_ = 0.0;
    start_process_date_.reset();
}

double BaseProcessTask::get_elapsed_time_since_locked() const {
    if (!start_process_date_) return 0.0;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - *start_process_date_).count();
    return s > 0.0 ? s : 0.0;
}

ProgressTaskInfo BaseProcessTask::get_ui_info_locked() const {
    const float fraction = percent_f_;
    const double prev_steps = prev_steps_elapsed_time_sec_;
    double step_time = prev_elapsed_step_time_sec_;
    if (current_state_ == RqTaskState_Progress) step_time += get_elapsed_time_since_locked();
    ProgressTaskInfo info;
    info.setStep(step_.load());
    info.set_percent(fraction);
    info.set_time_str_from_elapsed_and_percent_and_prev_step_time(step_time, fraction, float(prev_steps));
    info.set_fps_render_from_duration_and_percent_and_elapsed_time(duration_f_process_.load(), fraction, step_time);
    return info;
}

ProgressTaskInfo BaseProcessTask::get_ui_info() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    return get_ui_info_locked();
}

ProgressTaskInfo BaseProcessTask::get_end_ui_info() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    const uint64_t total = global_process_duration_frames_;
    const uint64_t processed = global_process_real_nb_frames_process_;
    const double prev_steps = prev_steps_elapsed_time_sec_;
    ProgressTaskInfo info;
    if (total != 0 && prev_steps != 0.0)
        info.set_end_values_from_total_dur_and_real_process_f_and_total_time(total, processed, prev_steps);
    else
        info = get_ui_info_locked();
    // Sound cut short: what the files hold, rounded down, never shown as whole; files
    // holding every frame never read as empty.
    if (sound_written_fraction_ >= 0.0 && sound_written_fraction_ < 1.0) {
        info.percent = std::min(info.percent, std::min(99u, uint32_t(std::floor(sound_written_fraction_ * 100.0))));
        if (total != 0 && processed >= total) info.percent = std::max(info.percent, 1u);
    }
    return info;
}

void BaseProcessTask::set_sound_written_fraction(double fraction) {
    std::lock_guard<std::mutex> g(lock_base_params_);
    sound_written_fraction_ = fraction;
}

void BaseProcessTask::setGlobal_process_duration_frames(uint64_t frames) {
    std::lock_guard<std::mutex> g(lock_base_params_);
    global_process_duration_frames_ = frames;
}

void BaseProcessTask::setGlobal_process_real_nb_frames_process(uint64_t frames) {
    std::lock_guard<std::mutex> g(lock_base_params_);
    global_process_real_nb_frames_process_ = frames;
}

uint64_t BaseProcessTask::global_process_duration_frames() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    return global_process_duration_frames_;
}

uint64_t BaseProcessTask::global_process_real_nb_frames_process() const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    return global_process_real_nb_frames_process_;
}

// --- Progress ---------------------------------------------------------------------------

void BaseProcessTask::update_progress_from_process_frames(uint64_t done) {
    const uint64_t units = duration_f_process_.load();
    if (units == 0) {
        zlog("Error: update progress without frame duration");
        return;
    }
    update_progress_from_percent(done == 0 ? 0.0f : float(done) / float(units));
}

void BaseProcessTask::update_progress_from_percent(float fraction) {
    if (ui_rendering_.load()) {
        {
            std::lock_guard<std::mutex> g(lock_base_params_);
            percent_f_ = fraction;
        }
        if (delay_update_progress_) delay_update_progress_->start();
        return;
    }
    // Whole percents below 100; 100 is printed by the end of the run only.
    const float rounded = std::round(fraction * 100.0f);
    const uint32_t p = rounded >= 0.0f && rounded < 99.0f ? uint32_t(rounded) : 99u;
    if (p == prev_precent_.load()) return;
    prev_precent_.store(p);
    printf("PROGRESS : %u %s\n", p, "%");
    fflush(stdout);
}

void BaseProcessTask::DelayAction_StartFunc(uint64_t tag) {
    if (tag == kDelayProgressTag) {
        act_delay_update_progress();
    } else if (tag == kDelayLogsTag) {
        act_delay_update_logs();
    } else {
        zlog("Unknown delay action tag : %lu", static_cast<unsigned long>(tag));
    }
}

void BaseProcessTask::act_delay_update_progress() {
    if (!delegateTask()) return;
    const ProgressTaskInfo info = get_ui_info();
    post_to_delegate([info](ProcessTaskMsgSendDelegate &d, const std::string &uuid) {
        d.processTask_update_progress_for_sender(info, uuid);
    });
}

void BaseProcessTask::act_end_update_progress() {
    if (!delegateTask()) return;
    const ProgressTaskInfo info = get_end_ui_info();
    post_to_delegate([info](ProcessTaskMsgSendDelegate &d,
                            const std::string &uuid) { d.processTask_update_progress_for_sender(info, uuid); },
                     true);
}

// --- Logs -------------------------------------------------------------------------------

void BaseProcessTask::add_str_to_log(const char *line) { add_line_to_log(line, true); }

void BaseProcessTask::add_refusal_to_log(const std::string &line) { add_line_to_log(line.c_str(), false); }

void BaseProcessTask::add_line_to_log(const char *line, bool on_console) {
    if (!line) {
        zlog("Nil log line");
        return;
    }
    // A line holds file names: their control characters are escaped, so that it stays one line.
    const std::string escaped = log_escape(line);
    {
        std::lock_guard<std::mutex> g(lock_base_params_);
        array_logs_.push_back(escaped);
    }
    if (on_console) print_log_line_on_console(escaped.c_str());
    if (delay_update_logs_) delay_update_logs_->start();
}

void BaseProcessTask::add_str_array_to_log(const std::vector<std::string> &lines) {
    if (lines.empty()) return;
    std::vector<std::string> escaped;
    escaped.reserve(lines.size());
    for (const std::string &l : lines) escaped.push_back(log_escape(l));
    {
        std::lock_guard<std::mutex> g(lock_base_params_);
        array_logs_.insert(array_logs_.end(), escaped.begin(), escaped.end());
    }
    for (const std::string &l : escaped) print_log_line_on_console(l.c_str());
    if (delay_update_logs_) delay_update_logs_->start();
}

// In command-line mode the log is the console's: each line is printed as it is added. The
// log's failure line ("Fatal error : <cause>") is printed as a user line, "ERROR : <cause>",
// and kept as it is in the debug log.
void BaseProcessTask::print_log_line_on_console(const char *line) const {
    if (ui_rendering_.load()) return;
    for (const char *head : {"Fatal error : ", "Analyse Fatal error : "}) {
        const size_t n = strlen(head);
        if (strncmp(line, head, n) == 0) {
            zdebug("%s\n", line);
            printf("ERROR : %s\n", line + n);
            fflush(stdout);
            return;
        }
    }
    printf("%s\n", line);
    fflush(stdout);
}

std::vector<std::string> BaseProcessTask::get_last_log_line() {
    std::lock_guard<std::mutex> g(lock_base_params_);
    if (array_logs_.empty()) {
        last_index_call_logs_ = 0;
        return {};
    }
    std::vector<std::string> lines;
    if (last_index_call_logs_ < array_logs_.size()) {
        lines.assign(array_logs_.begin() + ptrdiff_t(last_index_call_logs_), array_logs_.end());
    }
    last_index_call_logs_ = array_logs_.size();
    return lines;
}

std::vector<std::string> BaseProcessTask::get_log_line_from(uint64_t index) const {
    std::lock_guard<std::mutex> g(lock_base_params_);
    if (index >= array_logs_.size()) return {};
    return std::vector<std::string>(array_logs_.begin() + ptrdiff_t(index), array_logs_.end());
}

void BaseProcessTask::act_delay_update_logs() {
    if (!delegateTask()) return;
    std::vector<std::string> lines = get_last_log_line();
    if (lines.empty()) return;
    post_to_delegate([lines = std::move(lines)](ProcessTaskMsgSendDelegate &d, const std::string &uuid) {
        d.processTask_have_new_logs_for_sender(lines, uuid);
    });
}

// --- End --------------------------------------------------------------------------------

void BaseProcessTask::set_end_state_with_error_and_warning(bool error, bool warning, bool whole) {
    end_step();
    if (delay_update_logs_) delay_update_logs_->stop();
    if (delay_update_progress_) delay_update_progress_->stop();
    const uint64_t state = current_state();
    // A whole run ends finished, even when a stop reached it (and was shown) on its way.
    const bool stopped_on_its_way = state == RqTaskState_Pause || is_ended_or_cancel_request(state);
    if (state == RqTaskState_Progress || (whole && !error && stopped_on_its_way)) {
        if (error) {
            set_new_state(RqTaskState_EndError);
        } else {
            // The frames really processed stay as the run counted them: a source that
            // ended early shows fewer than expected.
            set_new_state(warning ? RqTaskState_EndWarning : RqTaskState_Succes);
        }
    } else if (!is_ended_or_cancel_request(state)) {
        zlog("ERROR : Invalid end state : %lu", static_cast<unsigned long>(state));
    }
    act_delay_update_logs();
    act_end_update_progress();
    // A failed or stopped run never reaches 100 %.
    const uint64_t end = current_state();
    if (!ui_rendering_.load() && (end == RqTaskState_Succes || end == RqTaskState_EndWarning)) {
        printf("PROGRESS : 100 %s\n", "%");
        fflush(stdout);
        prev_precent_.store(100);
    }
    is_bg_process_running_.store(false);
    // Whoever serves the main queue while waiting for the end (the console job) sees it now
    // rather than at its next look.
    main_queue::post([] {});
}
