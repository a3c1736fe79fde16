// The queue loop: one task at a time in queue order, the priority rule, play, pause and
// stop, and the processing tasks' state, progress and log messages.
#include <algorithm>
#include <cinttypes>
#include <filesystem>

#include "engine/hap_process_task.h"
#include "model/queue/rq_task_state.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "platform/ui/view.h"
#include "ui/main/main_controller.h"
#include "ui/toolkit/dialog_ask.h"

namespace {

// The output folders of a task that do not exist yet, each before its parents.
std::vector<std::string> missing_output_folders(const RqTask &task) {
    std::vector<std::string> missing;
    for (const std::string &path : task.get_arr_out_file()) {
        std::error_code ec;
        for (std::filesystem::path f = std::filesystem::path(path).parent_path(); !f.empty() && f != f.root_path();
             f = f.parent_path()) {
            if (std::filesystem::exists(f, ec) || ec) break;
            if (std::find(missing.begin(), missing.end(), f.string()) == missing.end()) missing.push_back(f.string());
        }
    }
    return missing;
}

// Removes those of `folders` that were made and are still empty (a start given up leaves
// the disk as it found it).
void remove_made_folders(const std::vector<std::string> &folders) {
    for (const std::string &f : folders) {
        std::error_code ec;
        if (std::filesystem::is_directory(f, ec) && std::filesystem::is_empty(f, ec)) std::filesystem::remove(f, ec);
    }
}

bool is_ended_state(uint64_t s) { return s < 64 && ((uint64_t(1) << s) & 0x1D0) != 0; }

std::string join_lines(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) {
        if (!out.empty()) out += "\n";
        out += l;
    }
    return out;
}

}  // namespace

// ---- The loop --------------------------------------------------------------------------

void MainController::start_next_task() {
    write_xml_render_queue();
    run_queue_loop();
}

void MainController::run_queue_loop() {
    if (!ui_global_rq_controls->is_in_play_state() || isDialogEditOpen) {
        zlog("No task to run (pause or stop)");
        return;
    }
    // Called again from inside a step (a message handled meanwhile): the running loop
    // looks once more instead of nesting.
    if (in_loop_) {
        loop_again_ = true;
        return;
    }
    in_loop_ = true;
    bool changed_states = false;
    for (;;) {
        loop_again_ = false;
        const bool again = _int_start_next_task();
        changed_states |= again;
        if (!again && !loop_again_) break;
        if (!ui_global_rq_controls->is_in_play_state() || isDialogEditOpen) {
            zlog("No task to run (pause or stop)");
            break;
        }
    }
    in_loop_ = false;
    // Tasks that failed to start are on file once for the whole run of failures.
    if (changed_states) write_xml_render_queue();
}

bool MainController::_int_start_next_task() {
    RqTaskRef task = rend_queue->get_next_task();
    if (!task) {
        zlog("No next task to process");
        ui_global_rq_controls->set_new_state(0);
        refresh_global_rq_enable_state();
        return false;
    }
    if (task->is_reading_source()) {
        // Its sources are being read: the read's end looks again.
        zlog("Wait the read of the sources : %s", task->uuid.c_str());
        return false;
    }
    if (awaiting_end_.count(task->uuid) || pool_tasks.have_run_ending(task->uuid)) {
        // Its earlier processing task has not ended yet; its end restarts the loop.
        zlog("Wait end of previous process : %s", task->uuid.c_str());
        loop_waits_for_end_ = true;
        return false;
    }
    if (task->state == RqTaskState_Pause) {
        auto starting = starting_.find(task->uuid);
        if (starting != starting_.end()) {
            // Paused while its processing task was being made: it starts running once made.
            starting->second.paused = false;
            task->set_state(RqTaskState_Progress);
            refresh_rq_and_info_with_tasks({task});
            refresh_global_rq_enable_state();
            return false;
        }
        BaseProcessTaskRef process;
        for (const BaseProcessTaskRef &p : pool_tasks.pool())
            if (p->uuid() == task->uuid) process = p;
        if (process) {
            process->ask_progress_state();
            task->set_state(RqTaskState_Progress);
            refresh_rq_and_info_with_tasks({task});
            refresh_global_rq_enable_state();
            return false;
        }
        task->set_state(RqTaskState_EndError);
        task->error = "Fail to find process";
        refresh_rq_and_info_with_tasks({task});
        refresh_global_rq_enable_state();
        return true;
    }
    if (task->state == RqTaskState_Queue) {
        task->apply_uniq_name();
        begin_start(task);
        return false;
    }
    zlog("Invalid state for next task : %lu", (unsigned long)task->state);
    refresh_global_rq_enable_state();
    return false;
}

