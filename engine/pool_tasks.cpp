/*
 * Holds tasks in a set and forwards pause, cancel and stop requests to them, finding a task by
 * walking the set and comparing uuids. A task that leaves through remove_task_with_uuid or setPool
 * passes through set_aside, which asks a run still going to stop and keeps a weak reference in
 * ending_. stop_tasks brings both groups together and waits for them, and the destructor and
 * clear_memory call it before they drop their references.
 */
#include "engine/pool_tasks.h"

#include <algorithm>

#include "model/queue/rq_task_state.h"
#include "platform/core/log.h"

PoolTasks::~PoolTasks() {
    zdebug("Dealloc pool\n");
    stop_tasks();
    pool_.clear();
}

void PoolTasks::add_process_task(const BaseProcessTaskRef &task) {
    // The set compares pointers, not uuids, so two different tasks with one uuid can both be held;
    // get_task_by_uuid then returns whichever the walk meets first.
    if (task) pool_.insert(task);
}

void PoolTasks::add_and_start_process_task(const BaseProcessTaskRef &task) {
    if (!task) return;
    add_process_task(task);
    task->start_process();
}

BaseProcessTaskRef PoolTasks::get_task_by_uuid(const std::string &uuid) const {
    for (const BaseProcessTaskRef &task : pool_) {
        if (task->uuid() == uuid) return task;
    }
    zlog("Can't find task : %s", uuid.c_str());
    return nullptr;
}

bool PoolTasks::have_task_in_progress() const {
    for (const BaseProcessTaskRef &task : pool_) {
        if (task->is_running()) return true;
    }
    return false;
}

std::vector<std::string> PoolTasks::ask_pause_all_tasks() {
    std::vector<std::string> uuids;
    for (const BaseProcessTaskRef &task : pool_) {
        if (task->get_request_state() != RqTaskState_Progress) continue;
        uuids.push_back(task->uuid());
        task->ask_pause_state();
    }
    if (uuids.size() > 1) zlog("WARNING Pause All : > 1 task in progress (%lu)", (unsigned long)uuids.size());
    return uuids;
}

void PoolTasks::ask_pause_tasks(const std::vector<std::string> &uuids) {
    for (const std::string &uuid : uuids) {
        BaseProcessTaskRef task = get_task_by_uuid(uuid);
        if (task)
            task->ask_pause_state();
        else
            zlog("WARNING : Can't found task : %s", uuid.c_str());
    }
}

std::vector<std::string> PoolTasks::ask_stop_all_tasks() {
    std::vector<std::string> uuids;
    for (const BaseProcessTaskRef &task : pool_) {
        const uint64_t request = task->get_request_state();
        if (request != RqTaskState_Progress && request != RqTaskState_Pause) continue;
        uuids.push_back(task->uuid());
        task->ask_cancel_state();
    }
    if (uuids.size() > 1) zlog("WARNING Stop All : > 1 task in progress (%lu)", (unsigned long)uuids.size());
    return uuids;
}

void PoolTasks::cancel_tasks_for_uuid(const std::vector<std::string> &uuids) {
    for (const std::string &uuid : uuids) {
        BaseProcessTaskRef task = get_task_by_uuid(uuid);
        if (task) task->ask_cancel_state();
    }
}

void PoolTasks::remove_task_with_uuid(const std::string &uuid) {
    BaseProcessTaskRef task = get_task_by_uuid(uuid);
    if (!task) {
        zlog("Can't remove task : %s", uuid.c_str());
        return;
    }
    // The local reference keeps the task alive past the erase, so set_aside can still use it.
    pool_.erase(task);
    set_aside(task);
}

void PoolTasks::set_aside(const BaseProcessTaskRef &task) {
    // Entries of destroyed tasks are swept out here. A task that still lives stays listed even
    // when its run is over, which is why have_run_ending asks the task again.
    ending_.erase(std::remove_if(ending_.begin(), ending_.end(),
                                 [](const std::weak_ptr<BaseProcessTask> &w) { return w.expired(); }),
                  ending_.end());
    if (!task->is_bg_process_running()) return;
    // Its run goes on to a known end with its files closed, without anyone waiting here.
    task->ask_stop_process();
    ending_.push_back(task);
}

bool PoolTasks::have_run_ending(const std::string &uuid) const {
    for (const std::weak_ptr<BaseProcessTask> &w : ending_)
        if (BaseProcessTaskRef task = w.lock())
            if (task->is_bg_process_running() && task->uuid() == uuid) return true;
    return false;
}

void PoolTasks::setPool(std::unordered_set<BaseProcessTaskRef> pool) {
    // The copy holds the old tasks while the set is replaced. A task found in both sets, by
    // pointer, is left running.
    const std::vector<BaseProcessTaskRef> leaving(pool_.begin(), pool_.end());
    pool_ = std::move(pool);
    for (const BaseProcessTaskRef &task : leaving)
        if (!pool_.count(task)) set_aside(task);
}

void PoolTasks::stop_tasks() {
    // Copies: a main-queue job run during a wait may change the pool.
    std::vector<BaseProcessTaskRef> tasks(pool_.begin(), pool_.end());
    // Locking holds a watched task for the whole wait; one already destroyed is skipped.
    for (const std::weak_ptr<BaseProcessTask> &w : ending_)
        if (BaseProcessTaskRef task = w.lock()) tasks.push_back(task);
    for (const BaseProcessTaskRef &task : tasks) task->stop_process();
}

void PoolTasks::clear_memory() {
    stop_tasks();
    pool_.clear();
    ending_.clear();
}
