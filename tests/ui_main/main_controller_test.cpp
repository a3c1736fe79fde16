// Start-up, layout and quit of the main window's controller.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "controller_fixture.h"
#include "model/queue/rq_task_state.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/core/off_main.h"
#include "platform/ui/layer.h"
#include "ui/toolkit/dialog_text_scroll.h"

namespace {

std::string read_text(const std::optional<std::string> &path) {
    if (!path) return "";
    std::ifstream f(*path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

using StartUp = ControllerTest;

// The window and the frames of the five views, at the first layout and after a resize.
TEST_F(StartUp, BuildsTheWindowAndLaysItOut) {
    start();
    ui::Window *w = mw->window.get();
    EXPECT_EQ(w->content_min_size().width, 300);
    EXPECT_EQ(w->content_min_size().height, 300);
    EXPECT_TRUE(w->close_button_enabled());  // it quits, as Quit does
    ASSERT_TRUE(w->content_view()->layer());
    EXPECT_EQ(w->content_view()->layer()->background_color()->rgb8(), 0x060B0Eu);
    ASSERT_TRUE(c->ui_main_split_view);
    EXPECT_EQ(c->ui_main_split_view->tag_prefs, "main_win_main_vert_split");
    EXPECT_NEAR(c->ui_main_split_view->get_percent_split(), 0.7, 0.01);

    for (ui::Size size : {ui::Size{1280, 800}, ui::Size{700, 450}}) {
        SCOPED_TRACE(size.width);
        w->set_content_size(size);
        drain();
        const ui::Rect content = w->content_view()->bounds();
        EXPECT_EQ(c->ui_main_split_view->frame(), content);
        const double H = content.height;
        const double WL = c->ui_main_split_view->ui_view_left()->bounds().width;
        const double WR = c->ui_main_split_view->ui_view_right()->bounds().width;
        EXPECT_EQ(c->ui_edit_task->frame(), (ui::Rect{5, H - 40, WR - 7.5, 35}));
        EXPECT_EQ(c->ui_info_tasks->frame(), (ui::Rect{5, 5, WR - 7.5, H - 50}));
        EXPECT_EQ(c->ui_global_rq_controls->frame(), (ui::Rect{3, H - 37, WL - 7.5, 32}));
        EXPECT_EQ(c->ui_rq->frame(), (ui::Rect{3, 5, WL - 7.5, H - 47}));
    }

    // Nothing can run: the control is off, in the stop state; two history levels.
    EXPECT_FALSE(c->ui_global_rq_controls->isEnabled);
    EXPECT_EQ(c->ui_global_rq_controls->state, 0u);
    EXPECT_EQ(c->history.arr_name, (std::vector<std::string>{"Initial State", "Load"}));
    EXPECT_EQ(c->history.arr_rq[0]->arr_tasks.size(), 0u);
}

// A queue file with a running task and remembered split: the task comes back cancelled,
// the split at its stored fraction, and nothing starts.
TEST_F(StartUp, LoadsTheQueueFileAndTheRememberedSplit) {
    {
        GlobalSettingsRef s = GlobalSettings::init();
        s->ui_double_state->set_val_for_key(0.4, "main_win_main_vert_split");
        ASSERT_TRUE(s->save_xml_settings());
        RenderQueueRef q = RenderQueue::init_with_glob_settings(s);
        RqTaskRef running = make_task(), waiting = make_task();
        running->set_state(RqTaskState_Progress);
        q->arr_tasks = {running, waiting};
        ASSERT_TRUE(q->save_to_xml(GlobalSettings::get_renderqueue_path()));
    }
    start();
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 2u);
    EXPECT_EQ(c->rend_queue->arr_tasks[0]->state, uint64_t(RqTaskState_Cancel));
    EXPECT_EQ(c->rend_queue->arr_tasks[1]->state, uint64_t(RqTaskState_Queue));
    EXPECT_EQ(c->ui_rq->arr_view_item.size(), 2u);
    EXPECT_NEAR(c->ui_main_split_view->get_percent_split(), 0.4, 0.01);
    EXPECT_TRUE(c->ui_global_rq_controls->isEnabled);
    EXPECT_EQ(c->ui_global_rq_controls->state, 0u);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(c->history.arr_rq[1]->arr_tasks.size(), 2u);
}

// A queued task whose source has gone is left out at start-up: once its read has ended one
// log sheet says which and why, and the queue file keeps it until then.
TEST_F(StartUp, TasksDroppedAtLoadAreShownOnceAndKeptOnFileUntilThen) {
    const std::string gone = config_dir() + "/gone.mov";
    {
        std::filesystem::copy_file(queue_fixture::source("clip.mov"), gone);
        RenderQueueRef q = RenderQueue::init_with_glob_settings(settings_);
        q->arr_tasks = {make_task(), RqTask::init_with_main_filepath_and_settings(gone, settings_)};
        std::filesystem::create_directories(std::filesystem::path(*GlobalSettings::get_renderqueue_path()).parent_path());
        ASSERT_TRUE(q->save_to_xml(GlobalSettings::get_renderqueue_path()));
        std::filesystem::remove(gone);
    }
    mw = build_main_window({[](RqTask &, const FfStop &) -> std::optional<std::string> { return std::nullopt; },
                            [](const RqTaskRef &) -> BuiltProcessTask { return {nullptr, "unused"}; },
                            {},
                            {}});
    c = mw->controller.get();
    // The rows stand until their sources are read, once the window is up.
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 2u);
    EXPECT_TRUE(c->rend_queue->arr_tasks[1]->is_reading_source());
    EXPECT_FALSE(top_sheet(*mw->window)) << "not before the window is up";
    c->write_xml_render_queue();
    EXPECT_EQ(queue_file_text().find(gone), queue_file_text().rfind(gone)) << "written back as held";
    EXPECT_NE(queue_file_text().find(gone), std::string::npos);
    drain();
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 1u);
    EXPECT_EQ(c->ui_rq->arr_view_item.size(), 1u);
    auto *sheet = dynamic_cast<DialogLogs *>(top_sheet(*mw->window));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->ui_text_title->string_value(), "Load Error");
    const std::vector<std::string> lines = sheet->ui_text_scroll->get_string_value_as_arr();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Task(s) removed from the render queue :");
    EXPECT_EQ(lines[1].rfind(gone + " : ", 0), 0u) << lines[1];
    press(sheet, "Close");
    drain();
    EXPECT_FALSE(top_sheet(*mw->window)) << "shown once";
    c->write_xml_render_queue();
    EXPECT_EQ(queue_file_text().find("gone.mov"), std::string::npos);
}

