#pragma once
// The controller of the main window. It owns the preferences, the render queue, the undo
// history and the started processing tasks; builds the window's views; drives the queue
// one task at a time in queue order; receives the tasks' state, progress and log
// messages; gives the end sounds and desktop notifications; saves the queue file and the
// preferences at quit.
//
// Lives in a shared_ptr (the processing tasks hold it weakly as their delegate); main
// thread only. Made by build_main_window (main_window.h), which then runs awakeFromNib.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base_process_task.h"
#include "engine/pool_tasks.h"
#include "pipeline/probe/ff_interrupt.h"
#include "model/queue/history.h"
#include "model/queue/render_queue.h"
#include "model/settings/global_settings.h"
#include "platform/ui/menu.h"
#include "platform/ui/split_view.h"
#include "platform/ui/window.h"
#include "ui/main/import_files.h"
#include "ui/main/main_sheets.h"
#include "ui/main/queue_file_writer.h"
#include "ui/main/task_dialog_sheet.h"
#include "ui/main/view_global_control_rq.h"
#include "ui/main/view_info_tasks.h"
#include "ui/main/view_scroll_render_queue.h"
#include "ui/toolkit/splash_screen_win.h"
#include "ui/toolkit/view_items_sub_menu.h"
#include "ui/toolkit/view_split.h"

class DialogTextScroll;
class DialogImportProgress;

// A processing task made for a queue task: the task, or the error text that kept it
// from being made.
struct BuiltProcessTask {
    std::shared_ptr<BaseProcessTask> task;
    std::optional<std::string> error;
};
// How a queue task's processing task is made, in two steps. `prepare` runs on a worker,
// on a copy of the task made for it: it reads the sources again and makes the output
// folders, which may take long (a large file, a network share); FFmpeg gives up once
// `stop` is set, and so should a stand-in. It answers the reason the task cannot run, if
// any. `make` then runs on the main thread with the queue's task, which has taken the
// copy's sources.
//
// The queue's other reads of sources run on a worker the same way, each under a stop
// FFmpeg hears: `reload` reads the sources of a copy of a queue task again (Reset Status)
// and answers the reason they cannot be read, if any; `load` reads a task of the queue
// file, kept as its element at start-up, and answers the task (null, with the reason in
// *failure, when it cannot be loaded).
struct ProcessTaskFactory {
    std::function<std::optional<std::string>(RqTask &copy, const FfStop &stop)> prepare;
    std::function<BuiltProcessTask(const RqTaskRef &)> make;
    std::function<std::optional<std::string>(RqTask &copy, const FfStop &stop)> reload;
    std::function<RqTaskRef(const RqTask &stored, const GlobalSettingsRef &settings, std::string *failure,
                            const FfStop &stop)>
        load;
};
// The default reload and load steps.
std::optional<std::string> reload_task_sources(RqTask &copy, const FfStop &stop);
RqTaskRef load_stored_task(const RqTask &stored, const GlobalSettingsRef &settings, std::string *failure,
                           const FfStop &stop);

