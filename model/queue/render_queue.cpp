/*
 * Keeps the ordered list of render tasks, applies edits to selected rows and decides which task
 * runs or gives way next. Edits arrive as row numbers, which refer to the list as it was before
 * the edit, while processing is tied to tasks by uuid. Edits that remove, cancel or reset tasks
 * therefore report the uuids of those that were under way, for the caller to act on. A task whose
 * sources are being read is passed over by edits to its contents or state. The list takes no lock
 * here, so callers must keep reads and edits from overlapping.
 */
#include "model/queue/render_queue.h"

#include <algorithm>
#include <cinttypes>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"

namespace {

bool is_waiting(const RqTask &t) { return t.state == RqTaskState_Queue; }
bool is_running(const RqTask &t) { return t.state == RqTaskState_Progress; }
bool is_paused(const RqTask &t) { return t.state == RqTaskState_Pause; }

}  // namespace

RenderQueueRef RenderQueue::init_with_glob_settings(const GlobalSettingsRef &settings) {
    RenderQueueRef q = std::make_shared<RenderQueue>();
    q->glob_settings = settings;
    return q;
}

// Gives constant-time membership tests and absorbs bad input: for n = 4, the indexes {1, 1, 9} set
// only entry 1. The order of the indexes is lost, so users of the mask work in list order.
std::vector<bool> index_mask(size_t n, const std::vector<uint64_t> &indexes) {
    std::vector<bool> mask(n, false);
    for (uint64_t i : indexes)
        if (i < n) mask[size_t(i)] = true;
    return mask;
}

// Copies tasks in parallel, in slices of 32. The output is sized beforehand and each slice writes
// only its own slots, so no lock is needed and the order is kept. Null entries stay null at their
// position.
std::vector<RqTaskRef> copy_tasks(const std::vector<RqTaskRef> &tasks) {
    constexpr size_t kPerSlice = 32;
    std::vector<RqTaskRef> out(tasks.size());
    // The division rounds up so the last partial slice is included: 70 tasks make 3 slices, the
    // last one covering 64 to 69. The captured locals require every slice to finish before this
    // call returns.
    dispatch_apply((tasks.size() + kPerSlice - 1) / kPerSlice, [&](size_t slice) {
        const size_t end = std::min(tasks.size(), (slice + 1) * kPerSlice);
        for (size_t i = slice * kPerSlice; i < end; i++)
            if (tasks[i]) out[i] = tasks[i]->mutableCopyWithZone();
    });
    return out;
}

RenderQueueRef RenderQueue::mutableCopyWithZone() const {
    RenderQueueRef q = init_with_glob_settings(glob_settings);
    q->arr_tasks = copy_tasks(arr_tasks);
    // Null entries are dropped only after the parallel copy, which relies on matching positions.
    // Row numbers in the copy can therefore differ from the source if it held nulls. The settings
    // object is shared, not copied.
    q->arr_tasks.erase(std::remove(q->arr_tasks.begin(), q->arr_tasks.end(), nullptr), q->arr_tasks.end());
    q->hold_tasks();
    return q;
}

std::string RenderQueue::description() const {
    std::string d = "RenderQueue : ";
    for (size_t i = 0; i < arr_tasks.size(); i++) {
        if (i) d += "\n";
        d += arr_tasks[i] ? arr_tasks[i]->description() : std::string("(null)");
    }
    return d;
}

// ---- Edits ----

void RenderQueue::insert_new_tasks_at_index(const std::vector<RqTaskRef> &tasks, uint64_t index) {
    // An index past the end appends; inserting beyond end() would be undefined.
    const size_t at = index < arr_tasks.size() ? size_t(index) : arr_tasks.size();
    arr_tasks.insert(arr_tasks.begin() + ptrdiff_t(at), tasks.begin(), tasks.end());
    hold_tasks();
}

// Runs over the whole list, so tasks that were already held are marked again after each insertion
// or duplication.
void RenderQueue::hold_tasks() {
    for (const RqTaskRef &t : arr_tasks)
        if (t) t->set_held_by_queue();
}