// Termination writes the queue file and the preferences (window frame and split only when
// remembering is on); later task messages are dropped.
TEST_F(StartUp, QuitWritesTheQueueAndThePreferences) {
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        start();
        c->glob_settings->ui_remember_windows_view_settings = remember;
        std::vector<RqTaskRef> tasks = add_tasks(1);
        c->ui_main_split_view->set_percent_split(0.55);
        NotificationCenter::default_center().post("appWillTerminate");
        EXPECT_TRUE(c->is_quitting());
        const std::string prefs = read_text(GlobalSettings::get_prefs_path());
        EXPECT_EQ(prefs.find("main_win_main_vert_split") != std::string::npos, remember);
        EXPECT_EQ(prefs.find("<panel name=\"main_win\"") != std::string::npos, remember);
        if (remember) {
            EXPECT_NE(prefs.find("v=\"0.55"), std::string::npos);
        }
        EXPECT_NE(queue_file_text().find(tasks[0]->uuid), std::string::npos);
        c->processTask_update_state_for_sender(RqTaskState_Succes, tasks[0]->uuid);
        EXPECT_TRUE(notifier().posts.empty());
        EXPECT_TRUE(sounds().played.empty());
        close_and_forget();
    }
}

// A run that reached its end as the quit came keeps that end on file, though its state
// message was still on its way (the files were whole); a run the quit stopped is on file
// as running and loads as cancelled. Its last log lines are kept either way.
TEST_F(StartUp, QuitKeepsTheEndOfARunThatGotThere) {
    const struct {
        std::optional<uint64_t> end;  // reported before the quit; none: the quit stops it
        uint64_t saved, loaded;
    } cases[] = {
        {RqTaskState_Succes, RqTaskState_Succes, RqTaskState_Succes},
        {RqTaskState_EndWarning, RqTaskState_EndWarning, RqTaskState_EndWarning},
        {RqTaskState_EndError, RqTaskState_EndError, RqTaskState_EndError},
        {std::nullopt, RqTaskState_Progress, RqTaskState_Cancel},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.end ? std::to_string(*k.end) : "stopped by the quit");
        start();
        std::vector<RqTaskRef> t = add_tasks(1);
        const std::string uuid = t[0]->uuid;
        press_play_pause();
        ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == RqTaskState_Progress; }));
        if (k.end) {
            // The run ends; its messages wait in the main queue when the quit begins.
            made[0]->end_with(*k.end);
            for (int i = 0; i < 5000 && made[0]->current_state() != *k.end; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(state_of(t[0]), RqTaskState_Progress);
        }
        ProgressTaskInfo last;
        last.percent = 100;
        made[0]->post_last_words({"last line"}, last);
        NotificationCenter::default_center().post("appWillTerminate");
        ASSERT_TRUE(c->is_quitting());
        const std::string saved = queue_file_text();
        EXPECT_NE(saved.find("k=\"state\" v=\"" + std::to_string(k.saved) + "\""), std::string::npos) << saved;
        EXPECT_NE(saved.find("last line"), std::string::npos);
        EXPECT_TRUE(notifier().posts.empty());
        EXPECT_TRUE(sounds().played.empty());
        // The next start.
        mw.reset();
        drain();
        made.clear();
        start();
        ASSERT_EQ(c->rend_queue->arr_tasks.size(), 1u);
        EXPECT_EQ(c->rend_queue->arr_tasks[0]->uuid, uuid);
        EXPECT_EQ(c->rend_queue->arr_tasks[0]->state, k.loaded);
        EXPECT_EQ(c->rend_queue->arr_tasks[0]->progress_info.percent, 100u);
        close_and_forget();
    }
}