void MainController::begin_start(const RqTaskRef &task) {
    // Shown running from now on, as a run that has not reached its first step.
    auto stop = std::make_shared<FfStop>();
    starting_[task->uuid] = {stop, false};
    task->set_state(RqTaskState_Progress);
    refresh_rq_and_info_with_tasks({task});
    // Reading the sources may take long (FFmpeg scans a whole file, a network share
    // answers slowly): on a worker, on a copy of the task, the main thread serving events.
    RqTaskRef copy = task->mutableCopyWithZone();
    std::weak_ptr<MainController> weak = weak_from_this();
    dispatch_async_off_main([weak, copy, stop, prepare = factory_.prepare] {
        std::optional<std::string> error;
        // The folders the outputs need that this start makes.
        std::vector<std::string> made;
        try {
            made = missing_output_folders(*copy);
            const FfStopScope reads(stop.get());
            error = prepare(*copy, *stop);
        } catch (const std::exception &e) {
            error = std::string(e.what());
        } catch (...) {
            error = std::string("Fail to create process");
        }
        // Stopped meanwhile (Stop, Remove, the quit): nothing of it stays on disk.
        if (stop->stopped()) {
            remove_made_folders(made);
            made.clear();
        }
        main_queue::post([weak, copy, stop, error, made] {
            std::shared_ptr<MainController> self = weak.lock();
            if (!self || !self->end_start(copy, stop, error)) remove_made_folders(made);
        });
    });
}

bool MainController::end_start(const RqTaskRef &copy, const std::shared_ptr<FfStop> &stop,
                               const std::optional<std::string> &error) {
    auto starting = starting_.find(copy->uuid);
    // Stopped, removed or quit meanwhile: nothing is made.
    if (starting == starting_.end() || starting->second.stop != stop) return false;
    const bool paused = starting->second.paused;
    starting_.erase(starting);
    RqTaskRef task = rend_queue->get_task_by_uuid(copy->uuid);
    if (!task || !task->is_progress_or_pause()) {
        // Gone or waiting again through an undo: the queue goes on without it.
        if (!is_a_task_working()) start_next_task();
        return false;
    }
    // The task is rendered as its sources read now are: another file renamed over a
    // source's name since it was queued gets its own outputs, and the log says so.
    const std::vector<std::string> changes = task->take_read_sources(*copy);
    std::optional<std::string> failure = error;
    if (!failure && !changes.empty()) {
        task->apply_uniq_name();
        if (const std::optional<std::string> why = task->get_error_params_out())
            failure = why;
        else if (!task->create_target_folder())
            failure = task->error.value_or("Fail to create target directory");
    }
    BuiltProcessTask built = failure ? BuiltProcessTask{nullptr, failure} : factory_.make(task);
    if (built.error || !built.task) {
        task->set_state(RqTaskState_EndError);
        task->error = built.error.value_or("Fail to create process");
        refresh_rq_and_info_with_tasks({task});
        play_sound_err_rq();
        show_desktop_notif_process_error(task->get_basename_main_file_for_ui());
        refresh_global_rq_enable_state();
        // Failures in a row (a queue of missing files) are on file once the run of them
        // has gone through, not once each.
        write_queue_next_pass();
        run_queue_loop();
        return true;
    }
    if (!changes.empty()) {
        task->add_log_lines_from_arr(changes);
        sources_changed_.insert(task->uuid);
    }
    built.task->setDelegateTask(weak_from_this());
    pool_tasks.add_and_start_process_task(built.task);
    if (paused) built.task->ask_pause_state();
    refresh_rq_and_info_with_tasks({task});
    return true;
}

