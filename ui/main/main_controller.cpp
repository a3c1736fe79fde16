// Start-up, the window's layout, the splash and about windows, the preferences sheet,
// quit and the saving of the queue file and the preferences.
#include "ui/main/main_controller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "engine/hap_process_task.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/services.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"

#ifndef ZELQA_VERSION
// Used when the build defines no version; the splash and about windows show it.
#define ZELQA_VERSION "0"
#endif

namespace {

// The split's position is saved and restored under this key, so changing it loses the position
// users have stored.
constexpr const char *kSplitPrefsKey = "main_win_main_vert_split";

std::optional<std::string> prepare_hap_process_task(RqTask &task, const FfStop &) {
    // FFmpeg hears the stop through the worker's scope.
    return HAPProcessTask::prepare_sources(task);
}

// Expects a task whose sources were prepared by the prepare step. Without a process, only the
// error is set and task stays empty; otherwise the process is handed over together with its own
// error, if it has one.
BuiltProcessTask make_hap_process_task(const RqTaskRef &task) {
    std::shared_ptr<HAPProcessTask> t = HAPProcessTask::init_with_prepared_rq_task(task);
    BuiltProcessTask built;
    if (!t) {
        built.error = "Fail to create process";
        return built;
    }
    built.error = t->error();
    built.task = t;
    return built;
}

}  // namespace

std::optional<std::string> reload_task_sources(RqTask &copy, const FfStop &) {
    // FFmpeg hears the stop through the worker's scope.
    if (copy.reload_medias()) return std::nullopt;
    // No value means success, so a failure must return some text even when the task gives no
    // reason.
    return copy.error.value_or("Fail to reload medias");
}

// Makes a task from the stored element that the queue's load kept. Returns null when there is no
// such element or it cannot be read; failure may be null, and so may settings for the defaults
// below.
RqTaskRef load_stored_task(const RqTask &stored, const GlobalSettingsRef &settings, std::string *failure,
                           const FfStop &) {
    if (!stored.stored_element()) {
        if (failure) *failure = "Fail to load task";
        return nullptr;
    }
    RqTaskRef task = RenderQueue::read_stored_task(*stored.stored_element(), settings, failure);
    // The preferences' defaults, as the queue applies them to the tasks it loads.
    if (task && settings) {
        task->set_default_fps_img_seq(settings->default_img_fps);
        task->set_default_alpha_mode(settings->get_default_alpha_interpret());
    }
    return task;
}

// The main window as the preferences see it.
struct MainController::WindowPanel : PanelWindow {
    // Not owned. The controller's constructor sets it before anything can ask for the frame.
    ui::Window *window = nullptr;
    PanelRect frame() const override {
        const ui::Rect r = window->frame();
        return {r.x, r.y, r.width, r.height};
    }
    bool is_full_screen() const override { return window->isFullScreen(); }
    bool is_visible() const override { return window->is_visible(); }
};

// The screens present now, in the preferences' screen coordinates.
struct MainController::Screens : PanelScreens {
    // Asks Qt at each call, so a screen plugged in or removed since the last call is taken into
    // account.
    std::vector<PanelRect> screen_frames() const override {
        std::vector<PanelRect> out;
        for (QScreen *s : QGuiApplication::screens()) {
            const ui::Rect r = ui::screen_rect_from_qt(s->geometry());
            out.push_back({r.x, r.y, r.width, r.height});
        }
        return out;
    }
};

// Fills in only the steps the caller left empty, so one of them can be replaced alone. The
// controller must be owned by a shared_ptr, because its callbacks rely on weak_from_this().
std::shared_ptr<MainController> MainController::create(ui::Window *window, ProcessTaskFactory factory) {
    if (!factory.prepare) factory.prepare = prepare_hap_process_task;
    if (!factory.make) factory.make = make_hap_process_task;
    if (!factory.reload) factory.reload = reload_task_sources;
    if (!factory.load) factory.load = load_stored_task;
    return std::shared_ptr<MainController>(new MainController(window, std::move(factory)));
}

// Only links the helpers to the window. The settings, queue, history and views do not exist until
// awakeFromNib() has run.
MainController::MainController(ui::Window *window, ProcessTaskFactory factory)
    : main_window(window),
      factory_(std::move(factory)),
      window_panel_(std::make_unique<WindowPanel>()),
      screens_(std::make_unique<Screens>()) {
    window_panel_->window = window;
}

