#pragma once
// The render queue: tasks in rendering order (index 0 first), every edit the main window
// makes to it, lookups, the choice of the next task and of the running tasks that must give
// way, and the queue file. The queue never starts, pauses or stops processing itself:
// operations that touch running or paused tasks return their uuids (or the changed tasks)
// for the caller to hand to the task pool.
//
// Main thread only; nothing here takes a lock. Index lists may hold repeats and entries out
// of range.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "model/settings/settings_list.h"
#include "platform/foundation/xml_reader.h"

class RenderQueue;
using RenderQueueRef = std::shared_ptr<RenderQueue>;

// Copies of the tasks (RqTask::mutableCopyWithZone; null stays null), made on the global
// queue's threads too: thousands of copies are a long wait for one thread. The tasks must
// not change until it returns (a history level's, or the live queue's from the main thread).
std::vector<RqTaskRef> copy_tasks(const std::vector<RqTaskRef> &tasks);

// Which of `n` positions an index list names (repeats and entries out of range allowed):
// one pass instead of a search of the list per position.
std::vector<bool> index_mask(size_t n, const std::vector<uint64_t> &indexes);

// The index returned for a uuid the queue does not hold.
constexpr uint64_t kRqNoIndex = UINT64_MAX;

class RenderQueue {
public:
    ZQ_PROPERTY(GlobalSettingsRef, glob_settings, setGlob_settings);  // shared, never copied
    ZQ_PROPERTY(std::vector<RqTaskRef>, arr_tasks, setArr_tasks);
    // One line "path : reason" per task of the last reading that could not be loaded.
    ZQ_PROPERTY(std::vector<std::string>, load_failures, setLoad_failures);

    static RenderQueueRef init_with_glob_settings(const GlobalSettingsRef &settings);
    void clear_memory() { arr_tasks.clear(); }
    // Same settings object, a copy of every task (no task shared).
    RenderQueueRef mutableCopyWithZone() const;
    std::string description() const;

    // ---- Edits ----
    void insert_new_tasks_at_index(const std::vector<RqTaskRef> &tasks, uint64_t index);
    // Uuids of the removed tasks that were running or paused.
    std::vector<std::string> remove_tasks_at_index(const std::vector<uint64_t> &indexes);
    bool is_need_move_at_index_for_arr(uint64_t target, const std::vector<uint64_t> &indexes) const;
    void move_tasks_at_index_for_arr(uint64_t target, const std::vector<uint64_t> &indexes);
    // Uuids of the cancelled tasks that were running or paused.
    std::vector<std::string> cancel_tasks_at_index(const std::vector<uint64_t> &indexes);
    // The reset tasks. Paused ones still have a processing task in the pool: their uuids go to
    // *paused_uuids, for the caller to cancel before the task can start again. Without
    // `read_sources` the sources are left for the caller to read again (on a worker). Tasks
    // whose sources are being read are left alone, here and in every edit below.
    std::vector<RqTaskRef> reset_status_at_index(const std::vector<uint64_t> &indexes,
                                                 std::vector<std::string> *paused_uuids = nullptr,
                                                 bool read_sources = true);
    // Indexes of the duplicates in the new order.
    std::vector<uint64_t> duplicate_tasks_at_index(const std::vector<uint64_t> &indexes);
    void set_setting_for_arr(const Setting &setting, const std::vector<uint64_t> &indexes);
    // Indexes of the tasks whose setting became custom.
    std::vector<uint64_t> refresh_preset_name(const SettingsList &presets);
    bool set_custom_out_path_task_for_path_at_index(uint64_t task_index, const std::optional<std::string> &path,
                                                    uint64_t out_index);
    bool set_custom_out_path_task_from_uuid_for_path_at_index(const std::string &uuid,
                                                              const std::optional<std::string> &path,
                                                              uint64_t out_index);
    // Each given task takes the place of the queued task with its uuid.
    void overwrite_tasks(const std::vector<RqTaskRef> &tasks);
    // Sent to a stored copy: tasks that have left the waiting state in the live queue replace
    // their stored twins, unless the twin was stored after a reset the live task had not
    // been through (an end from before that reset); stored running or paused tasks that the
    // live queue no longer holds become cancelled (nothing processes them any more).
    void overwrite_unqueue_task(const RenderQueue &live);
    // The same with the twin of a uuid given by `twin_of` (none: no twin).
    void overwrite_unqueue_task(const std::function<RqTaskRef(const std::string &)> &twin_of);
    // The tasks whose state changed.
    std::vector<RqTaskRef> set_state_for_uuids(uint64_t state, const std::vector<std::string> &uuids);