void MainController::write_queue_next_pass() {
    if (queue_write_posted_) return;
    queue_write_posted_ = true;
    std::weak_ptr<MainController> weak = weak_from_this();
    main_queue::post_next_pass([weak] {
        std::shared_ptr<MainController> self = weak.lock();
        if (!self) return;
        self->queue_write_posted_ = false;
        if (!self->quitting_) self->write_xml_render_queue();
    });
}

std::vector<std::string> MainController::stop_starts(const std::vector<std::string> &uuids) {
    std::vector<std::string> stopped;
    for (const std::string &uuid : uuids) {
        auto starting = starting_.find(uuid);
        if (starting == starting_.end()) continue;
        starting->second.stop->stop_now();
        starting_.erase(starting);
        stopped.push_back(uuid);
    }
    return stopped;
}

void MainController::say_stopped_before_render(const std::vector<std::string> &uuids) {
    for (const std::string &uuid : uuids)
        if (RqTaskRef task = rend_queue->get_task_by_uuid(uuid))
            task->add_log_line(HAPProcessTask::stopped_before_render_line(*task));
}

void MainController::ask_pause(const std::vector<std::string> &uuids) {
    std::vector<std::string> running;
    for (const std::string &uuid : uuids) {
        auto starting = starting_.find(uuid);
        if (starting != starting_.end())
            starting->second.paused = true;
        else
            running.push_back(uuid);
    }
    pool_tasks.ask_pause_tasks(running);
}

void MainController::ask_cancel(const std::vector<std::string> &uuids) {
    const std::vector<std::string> stopped = stop_starts(uuids);
    std::vector<std::string> running;
    for (const std::string &uuid : uuids)
        if (std::find(stopped.begin(), stopped.end(), uuid) == stopped.end()) running.push_back(uuid);
    pool_tasks.cancel_tasks_for_uuid(running);
    if (stopped.empty()) return;
    // Cancelled ones, still in the queue, say it as a stopped render does.
    say_stopped_before_render(stopped);
    // No run reports these: the queue goes on from here.
    std::weak_ptr<MainController> weak = weak_from_this();
    main_queue::post([weak] {
        std::shared_ptr<MainController> self = weak.lock();
        if (!self || self->quitting_) return;
        self->refresh_global_rq_enable_state();
        if (!self->is_a_task_working()) self->start_next_task();
    });
}

// ---- Sources read on a worker --------------------------------------------------------