MainController::~MainController() {
    // The worker holds its own reference to the job, which can therefore outlive the controller;
    // cancelling keeps its callbacks from being called.
    if (import_) import_->job->cancel();
    // The observers capture a plain this, so they must be gone before the object is.
    unregister_notifications();
    if (main_window && main_window->window_delegate() == this) main_window->set_window_delegate(nullptr);
    // Sheets still shown end here; their completions find the controller gone.
    while (main_window && !open_sheets_.empty()) {
        std::unique_ptr<ui::Window> sheet = std::move(open_sheets_.back());
        open_sheets_.pop_back();
        main_window->end_sheet(sheet.get(), ui::modal_response::cancel);
    }
    if (main_window && prefs_sheet_) main_window->end_sheet(prefs_sheet_->sheet_window(), ui::modal_response::cancel);
    for (auto &s : starting_) s.second.stop->stop_now();
    for (auto &r : source_reads_) r.second->stop_now();
    pool_tasks.clear_memory();
}

// ---- Start-up --------------------------------------------------------------------------

void MainController::awakeFromNib() {
    about_win.reset();
    isDialogEditOpen = false;
    history = History::init();
    glob_settings = GlobalSettings::init();
    // Set before the settings are loaded, so that they have the screens at hand while they read
    // their file.
    glob_settings->screens = screens_.get();
    glob_settings->load_xml_settings();
    pool_tasks.init();
    contextMenuSender = 0;
    rend_queue = RenderQueue::init_with_glob_settings(glob_settings);
    add_history_level("Initial State");
    // The rows first; their sources are read on workers once the window is up.
    rend_queue->load_from_xml_keeping_sources(GlobalSettings::get_renderqueue_path());
    // Each task still to be read gets its own number, counted up from last_source_read_, so no two
    // reads share one.
    for (const RqTaskRef &t : rend_queue->arr_tasks)
        if (t && t->stored_element()) t->set_source_read_id(++last_source_read_);
    // While this list is not empty, queue_file_path_to_write() refuses to write, and the file on
    // disk keeps the tasks that could not be loaded.
    dropped_at_load_ = rend_queue->load_failures;
    rend_queue->set_default_img_seq_fps(glob_settings->default_img_fps);
    rend_queue->set_default_alpha_interpret(glob_settings->get_default_alpha_interpret());
    add_history_level("Load");
    create_ui();
    resize_main_window();
    create_splash_screen();
    ViewRq_SelectionChanged();
    register_notifications();
    ui_rq->add_arr_task_at_index(rend_queue->arr_tasks, 0);
    // Started after the rows are in the view, so that a read has a row to report to.
    for (const RqTaskRef &t : rend_queue->arr_tasks)
        if (t && t->is_reading_source()) read_sources_of(t);
    refresh_menu_undo_redo();
    refresh_global_rq_enable_state();
    if (!dropped_at_load_.empty()) {
        // Once the window is up.
        std::weak_ptr<MainController> weak = weak_from_this();
        // Held weakly, since the controller may be gone by the time the next pass comes.
        ui::perform_next_pass([weak] {
            if (std::shared_ptr<MainController> self = weak.lock()) self->show_tasks_dropped_at_load();
        });
    }
}

void MainController::show_tasks_dropped_at_load() {
    if (dropped_at_load_.empty()) return;
    std::vector<std::string> lines = {"Task(s) removed from the render queue :"};
    for (const std::string &l : dropped_at_load_) {
        zlog("Load error : %s", l.c_str());
        lines.push_back(l);
    }
    // From here the queue file may be written again. The list is emptied only once its lines have
    // been copied for the sheet.
    dropped_at_load_.clear();
    begin_sheet(DialogLogs::init_with_title_and_array_logs("Load Error", lines), {});
}

// Called at the end of create_ui(), because it needs the split view. Without a stored position the
// split keeps the 0.7 given there.
void MainController::update_settings_at_load() {
    if (!glob_settings->ui_remember_windows_view_settings) return;
    if (const PanelSettingsRef &s = glob_settings->main_window_settings) {
        if (s->is_full_screen) {
            zlog("Set main window in full screen ?");
        } else if (s->is_valid_pos) {
            main_window->restore_frame(ui::Window::frame_kept_on_screen({s->coord_x, s->coord_y, s->width, s->height}));
        }
    }
    if (ui_main_split_view && glob_settings->ui_double_state->have_val_for_key(ui_main_split_view->tag_prefs))
        ui_main_split_view->set_percent_split(
            glob_settings->ui_double_state->get_val_for_key_and_default_val(ui_main_split_view->tag_prefs, 0.7));
}