// Returns the uuids of removed tasks that were running or paused, since dropping them from the
// list does not end their processing.
std::vector<std::string> RenderQueue::remove_tasks_at_index(const std::vector<uint64_t> &indexes) {
    std::vector<std::string> uuids;
    std::vector<RqTaskRef> kept;
    // The mask lets all removals happen in one pass, so no row number shifts midway: removing {1,
    // 3} from A B C D leaves A C.
    const std::vector<bool> removed = index_mask(arr_tasks.size(), indexes);
    for (size_t i = 0; i < arr_tasks.size(); i++) {
        if (!removed[i]) {
            kept.push_back(arr_tasks[i]);
        } else if (arr_tasks[i] && arr_tasks[i]->is_progress_or_pause()) {
            uuids.push_back(arr_tasks[i]->uuid);
        }
    }
    arr_tasks = std::move(kept);
    return uuids;
}

bool RenderQueue::is_need_move_at_index_for_arr(uint64_t target, const std::vector<uint64_t> &indexes) const {
    const uint64_t n = arr_tasks.size();
    if (n == 0) {
        zlog("No tasks in rq");
        return false;
    }
    // With several rows the move is reported as needed without checking whether the order would
    // really change.
    if (indexes.size() != 1) return true;
    const uint64_t k = indexes[0];
    // The target is a gap between rows, counted before the row is taken out. Row 2 dropped at gap
    // 2 or gap 3 stays where it is.
    if (target == k || target == k + 1) return false;
    // Covers drops beyond the end, where the target is larger than the row count and the last row
    // is already last.
    if (k == n - 1 && target >= n) return false;
    return true;
}

// Gathers the selected rows into one block at the target gap, keeping their list order whatever
// the order of the indexes. Moving {1, 3} to gap 3 in A B C D E puts A C before, B D as the block
// and E after, giving A C B D E.
void RenderQueue::move_tasks_at_index_for_arr(uint64_t target, const std::vector<uint64_t> &indexes) {
    if (indexes.empty()) return;
    std::vector<RqTaskRef> block, before, after;
    const std::vector<bool> moved = index_mask(arr_tasks.size(), indexes);
    for (size_t i = 0; i < arr_tasks.size(); i++) {
        if (moved[i])
            block.push_back(arr_tasks[i]);
        else if (i < target)
            before.push_back(arr_tasks[i]);
        else
            after.push_back(arr_tasks[i]);
    }
    std::vector<RqTaskRef> order = std::move(before);
    order.insert(order.end(), block.begin(), block.end());
    order.insert(order.end(), after.begin(), after.end());
    arr_tasks = std::move(order);
}

std::vector<std::string> RenderQueue::cancel_tasks_at_index(const std::vector<uint64_t> &indexes) {
    std::vector<std::string> uuids;
    if (arr_tasks.empty()) return uuids;
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes)) {
        if (!t) continue;
        // A task whose sources are being read changes once they are read.
        if (t->is_reading_source()) continue;
        // The uuid must be noted before the state changes, because the test looks at whether the
        // task is still under way.
        if (t->is_progress_or_pause()) uuids.push_back(t->uuid);
        t->set_state(RqTaskState_Cancel);
    }
    return uuids;
}

// Running tasks are refused, while paused ones are reset and their uuids reported so that their
// suspended processing can be dealt with. The uuids are added to whatever the list already holds,
// without duplicates, and a null list is accepted.
std::vector<RqTaskRef> RenderQueue::reset_status_at_index(const std::vector<uint64_t> &indexes,
                                                          std::vector<std::string> *paused_uuids, bool read_sources) {
    std::vector<RqTaskRef> reset;
    if (arr_tasks.empty()) return reset;
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes)) {
        if (!t || is_running(*t) || t->is_reading_source()) continue;
        // Has to come before the reset, which may change the state being tested.
        if (is_paused(*t) && paused_uuids &&
            std::find(paused_uuids->begin(), paused_uuids->end(), t->uuid) == paused_uuids->end())
            paused_uuids->push_back(t->uuid);
        // Without reading, the sources already held by the task are kept and the target properties
        // are not refreshed here.
        if (read_sources) {
            t->reset_status();
            t->refresh_cache_target_properties();
        } else {
            t->reset_status_keeping_sources();
        }
        reset.push_back(t);
    }
    return reset;
}