    // ---- Lookups and queries ----
    std::vector<RqTaskRef> get_tasks_from_array_index(const std::vector<uint64_t> &indexes) const;
    RqTaskRef get_task_by_index(uint64_t index) const;
    RqTaskRef get_task_by_uuid(const std::string &uuid) const;
    // The task of that source read (RqTask::source_read_id), or kRqNoIndex.
    uint64_t get_index_task_by_source_read(uint64_t id) const;
    uint64_t get_index_task_by_uuid(const std::string &uuid) const;
    bool is_tasks_in_progress_or_pause(const std::vector<uint64_t> &indexes) const;
    bool can_edit_tasks(const std::vector<uint64_t> &indexes) const;
    bool have_task_not_ended() const;
    bool have_task_in_progress() const;
    // "reset_status", "edit", "move_to_top", "move_to_bottom", "reveal_target".
    std::map<std::string, bool> get_context_menu_state_for_tasks(const std::vector<uint64_t> &indexes) const;
    RqTaskRef get_next_task() const;
    std::vector<std::string> get_uuid_task_to_pause() const;
    std::vector<std::string> get_src_path_to_reveal(const std::vector<uint64_t> &indexes) const;
    std::vector<std::string> get_target_path_to_reveal(const std::vector<uint64_t> &indexes) const;

    // ---- Preferences ----
    // Running and paused tasks are left alone: their worker may be reading the source.
    std::vector<RqTaskRef> set_default_img_seq_fps(ZRational fps);
    std::vector<RqTaskRef> set_default_alpha_interpret(uint32_t alpha);
    // Without `read_sources` the sources are left for the caller to read again.
    std::vector<RqTaskRef> reload_vfr_files(const GlobalSettings &settings, bool read_sources = true);

    // ---- Queue file ----
    std::string get_xml_str_content() const;
    // Atomic. False when the file could not be written, with the reason in *error (also
    // logged); the old file then stays.
    bool save_to_xml(const std::optional<std::string> &path, std::string *error = nullptr) const;
    // Appends every task that loads; a damaged file keeps the tasks read before the damage.
    // The tasks left out are listed in load_failures.
    void load_from_xml(const std::optional<std::string> &path);
    // The same on a queue document held in memory.
    void load_from_xml_text(std::string_view text);
    // The same without reading any source: each task stands for its element as the file
    // holds it (RqTask::stored_element) with its state, uuid, logs, progress and setting,
    // until read_stored_task reads it. Tasks without a file path are left out as above.
    void load_from_xml_keeping_sources(const std::optional<std::string> &path);
    void load_from_xml_text_keeping_sources(std::string_view text);
    // The task a stored element gives once its sources are read (any thread; the task is
    // the caller's), or null with the line load_failures would hold in *failure.
    static RqTaskRef read_stored_task(const StoredTaskElement &element, const GlobalSettingsRef &settings,
                                      std::string *failure);

    // Marks every task as held by a queue: from then on only the main thread sets their
    // rule-bound fields. The queue's own edits and readings do it; code that fills
    // arr_tasks directly calls it.
    void hold_tasks();

private:
    // Runs one reading of a queue document (the file or a text) through `parse`, with a
    // reader that holds the state of that reading.
    void read_queue_document(const std::function<bool(XmlEventHandler &, std::string *)> &parse,
                             bool keep_sources = false);
};