void MainController::create_splash_screen() { _common_splash(true); }

void MainController::act_menu_about() { _common_splash(false); }

// The splash is made anew at each call and only if the preferences want it; the about window is
// made once and then shown again.
void MainController::_common_splash(bool is_splash) {
    const std::string version = std::string("Version : ") + ZELQA_VERSION;
    SplashScreenWin *win = nullptr;
    if (is_splash) {
        if (!glob_settings->ui_show_splash_screen) return;
        splash_window = SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", true);
        win = splash_window.get();
    } else {
        if (!about_win) about_win = SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", false);
        win = about_win.get();
    }
    if (!win) return;
    win->set_name_app("Zelqa HAP Encoder");
    win->set_version_app(version);
    win->set_website("Linux x86-64");
    win->make_key_and_order_front();
}

void MainController::register_notifications() {
    // Makes a second call harmless: without it, each notification would be handled twice.
    unregister_notifications();
    NotificationCenter &c = NotificationCenter::default_center();
    c.add_observer("revealFileNotif", this, [this](const Notification &n) {
        act_notif_reveal_file(n.object_as<std::string>());
    });
    c.add_observer("appWillTerminate", this, [this](const Notification &) { quit_app(); });
}

void MainController::unregister_notifications() {
    NotificationCenter &c = NotificationCenter::default_center();
    for (const char *name : {"revealFileNotif", "appWillTerminate", "appFinishStart"}) c.remove_observers(this, name);
}

void MainController::act_notif_reveal_file(const std::string *path) {
    if (!path) {
        zlog("Error : reveal file nil");
        return;
    }
    ui::workspace().reveal_files({*path});
}

// ---- Preferences sheet -----------------------------------------------------------------

void MainController::act_menu_prefs() {
    if (prefs_sheet_) return;  // one sheet at a time
    if (refuse_edit_during_import()) return;  // the import reads the preferences
    prefs_sheet_ = make_prefs_sheet();
    prefs_sheet_->refresh_with_settings(glob_settings);
    std::weak_ptr<MainController> weak = weak_from_this();
    main_window->begin_sheet(prefs_sheet_->sheet_window(), [weak](int code) {
        std::shared_ptr<MainController> self = weak.lock();
        if (!self) return;
        // The dialog goes once its completion has returned.
        std::shared_ptr<PrefsSheet> done(self->prefs_sheet_.release());
        ui::perform_next_pass([done] {});
        if (code != ui::modal_response::ok) return;
        self->save_settings();
        // The queue returns the tasks to refresh, so the new default reaches existing rows and not
        // just later imports.
        self->refresh_rq_and_info_with_tasks(self->rend_queue->set_default_img_seq_fps(self->glob_settings->default_img_fps));
        self->refresh_rq_and_info_with_tasks(
            self->rend_queue->set_default_alpha_interpret(self->glob_settings->get_default_alpha_interpret()));
        // Variable-rate sources are read again with the new limits, on workers.
        const std::vector<RqTaskRef> vfr = self->rend_queue->reload_vfr_files(*self->glob_settings, false);
        for (const RqTaskRef &t : vfr) self->read_sources_of(t);
        self->refresh_rq_and_info_with_tasks(vfr);
    });
}

// Shows a sheet and keeps it alive in open_sheets_ until it ends. A null parent means the main
// window. The done function gets the controller by reference and is not called if the controller
// is gone.
void MainController::begin_sheet(std::unique_ptr<ui::Window> sheet,
                                 std::function<void(MainController &, int code)> done, ui::Window *parent) {
    ui::Window *raw = sheet.get();
    open_sheets_.push_back(std::move(sheet));
    // A strong reference here would make a cycle: the controller owns the sheet, whose completion
    // would own the controller.
    std::weak_ptr<MainController> weak = weak_from_this();
    (parent ? parent : main_window)->begin_sheet(raw, [weak, raw, done = std::move(done)](int code) {
        std::shared_ptr<MainController> self = weak.lock();
        if (!self) return;
        // Looked up by address, because sheets may end in another order than they were opened and
        // an index would go stale.
        auto it = std::find_if(self->open_sheets_.begin(), self->open_sheets_.end(),
                               [raw](const std::unique_ptr<ui::Window> &w) { return w.get() == raw; });
        if (it != self->open_sheets_.end()) {
            // The sheet goes once its completion and its button's report have returned.
            std::shared_ptr<ui::Window> gone(it->release());
            self->open_sheets_.erase(it);
            ui::perform_next_pass([gone] {});
        }
        // Runs last, when the sheet is off the list, so it may open another sheet itself.
        if (done) done(*self, code);
    });
}