class MainController : public std::enable_shared_from_this<MainController>,
                       public ProcessTaskMsgSendDelegate,
                       public ui::WindowDelegate,
                       public ui::SplitViewDelegate,
                       public ViewEditTaskDelegate,
                       public ViewRqDelegate,
                       public ViewGlobalControlRqDelegate,
                       public ViewItemInfoTaskDelegate,
                       public ViewItemsSubMenuDelegate {
public:
    // The controller of `window` (not owned; it outlives the controller). Processing tasks
    // come from `factory`, by default HAPProcessTask's (each step left empty takes its).
    static std::shared_ptr<MainController> create(ui::Window *window, ProcessTaskFactory factory = {});
    ~MainController() override;
    MainController(const MainController &) = delete;
    MainController &operator=(const MainController &) = delete;

    // ---- Start-up, settings and quit ----
    // The whole start-up: preferences, queue file, history, views, splash.
    void awakeFromNib();
    void update_settings_at_load();
    void create_splash_screen();
    void act_menu_about();
    void _common_splash(bool is_splash);
    void register_notifications();
    void unregister_notifications();
    void act_notif_reveal_file(const std::string *path);
    void act_menu_prefs();
    void act_menu_quit();
    // On "appWillTerminate": stops the tasks, writes the queue file and the preferences.
    void quit_app();
    void save_settings();
    // The queue file, made and written on a worker from copies of the tasks. Does nothing
    // while the tasks left out at load have not been shown to the user.
    void write_xml_render_queue();
    // The same from the history's current level, which must match the live queue (right
    // after an edit's level): no copies to make.
    void write_xml_render_queue_from_history();
    // The same, made and written before returning (quit).
    void write_xml_render_queue_now();
    // Waits until the queue file holds the last write asked (tests and tools).
    void wait_for_queue_file() { queue_file_.wait_until_written(); }
    // The log sheet of the queue file's tasks that could not be loaded; from then on the
    // queue file may be written.
    void show_tasks_dropped_at_load();

    // ---- Layout ----
    void create_ui();
    void resize_main_window();
    void window_did_resize(ui::Window *) override { resize_main_window(); }
    // The close button quits as the Quit command does (with its question).
    bool window_should_close(ui::Window *) override;
    // Space plays or pauses the queue.
    bool window_key_down(ui::Window *, const ui::Event &e) override;
    void split_view_did_resize_subviews(ui::SplitView *) override { resize_main_window(); }

    // ---- Queue loop and task messages ----
    void start_next_task();
    void update_pause_state();
    void pause_all_tasks();
    void stop_tasks();
    void ViewGlobalControlRq_StateChange(uint64_t state) override;
    void processTask_update_state_for_sender(uint64_t state, const std::string &uuid) override;
    void processTask_update_progress_for_sender(const ProgressTaskInfo &info, const std::string &uuid) override;
    void processTask_have_new_logs_for_sender(const std::vector<std::string> &lines,
                                              const std::string &uuid) override;
    void processTask_run_ended_for_sender(const std::string &uuid) override;
    void refresh_rq_and_info_with_tasks(const std::vector<RqTaskRef> &tasks);
    void refresh_info_tasks(const std::vector<uint64_t> &indexes);
    void clear_info_task();
    void refresh_global_rq_enable_state();

    // ---- Queue edits shared by the commands ----
    // Puts tasks into the queue and the list at `index` (past the end: appended), then
    // the history level "Import files", the control's state and the queue file.
    void insert_tasks_at_index(const std::vector<RqTaskRef> &tasks, uint64_t index);
    // Reset status of the tasks at those indexes; a paused one's processing task is
    // cancelled first and the task starts again only after its end has arrived.
    void reset_status_at_index(const std::vector<uint64_t> &indexes);
    void add_history_level(const std::string &name,
                           const std::function<RqTaskRef(const RqTaskRef &)> &made_copy = nullptr);
    // Installs a queue taken from the history. Tasks shown running or paused that no
    // processing task serves any more take the last state reported for them, else
    // cancelled.
    void merge_rq_history(const RenderQueueRef &queue);
    void refresh_menu_undo_redo();
    // Begins `sheet` on the main window and keeps it until its completion, which then
    // runs `done` with the code unless the controller has gone. Sheets queue.
    // `parent` null: the main window (a sheet then waits for the one shown).
    void begin_sheet(std::unique_ptr<ui::Window> sheet, std::function<void(MainController &, int code)> done,
                     ui::Window *parent = nullptr);

    // ---- Sounds, desktop notifications and logs ----
    void play_sound_end_rq();
    void play_sound_err_rq();
    void show_desktop_notif_end_of_rq();
    void show_desktop_notif_end_of_task_success(const std::string &name);
    void show_desktop_notif_end_of_task_warning(const std::string &name);
    void show_desktop_notif_process_error(const std::string &name);
    void show_notification_with_title_and_content(const std::string &title, const std::string &body);
    void request_authorisation_notif();
    void ViewItemInfoTask_ClicShowLogs(const std::string &uuid) override;
    void ViewItemInfoTask_ChangeOutFile_with_path_at_index(const std::string &uuid, const std::string &path,
                                                           uint64_t index_out) override;

    // ---- Views' reports (selection, menus and commands) ----
    void ViewRq_SelectionChanged() override;
    // Opens the task dialog, as Edit does.
    void ViewRq_DoubleClicItem(uint64_t) override { ViewEditTask_ClicEdit(); }
    void ViewRq_RightClicItem_at_event(uint64_t tag, const ui::Event &event) override;
    void ViewRq_ClicPresetCombo_at_rect_for_data_source(uint64_t tag, const ui::Rect &rect_in_window,
                                                        std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewRq_PresetComboValueChanged(uint64_t tag) override;
    void ViewRq_DropFilesAtIndex_at_index(const std::vector<std::string> &paths, uint64_t index) override;
    void ViewRq_MoveSelectedItemAtIndex(uint64_t index) override;
    void ViewRq_ChangeOutFile_with_path_at_index_out(uint64_t tag, const std::string &path,
                                                     uint64_t index_out) override;
    void ViewEditTask_ClicEdit() override;

    // ---- Import, menu commands, context menu and queue commands ----
    // The files (folders walked) as new tasks at `index` (past the end: appended). The
    // walk and the probing run on a worker; the tasks come into the queue in batches, in
    // walk order; after half a second a progress sheet with "Cancel" shows. One history
    // level for the whole import, at its end. An import asked while one runs waits for it.
    void try_import_files_at_index(const std::vector<std::string> &paths, uint64_t index);
    bool is_importing() const { return import_ != nullptr; }
    // Stops the running import: the tasks already in the queue stay, as its history level.
    void cancel_import();
    // While an import runs, queue edits are refused: true, with a message sheet.
    bool refuse_edit_during_import();
    void act_menu_import();
    void act_menu_undo() { act_undo(); }
    void act_menu_redo() { act_redo(); }
    void act_menu_delete() { remove_tasks_for_sender(ViewScrollRenderQueue::kNoSender); }
    void act_menu_cancel() { cancel_tasks_for_sender(ViewScrollRenderQueue::kNoSender); }
    void act_menu_select_all() { ui_rq->select_all_views(); }
    void act_menu_deselect_all() { ui_rq->deselect_all_views(); }
    void act_menu_reset_status() { reset_status_for_sender(ViewScrollRenderQueue::kNoSender); }
    void act_menu_duplicate() { duplicate_tasks_for_sender(ViewScrollRenderQueue::kNoSender); }
    void act_menu_move_to_top() { move_tasks_to_index_for_sender(0, ViewScrollRenderQueue::kNoSender); }
    void act_menu_move_to_bottom() {
        move_tasks_to_index_for_sender(ViewScrollRenderQueue::kInsertAtEnd, ViewScrollRenderQueue::kNoSender);
    }
    void act_menu_command_line_help();
    void act_context_menu_reset_status() { reset_status_for_sender(contextMenuSender); }
    void act_context_menu_edit() { ViewEditTask_ClicEdit(); }
    void act_context_menu_duplicate() { duplicate_tasks_for_sender(contextMenuSender); }
    void act_context_menu_move_to_top() { move_tasks_to_index_for_sender(0, contextMenuSender); }
    void act_context_menu_move_to_bottom() {
        move_tasks_to_index_for_sender(ViewScrollRenderQueue::kInsertAtEnd, contextMenuSender);
    }
    void act_context_menu_cancel() { cancel_tasks_for_sender(contextMenuSender); }
    void act_context_menu_delete() { remove_tasks_for_sender(contextMenuSender); }
    void act_context_menu_reveal_src_finder() { reveal_src_path_in_finder(contextMenuSender); }
    void act_context_menu_reveal_target_finder() { reveal_target_path_in_finder(contextMenuSender); }
    // `sender`: a row tag (a selected row stands for the selection), or kNoSender for the
    // selection.
    void remove_tasks_for_sender(uint64_t sender);
    void cancel_tasks_for_sender(uint64_t sender);
    void reset_status_for_sender(uint64_t sender);
    void duplicate_tasks_for_sender(uint64_t sender);
    void move_tasks_to_index_for_sender(uint64_t index, uint64_t sender);
    void set_preset_for_sender(const std::string &name, uint64_t sender);
    void reveal_src_path_in_finder(uint64_t sender);
    void reveal_target_path_in_finder(uint64_t sender);
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                           uint64_t section) override;
    void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) override;

    // ---- Undo and redo ----
    void act_undo();
    void act_redo();

    // ---- Members ----
    ui::Window *main_window = nullptr;
    std::unique_ptr<SplashScreenWin> splash_window;
    std::unique_ptr<SplashScreenWin> about_win;
    ViewVerticalSplit *ui_main_split_view = nullptr;
    ViewEditTasks *ui_edit_task = nullptr;
    ViewScrollInfoTasks *ui_info_tasks = nullptr;
    ViewScrollRenderQueue *ui_rq = nullptr;
    ViewGlobalControlRq *ui_global_rq_controls = nullptr;
    GlobalSettingsRef glob_settings;
    RenderQueueRef rend_queue;
    History history;
    PoolTasks pool_tasks;
    bool isDialogEditOpen = false;
    uint64_t contextMenuSender = 0;
    ViewItemsSubMenu *ui_tmp_view_items_submenu = nullptr;  // the preset popup shown, owned by the window
    // Menu outlets (build_main_window). The selection drives Cancel, Delete, Deselect all,
    // Duplicate, Move to top and Move to bottom; the history drives Undo and Redo.
    ui::MenuItem *menu_import = nullptr, *menu_select_all = nullptr, *menu_reset_status = nullptr;
    ui::MenuItem *menu_undo = nullptr, *menu_redo = nullptr;
    ui::MenuItem *menu_cancel = nullptr, *menu_delete = nullptr, *menu_deselect_all = nullptr,
                 *menu_duplicate = nullptr, *menu_move_to_top = nullptr, *menu_move_to_bottom = nullptr;

    // A processing task is asked to run, or is being made (paused ones wait for the loop
    // and do not count).
    bool is_a_task_working() const;
    // The tasks whose processing task is being made (their sources read again on a
    // worker): shown running, or paused when a pause came meanwhile.
    bool is_starting(const std::string &uuid) const { return starting_.count(uuid) != 0; }
    size_t starting_count() const { return starting_.size(); }
    // Sources of queue tasks read on a worker (start-up, Reset Status), not ended yet.
    size_t source_reads_count() const { return source_reads_.size(); }
    // True from the start of quit_app. From then on the task messages change the queue's
    // tasks only: a run that ended on its own keeps its end, progress and log lines; a
    // task the quit stopped keeps the state it had.
    bool is_quitting() const { return quitting_; }
    // The last ended state a processing task reported, by uuid.
    const std::map<std::string, uint64_t> &last_reported_states() const { return last_reported_; }