// A quit while a task's sources are read again ends that read, makes nothing, and leaves
// the task on file as running, its log saying it stopped: it loads as cancelled. The quit
// asks first, as for a run.
TEST_F(StartUp, QuitWhileATaskIsBeingMade) {
    std::vector<std::function<void()>> work;
    set_off_main_runner([&](std::function<void()> job) { work.push_back(std::move(job)); });
    start();
    std::vector<RqTaskRef> t = add_tasks(1);
    bool read_stopped = false;
    on_prepare = [&](const FfStop &stop) { read_stopped = stop.stopped(); };
    press_play_pause();
    ASSERT_TRUE(c->is_starting(t[0]->uuid));
    c->act_menu_quit();
    drain();
    ui::Window *question = top_sheet(*mw->window);
    ASSERT_TRUE(question);
    press(question, "Cancel");
    drain();
    set_off_main_runner([](std::function<void()> job) { job(); });
    NotificationCenter::default_center().post("appWillTerminate");
    ASSERT_TRUE(c->is_quitting());
    for (size_t i = 0; i < work.size(); i++) work[i]();
    drain();
    EXPECT_TRUE(read_stopped);
    EXPECT_TRUE(made.empty());
    const std::string saved = queue_file_text();
    EXPECT_NE(saved.find("k=\"state\" v=\"" + std::to_string(RqTaskState_Progress) + "\""), std::string::npos) << saved;
    mw.reset();
    drain();
    start();
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), 1u);
    EXPECT_EQ(c->rend_queue->arr_tasks[0]->state, RqTaskState_Cancel);
    // Its log ends as a stopped render's does.
    EXPECT_EQ(c->rend_queue->arr_tasks[0]->get_logs_lines(),
              std::vector<std::string>{"ERROR : Processing stopped : 0 of 3 frames written"});
    on_prepare = nullptr;
    close_and_forget();
}