// ---- Quit ------------------------------------------------------------------------------

void MainController::act_menu_quit() {
    if (pool_tasks.have_task_in_progress() || !starting_.empty()) {
        // A second quit while the question is up adds no second question; the flag falls again
        // with either answer.
        if (quit_question_shown_) return;
        auto ask = DialogAsk::init_dialog_with_text_and_btns(
            "There is some unfinish task(s). Do you really want to quit ZelqaHapEncoder (unfinish task(s) will be "
            "cancel) ?",
            {"Ok", "Cancel"});
        ask->set_title("Quit Zelqa HAP Encoder");
        // Asked over the sheet shown last, if any: the key works from every window.
        ui::Window *parent = main_window;
        while (parent->attached_sheet()) parent = parent->attached_sheet();
        quit_question_shown_ = true;
        begin_sheet(
            std::move(ask),
            [](MainController &self, int code) {
                self.quit_question_shown_ = false;
                if (code == ui::modal_response::ok && ui::Application::shared()) ui::Application::shared()->terminate();
            },
            parent);
        return;
    }
    zlog("No task in progress for quit");
    if (ui::Application::shared()) ui::Application::shared()->terminate();
}

bool MainController::window_should_close(ui::Window *) {
    // The window is not closed directly: the same path as the menu decides, so the running tasks
    // are asked about here too.
    act_menu_quit();
    return false;
}

bool MainController::window_key_down(ui::Window *, const ui::Event &e) {
    constexpr uint16_t kSpace = 49;
    // Only these four modifiers rule the key out; other flag bits do not matter. A held key is
    // left out through is_a_repeat, or it would switch between play and pause over and over.
    const uint64_t mods = ui::modifier::command | ui::modifier::option | ui::modifier::control | ui::modifier::shift;
    if (e.key_code == kSpace && !(e.modifier_flags & mods) && !e.is_a_repeat) {
        // The key counts as handled even when the controls are disabled, so it goes no further.
        if (ui_global_rq_controls && ui_global_rq_controls->isEnabled) ui_global_rq_controls->act_btn_play_pause();
        return true;
    }
    return false;
}

// Ends the work in hand, then writes the queue and the preferences, then frees the memory. The
// order matters: the file must be written after the last messages have changed the tasks and
// before the queue is cleared, or it would miss results or come out empty.
void MainController::quit_app() {
    // A second notification changes nothing; without this it would write the queue after it was
    // cleared.
    if (quitting_) return;
    // From here on the tasks' messages change the queue's tasks only (see is_quitting).
    quitting_ = true;
    cancel_import();
    // A task being made is left as the quit leaves a running one: its reads end, nothing
    // is made.
    std::vector<std::string> stopped;
    // The names are gathered before starting_ is cleared, as they are needed for the message that
    // follows.
    for (auto &s : starting_) {
        s.second.stop->stop_now();
        stopped.push_back(s.first);
    }
    starting_.clear();
    say_stopped_before_render(stopped);
    // The queue file keeps the tasks whose sources are still read as it held them.
    zlog("Quit : %zu source reads stopped", source_reads_.size());
    // Signalled before the map is cleared, because the map is what gives access to the stops.
    for (auto &r : source_reads_) r.second->stop_now();
    source_reads_.clear();
    pool_tasks.stop_tasks();
    // The runs' last messages (an end reached before the stop, the last log lines and
    // progress) were posted before their runs ended: the queue takes them before it is
    // written.
    main_queue::run_pending();
    write_xml_render_queue_now();
    // Background writes asked for earlier may still be under way; they are waited for before the
    // queue is freed.
    queue_file_.wait_for_workers();
    save_settings();
    rend_queue->clear_memory();
    pool_tasks.clear_memory();
}

// The window's frame and split are stored only if the preferences say to remember them; the other
// settings are written in either case.
void MainController::save_settings() {
    if (glob_settings->ui_remember_windows_view_settings) {
        glob_settings->set_main_win_params(window_panel_.get());
        if (ui_main_split_view)
            glob_settings->ui_double_state->set_val_for_key(ui_main_split_view->get_percent_split(),
                                                           ui_main_split_view->tag_prefs);
        else
            zlog("DEV : main split view nil at save");
    }
    glob_settings->save_xml_settings();
}

