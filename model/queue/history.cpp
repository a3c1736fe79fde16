/*
 * Stores queue snapshots in two parallel arrays, levels and names, with a counter and a current
 * index that have to move together. Adding a level cuts the redo tail, drops the oldest level if
 * the list is full, then appends; undo and redo move the index and return a copy of the level
 * reached. Beside the levels, a map by uuid remembers the latest live object of each task, which
 * lets a task's later state be written back into the snapshots. That write-back has to run before
 * an undo or redo, because handing out a level overwrites the map entries of its tasks.
 */
#include "model/queue/history.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "model/queue/rq_task_state.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"

// Makes room for one more level. Redo levels go first, so a full history with the index at 5
// shrinks to 6 levels and keeps its oldest one. Only with 10 levels and the index at 9 is the
// front erased, leaving 9 levels and index 8; the index drops too because every level shifts down
// by one.
void History::prepare_add_history_level() {
    if (currentHistoryLevelIndex < 0) return;
    while (have_redo() && !arr_rq.empty()) {
        arr_rq.pop_back();
        arr_name.pop_back();
        nbHistoryLevel--;
    }
    if (nbHistoryLevel == kMaxLevels && !arr_rq.empty()) {
        arr_rq.erase(arr_rq.begin());
        arr_name.erase(arr_name.begin());
        nbHistoryLevel--;
        currentHistoryLevelIndex--;
    }
}

void History::add_rq_history_level_for_name(const RenderQueue &rq, const std::string &name) {
    add_rq_history_level_for_name(rq, name, nullptr);
}

void History::add_rq_history_level_for_name(const RenderQueue &rq, const std::string &name,
                                            const std::function<RqTaskRef(const RqTaskRef &)> &made_copy) {
    prepare_add_history_level();
    RenderQueueRef level = RenderQueue::init_with_glob_settings(rq.glob_settings);
    // The copies made beforehand, then the others all at once.
    std::vector<RqTaskRef> made(rq.arr_tasks.size()), to_copy(rq.arr_tasks.size());
    for (size_t i = 0; i < rq.arr_tasks.size(); i++) {
        const RqTaskRef &t = rq.arr_tasks[i];
        if (!t) continue;
        made[i] = made_copy ? made_copy(t) : nullptr;
        // Slots already filled by made_copy stay null in to_copy, so that copies[i] below still
        // lines up with task i of the queue.
        if (!made[i]) to_copy[i] = t;
    }
    const std::vector<RqTaskRef> copies = copy_tasks(to_copy);
    level->arr_tasks.reserve(rq.arr_tasks.size());
    for (size_t i = 0; i < rq.arr_tasks.size(); i++)
        if (rq.arr_tasks[i]) level->arr_tasks.push_back(made[i] ? std::move(made[i]) : copies[i]);
    level->hold_tasks();
    arr_rq.push_back(std::move(level));
    arr_name.push_back(name);
    nbHistoryLevel++;
    currentHistoryLevelIndex++;
    note_live_tasks(rq);
    // Runs once the new level is stored and the old ones are dropped, so uuids that only a dropped
    // level held leave the map.
    forget_unreachable_tasks(rq);
}

void History::note_live_tasks(const RenderQueue &live) {
    std::vector<RqTaskRef> replaced;
    for (const RqTaskRef &t : live.arr_tasks) {
        if (!t) continue;
        RqTaskRef &known = last_known_[t->uuid];
        // A uuid seen for the first time gives a null entry, and an unchanged task gives the same
        // pointer; neither is queued for release.
        if (known && known != t) replaced.push_back(std::move(known));
        known = t;
    }
    // The empty body is enough: the closure owns the replaced references and lets go of them when
    // it is destroyed.
    if (!replaced.empty()) main_queue::post([replaced = std::move(replaced)] {});
}

// Collects the uuids of the live queue and of all levels, then erases the map entries outside that
// set, which keeps last_known_ from growing with every task ever queued.
void History::forget_unreachable_tasks(const RenderQueue &live) {
    std::set<std::string> held;
    for (const RqTaskRef &t : live.arr_tasks)
        if (t) held.insert(t->uuid);
    for (const RenderQueueRef &level : arr_rq)
        if (level)
            for (const RqTaskRef &t : level->arr_tasks)
                if (t) held.insert(t->uuid);
    for (auto it = last_known_.begin(); it != last_known_.end();)
        it = held.count(it->first) ? std::next(it) : last_known_.erase(it);
}

RenderQueueRef History::current_level() const {
    return is_index_valid(currentHistoryLevelIndex) ? arr_rq[size_t(currentHistoryLevelIndex)] : nullptr;
}

bool History::is_index_valid(int64_t index) const {
    if (index < 0 || uint64_t(index) >= nbHistoryLevel) return false;
    // The counter is kept apart from the arrays, so both sizes are checked before an index is
    // accepted; a mismatch is logged and refused.
    if (uint64_t(index) < arr_name.size() && uint64_t(index) < arr_rq.size()) return true;
    zlog("ERREUR : Nb history level %" PRIu64 " != array size : %zu", nbHistoryLevel, arr_name.size());
    return false;
}

// The name belongs to the change that produced the current level, which is the one an undo
// reverses; redo takes the name one level further on.
std::optional<std::string> History::get_undo_name() const {
    if (!is_index_valid(currentHistoryLevelIndex)) return std::nullopt;
    return arr_name[size_t(currentHistoryLevelIndex)];
}

std::optional<std::string> History::get_redo_name() const {
    if (!is_index_valid(currentHistoryLevelIndex + 1)) return std::nullopt;
    return arr_name[size_t(currentHistoryLevelIndex + 1)];
}