// Places each copy right after its original. The returned row numbers refer to the new list:
// duplicating {0, 2} in A B C gives A A' B C C' and returns {1, 4}.
std::vector<uint64_t> RenderQueue::duplicate_tasks_at_index(const std::vector<uint64_t> &indexes) {
    std::vector<uint64_t> created;
    if (arr_tasks.empty()) return created;
    std::vector<RqTaskRef> order;
    const std::vector<bool> copied = index_mask(arr_tasks.size(), indexes);
    for (size_t i = 0; i < arr_tasks.size(); i++) {
        order.push_back(arr_tasks[i]);
        if (arr_tasks[i] && copied[i] && !arr_tasks[i]->is_reading_source()) {
            order.push_back(arr_tasks[i]->duplicate_task());
            created.push_back(order.size() - 1);
        }
    }
    arr_tasks = std::move(order);
    hold_tasks();
    return created;
}

// The state of a task is not looked at here; can_edit_tasks is the query that tells whether a
// selection is still waiting and editable.
void RenderQueue::set_setting_for_arr(const Setting &setting, const std::vector<uint64_t> &indexes) {
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes))
        if (t && !t->is_reading_source()) t->set_new_setting(setting);
}

// Settings that no longer match a preset become custom in place, and the returned rows are those
// whose shown preset name has changed.
std::vector<uint64_t> RenderQueue::refresh_preset_name(const SettingsList &presets) {
    std::vector<uint64_t> changed;
    for (size_t i = 0; i < arr_tasks.size(); i++) {
        const RqTaskRef &t = arr_tasks[i];
        if (!t || !t->setting || t->setting->is_custom()) continue;
        if (presets.is_setting_name_still_valid(*t->setting)) continue;
        t->setting->set_to_custom();
        changed.push_back(i);
    }
    return changed;
}

bool RenderQueue::set_custom_out_path_task_for_path_at_index(uint64_t task_index,
                                                             const std::optional<std::string> &path,
                                                             uint64_t out_index) {
    if (!path || path->empty()) {
        zlog("Invalid new out path");
        return false;
    }
    if (task_index >= arr_tasks.size() || !arr_tasks[task_index]) {
        zlog("Invalid index task : %" PRIu64, task_index);
        return false;
    }
    const RqTaskRef &t = arr_tasks[task_index];
    if (t->is_reading_source()) return false;
    t->set_custom_out_path_at_index(path, out_index);
    // Must follow the path change, so that the cached target properties are refreshed with the new
    // path in place.
    t->refresh_cache_target_properties();
    return true;
}

bool RenderQueue::set_custom_out_path_task_from_uuid_for_path_at_index(const std::string &uuid,
                                                                       const std::optional<std::string> &path,
                                                                       uint64_t out_index) {
    // An unknown uuid arrives as kRqNoIndex and is turned away by the range check, which relies on
    // that constant being larger than any row number.
    return set_custom_out_path_task_for_path_at_index(get_index_task_by_uuid(uuid), path, out_index);
}

// Replaces tasks by uuid, keeping their rows. The given object itself enters the list, so the
// caller shares it with the queue afterwards, and references to the replaced object no longer lead
// to a queued task.
void RenderQueue::overwrite_tasks(const std::vector<RqTaskRef> &tasks) {
    for (const RqTaskRef &t : tasks) {
        if (!t) continue;
        const uint64_t i = get_index_task_by_uuid(t->uuid);
        if (i == kRqNoIndex) {
            zlog("ERROR : Fail to overwrite task : %s", t->uuid.c_str());
            continue;
        }
        // The object with the pending read has to stay in the list, or
        // get_index_task_by_source_read could no longer find it. The entry is not null, as the
        // uuid lookup skips nulls.
        if (arr_tasks[i]->is_reading_source()) {
            zlog("ERROR : Task overwritten while its sources are read : %s", t->uuid.c_str());
            continue;
        }
        arr_tasks[i] = t;
        t->set_held_by_queue();
    }
}

void RenderQueue::overwrite_unqueue_task(const RenderQueue &live) {
    overwrite_unqueue_task([&live](const std::string &uuid) { return live.get_task_by_uuid(uuid); });
}

// Brings a stored queue up to date with the tasks that twin_of finds, usually those of a live
// queue. A null result means that no such task exists any more.
void RenderQueue::overwrite_unqueue_task(const std::function<RqTaskRef(const std::string &)> &twin_of) {
    for (RqTaskRef &stored : arr_tasks) {
        if (!stored) continue;
        const RqTaskRef twin = twin_of(stored->uuid);
        // The reset count tells which side is newer. If the stored task was reset twice and its
        // twin only once, the twin's state predates the last reset and would undo it. A copy is
        // stored so that later changes to the live task do not reach this list.
        if (twin && twin->state != RqTaskState_Queue && twin->status_resets() >= stored->status_resets()) {
            stored = twin->mutableCopyWithZone();
        } else if (stored->is_progress_or_pause()) {
            // No processing task stands behind it any more: restored as it is, it would stay
            // "running" forever or fail to resume. A new object: a stored one never changes.
            RqTaskRef cancelled = stored->mutableCopyWithZone();
            cancelled->set_state(RqTaskState_Cancel);
            stored = std::move(cancelled);
        }
    }
    hold_tasks();
}