void MainController::read_sources_of(const RqTaskRef &task, bool look) {
    if (!task) return;
    if (!task->is_reading_source()) task->set_source_read_id(++last_source_read_);
    const uint64_t id = task->source_read_id();
    if (source_reads_.count(id)) return;
    auto stop = std::make_shared<FfStop>();
    source_reads_[id] = stop;
    // The worker reads a copy: the queue's task stays the main thread's.
    RqTaskRef copy = task->mutableCopyWithZone();
    const bool load = copy->stored_element() != nullptr;
    std::weak_ptr<MainController> weak = weak_from_this();
    dispatch_async_off_main([weak, id, copy, stop, load, look, settings = glob_settings, reload = factory_.reload,
                             read = factory_.load] {
        // Stopped before it began (the quit, the task removed): nobody takes its result. The
        // reads of a long queue queued behind a quit would otherwise each parse their task and
        // probe its files while the queue file is written and the program ends.
        if (stop->stopped()) return;
        zlog("Source read %" PRIu64 " begins", id);
        SourceReadResult r;
        r.id = id;
        r.stop = stop;
        r.loaded = load;
        r.look = look && !load;
        try {
            const FfStopScope reads(stop.get());
            if (load) {
                std::string failure;
                r.read = read(*copy, settings, &failure, *stop);
                if (!r.read) r.failure = failure.empty() ? std::string("Fail to load task") : failure;
            } else {
                r.failure = reload(*copy, *stop);
                r.read = copy;
            }
        } catch (const std::exception &e) {
            r.read = load ? nullptr : copy;
            r.failure = std::string(e.what());
        } catch (...) {
            r.read = load ? nullptr : copy;
            r.failure = std::string("Fail to reload medias");
        }
        main_queue::post([weak, r = std::move(r)]() mutable {
            std::shared_ptr<MainController> self = weak.lock();
            if (!self) return;
            // Results that arrive together are taken in one pass, on the next: a stream of
            // them (the start-up of a long queue) leaves the window its events between passes.
            self->source_read_results_.push_back(std::move(r));
            if (self->source_read_results_.size() == 1) {
                main_queue::post_next_pass([weak] {
                    if (std::shared_ptr<MainController> c = weak.lock()) c->end_source_reads();
                });
            }
        });
    });
}

bool MainController::look_at_sources(const std::vector<RqTaskRef> &tasks) {
    if (quitting_) return false;
    bool reading = false;
    for (const RqTaskRef &t : tasks) {
        if (!t || t->state != RqTaskState_Queue || t->is_reading_source() || starting_.count(t->uuid)) continue;
        std::vector<FileIdentity> now = t->source_files_on_disk();
        auto looked = looked_files_.find(t->uuid);
        if (now == (looked != looked_files_.end() ? looked->second : t->source_files_described())) continue;
        looked_files_[t->uuid] = std::move(now);
        read_sources_of(t, true);
        reading = true;
    }
    if (reading) {
        // Shown as being read until the files are described.
        std::vector<RqTaskRef> shown;
        for (const RqTaskRef &t : tasks)
            if (t && t->is_reading_source()) shown.push_back(t);
        ui_rq->update_tasks(shown);
        refresh_global_rq_enable_state();
    }
    return reading;
}

void MainController::stop_source_reads(const std::vector<RqTaskRef> &tasks) {
    for (const RqTaskRef &t : tasks) {
        if (!t || !t->is_reading_source()) continue;
        auto it = source_reads_.find(t->source_read_id());
        if (it == source_reads_.end()) continue;
        it->second->stop_now();
        source_reads_.erase(it);
    }
}

void MainController::read_sources_left_unread() {
    for (const RqTaskRef &t : rend_queue->arr_tasks)
        if (t && t->is_reading_source() && !source_reads_.count(t->source_read_id())) read_sources_of(t);
}