RenderQueueRef History::get_undo_rq() {
    if (!is_index_valid(currentHistoryLevelIndex - 1) || !arr_rq[size_t(currentHistoryLevelIndex - 1)]) return nullptr;
    // The index moves only after the target level has passed its checks, so a refused undo changes
    // nothing. From index 2, level 1 becomes current and its copy is returned.
    currentHistoryLevelIndex--;
    RenderQueueRef q = arr_rq[size_t(currentHistoryLevelIndex)]->mutableCopyWithZone();
    // From here the copies count as the last known objects of their uuids, replacing the ones that
    // carried the earlier state.
    note_live_tasks(*q);
    return q;
}

RenderQueueRef History::get_redo_rq() {
    if (!is_index_valid(currentHistoryLevelIndex + 1) || !arr_rq[size_t(currentHistoryLevelIndex + 1)]) return nullptr;
    currentHistoryLevelIndex++;
    RenderQueueRef q = arr_rq[size_t(currentHistoryLevelIndex)]->mutableCopyWithZone();
    note_live_tasks(*q);
    return q;
}

void History::apply_current_rq_to_history(const RenderQueue &live) {
    note_live_tasks(live);
    auto known = [this, &live](const std::string &uuid) -> RqTaskRef {
        const auto it = last_known_.find(uuid);
        if (it == last_known_.end()) return nullptr;
        const RqTaskRef &t = it->second;
        // A running or paused task is used as it stands only if the live queue still holds this
        // very object, not just the same uuid.
        if (!t->is_progress_or_pause() || live.get_task_by_uuid(uuid) == t) return t;
        // Running or paused when it left the queue: nothing processes it any more.
        RqTaskRef gone = t->mutableCopyWithZone();
        // The state is set on a copy, so the object kept in last_known_ is left as it was.
        gone->set_state(RqTaskState_Cancel);
        return gone;
    };
    for (const RenderQueueRef &level : arr_rq)
        if (level) level->overwrite_unqueue_task(known);
}

void History::keep_in_current_level(const std::vector<RqTaskRef> &tasks) {
    const RenderQueueRef level = current_level();
    if (!level) return;
    std::vector<RqTaskRef> ended;
    for (const RqTaskRef &t : tasks)
        if (t && t->state != RqTaskState_Queue) ended.push_back(t);
    // Waiting tasks were filtered out above; with none left, the level is not touched.
    if (ended.empty()) return;
    const std::vector<RqTaskRef> copies = copy_tasks(ended);
    std::map<std::string, RqTaskRef> kept;
    for (const RqTaskRef &t : copies) kept[t->uuid] = t;
    for (RqTaskRef &stored : level->arr_tasks) {
        if (!stored) continue;
        const auto it = kept.find(stored->uuid);
        // The slot is pointed at the new copy and the old object is not modified. Tasks whose uuid
        // is absent from this level are ignored.
        if (it != kept.end()) stored = it->second;
    }
    level->hold_tasks();
}

void History::end_source_read(uint64_t id, const std::function<RqTaskRef(const RqTask &)> &replacement) {
    if (id == 0) return;
    for (const RenderQueueRef &level : arr_rq) {
        if (!level) continue;
        std::vector<RqTaskRef> &tasks = level->arr_tasks;
        bool changed = false;
        for (RqTaskRef &t : tasks) {
            if (!t || t->source_read_id() != id) continue;
            // A null result only marks the slot; removal waits until the loop is over, since
            // erasing inside it would invalidate the iteration.
            t = replacement(*t);
            changed = true;
        }
        if (!changed) continue;
        tasks.erase(std::remove(tasks.begin(), tasks.end(), nullptr), tasks.end());
        level->hold_tasks();
    }
}

bool History::holds_source_read(uint64_t id) const {
    for (const RenderQueueRef &level : arr_rq)
        if (level)
            for (const RqTaskRef &t : level->arr_tasks)
                if (t && t->source_read_id() == id) return true;
    return false;
}

void History::delete_last_history_level() {
    if (nbHistoryLevel == 0 || arr_rq.empty() || arr_name.empty()) return;
    arr_rq.pop_back();
    arr_name.pop_back();
    nbHistoryLevel--;
    // Steps back only if the current level was the one removed: with 3 levels, index 2 becomes 1
    // while index 0 stays. Removing the sole level brings the index back to -1.
    if (uint64_t(currentHistoryLevelIndex) >= nbHistoryLevel) currentHistoryLevelIndex--;
}

std::string History::description() const {
    std::string list = "(";
    const bool valid = is_index_valid(currentHistoryLevelIndex);
    for (size_t i = 0; i < arr_name.size(); i++) {
        list += i ? ",\n    " : "\n    ";
        if (valid) {
            const size_t n = i < arr_rq.size() && arr_rq[i] ? arr_rq[i]->arr_tasks.size() : 0;
            const std::string line = arr_name[i] + " (" + std::to_string(n) + " Tasks)";
            // The current level is marked with a prefix, for example "-- Add (3 Tasks)"; with no
            // valid index, bare names are listed without counts.
            list += int64_t(i) == currentHistoryLevelIndex ? "-- " + line : line;
        } else {
            list += arr_name[i];
        }
    }
    list += "\n)";
    char head[160];
    snprintf(head, sizeof(head),
             valid ? "History : Nb : %" PRIu64 " ; CurrentIndex : %" PRId64 " ; Names : "
                   : "History : Nb : %" PRIu64 " ; CurrentIndex (Unset) : %" PRId64 " ; Names : ",
             nbHistoryLevel, currentHistoryLevelIndex);
    // Only the fixed text and two numbers go through the 160-byte buffer; the names are appended
    // as a string, so long ones are not cut.
    return head + list;
}