// The window comes up while the sources of the queue file's tasks are read on workers: a
// row whose source is still being read says so, cannot be edited and does not run; the main
// queue serves events meanwhile. Its read then ends by itself (the row takes its media
// values and Play runs it), by a Remove (undone: read again), by the quit (the file keeps
// the task, loaded whole at the next start) or by the window's end.
TEST_F(StartUp, TheWindowComesUpWhileTheQueuedSourcesAreRead) {
    for (const char *end : {"read", "remove", "quit", "close"}) {
        SCOPED_TRACE(end);
        std::string uuid_slow, uuid_other;
        {
            RenderQueueRef q = RenderQueue::init_with_glob_settings(settings_);
            q->arr_tasks = {make_task(), make_task()};
            uuid_slow = q->arr_tasks[0]->uuid;
            uuid_other = q->arr_tasks[1]->uuid;
            std::filesystem::create_directories(
                std::filesystem::path(*GlobalSettings::get_renderqueue_path()).parent_path());
            ASSERT_TRUE(q->save_to_xml(GlobalSettings::get_renderqueue_path()));
        }
        TestWorkers workers;
        set_off_main_runner([&](std::function<void()> job) { workers.threads.emplace_back(std::move(job)); });
        HeldReads slow(100);
        on_read = [&](const RqTask &t, const FfStop &stop) {
            if (t.uuid == uuid_slow) slow.read(stop);
        };
        start();
        ASSERT_EQ(c->rend_queue->arr_tasks.size(), 2u);
        ASSERT_TRUE(settle([&] { return !c->rend_queue->arr_tasks[1]->is_reading_source(); }));
        // The first row's read has begun (a worker may start late on a busy machine: one
        // stopped before it begins never calls the reader).
        ASSERT_TRUE(settle([&] { return slow.entered() == 1; }));
        RqTaskRef row0 = c->rend_queue->arr_tasks[0];
        EXPECT_EQ(row0->uuid, uuid_slow);
        EXPECT_TRUE(row0->is_reading_source());
        EXPECT_TRUE(c->rend_queue->arr_tasks[1]->in_main_file->have_video());
        ASSERT_EQ(c->ui_rq->arr_view_item.size(), 2u);
        EXPECT_EQ(c->ui_rq->arr_view_item[0]->ui_val_step->string_value(), "Reading the source");
        // Minimized too, and with no claim on the outputs (nothing is known of them yet).
        ViewItemRq *reading = c->ui_rq->arr_view_item[0], *read = c->ui_rq->arr_view_item[1];
        EXPECT_EQ(reading->ui_progress_bar->ui_lab_percent->string_value(), "Reading the source");
        EXPECT_EQ(read->ui_progress_bar->ui_lab_percent->string_value(), "0 %");
        for (auto *p : {reading->ui_picto_task_video, reading->ui_picto_task_sound, reading->ui_picto_smart_render})
            EXPECT_TRUE(p->is_hidden());
        EXPECT_FALSE(read->ui_picto_task_video->is_hidden());
        EXPECT_FALSE(c->rend_queue->can_edit_tasks({0}));
        bool served = false;
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served);
        // Play waits for the first row's read.
        press_play_pause();
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(c->rend_queue->arr_tasks[0]->state, uint64_t(RqTaskState_Queue));
        if (std::string(end) == "read") {
            slow.release();
            ASSERT_TRUE(settle([&] { return made.size() == 1; }));
            EXPECT_EQ(made[0]->uuid(), uuid_slow);
            EXPECT_FALSE(c->rend_queue->arr_tasks[0]->is_reading_source());
            EXPECT_TRUE(c->rend_queue->arr_tasks[0]->in_main_file->have_video());
            EXPECT_TRUE(c->history.current_level()->arr_tasks[0]->in_main_file->have_video());
            EXPECT_FALSE(c->ui_rq->arr_view_item[0]->ui_picto_task_video->is_hidden());
        } else if (std::string(end) == "remove") {
            c->ui_rq->select_view_at_index({0});
            c->act_menu_delete();
            drain();
            EXPECT_TRUE(settle([&] { return slow.stopped_seen(); }));
            ASSERT_TRUE(settle([&] { return made.size() == 1; }));
            EXPECT_EQ(made[0]->uuid(), uuid_other);
            press_play_pause();  // pause
            c->act_undo();
            drain();
            ASSERT_EQ(c->rend_queue->arr_tasks.size(), 2u);
            // Back, and read again.
            EXPECT_TRUE(c->rend_queue->arr_tasks[0]->is_reading_source());
            EXPECT_EQ(c->source_reads_count(), 1u);
            slow.release();
            ASSERT_TRUE(settle([&] { return c->source_reads_count() == 0; }));
            EXPECT_FALSE(c->rend_queue->arr_tasks[0]->is_reading_source());
            EXPECT_TRUE(c->rend_queue->arr_tasks[0]->in_main_file->have_video());
        } else if (std::string(end) == "quit") {
            NotificationCenter::default_center().post("appWillTerminate");
            ASSERT_TRUE(c->is_quitting());
            EXPECT_TRUE(settle([&] { return slow.stopped_seen(); }));
            const std::string saved = queue_file_text();
            EXPECT_NE(saved.find(uuid_slow), std::string::npos) << saved;
            EXPECT_NE(saved.find("audio_track"), std::string::npos) << saved;
        } else {
            mw.reset();
            c = nullptr;
            EXPECT_TRUE(settle([&] { return slow.stopped_seen(); }));
        }
        if (std::string(end) == "remove") slow.release();
        workers.join();
        drain();
        set_off_main_runner([](std::function<void()> job) { job(); });
        on_read = nullptr;
        if (std::string(end) == "quit") {
            // The next start loads the task whole.
            mw.reset();
            drain();
            made.clear();
            start();
            ASSERT_EQ(c->rend_queue->arr_tasks.size(), 2u);
            EXPECT_EQ(c->rend_queue->arr_tasks[0]->uuid, uuid_slow);
            EXPECT_TRUE(c->rend_queue->arr_tasks[0]->in_main_file->have_video());
            EXPECT_EQ(c->rend_queue->arr_tasks[0]->in_main_file->info->nb_audio_tracks,
                      c->rend_queue->arr_tasks[1]->in_main_file->info->nb_audio_tracks);
        }
        close_and_forget();
    }
}