void MainController::end_source_reads() {
    std::vector<SourceReadResult> results = std::move(source_read_results_);
    source_read_results_.clear();
    if (quitting_) return;
    std::map<uint64_t, const SourceReadResult *> ended;
    for (const SourceReadResult &r : results) {
        auto it = source_reads_.find(r.id);
        // Stopped meanwhile (the task removed): an undo that brings it back reads it again.
        if (it == source_reads_.end() || it->second != r.stop) continue;
        source_reads_.erase(it);
        ended[r.id] = &r;
    }
    if (ended.empty()) return;
    // A task whose sources were read again takes them (the read's copy's own objects). One
    // read because it was looked at keeps waiting: a file that cannot be read is said until
    // Play fails the task, or the file is one the task can read again.
    auto take_sources = [](RqTask &t, const SourceReadResult &r, const RqTask &sources) {
        if (r.look) {
            t.take_looked_sources(sources);
            t.error = r.failure;
        } else {
            t.take_read_sources(sources, false);
            if (!sources.error && r.failure) t.error = r.failure;
            if (!t.in_main_file || t.in_main_file->have_error()) t.set_state(RqTaskState_EndError);
        }
        t.set_source_read_id(0);
    };
    // What a task of a read becomes in the history: a new object (a level's never
    // changes), or null when it cannot be loaded.
    auto resolved = [&take_sources](const SourceReadResult &r, const RqTask &twin) -> RqTaskRef {
        if (!r.loaded) {
            RqTaskRef t = twin.mutableCopyWithZone();
            take_sources(*t, r, *r.read->mutableCopyWithZone());
            return t;
        }
        if (!r.read) return nullptr;
        RqTaskRef t = r.read->mutableCopyWithZone();
        // The rows know the task by the uuid it had (a file's task may have none).
        t->uuid = twin.uuid;
        t->set_source_read_id(0);
        t->set_stored_element(nullptr);
        return t;
    };
    // The live queue: a task read again takes its sources; a task of the queue file is
    // replaced where it stands, or removed when it cannot be loaded.
    std::vector<RqTaskRef> changed;
    std::vector<uint64_t> removed;
    for (size_t i = 0; i < rend_queue->arr_tasks.size(); i++) {
        RqTaskRef &t = rend_queue->arr_tasks[i];
        if (!t || !t->is_reading_source()) continue;
        auto e = ended.find(t->source_read_id());
        if (e == ended.end()) continue;
        if (!e->second->loaded) {
            take_sources(*t, *e->second, *e->second->read);
            changed.push_back(t);
        } else if (RqTaskRef n = resolved(*e->second, *t)) {
            n->set_held_by_queue();
            t = n;
            changed.push_back(n);
        } else {
            removed.push_back(i);
        }
    }
    for (const RqTaskRef &t : changed)
        if (t && !t->error && t->in_main_file && !t->in_main_file->have_error()) looked_files_.erase(t->uuid);
    for (const auto &[id, r] : ended) {
        history.end_source_read(id, [&](const RqTask &twin) { return resolved(*r, twin); });
        if (r->loaded && !r->read) failed_source_loads_.push_back(r->failure.value_or("Fail to load task"));
    }
    if (!removed.empty()) {
        rend_queue->remove_tasks_at_index(removed);
        ui_rq->remove_tasks_at_index(removed);
    }
    if (!changed.empty()) {
        ui_rq->update_tasks(changed);
        ui_info_tasks->update_tasks(changed);
    }
    history.note_live_tasks(*rend_queue);
    refresh_menu_undo_redo();
    refresh_global_rq_enable_state();
    // The files just read are not looked at again (a file still being written would be
    // read over and over).
    ending_source_reads_ = true;
    ViewRq_SelectionChanged();
    ending_source_reads_ = false;
    if (edit_after_looks_) {
        const std::vector<uint64_t> rows = ui_rq->get_tag_selected_tasks();
        bool reading = false;
        for (const RqTaskRef &t : rend_queue->get_tasks_from_array_index(rows)) reading |= t && t->is_reading_source();
        if (!reading) {
            edit_after_looks_ = false;
            open_task_params_sheet();
        }
    }
    // Tasks of the queue file that cannot be loaded are said once every load has ended.
    bool loads_left = false;
    for (const RqTaskRef &t : rend_queue->arr_tasks) loads_left |= t && t->stored_element() != nullptr;
    if (!loads_left && !failed_source_loads_.empty()) {
        dropped_at_load_.insert(dropped_at_load_.end(), failed_source_loads_.begin(), failed_source_loads_.end());
        failed_source_loads_.clear();
        show_tasks_dropped_at_load();
    }
    // Once the last read has ended: a write copies the whole queue here.
    if (source_reads_.empty()) write_queue_next_pass();
    if (!is_a_task_working()) run_queue_loop();
}

bool MainController::is_a_task_working() const {
    for (const auto &s : starting_)
        if (!s.second.paused) return true;
    for (const BaseProcessTaskRef &p : pool_tasks.pool())
        if (p->get_request_state() == RqTaskState_Progress) return true;
    return false;
}

