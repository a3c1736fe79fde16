#pragma once
// Undo and redo of the render queue: up to 10 named levels, each a whole copy of the queue
// as it stood after a change, and the level that matches the live queue. Levels never share
// tasks with the live queue; undo and redo hand out copies. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/queue/render_queue.h"

class History {
public:
    static constexpr uint64_t kMaxLevels = 10;

    ZQ_PROPERTY(std::vector<RenderQueueRef>, arr_rq, setArr_rq);
    ZQ_PROPERTY(std::vector<std::string>, arr_name, setArr_name);
    ZQ_PROPERTY(int64_t, currentHistoryLevelIndex, setCurrentHistoryLevelIndex) = -1;  // -1: empty
    ZQ_PROPERTY(uint64_t, nbHistoryLevel, setNbHistoryLevel) = 0;

    History() { arr_rq.reserve(kMaxLevels); }
    static History init() { return History(); }

    // A copy of the queue becomes the current and last level; redo levels are dropped, and
    // the oldest level when the history is full.
    void add_rq_history_level_for_name(const RenderQueue &rq, const std::string &name);
    // The same with copies made beforehand: `made_copy` gives a task's copy, or null for
    // one made here.
    void add_rq_history_level_for_name(const RenderQueue &rq, const std::string &name,
                                       const std::function<RqTaskRef(const RqTaskRef &)> &made_copy);
    // The level that matches the live queue. Its tasks never change once in the history
    // (a change replaces the object), so they may be read from another thread.
    RenderQueueRef current_level() const;
    void prepare_add_history_level();
    bool have_undo() const { return currentHistoryLevelIndex > 0; }
    bool have_redo() const { return uint64_t(currentHistoryLevelIndex) < nbHistoryLevel - 1; }
    std::optional<std::string> get_undo_name() const;
    std::optional<std::string> get_redo_name() const;
    // A copy of the previous or next level, which becomes the current one; none at the ends.
    RenderQueueRef get_undo_rq();
    RenderQueueRef get_redo_rq();
    // Before an undo or redo: every task whose last known state is not waiting replaces its
    // twins in every level, also when the live queue no longer holds it (a task removed
    // after it ended comes back ended, with its results).
    void apply_current_rq_to_history(const RenderQueue &live);
    // Before a step that sets tasks waiting again (Reset Status): the given tasks, as they
    // stand, replace their twins in the current level, the one the step's undo gives back.
    // Play and Stop add no level: without this, that undo would give them back waiting as
    // they were queued, and the next Play would render what the user had stopped.
    void keep_in_current_level(const std::vector<RqTaskRef> &tasks);
    // The task objects of `live` become the last known ones of their uuids. Adding a level
    // and handing out a level do it by themselves. The objects they replace are released on
    // a later pass of the main queue: thousands of tasks take a while to free.
    void note_live_tasks(const RenderQueue &live);
    // The end of a source read (RqTask::source_read_id): in every level, each task of that
    // read is replaced by what `replacement` gives for it (a new object), or removed when
    // it gives null.
    void end_source_read(uint64_t id, const std::function<RqTaskRef(const RqTask &)> &replacement);
    // Whether a level holds a task of that source read.
    bool holds_source_read(uint64_t id) const;
    void delete_last_history_level();
    bool is_index_valid(int64_t index) const;
    std::string description() const;

private:
    // The last task object seen in the live queue under each uuid that a level or the live
    // queue holds; kept after the task leaves the queue, so its later state still counts.
    std::map<std::string, RqTaskRef> last_known_;
    void forget_unreachable_tasks(const RenderQueue &live);
};