// The queue file is written once the start-up's reads have all ended, not once each: each
// write copies the whole queue on the main thread (a queue of 2,000 rows stalled the window
// for 0.2-0.5 s at every read's end).
TEST_F(StartUp, TheQueueFileIsWrittenOnceTheStartReadsHaveEnded) {
    constexpr size_t kTasks = 4;
    std::vector<std::string> uuids;
    {
        RenderQueueRef q = RenderQueue::init_with_glob_settings(settings_);
        for (size_t i = 0; i < kTasks; i++) q->arr_tasks.push_back(make_task());
        for (const RqTaskRef &t : q->arr_tasks) uuids.push_back(t->uuid);
        std::filesystem::create_directories(
            std::filesystem::path(*GlobalSettings::get_renderqueue_path()).parent_path());
        ASSERT_TRUE(q->save_to_xml(GlobalSettings::get_renderqueue_path()));
    }
    TestWorkers workers;
    std::atomic<size_t> handed{0};
    set_off_main_runner([&](std::function<void()> job) {
        ++handed;
        workers.threads.emplace_back(std::move(job));
    });
    std::vector<std::unique_ptr<HeldReads>> reads;
    for (size_t i = 0; i < kTasks; i++) reads.push_back(std::make_unique<HeldReads>(1));
    on_read = [&](const RqTask &t, const FfStop &stop) {
        for (size_t i = 0; i < kTasks; i++)
            if (t.uuid == uuids[i]) reads[i]->read(stop);
    };
    start();
    ASSERT_EQ(c->rend_queue->arr_tasks.size(), kTasks);
    ASSERT_TRUE(settle([&] { return handed.load() >= kTasks && c->source_reads_count() == kTasks; }));
    drain();
    const size_t at_start = handed.load();
    auto reading = [&](size_t i) { return c->rend_queue->arr_tasks[i]->is_reading_source(); };
    // Every read but the first ends, one pass each: nothing is written meanwhile.
    for (size_t i = 1; i < kTasks; i++) {
        reads[i]->release();
        ASSERT_TRUE(settle([&] { return !reading(i); }));
        drain();
        EXPECT_EQ(handed.load(), at_start) << "a write after read " << i;
    }
    EXPECT_TRUE(reading(0));
    // The last read ends: one write, with every read's result.
    reads[0]->release();
    ASSERT_TRUE(settle([&] { return !reading(0) && handed.load() > at_start; }));
    drain();
    EXPECT_EQ(handed.load(), at_start + 1);
    workers.join();
    drain();
    EXPECT_EQ(queue_file_text(), c->rend_queue->get_xml_str_content());
    set_off_main_runner([](std::function<void()> job) { job(); });
    on_read = nullptr;
    close_and_forget();
}