void MainController::update_pause_state() {
    if (!ui_global_rq_controls->is_in_play_state()) return;
    const std::vector<std::string> uuids = rend_queue->get_uuid_task_to_pause();
    if (uuids.empty()) return;
    ask_pause(uuids);
    refresh_rq_and_info_with_tasks(rend_queue->set_state_for_uuids(RqTaskState_Pause, uuids));
    start_next_task();
}

void MainController::pause_all_tasks() {
    std::vector<std::string> uuids = pool_tasks.ask_pause_all_tasks();
    for (auto &s : starting_) {
        if (s.second.paused) continue;
        s.second.paused = true;
        uuids.push_back(s.first);
    }
    const std::vector<RqTaskRef> changed = rend_queue->set_state_for_uuids(RqTaskState_Pause, uuids);
    if (changed.empty()) return;
    refresh_global_rq_enable_state();
    ui_rq->update_tasks(changed);
}

void MainController::stop_tasks() {
    const std::vector<std::string> uuids = pool_tasks.ask_stop_all_tasks();
    std::vector<std::string> all;
    for (const auto &s : starting_) all.push_back(s.first);
    // A task being made is cancelled at once: no run is there to say so.
    const std::vector<std::string> stopped = stop_starts(all);
    const std::vector<RqTaskRef> cancelled = rend_queue->set_state_for_uuids(RqTaskState_Cancel, stopped);
    say_stopped_before_render(stopped);
    // Shown paused until their cancelled state arrives.
    std::vector<RqTaskRef> changed = rend_queue->set_state_for_uuids(RqTaskState_Pause, uuids);
    changed.insert(changed.end(), cancelled.begin(), cancelled.end());
    if (changed.empty()) return;
    refresh_global_rq_enable_state();
    ui_rq->update_tasks(changed);
    if (!cancelled.empty()) {
        ui_info_tasks->update_tasks(cancelled);
        write_xml_render_queue();
    }
}

void MainController::ViewGlobalControlRq_StateChange(uint64_t state) {
    const uint64_t previous = control_state_;
    control_state_ = state;
    if (state == 2) {
        start_next_task();
    } else if (state == 1) {
        pause_all_tasks();
    } else if (state == 0) {
        auto ask = DialogAsk::init_dialog_with_text_and_btns(
            "Do you really want to cancel unfinish task (can't be undo)", {"Ok", "Cancel"});
        begin_sheet(std::move(ask), [previous](MainController &self, int code) {
            if (code == ui::modal_response::ok) {
                self.stop_tasks();
                return;
            }
            zlog("Cancel Stop");
            // The queue goes on as before the question, unless it has ended meanwhile.
            if (!self.ui_global_rq_controls->isEnabled || self.ui_global_rq_controls->state != 0) return;
            self.ui_global_rq_controls->set_new_state(previous);
            self.control_state_ = previous;
            if (previous == 2 && !self.is_a_task_working()) self.start_next_task();
        });
    }
}

// ---- Messages of the processing tasks ---------------------------------------------------

