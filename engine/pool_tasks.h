#pragma once
// The processing tasks the window's controller has started, reached by the uuid they
// share with their queue task. The pool does no work of its own: every request goes to
// the task. Used on the main thread only; the waits keep serving the main queue.
//
// A task removed while its run still goes on (a stopped run finishing its sound) is
// watched, not held, until that run is over (the run holds its task): nothing waits for
// it then, but the stops at quit do.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/base_process_task.h"

using BaseProcessTaskRef = std::shared_ptr<BaseProcessTask>;

class PoolTasks {
public:
    PoolTasks() = default;
    ~PoolTasks();
    PoolTasks(const PoolTasks &) = delete;
    PoolTasks &operator=(const PoolTasks &) = delete;

    void init() { pool_.clear(); }
    // A task is held at most once.
    void add_process_task(const BaseProcessTaskRef &task);
    void add_and_start_process_task(const BaseProcessTaskRef &task);
    // The first task with this uuid; logs and returns null when none.
    BaseProcessTaskRef get_task_by_uuid(const std::string &uuid) const;
    bool have_task_in_progress() const;
    // Asks every task whose requested state is Progress to pause; returns their uuids.
    std::vector<std::string> ask_pause_all_tasks();
    void ask_pause_tasks(const std::vector<std::string> &uuids);
    // Asks every task whose requested state is Progress or Pause to cancel; returns their uuids.
    std::vector<std::string> ask_stop_all_tasks();
    void cancel_tasks_for_uuid(const std::vector<std::string> &uuids);
    // The task leaves the pool at once; a run it still has is asked to stop and ends on
    // its own, watched until then.
    void remove_task_with_uuid(const std::string &uuid);
    // Stops every task, and the runs still ending of those removed, and waits for each
    // worker; the tasks stay in the pool.
    void stop_tasks();
    // Stops every task, then empties the pool.
    void clear_memory();
    // Whether a run of a task that left the pool, under this uuid, is still going.
    bool have_run_ending(const std::string &uuid) const;

    const std::unordered_set<BaseProcessTaskRef> &pool() const { return pool_; }
    // Tasks that are not in the new set leave as by remove_task_with_uuid.
    void setPool(std::unordered_set<BaseProcessTaskRef> pool);

private:
    void set_aside(const BaseProcessTaskRef &task);

    std::unordered_set<BaseProcessTaskRef> pool_;
    std::vector<std::weak_ptr<BaseProcessTask>> ending_;
};