// The sheets of the controller: quit with a task running, the preferences, the log viewer
// with its export, and the about window.
TEST_F(StartUp, QuitQuestionPreferencesAboutAndLogs) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1);

    // Quit while a task runs: the question; "Cancel" leaves the task running.
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == RqTaskState_Progress; }));
    c->act_menu_quit();
    ui::Window *sheet = top_sheet(*mw->window);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(find_view(sheet->content_view(), "Ok"));
    press(sheet, "Cancel");
    drain();
    EXPECT_FALSE(c->is_quitting());
    EXPECT_EQ(made[0]->get_request_state(), uint64_t(RqTaskState_Progress));
    made[0]->end_with(RqTaskState_Succes);
    ASSERT_TRUE(settle([&] { return t[0]->state == RqTaskState_Succes; }));

    // Preferences: "Save" writes the preferences file, the split included.
    std::remove(GlobalSettings::get_prefs_path()->c_str());
    c->act_menu_prefs();
    press(top_sheet(*mw->window), "Save");
    drain();
    EXPECT_NE(read_text(GlobalSettings::get_prefs_path()).find("main_win_main_vert_split"), std::string::npos);

    // The about window is made once.
    c->act_menu_about();
    SplashScreenWin *about = c->about_win.get();
    ASSERT_TRUE(about);
    c->act_menu_about();
    EXPECT_EQ(c->about_win.get(), about);

    // Logs: none, no viewer; some, "Save" proposes "<name>_Logs" and writes the lines.
    c->ViewItemInfoTask_ClicShowLogs(t[0]->uuid);
    EXPECT_TRUE(log().contains("WARNING : Show logs without log : " + t[0]->uuid));
    EXPECT_FALSE(top_sheet(*mw->window));
    t[0]->add_log_lines_from_arr({"first", "second"});
    const std::string out = config_dir() + "/logs.txt";
    panels().script_save(1, out);
    c->ViewItemInfoTask_ClicShowLogs(t[0]->uuid);
    press(top_sheet(*mw->window), "Save");
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    EXPECT_EQ(panels().save_requests[0].name_field, "clip_Logs");
    EXPECT_EQ(read_text(out), "first\nsecond");
}

// The log viewer's second button, "Save", holds the cancel code: Escape and the close
// button close the viewer like "Close" and open no save panel.
TEST_F(StartUp, EscapeAndTheCloseButtonCloseTheLogViewer) {
    start();
    std::vector<RqTaskRef> t = add_tasks(1);
    t[0]->add_log_lines_from_arr({"first", "second"});
    const std::vector<std::pair<const char *, std::function<void(ui::Window *)>>> ways = {
        {"Escape", [&](ui::Window *s) { key_press(s, Qt::Key_Escape); }},
        {"close button", [&](ui::Window *s) { s->close(); }},
        {"Close", [&](ui::Window *s) { press(s, "Close"); }},
    };
    for (const auto &[name, close] : ways) {
        SCOPED_TRACE(name);
        log().clear();
        c->ViewItemInfoTask_ClicShowLogs(t[0]->uuid);
        ui::Window *viewer = top_sheet(*mw->window);
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->title(), "Logs");
        close(viewer);
        drain();
        EXPECT_FALSE(top_sheet(*mw->window));
        EXPECT_TRUE(panels().save_requests.empty());
        EXPECT_TRUE(log().contains("Clic Close"));
    }
}

// A second registration leaves one observation per name.
TEST_F(StartUp, NotificationsObservedOnce) {
    start();
    c->register_notifications();
    for (const char *name : {"revealFileNotif", "appWillTerminate"})
        EXPECT_EQ(NotificationCenter::default_center().observer_count(name), 1u) << name;
    const std::string path = "/tmp/some file.mov";
    NotificationCenter::default_center().post("revealFileNotif", path);
    ASSERT_EQ(workspace().revealed.size(), 1u);
    EXPECT_EQ(workspace().revealed[0], std::vector<std::string>{path});
    NotificationCenter::default_center().post("revealFileNotif");
    EXPECT_TRUE(log().contains("Error : reveal file nil"));
}