// Gives no path, and so stops the write, while load failures are still to be shown. Quitting
// before that sheet appears therefore leaves the file as it was.
std::optional<std::string> MainController::queue_file_path_to_write() const {
    if (!dropped_at_load_.empty()) {
        zlog("Queue file kept until the load errors are shown");
        return std::nullopt;
    }
    std::optional<std::string> path = GlobalSettings::get_renderqueue_path();
    if (!path) zlog("Fail to write preset file : %s", "no path");
    return path;
}

void MainController::write_xml_render_queue() {
    const std::optional<std::string> path = queue_file_path_to_write();
    if (!path) return;
    // Copies: the worker reads them while the live tasks go on changing here.
    queue_file_.write_later(*path, copy_tasks(rend_queue->arr_tasks));
}

// Writes the queue as the current history level holds it, or the live queue when there is no
// level.
void MainController::write_xml_render_queue_from_history() {
    const RenderQueueRef level = history.current_level();
    if (!level) {
        write_xml_render_queue();
        return;
    }
    const std::optional<std::string> path = queue_file_path_to_write();
    if (!path) return;
    // The level's tasks are passed without copies, unlike the live ones, so they must not change
    // while the worker reads them.
    queue_file_.write_later(*path, level->arr_tasks);
}

// Builds the text on the calling thread, so it needs no copies of the tasks. It is meant for the
// quit, where the live tasks no longer run.
void MainController::write_xml_render_queue_now() {
    if (const std::optional<std::string> path = queue_file_path_to_write())
        queue_file_.write_now(*path, rend_queue->get_xml_str_content());
}

// ---- Layout ----------------------------------------------------------------------------

void MainController::create_ui() {
    ui::View *content = main_window->content_view();
    content->set_wants_layer(true);
    content->layer()->set_masks_to_bounds(true);
    content->layer()->set_background_color(ui::Color::rgb255(6, 11, 14));
    main_window->set_content_min_size({300, 300});
    main_window->set_window_delegate(this);

    auto split = ViewVerticalSplit::init_with_frame(content->bounds());
    // The tag must be set before the preferences are read below, since they look up the stored
    // position by it.
    split->tag_prefs = kSplitPrefsKey;
    split->set_percent_split(0.7);
    ui_main_split_view = content->add_subview(std::move(split));
    ui_main_split_view->set_split_delegate(this);
    ui::View *left = ui_main_split_view->ui_view_left();
    ui::View *right = ui_main_split_view->ui_view_right();

    ui_edit_task = right->add_subview(ViewEditTasks::init_with_frame({0, 0, 100, 90}));
    ui_edit_task->delegateView = this;
    ui_info_tasks = right->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({0, 0, 100, 100}, 1));
    ui_info_tasks->delegateView = this;
    ui_global_rq_controls = left->add_subview(ViewGlobalControlRq::init_with_frame({0, 0, 100, 32}));
    ui_global_rq_controls->delegateView = this;
    ui_rq = left->add_subview(
        ViewScrollRenderQueue::init_with_frame_and_settings_list({0, 0, 100, 100}, glob_settings->settings_list));
    ui_rq->delegateView = this;

    request_authorisation_notif();
    update_settings_at_load();
}

// Lays out both halves by hand from the window's size, and does nothing until create_ui() has made
// the split view.
void MainController::resize_main_window() {
    if (!ui_main_split_view) return;
    // Done first: the widths of the two halves read below follow from the split's new frame.
    ui_main_split_view->set_frame(main_window->content_view()->bounds());
    const double h = ui_main_split_view->bounds().height;
    const double wl = ui_main_split_view->ui_view_left()->bounds().width;
    const double wr = ui_main_split_view->ui_view_right()->bounds().width;
    // With h = 600, the edit bar spans 560 to 595 and the info list 5 to 555, which leaves 5
    // between them and 5 at each end.
    ui_edit_task->set_frame({5, h - 40, wr - 7.5, 35});
    ui_edit_task->resize_view();
    ui_info_tasks->set_frame({5, 5, wr - 7.5, h - 50});
    ui_info_tasks->resize_view();
    const double g = ui_global_rq_controls->frame().height;
    // Placed from its own height g, which is kept. With h = 600 and g = 32, the controls span 563
    // to 595 and the queue 5 to 558, so the 15 taken off below is three gaps of 5.
    ui_global_rq_controls->set_frame({3, h - 5 - g, wl - 7.5, g});
    ui_global_rq_controls->resize_view();
    ui_rq->set_frame({3, 5, wl - 7.5, h - g - 15});
    ui_rq->resize_view();
}