protected:
    MainController(ui::Window *window, ProcessTaskFactory factory);

private:
    struct WindowPanel;
    struct Screens;

    // Reads the sources of a task of the live queue on a worker: the task shows it and
    // waits meanwhile (RqTask::source_read_id); end_source_reads takes the results. A
    // `look` (the task was looked at, its files no longer those described) leaves the task
    // waiting, a file that cannot be read shown with its reason.
    void read_sources_of(const RqTaskRef &task, bool look = false);
    // Reads again, as a look, the sources of the waiting tasks among these whose files are
    // no longer those described (another file renamed over a name, a file written); a
    // file stat'ed for each source, no more. True when a read began.
    bool look_at_sources(const std::vector<RqTaskRef> &tasks);
    // The files a look found, by task uuid, while a read of them cannot describe them: the
    // next look reads them again only once they change again.
    std::map<std::string, std::vector<FileIdentity>> looked_files_;
    // Edit was asked while the selected tasks' sources were read: it opens once the reads
    // end, unless the selection changes meanwhile.
    bool edit_after_looks_ = false;
    bool ending_source_reads_ = false;
    void open_task_params_sheet();
    // A task whose sources are being read but no read serves (brought back by an undo or
    // a redo after its read was stopped) is read again.
    void read_sources_left_unread();
    // Stops the reads of these tasks (their read number stays: an undo reads them again).
    void stop_source_reads(const std::vector<RqTaskRef> &tasks);
    struct SourceReadResult {
        uint64_t id = 0;
        std::shared_ptr<FfStop> stop;
        RqTaskRef read;  // the task loaded, or the copy whose sources were read again
        bool loaded = false;
        bool look = false;
        std::optional<std::string> failure;
    };
    // On the main thread: each read's result replaces the tasks of its read, in the live
    // queue and in the history (a task of the queue file that cannot be loaded is removed
    // and said, as at start-up).
    void end_source_reads();
    std::map<uint64_t, std::shared_ptr<FfStop>> source_reads_;
    std::vector<SourceReadResult> source_read_results_;
    uint64_t last_source_read_ = 0;
    // Tasks of the queue file that could not be loaded, said once their reads have ended.
    std::vector<std::string> failed_source_loads_;

    // Where the queue file may be written now; none (logged) while the tasks dropped at
    // load have not been shown, or without a settings folder.
    std::optional<std::string> queue_file_path_to_write() const;
    // One step of the loop: true when the loop must look again (a task failed to
    // build, or a paused task had lost its processing task).
    bool _int_start_next_task();
    // start_next_task without writing the queue file first.
    void run_queue_loop();
    // The queue file written once on the next pass of the main queue, however often asked
    // meanwhile.
    void write_queue_next_pass();
    bool queue_write_posted_ = false;
    // Shows the task running and reads its sources again on a worker; end_start goes on.
    void begin_start(const RqTaskRef &task);
    // On the main thread, once the worker has read the sources: makes and starts the
    // processing task, unless the start was stopped meanwhile (false: nothing is made).
    bool end_start(const RqTaskRef &copy, const std::shared_ptr<FfStop> &stop, const std::optional<std::string> &error);
    // Stops the starts of these tasks (their reads end, nothing is made); the tasks whose
    // start was stopped.
    std::vector<std::string> stop_starts(const std::vector<std::string> &uuids);
    // The log of tasks stopped while they were being made ends as a stopped render's
    // does, with the frames written (none).
    void say_stopped_before_render(const std::vector<std::string> &uuids);
    // Pause and cancel requests, to the processing tasks and to the tasks being made.
    void ask_pause(const std::vector<std::string> &uuids);
    void ask_cancel(const std::vector<std::string> &uuids);
    void ended_state_notifications(uint64_t state, const std::string &name, bool can_still_run);

    ProcessTaskFactory factory_;
    bool quitting_ = false;
    bool quit_question_shown_ = false;
    bool in_loop_ = false;
    bool loop_again_ = false;
    uint64_t control_state_ = 0;  // the global control's state as last set or reported
    std::map<std::string, uint64_t> last_reported_;
    // Reset tasks waiting for their old processing task's end before they may start;
    // that run's messages are dropped.
    std::set<std::string> awaiting_end_;
    // The loop passed over a task whose earlier run is still ending: that end restarts it.
    bool loop_waits_for_end_ = false;
    // Tasks whose processing task is being made, by uuid: the stop of their sources' reads,
    // and whether a pause came meanwhile.
    struct Starting {
        std::shared_ptr<FfStop> stop;
        bool paused = false;
    };
    std::map<std::string, Starting> starting_;
    // Tasks whose run renders sources that changed since they were queued (said in their
    // log): a run that ends finished ends with warnings.
    std::set<std::string> sources_changed_;
    std::unique_ptr<WindowPanel> window_panel_;
    std::unique_ptr<Screens> screens_;
    std::vector<std::unique_ptr<ui::Window>> open_sheets_;
    // The queue file's tasks that could not be loaded, until their sheet is shown.
    std::vector<std::string> dropped_at_load_;
    std::unique_ptr<PrefsSheet> prefs_sheet_;
    QueueFileWriter queue_file_;

    struct ImportRun {
        std::shared_ptr<ImportJob> job;
        uint64_t next_index = 0;  // where the next tasks go (past the end: appended)
        size_t inserted = 0;
        uint64_t sheet_timer = 0;
        DialogImportProgress *sheet = nullptr;  // shown, or queued behind another sheet
        size_t done = 0, total = 0;
        std::string current;
        // Tasks handed over by the worker and not yet in the queue, in walk order; they go
        // in a few at a time, one step a pass of the main queue.
        std::deque<RqTaskRef> pending;
        bool step_posted = false;
        std::optional<ImportResult> worker_end;  // the worker's last word
        std::map<std::string, RqTaskRef> level_copies;  // the worker's copies of its tasks, by uuid
    };
    std::shared_ptr<ImportRun> import_;
    std::vector<std::pair<std::vector<std::string>, uint64_t>> waiting_imports_;
    void start_import(const std::vector<std::string> &paths, uint64_t index);
    void import_batch_arrived(ImportJob::Batch batch);
    void post_import_step();
    // Inserts the pending tasks whose rows fit in a few milliseconds; ends the import once
    // the worker has ended and nothing is pending.
    void import_step(const std::shared_ptr<ImportRun> &run);
    void end_import(const ImportResult *result);

    void end_task_params_sheet(int code);
    std::unique_ptr<TaskDialogSheet> task_params_sheet_;
    std::vector<RqTaskRef> edited_copies_;
};
