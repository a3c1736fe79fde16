/*
 * Drives the main window with processing tasks that the test steers by hand. start() hands
 * build_main_window a factory whose hooks run the test's callbacks ahead of the source reads, and
 * whose tasks loop until a state, a stop or a cancel request ends them. The test and a running
 * task share end_ and released_ under the task's mutex, while logs for the delegate go through the
 * main queue, which the helpers serve with drain(). Running tasks have to be ended and released
 * before the window is destroyed.
 */
#include "controller_fixture.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "model/queue/rq_task_state.h"
#include "platform/core/main_queue.h"
#include "uitest/e2e.h"

void ScriptedTask::end_with(uint64_t state) {
    std::lock_guard<std::mutex> g(m_);
    end_ = state;
    cv_.notify_all();
}

void ScriptedTask::release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
}

void ScriptedTask::post_last_words(const std::vector<std::string> &lines, const ProgressTaskInfo &info) {
    // The closure holds the delegate weakly and the uuid, lines and progress by value, so it needs
    // neither the task nor a living delegate by the time the main queue runs it.
    std::weak_ptr<ProcessTaskMsgSendDelegate> d = delegateTask();
    main_queue::post([d, lines, info, uuid = uuid()] {
        if (std::shared_ptr<ProcessTaskMsgSendDelegate> s = d.lock()) {
            s->processTask_have_new_logs_for_sender(lines, uuid);
            s->processTask_update_progress_for_sender(info, uuid);
        }
    });
}

void ScriptedTask::core_process_func() {
    // Starts as Progress, so only a change is reported: the requests Progress, Pause, Pause,
    // Progress give one Pause and one Progress.
    uint64_t shown = RqTaskState_Progress;
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_);
            // Requests do not signal cv_, so the 1 ms timeout is what gets them looked at;
            // end_with wakes the wait at once.
            cv_.wait_for(l, std::chrono::milliseconds(1), [&] { return end_.has_value(); });
            if (end_) {
                const uint64_t s = *end_;
                // Unlocked first, so that whatever set_new_state calls can take m_ again without a
                // deadlock.
                l.unlock();
                set_new_state(s);
                return;
            }
        }
        if (ask_stop()) return;
        const uint64_t r = get_request_state();
        // With hold_cancel set a cancel falls through to the test below, which takes only Pause
        // and Progress, so the loop keeps going until end_with or a stop.
        if (r == RqTaskState_Cancel && !hold_cancel) {
            set_new_state(RqTaskState_Cancel);
            if (linger) {
                std::unique_lock<std::mutex> l(m_);
                // Waits for released_ alone: end_with wakes it but does not end it, which is why
                // the teardown calls both.
                cv_.wait_for(l, std::chrono::seconds(5), [&] { return released_; });
            }
            return;
        }
        if (r != shown && (r == RqTaskState_Pause || r == RqTaskState_Progress)) {
            shown = r;
            set_new_state(r);
        }
    }
}

void HeldReads::read(const FfStop &stop) {
    // The count rises for reads that do not wait too: with held_ 1 the first read sees 0 and
    // waits, the second sees 1 and returns.
    if (entered_++ >= held_) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released_ && !stop.stopped() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stop.stopped()) stopped_seen_ = true;
}

void HeldReads::release() { released_ = true; }

void ControllerTest::TearDown() {
    for (auto &t : made) {
        t->end_with(RqTaskState_Cancel);
        t->release();
    }
    mw.reset();
    drain();
    QueueUiTest::TearDown();
}

void ControllerTest::close_and_forget() {
    for (auto &t : made) {
        t->end_with(RqTaskState_Cancel);
        t->release();
    }
    mw.reset();
    c = nullptr;
    drain();
    made.clear();
    for (const std::optional<std::string> &p : {GlobalSettings::get_renderqueue_path(), GlobalSettings::get_prefs_path()})
        if (p) std::remove(p->c_str());
}

// The lambdas look at the hooks when called, so a test can set them before start() for the
// start-up's reads or afterwards for later ones.
void ControllerTest::start() {
    ProcessTaskFactory factory;
    factory.prepare = [this](RqTask &copy, const FfStop &stop) -> std::optional<std::string> {
        if (on_read) on_read(copy, stop);
        if (on_prepare) on_prepare(stop);
        if (play_reads_sources) return reload_task_sources(copy, stop);
        return std::nullopt;
    };
    // The queue's other reads of sources pass the same hook, then read as the window does.
    factory.reload = [this](RqTask &copy, const FfStop &stop) -> std::optional<std::string> {
        if (on_read) on_read(copy, stop);
        if (on_prepare) on_prepare(stop);
        if (stop.stopped()) return std::string("stopped");
        return reload_task_sources(copy, stop);
    };
    factory.load = [this](const RqTask &stored, const GlobalSettingsRef &settings, std::string *failure,
                          const FfStop &stop) -> RqTaskRef {
        if (on_read) on_read(stored, stop);
        if (on_prepare) on_prepare(stop);
        if (stop.stopped()) {
            *failure = "stopped";
            return nullptr;
        }
        return load_stored_task(stored, settings, failure, stop);
    };
    factory.make = [this](const RqTaskRef &task) -> BuiltProcessTask {
        if (on_build) on_build();
        if (build_error) return {nullptr, build_error};
        auto t = std::make_shared<ScriptedTask>();
        t->init_base_process_task();
        t->setUuid(task->uuid);
        // Shared with the controller, in build order, so a test can still steer or end a task the
        // controller has let go.
        made.push_back(t);
        return {t, std::nullopt};
    };
    mw = build_main_window(std::move(factory));
    c = mw->controller.get();
    drain();
}

bool ControllerTest::settle(const std::function<bool()> &done, double timeout_seconds) {
    return uitest::serve_main_queue_until(done, timeout_seconds);
}

std::vector<RqTaskRef> ControllerTest::add_tasks(size_t n) {
    std::vector<RqTaskRef> tasks;
    RqTaskRef base = make_task();
    for (size_t i = 0; i < n; i++) tasks.push_back(i == 0 ? base : base->duplicate_task());
    c->insert_tasks_at_index(tasks, UINT64_MAX);
    drain();
    return tasks;
}

void ControllerTest::press_play_pause() {
    click(c->ui_global_rq_controls->ui_btn_play_pause);
    drain();
}

void ControllerTest::press_stop() {
    click(c->ui_global_rq_controls->ui_btn_stop);
    drain();
}

void ControllerTest::stop_or_remove_first_row(bool remove) {
    if (remove) {
        // The delete acts on the selection, so the row is selected first; both branches leave a
        // sheet open for the Ok below.
        c->ui_rq->select_view_at_index({0});
        c->act_menu_delete();
    } else {
        press_stop();
    }
    press(top_sheet(*mw->window), "Ok");
    drain();
}

void ControllerTest::all_notifications_on() {
    GlobalSettings &s = *c->glob_settings;
    s.ui_audio_notif = true;
    s.ui_notif_desktop_end_of_rq = true;
    s.ui_notif_desktop_end_of_task_success = true;
    s.ui_notif_desktop_end_of_task_warning = true;
    s.ui_notif_desktop_process_error = true;
}

std::vector<std::string> ControllerTest::notification_titles() const {
    std::vector<std::string> out;
    for (const auto &p : const_cast<ControllerTest *>(this)->notifier().posts) out.push_back(p.title);
    return out;
}

std::string ControllerTest::queue_file_text() const {
    const std::optional<std::string> path = GlobalSettings::get_renderqueue_path();
    if (!path) return "";
    std::ifstream f(*path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