void MainController::processTask_update_state_for_sender(uint64_t state, const std::string &uuid) {
    if (is_ended_state(state) && sources_changed_.erase(uuid) && state == RqTaskState_Succes)
        state = RqTaskState_EndWarning;
    if (quitting_) {
        // A run that got to its end before the quit's stop reached it keeps that end; a
        // stopped one keeps the state it had, as every task the quit stops.
        if (state == RqTaskState_Succes || state == RqTaskState_EndWarning || state == RqTaskState_EndError)
            if (RqTaskRef task = rend_queue->get_task_by_uuid(uuid)) task->set_state(state);
        return;
    }
    const bool ended = is_ended_state(state);
    if (ended) last_reported_[uuid] = state;
    if (awaiting_end_.count(uuid)) {
        // The old run of a task that was reset meanwhile: it only leaves the pool; the
        // task may start again once that run is over.
        if (ended) pool_tasks.remove_task_with_uuid(uuid);
        return;
    }
    RqTaskRef task = rend_queue->get_task_by_uuid(uuid);
    if (!task || task->state == state) {
        // Removed or already shown (a cancelled task): nothing to redraw, but an ended
        // task leaves the pool and the loop goes on.
        if (!ended) return;
        pool_tasks.remove_task_with_uuid(uuid);
        refresh_global_rq_enable_state();
        if (!is_a_task_working()) start_next_task();
        return;
    }
    task->set_state(state);
    const std::string name = task->get_basename_main_file_for_ui();
    refresh_global_rq_enable_state();
    ui_rq->update_tasks({task});
    ui_info_tasks->update_tasks({task});
    if (!ended) return;
    pool_tasks.remove_task_with_uuid(uuid);
    const bool can_still_run = rend_queue->have_task_not_ended();
    ended_state_notifications(state, name, can_still_run);
    if (can_still_run && !is_a_task_working())
        start_next_task();
    else
        write_xml_render_queue();  // the end is on file at once, not only at quit
}

void MainController::ended_state_notifications(uint64_t state, const std::string &name, bool can_still_run) {
    switch (state) {
    case RqTaskState_Succes:
        if (can_still_run) {
            show_desktop_notif_end_of_task_success(name);
        } else {
            play_sound_end_rq();
            show_desktop_notif_end_of_rq();
        }
        break;
    case RqTaskState_EndWarning:
        show_desktop_notif_end_of_task_warning(name);
        if (!can_still_run) {
            play_sound_end_rq();
            show_desktop_notif_end_of_rq();
        }
        break;
    case RqTaskState_EndError:
        play_sound_err_rq();
        show_desktop_notif_process_error(name);
        break;
    default:  // cancelled: nothing
        break;
    }
}

void MainController::processTask_update_progress_for_sender(const ProgressTaskInfo &info, const std::string &uuid) {
    if (awaiting_end_.count(uuid)) return;
    RqTaskRef task = rend_queue->get_task_by_uuid(uuid);
    if (task && task->set_progress_info(info) && !quitting_) ui_rq->refresh_progress_task(task);
}

void MainController::processTask_have_new_logs_for_sender(const std::vector<std::string> &lines,
                                                          const std::string &uuid) {
    if (awaiting_end_.count(uuid)) return;
    zlog("Process : Update Log : %s", uuid.c_str());
    zlog("Logs : %s", join_lines(lines).c_str());
    if (lines.empty()) return;
    RqTaskRef task = rend_queue->get_task_by_uuid(uuid);
    if (!task) return;
    const bool had_logs = task->have_logs();
    task->add_log_lines_from_arr(lines);
    if (!quitting_ && !had_logs && ui_rq->is_one_task_selected({task}))
        refresh_info_tasks(ui_rq->get_tag_selected_tasks());
}

void MainController::processTask_run_ended_for_sender(const std::string &uuid) {
    if (quitting_) return;
    const bool awaited = awaiting_end_.erase(uuid) > 0;
    const bool restart = awaited || loop_waits_for_end_;
    loop_waits_for_end_ = false;
    // The run's last lines and progress came after its end state: on file too.
    if (restart && !is_a_task_working())
        start_next_task();
    else
        write_xml_render_queue();
}

// ---- Views -----------------------------------------------------------------------------

void MainController::refresh_rq_and_info_with_tasks(const std::vector<RqTaskRef> &tasks) {
    if (tasks.empty()) return;
    ui_rq->update_tasks(tasks);
    if (ui_rq->is_one_task_selected(tasks)) refresh_info_tasks(ui_rq->get_tag_selected_tasks());
}

void MainController::refresh_info_tasks(const std::vector<uint64_t> &indexes) {
    ui_info_tasks->refresh_with_tasks(rend_queue->get_tasks_from_array_index(indexes));
}

void MainController::clear_info_task() { ui_info_tasks->clear(); }