// Returns only the tasks whose state really changed; unknown uuids and tasks already in that state
// are left out.
std::vector<RqTaskRef> RenderQueue::set_state_for_uuids(uint64_t state, const std::vector<std::string> &uuids) {
    std::vector<RqTaskRef> changed;
    for (const std::string &u : uuids) {
        const RqTaskRef t = get_task_by_uuid(u);
        if (!t || t->state == state) continue;
        t->set_state(state);
        changed.push_back(t);
    }
    return changed;
}

// ---- Lookups and queries ----

std::vector<RqTaskRef> RenderQueue::get_tasks_from_array_index(const std::vector<uint64_t> &indexes) const {
    // Follows the order of the indexes and keeps repeats, unlike index_mask. Rows out of range are
    // left out, so the result can be shorter than the input, and null entries are passed on for
    // callers to test.
    std::vector<RqTaskRef> tasks;
    for (uint64_t i : indexes) {
        if (i < arr_tasks.size())
            tasks.push_back(arr_tasks[i]);
        else
            zlog("Warning : invalid index task : %" PRIu64, i);
    }
    return tasks;
}

RqTaskRef RenderQueue::get_task_by_index(uint64_t index) const {
    if (index < arr_tasks.size()) return arr_tasks[index];
    zlog("Invalid index :%" PRIu64 "d", index);
    return nullptr;
}

// A miss is silent here, whereas get_index_task_by_uuid logs it; use this one where absence is
// normal.
RqTaskRef RenderQueue::get_task_by_uuid(const std::string &uuid) const {
    for (const RqTaskRef &t : arr_tasks)
        if (t && t->uuid == uuid) return t;
    return nullptr;
}

uint64_t RenderQueue::get_index_task_by_uuid(const std::string &uuid) const {
    for (size_t i = 0; i < arr_tasks.size(); i++)
        if (arr_tasks[i] && arr_tasks[i]->uuid == uuid) return i;
    zlog("Can't find task with uuid : %s", uuid.c_str());
    return kRqNoIndex;
}

uint64_t RenderQueue::get_index_task_by_source_read(uint64_t id) const {
    // Zero is refused before the scan, so it can never match a task whose own id is 0.
    if (id == 0) return kRqNoIndex;
    for (size_t i = 0; i < arr_tasks.size(); i++)
        if (arr_tasks[i] && arr_tasks[i]->source_read_id() == id) return i;
    return kRqNoIndex;
}

bool RenderQueue::is_tasks_in_progress_or_pause(const std::vector<uint64_t> &indexes) const {
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes))
        if (t && t->is_progress_or_pause()) return true;
    return false;
}

// One task that is not waiting, or whose sources are being read, blocks the whole selection. An
// empty selection counts as editable.
bool RenderQueue::can_edit_tasks(const std::vector<uint64_t> &indexes) const {
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes))
        if (t && (!is_waiting(*t) || t->is_reading_source())) return false;
    return true;
}

bool RenderQueue::have_task_not_ended() const {
    for (const RqTaskRef &t : arr_tasks) {
        if (!t) continue;
        // A waiting task with parameter errors does not count, in line with get_next_task, which
        // would never hand it out.
        if ((is_waiting(*t) && !t->have_error_params()) || t->is_progress_or_pause()) return true;
    }
    return false;
}

bool RenderQueue::have_task_in_progress() const {
    for (const RqTaskRef &t : arr_tasks)
        if (t && is_running(*t)) return true;
    return false;
}