void MainController::refresh_global_rq_enable_state() {
    ui_global_rq_controls->set_enabled_state(rend_queue->have_task_not_ended());
    control_state_ = ui_global_rq_controls->state;
}

// ---- Queue edits -----------------------------------------------------------------------

void MainController::insert_tasks_at_index(const std::vector<RqTaskRef> &tasks, uint64_t index) {
    if (!tasks.empty()) {
        const uint64_t at = std::min<uint64_t>(index, rend_queue->arr_tasks.size());
        rend_queue->insert_new_tasks_at_index(tasks, at);
        ui_rq->add_arr_task_at_index(tasks, at);
    } else {
        zlog("No task to import");
    }
    add_history_level("Import files");
    refresh_global_rq_enable_state();
    write_xml_render_queue_from_history();
}

void MainController::reset_status_at_index(const std::vector<uint64_t> &indexes) {
    // The undo of this step gives the tasks back as they stand now (stopped, failed, finished).
    std::vector<RqTaskRef> before;
    for (const RqTaskRef &t : rend_queue->get_tasks_from_array_index(indexes))
        if (t && t->state != RqTaskState_Progress && !t->is_reading_source()) before.push_back(t);
    history.keep_in_current_level(before);
    std::vector<std::string> paused;
    // The sources are read again on a worker: the tasks wait for it, shown as being read.
    const std::vector<RqTaskRef> reset = rend_queue->reset_status_at_index(indexes, &paused, false);
    for (const RqTaskRef &t : reset) {
        if (!t) continue;
        t->set_source_read_id(++last_source_read_);
        read_sources_of(t);
    }
    // A paused task's processing task is cancelled; the task may start again once that
    // end has arrived (a second processing task under the same uuid would mix them up).
    // A paused task still being made is not made.
    stop_starts(paused);
    for (const std::string &uuid : paused) {
        for (const BaseProcessTaskRef &p : pool_tasks.pool()) {
            if (p->uuid() != uuid) continue;
            p->ask_cancel_state();
            awaiting_end_.insert(uuid);
        }
    }
    // A stopped task whose run still finishes its files: the rest of that run is not
    // the new task's.
    for (const RqTaskRef &t : reset)
        if (t && pool_tasks.have_run_ending(t->uuid)) awaiting_end_.insert(t->uuid);
    ui_rq->update_tasks(reset);
    // The selection's change remakes the information panels.
    ui_rq->select_view_at_index(indexes);
    add_history_level("Reset Status");
    refresh_global_rq_enable_state();
    // From the level, before a pause changes a state (a pause writes again).
    write_xml_render_queue_from_history();
    update_pause_state();
}

void MainController::add_history_level(const std::string &name,
                                       const std::function<RqTaskRef(const RqTaskRef &)> &made_copy) {
    zdebug("Add history level : %s\n", name.c_str());
    history.add_rq_history_level_for_name(*rend_queue, name, made_copy);
    refresh_menu_undo_redo();
}

void MainController::merge_rq_history(const RenderQueueRef &queue) {
    const std::vector<std::string> selected = ui_rq->get_uuid_selected_tasks();
    // A task shown running or paused that no processing task serves takes the state its
    // processing task reported last, or cancelled.
    for (const RqTaskRef &t : queue->arr_tasks) {
        if (!t || !t->is_progress_or_pause()) continue;
        bool live = starting_.count(t->uuid) != 0;
        for (const BaseProcessTaskRef &p : pool_tasks.pool()) live |= p->uuid() == t->uuid;
        if (live) continue;
        auto it = last_reported_.find(t->uuid);
        t->set_state(it != last_reported_.end() ? it->second : uint64_t(RqTaskState_Cancel));
    }
    rend_queue = queue;
    read_sources_left_unread();
    ui_rq->refresh_all_tasks(rend_queue->arr_tasks);
    ui_rq->select_view_for_uuid(selected);
    ViewRq_SelectionChanged();
    update_pause_state();
}