std::map<std::string, bool> RenderQueue::get_context_menu_state_for_tasks(const std::vector<uint64_t> &indexes) const {
    const std::vector<RqTaskRef> tasks = get_tasks_from_array_index(indexes);
    // Reset and reveal need just one suitable task, while editing needs all of them to qualify,
    // hence the different starting values.
    bool reset = false, edit = true, reveal = false;
    for (const RqTaskRef &t : tasks) {
        if (!t) continue;
        if (!is_running(*t) && !t->is_reading_source()) reset = true;
        if (!is_waiting(*t)) edit = false, reveal = true;
        if (t->is_reading_source()) edit = false;
    }
    // Both counts must be 1, so a single row number out of range does not qualify and indexes[0]
    // is read only when it exists. In a list of 5, row 0 alone turns off "move_to_top" and row 4
    // alone "move_to_bottom"; larger selections leave both on.
    const bool one = tasks.size() == 1 && indexes.size() == 1;
    return {{"reset_status", reset},
            {"edit", edit},
            {"move_to_top", !(one && indexes[0] == 0)},
            {"move_to_bottom", !(one && indexes[0] + 1 >= arr_tasks.size())},
            {"reveal_target", reveal}};
}

// List order is the priority: a paused task is resumed ahead of waiting ones only if it stands
// above them. Running tasks are logged and passed over.
RqTaskRef RenderQueue::get_next_task() const {
    for (const RqTaskRef &t : arr_tasks) {
        if (!t) continue;
        if (is_paused(*t) || (is_waiting(*t) && !t->have_error_params())) return t;
        if (is_running(*t)) zlog("WARNING : get next task, tache in progress");
    }
    return nullptr;
}

// Finds running tasks that have a waiting or paused task above them, and so should give way to it.
// With A waiting above B running, B is returned; finished or cancelled tasks above do not count.
std::vector<std::string> RenderQueue::get_uuid_task_to_pause() const {
    std::vector<std::string> uuids;
    bool above = false;
    for (const RqTaskRef &t : arr_tasks) {
        if (!t) continue;
        if (above && is_running(*t)) uuids.push_back(t->uuid);
        if (is_waiting(*t) || is_paused(*t)) above = true;
    }
    if (uuids.size() > 1) zlog("WARNING : > 1 task to pause (%zu)", uuids.size());
    return uuids;
}

std::vector<std::string> RenderQueue::get_src_path_to_reveal(const std::vector<uint64_t> &indexes) const {
    std::vector<std::string> paths;
    // Tasks can share source files, so each path is listed once, in the order first met.
    auto add = [&](const std::string &p) {
        if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
    };
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes)) {
        if (!t) continue;
        if (const std::optional<std::string> main = t->get_filepath_main_file()) add(*main);
        for (const std::string &w : t->get_arr_in_wavs()) add(w);
    }
    return paths;
}

std::vector<std::string> RenderQueue::get_target_path_to_reveal(const std::vector<uint64_t> &indexes) const {
    std::vector<std::string> paths;
    for (const RqTaskRef &t : get_tasks_from_array_index(indexes)) {
        // Waiting tasks are skipped, which matches the "reveal_target" menu state.
        if (!t || is_waiting(*t)) continue;
        const std::vector<std::string> out = t->get_arr_out_file_for_rq_ui();
        paths.insert(paths.end(), out.begin(), out.end());
    }
    return paths;
}

// ---- Preferences ----

std::vector<RqTaskRef> RenderQueue::set_default_img_seq_fps(ZRational fps) {
    std::vector<RqTaskRef> changed;
    // The setter stands last in the condition, so it runs only on tasks that may change, and its
    // result decides whether the task is reported.
    for (const RqTaskRef &t : arr_tasks)
        if (t && !t->is_progress_or_pause() && !t->is_reading_source() && t->set_default_fps_img_seq(fps)) changed.push_back(t);
    return changed;
}

std::vector<RqTaskRef> RenderQueue::set_default_alpha_interpret(uint32_t alpha) {
    std::vector<RqTaskRef> changed;
    for (const RqTaskRef &t : arr_tasks)
        if (t && !t->is_progress_or_pause() && !t->is_reading_source() && t->set_default_alpha_mode(alpha)) changed.push_back(t);
    return changed;
}

std::vector<RqTaskRef> RenderQueue::reload_vfr_files(const GlobalSettings &settings, bool read_sources) {
    std::vector<RqTaskRef> reloaded;
    for (const RqTaskRef &t : arr_tasks) {
        if (!t || t->is_progress_or_pause() || t->is_reading_source() || !t->is_vfr()) continue;
        // The new limits have to be in place before the media are reloaded. Without reading, the
        // task is still returned, with only its limits updated.
        t->set_max_vfr_params(settings);
        if (read_sources) t->reload_medias();
        reloaded.push_back(t);
    }
    return reloaded;
}
